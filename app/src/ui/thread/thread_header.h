#pragma once
// The top row of an open conversation: back button (phones), avatar with the online dot, name with the
// verified badge, status line, call buttons and "More options".
#include <QWidget>
#include <functional>
#include <memory>

#include "chat_core/chat_core.h"
#include "ui/kit/one_line_label.h"

namespace zv {

class ToolButton;
class ZvAvatar;

// The status line under a conversation's name; "" when there is nothing to say. A group's names stop
// once `atMost` characters are reached (no limit when negative): one line never shows more.
QString threadStatus(const ChatThread& thread, qsizetype atMost = -1);

class ThreadHeader : public QWidget {
  Q_OBJECT
 public:
  // onBack null: no back button (the wide layout).
  ThreadHeader(std::shared_ptr<ChatCore> core, std::function<void()> onBack, QWidget* parent = nullptr);
  // Reads the conversation again.
  void refresh(const ChatThread& thread);
  // Texts and colours again after a change of language or theme.
  void rebuild();

  ToolButton* backButton() const { return back_; }
  // Shows or hides the back button (made only when a back action was given).
  void setBackShown(bool shown);
  const OneLineLabel* nameLabel() const { return name_; }
  const OneLineLabel* statusLabel() const { return status_; }
  ZvAvatar* avatar() const { return avatar_; }
  QWidget* badge() const { return badge_; }
  QWidget* titleArea() const { return titles_; }
  ToolButton* videoButton() const { return video_; }
  ToolButton* voiceButton() const { return voice_; }
  ToolButton* moreButton() const { return more_; }

 signals:
  // The avatar or the title area was tapped.
  void infoRequested();
  void menuRequested();
  // "video" or "voice".
  void callRequested(const QString& kind);

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<ChatCore> core_;
  std::function<void()> onBack_;
  ToolButton* back_ = nullptr;
  ZvAvatar* avatar_;
  QWidget* titles_;
  OneLineLabel* name_;
  QWidget* badge_;
  OneLineLabel* status_;
  ToolButton* video_;
  ToolButton* voice_;
  ToolButton* more_;
  bool online_ = false;
};

}  // namespace zv
