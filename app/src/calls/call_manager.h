#pragma once
// The switchboard of one-to-one calls: it holds the running call, turns incoming-call records and push
// rings into ringing calls, places calls from chats, settles glare and keeps the call history. It
// reaches the user only through the shell's callbacks.
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/async.h"

#include "calls/call_clock.h"
#include "calls/call_session.h"
#include "chat_core/chat_core.h"
#include "net/json.h"

namespace zv {

class WebRtcPlugin;
class AudioPlaybackPlugin;

// Asks the host to take its native call window down ("callWindow" {on: false}). Every answer,
// including "not implemented", is swallowed; nothing waits for it.
void callWindowOff();
// "callWindow" {on}; "callSoundDone". Both swallow every failure.
void _callWindow(bool on);
void _callSoundDone();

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
  std::function<void()> historyChanged;  // onCalls
  std::function<void()> callClosed;      // onClosed
  std::function<void()> ringCheck;       // onRingCheck
  std::function<void(const QString&)> say;
  std::function<void(CallPtr)> showCall;
};

// A push ring that came while no engine was attached.
struct QueuedRing {
  QString conversationId, callId, kind, name;
  bool answer = false;
};

class CallManager {
 public:
  CallManager() = default;
  CallManager(const CallManager&) = delete;
  CallManager& operator=(const CallManager&) = delete;

  // Binds to the signed-in engine; the hooks replace any earlier ones. The app's switchboard also
  // answers the host's "ringCheck".
  void attach(std::shared_ptr<ChatCore> core, CallHooks hooks);
  // Lets go of the engine when it is the bound one: hangs up, forgets the rung calls and a queued
  // ring. The hooks stay.
  void detach(const std::shared_ptr<ChatCore>& core);
  bool attached() const { return core_ != nullptr; }
  const std::shared_ptr<ChatCore>& core() const { return core_; }
  // An `incoming_call` record of a sync.
  void incoming(const Json& record);
  // Places a call of a kind ("voice" or "video"); groups go to the group-call callback.
  void call(ThreadPtr thread, const QString& kind);
  // A ring announced by push; with `answer` it is also accepted.
  void ringFromNotification(const QString& conversationId, const QString& callId, const QString& kind,
                            const QString& name, bool answer);
  // The app came back to the front.
  void resumed();
  // The running 1:1 call, or none.
  CallPtr current() const { return current_; }
  const CallHooks& hooks() const { return hooks_; }
  const QSet<QString>& seen() const { return seen_; }
  const std::optional<QueuedRing>& queuedRing() const { return queuedRing_; }

  // Runs for a group chat with the conversation and the kind.
  std::function<void(ThreadPtr, QString)> groupCall;

  // The WebRTC stack and the clock of the calls; by default the host's plugin and the system clock.
  std::shared_ptr<WebRtcPlugin> webrtc;
  CallClockPtr clock = systemCallClock();
  // The ring's players, whether the window is in front, and the incoming-call notification; by
  // default the host's audio plugin, the real window and the desktop notifications.
  std::shared_ptr<AudioPlaybackPlugin> audio;
  std::function<bool()> inFront;
  std::function<void(const QString& title, const QString& body, const QString& payload)> alert;
  // Whether this switchboard answers the host's calls (the app's one does; tests' ones need not).
  bool hostHandler = false;

  // Used by the sessions.
  QCoro::Task<> _takeTheirs(CallPtr session, Json theirs);
  void _calls(const Json& reply);
  void _closed(const CallSession* session);
  void _say(const QString& text);
  void _ringCheck();
  void _show(const CallPtr& session);
  // Expires when this switchboard goes; sessions check it before they call back.
  std::weak_ptr<void> life() const { return life_; }

 private:
  void _replay();

  std::shared_ptr<ChatCore> core_;
  CallHooks hooks_;
  CallPtr current_;
  QSet<QString> seen_;
  std::optional<QueuedRing> queuedRing_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  unsigned generation_ = 0;  // grows with every attach and detach
};

// The one switchboard of the app.
CallManager& calls();

// The first active group call of a conversation, or none.
std::optional<Json> groupCallOf(const ChatCore& core, const ChatThread& thread);

}  // namespace zv
