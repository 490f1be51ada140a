#pragma once
// The open conversation: header, message list and composer in one column. It keeps no copy of the
// conversation: every redraw reads the ChatThread and the engine again.
#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"

namespace zv {

class Composer;
class MessageListView;
class PinnedBar;
class ShieldBar;
class GroupCallBar;
class ThreadHeader;
class ThreadAttach;

// A menu's entries and, when the reaction row shows, my present reaction ("" for none).
struct MenuEntries {
  QList<ZvAction> actions;
  std::optional<QString> reactionsMine;
};

// A message-info reply as the window shows it. The newer form has "delivered" as a list.
struct MessageInfoText {
  std::optional<QDateTime> sentAt;  // local time; none when absent or unreadable
  bool newer = false;
  QStringList read, delivered, waiting;  // waiting: "pending" (newer form) or "waiting" (older form)
};
MessageInfoText readMessageInfo(const Json& reply);

class ThreadPane : public ZvPage {
  Q_OBJECT
 public:
  // `changes` is the shell's notifier with a signal changed(), fired after every poll. `onBack` is
  // given on phones only.
  ThreadPane(std::shared_ptr<ChatCore> core, ThreadPtr thread, QObject* changes, std::function<void()> onBack,
             std::function<QCoro::Task<>(ThreadPtr, QString)> onAction, std::function<void(QString)> onOpenChat,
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
  // The attach panel's flows and the sticker sends.
  ThreadAttach* attach() const { return attach_; }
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

  // Scrolls to a message and highlights it; says the message is further up when its row is not built.
  void _jumpTo(const QString& messageId);
  // The chat menu and what its choice does.
  QCoro::Task<> _menu();
  // The info page of the conversation; an id it closes with opens that chat.
  QCoro::Task<> _openInfo();
  QCoro::Task<> _unpin();
  QCoro::Task<> _solved();
  // The menu of one message (a null point: at the window's centre or as a sheet).
  QCoro::Task<> _messageMenu(ChatMessage message, QPoint at);
  QCoro::Task<> _waitingMenu(ChatMessage message, QPoint at);
  QCoro::Task<> _askDelete(ChatMessage message);
  QCoro::Task<> _forward(ChatMessage message);
  QCoro::Task<> _info(ChatMessage message);

  // The chat menu's entries for the conversation; `wide`: the pane sits beside the list.
  static QList<ZvAction> chatMenuActions(const ChatCore& core, const ChatThread& thread, bool wide);
  // The message menu's entries; none for a system message.
  static MenuEntries messageMenuActions(const ChatCore& core, const ChatThread& thread, const ChatMessage& message);
  // The menu of a message that waits in the outbox or was refused.
  static QList<ZvAction> waitingMenuActions(const ChatCore& core, const ChatMessage& message);

  ThreadHeader* header() const { return header_; }
  PinnedBar* pinnedBar() const { return pinned_; }
  // The place of another feature's bar under the header ("shop", "group_call", "live", "scheduled",
  // "shield"); each takes no room until its feature fills it.
  QWidget* barSlot(const QString& name) const;
  MessageListView* list() const { return list_; }
  Composer* composer() const { return composer_; }
  ShieldBar* shieldBar() const { return shield_; }
  GroupCallBar* groupCallBar() const { return groupCallBar_; }
  // The number of messages at the last check.
  qsizetype seenCount() const { return seen_; }

 private slots:
  void _changed();

 protected:
  // A pane shown again (the window widened back) catches up with the polls it sat out.
  void showEvent(QShowEvent* event) override;

 private:
  void _redraw();
  QCoro::Task<> _loadViews(bool force);
  // The menu's choice on a message still in the list.
  QCoro::Task<> _messageAction(ChatMessage message, QString chosen);
  QCoro::Task<> _keepSticker(ChatMessage message);

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  QPointer<QObject> changes_;
  std::function<void()> onBack_;
  std::function<QCoro::Task<>(ThreadPtr, QString)> onAction_;
  std::function<void(QString)> onOpenChat_;

  qsizetype seen_ = 0;
  bool paged_ = false;  // a page of its own, with a way back (the narrow layout)
  ThreadHeader* header_;
  PinnedBar* pinned_;
  QList<QWidget*> barSlots_;
  ShieldBar* shield_;
  GroupCallBar* groupCallBar_ = nullptr;
  void _groupCallBar();
  MessageListView* list_;
  Composer* composer_;
  ThreadAttach* attach_ = nullptr;
};

// Makes the home shell open conversations in this pane.
void useThreadPane();

}  // namespace zv
