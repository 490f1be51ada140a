#pragma once
// The top row of an open conversation: back button (phones), avatar, name and status line.
#include <QWidget>
#include <functional>
#include <memory>

#include "chat_core/chat_core.h"

namespace zv {

class ToolButton;
class ZvAvatar;

// One line of plain text, cut with an ellipsis when it does not fit.
class OneLineLabel : public QWidget {
  Q_OBJECT
 public:
  explicit OneLineLabel(QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  void setText(const QString& text);
  void setColor(const QColor& color);
  void setLineFont(const QFont& font);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  QColor color_;
};

// The status line under a conversation's name; "" when there is nothing to say.
QString threadStatus(const ChatThread& thread);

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

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::shared_ptr<ChatCore> core_;
  std::function<void()> onBack_;
  ToolButton* back_ = nullptr;
  ZvAvatar* avatar_;
  OneLineLabel* name_;
  OneLineLabel* status_;
  bool online_ = false;
};

}  // namespace zv
