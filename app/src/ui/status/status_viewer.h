#pragma once
// One person's status items full screen, one after the other, each for 5 seconds under a row of
// progress segments: viewed marks, likes, replies into the direct chat, and the item actions (save,
// share, share to my status, delete, report, the viewers of one's own items).
#include <QImage>
#include <QWidget>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QTimer;
class QVariantAnimation;

namespace zv {

class ToolButton;
class ZvPressable;
class ZvCardButton;
class ZvSpinner;
class StatusProgress;

// The content area: the words of a text item, the photo of a photo item, a spinner or the load error.
class StatusContent : public QWidget {
 public:
  explicit StatusContent(QWidget* parent);
  void showWaiting() { set(Mode::Waiting, {}); }
  void showError(const QString& text) { set(Mode::Error, text); }
  void showText(const QString& text) { set(Mode::Text, text); }
  // A photo; when not yet decoded, the one before stays in view until the new one is.
  void showPhoto(const QImage& image, bool decoded);
  const QString& text() const { return text_; }
  bool showsPhoto() const { return mode_ == Mode::Photo; }
  const QImage& image() const { return image_; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  enum class Mode { Waiting, Error, Text, Photo };
  void set(Mode mode, const QString& text);
  ZvSpinner* spinner_;
  Mode mode_ = Mode::Waiting;
  QString text_;
  QImage image_;
};

class StatusViewer : public ZvPage {
  Q_OBJECT
 public:
  StatusViewer(std::shared_ptr<ChatCore> core, QString userId, QString displayName, QWidget* parent = nullptr);
  ~StatusViewer() override;
  void rebuild() override { _redraw(); }

  QCoro::Task<> _load();
  void _show();
  void _next();
  void _back();
  QCoro::Task<> _like();
  QCoro::Task<> _sendReply(QString reply);
  void toggleEmoji();
  // The item actions.
  QCoro::Task<> _more();
  QCoro::Task<> _save();
  QCoro::Task<> _reshare();
  QCoro::Task<> _delete();
  QCoro::Task<> _report();
  void _share();
  QCoro::Task<> _viewers();

  // The item clock: 0 to 1 over 5 seconds; its end runs _next.
  QVariantAnimation* _clock();
  void pauseClock();
  void resumeClock();
  void restartClock();
  bool clockRunning() const;
  qreal clockValue() const;

  bool _mine() const;
  // The reply field holds text not sent yet.
  bool _replyPending() const;
  const std::optional<std::vector<Json>>& items() const { return items_; }
  int index() const { return index_; }
  const QString& loadError() const { return loadError_; }
  bool emojiOpen() const { return emojiOpen_; }
  const Json* shown() const;
  QLineEdit* replyField() const { return reply_; }
  StatusContent* content() const { return content_; }
  // The shown item's photo bytes once read (none for a text item or before they are read).
  std::optional<QByteArray> shownPhotoBytes() const;
  // The content area drawn at 2.5 device pixels per logical pixel; none when it cannot be had.
  std::optional<QImage> _snapshot() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _build();
  void _redraw();
  void _decodeShown();
  QCoro::Task<> _decode(int index, std::string link, QSize box);
  void _markViewed(const QString& id);

  std::shared_ptr<ChatCore> core_;
  QString userId_;
  QString displayName_;

  bool emojiOpen_ = false;
  QVariantAnimation* clock_ = nullptr;
  std::optional<std::vector<Json>> items_;
  int index_ = 0;
  QString loadError_;
  QLineEdit* reply_ = nullptr;

  // Photo items: what each decoded to (null image: no picture), by index; a few near the shown one.
  struct Decoded {
    bool photo = false;
    QByteArray bytes;
    QImage image;
  };
  std::map<int, Decoded> decoded_;
  std::set<int> decoding_;
  QTimer* longPress_ = nullptr;
  bool held_ = false;
  bool pressed_ = false;

  StatusProgress* progress_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* age_ = nullptr;
  QWidget* fromRow_ = nullptr;
  QLabel* from_ = nullptr;
  ToolButton* shareButton_ = nullptr;
  ToolButton* moreButton_ = nullptr;
  StatusContent* content_ = nullptr;
  QLabel* caption_ = nullptr;
  ZvCardButton* viewedBy_ = nullptr;
  QWidget* emojiRow_ = nullptr;
  QWidget* replyRow_ = nullptr;
  ZvPressable* like_ = nullptr;
  ToolButton* stickers_ = nullptr;
  ToolButton* send_ = nullptr;
};

// The viewers of one of the user's own items, in a bottom sheet.
class _ViewersSheet : public QWidget {
  Q_OBJECT
 public:
  _ViewersSheet(std::shared_ptr<ChatCore> core, QString id, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QCoro::Task<> _fetch();
  // The records received; none while waiting.
  const std::optional<std::vector<Json>>& viewers() const { return viewers_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  QString id_;
  std::optional<std::vector<Json>> viewers_;
  QString error_;
  QWidget* body_ = nullptr;
};

}  // namespace zv
