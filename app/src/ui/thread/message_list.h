#pragma once
// The open conversation's messages: a virtualised, bottom-anchored list of painted bubbles.
#include <QWidget>
#include <memory>

#include "chat_core/chat_core.h"

namespace zv {

class MessageListView : public QWidget {
  Q_OBJECT
 public:
  MessageListView(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  ~MessageListView() override;
  // Shows another conversation object (the same chat after a reload, or another chat).
  void setThread(ThreadPtr thread);
  // Reads the conversation again after a poll or a local change; stays at the bottom only if it was there.
  void refresh();
  // Scrolls to a message and highlights it for a moment; false when it is not in the list.
  bool jumpTo(const QString& messageId);
  bool atBottom() const;
  void scrollToBottom();

 signals:
  void replyRequested(const zv::ChatMessage& message);
  void messageMenuRequested(const zv::ChatMessage& message, const QPoint& globalPos);
  void reactionTapped(const zv::ChatMessage& message, const QString& emoji);
  void replyQuoteTapped(const QString& messageId);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace zv
