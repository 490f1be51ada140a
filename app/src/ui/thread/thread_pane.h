#pragma once
// The open conversation: header, message list and composer in one column. It keeps no copy of the
// conversation: every redraw reads the ChatThread and the engine again.
#include <QPointer>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/frame.h"

namespace zv {

class Composer;
class MessageListView;
class ThreadHeader;

class ThreadPane : public ZvPage {
  Q_OBJECT
 public:
  // `changes` is the shell's notifier with a signal changed(), fired after every poll. `onBack` is
  // given on phones only.
  ThreadPane(std::shared_ptr<ChatCore> core, ThreadPtr thread, QObject* changes, std::function<void()> onBack,
             std::function<void(ThreadPtr, QString)> onAction, std::function<void(QString)> onOpenChat,
             QWidget* parent = nullptr);
  ~ThreadPane() override;

  // The shell's current object for the conversation; a different object starts that conversation
  // afresh in this pane (targets cleared, its draft shown, read mark, view counts).
  void setThread(ThreadPtr thread);
  const ThreadPtr& thread() const { return thread_; }
  // Shown as a page of its own (the back button shows) or beside the list.
  void setPaged(bool paged);
  void rebuild() override;

  // Runs work of the composer's panels with the busy flag on; a failure shows in the short bar.
  QCoro::Task<> _busy(std::function<QCoro::Task<>()> work);
  // Shows a text, or a failure by its message, while the pane exists.
  void _say(const QString& text);
  void _say(std::exception_ptr failure);
  // Posts the read mark; failures are dropped.
  void _read();
  // Channel view counts, at most every 20 s unless forced; the pane redraws when they came.
  void _views(bool force = false);
  // Makes a message the reply target and focuses the composer.
  void _startReply(const ChatMessage& message);
  // Adds or removes my reaction; a failure shows in the short bar.
  QCoro::Task<> _react(ChatMessage message, QString emoji);
  // A reaction chip: in groups and in channels I run, who reacted; elsewhere my reaction toggles.
  void _chipTap(const ChatMessage& message, const QString& emoji);
  // The window of who reacted; my own row removes my reaction.
  QCoro::Task<> _whoReacted(ChatMessage message);

  ThreadHeader* header() const { return header_; }
  MessageListView* list() const { return list_; }
  Composer* composer() const { return composer_; }
  // The number of messages at the last check.
  qsizetype seenCount() const { return seen_; }

 private slots:
  void _changed();

 protected:
  // A pane shown again (the window widened back) catches up with the polls it sat out.
  void showEvent(QShowEvent* event) override;

 private:
  void _redraw();
  // The game chooser, from the attach button until the attach menu offers it.
  QCoro::Task<> _startGame();
  QCoro::Task<> _loadViews(bool force);

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  QPointer<QObject> changes_;
  std::function<void()> onBack_;
  std::function<void(ThreadPtr, QString)> onAction_;
  std::function<void(QString)> onOpenChat_;

  qsizetype seen_ = 0;
  ThreadHeader* header_;
  MessageListView* list_;
  Composer* composer_;
};

// Makes the home shell open conversations in this pane.
void useThreadPane();

}  // namespace zv
