#pragma once
// The open conversation's messages: a virtualised, bottom-anchored list of painted bubbles.
#include <QWidget>
#include <memory>

#include "chat_core/chat_core.h"

namespace zv {

class RowLayout;

class MessageListView : public QWidget {
  Q_OBJECT
 public:
  MessageListView(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  ~MessageListView() override;
  // Shows another conversation object (the same chat after a reload, or another chat).
  void setThread(ThreadPtr thread);
  // The shell's change notifier, handed on to the cards.
  void setChanges(QObject* changes);
  // Reads the conversation again after a poll or a local change; stays at the bottom only if it was there.
  void refresh();
  // Scrolls to a message and highlights it for a moment; false when it is not in the list.
  bool jumpTo(const QString& messageId);
  // The message's row is built: it lies within the rows made around the visible part (a screen
  // above it to two below).
  bool isBuilt(const QString& messageId) const;
  bool atBottom() const;
  void scrollToBottom();
  // The message highlighted after a jump; "" when none.
  QString highlighted() const;
  // Where a message's row lies, in this view's coordinates (possibly outside it); empty when the
  // message is not in the list.
  QRect messageRect(const QString& messageId) const;
  // The measured layout of a message's row, whose origin is messageRect's top left; null when the
  // message is not in the list.
  std::shared_ptr<const RowLayout> layoutOf(const QString& messageId) const;

 signals:
  void replyRequested(const zv::ChatMessage& message);
  // A right click gives the pointer's screen position; a long press gives a null point (no position).
  void messageMenuRequested(const zv::ChatMessage& message, const QPoint& globalPos);
  void reactionTapped(const zv::ChatMessage& message, const QString& emoji);
  void replyQuoteTapped(const QString& messageId);
  // Adds or removes my reaction: a double tap (the heart), or a long press on a chip where allowed.
  void reactRequested(const zv::ChatMessage& message, const QString& emoji);
  // A link in a message text or its link preview, as written in the text.
  void linkTapped(const QString& link);
  // A card asks to open another conversation (a shared contact's chat).
  void chatOpenRequested(const QString& conversationId);

 private:
  friend class MessageCanvas;
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace zv
