#pragma once
// The home shell's one handler of actions on whole conversations (read, pin, archive, mute, rename,
// block, clear, delete, leave ...), with its confirmations, prompts and the mute window, and the chat
// menu that offers them.
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/windows.h"

class QWidget;

namespace zv {

// What the handler needs of the shell. The callbacks run only while `shell` still exists.
struct ChatActionsContext {
  QPointer<QWidget> shell;            // the parent of windows and menus; null once the shell is gone
  std::function<void()> redraw;       // redraws the whole shell
  std::function<QString()> openId;    // the id of the open conversation, "" for none
  std::function<void()> clearOpen;    // closes the open conversation
  std::function<void(QString)> say;   // the short bar; empty shows it through the shell's frame
};

class ChatActions {
 public:
  using Step = std::function<QCoro::Task<>(ThreadPtr)>;

  ChatActions(std::shared_ptr<ChatCore> core, ChatActionsContext context);

  // Carries out one action on a conversation and redraws the shell while it is shown. Server and
  // crypto failures are shown in the short bar, never thrown. An unknown action only redraws.
  QCoro::Task<> chatAction(ThreadPtr thread, QString action);
  // Unmutes a muted conversation at once, else asks for how long and mutes it. Failures pass on.
  QCoro::Task<> _mute(ThreadPtr thread);
  // Runs the step on each conversation in order; a failing step is counted and the walk goes on.
  // Says how many failed when any did, and gives that count.
  QCoro::Task<int> _eachChat(std::vector<ThreadPtr> threads, Step step);
  // Shows a text in the short bar while the shell is shown.
  void _say(const QString& text) const;

  // The actions the chat menu offers for a conversation, labelled for its state.
  static QList<ZvAction> chatMenuActions(const ChatThread& thread);
  // The chat menu at a screen point (the middle of the window when none); runs the chosen action.
  QCoro::Task<> showChatMenu(ThreadPtr thread, std::optional<QPoint> at = std::nullopt);

  struct Shared;

 private:
  std::shared_ptr<Shared> d_;  // held by every running action, so the handler may go first
};

// The mute window: "8h", "1w" or "always", or nothing when closed without a choice.
QCoro::Task<std::optional<QString>> askMuteFor(QWidget* screen);

}  // namespace zv
