#pragma once
// What the rest of the app uses of the call switchboard. The switchboard is a plain stand-in for now:
// it binds to the signed-in engine and keeps the shell's callbacks, but places and rings no call.
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "chat_core/chat_core.h"
#include "json.h"

namespace zv {

// Asks the host to take its native call window down ("callWindow" {on: false}). Every answer,
// including "not implemented", is swallowed; nothing waits for it.
void callWindowOff();

// One 1:1 call.
class CallSession {
 public:
  bool ended() const { return ended_; }
  void end() { ended_ = true; }

 private:
  bool ended_ = false;
};
using CallPtr = std::shared_ptr<CallSession>;

// The minimised 1:1 call, or none.
class CallNotifier : public QObject {
  Q_OBJECT
 public:
  const CallPtr& value() const { return value_; }
  void setValue(CallPtr call);

 signals:
  void changed();

 private:
  CallPtr value_;
};
CallNotifier& minimizedCall();

// What the shell hands the switchboard, in the order attach takes them.
struct CallHooks {
  std::function<void()> historyChanged;
  std::function<void()> callClosed;
  std::function<void()> ringCheck;
  std::function<void(const QString&)> say;
  std::function<void(CallPtr)> showCall;
};

class CallManager {
 public:
  // Binds to the signed-in engine; the hooks replace any earlier ones.
  void attach(std::shared_ptr<ChatCore> core, CallHooks hooks);
  // Lets go of the engine when it is the bound one: hangs up and forgets the hooks.
  void detach(const std::shared_ptr<ChatCore>& core);
  bool attached() const { return !core_.expired(); }
  // Lets the current call ring again while it still waits for an answer.
  void resumed();
  // Starts a call of a kind ("voice" or "video"); groups go to the group-call callback.
  void call(ThreadPtr thread, const QString& kind);
  // The current 1:1 call, or none.
  CallPtr current() const { return current_; }
  const CallHooks& hooks() const { return hooks_; }

  // Runs for a group chat with the conversation and the kind.
  std::function<void(ThreadPtr, QString)> groupCall;

 private:
  std::weak_ptr<ChatCore> core_;
  CallHooks hooks_;
  CallPtr current_;
};

// The one switchboard of the app.
CallManager& calls();

// Group calls of this run.
struct GroupCall {
  // Ids of the group calls that already rang in this run.
  static QSet<QString>& rung();
  // A group call is running on this device.
  static bool running();
};

// The first active group call of a conversation, or none.
std::optional<Json> groupCallOf(const ChatCore& core, const ChatThread& thread);

}  // namespace zv
