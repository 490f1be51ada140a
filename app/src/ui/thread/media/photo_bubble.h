#pragma once
// The body of a photo message: held back behind a tap in low-data mode (unless the photo is already
// on the device), a spinner while it loads, a retry button with the failure, the picture (decoded on
// a worker at the size shown), and the full-screen viewer on a tap.
#include <QPixmap>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QVariantAnimation;

namespace zv {

class PhotoViewer;

class PhotoBubble : public QWidget {
  Q_OBJECT
 public:
  enum class State { HeldBack, Loading, Failed, Shown, Broken };
  static constexpr int kWidth = 240;

  PhotoBubble(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media, int maxWidth = kWidth,
              QWidget* parent = nullptr);

  State state() const { return state_; }
  // The text on the retry button, or the text in place of a picture that does not decode.
  QString problem() const { return problem_; }
  const ChatMedia& media() const { return media_; }

  // Starts loading (a tap on the placeholder, a tap on retry).
  void _load();
  // Opens the full-screen viewer of the shown photo.
  PhotoViewer* openViewer();

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  void stateChanged();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<> _fetch(quint64 round);
  void _set(State state);
  QString _keptKey() const;
  QSize _box() const;

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMedia media_;
  int width_;
  State state_ = State::Loading;
  QString problem_;
  QPixmap picture_;
  quint64 round_ = 0;
  qreal spin_ = 0;
  QVariantAnimation* spinner_ = nullptr;
};

}  // namespace zv
