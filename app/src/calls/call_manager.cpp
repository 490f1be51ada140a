/*
 * Holds at most one running 1:1 call in current_ and decides which events may start, complete or
 * replace it. Calls come in through incoming() from sync records, ringFromNotification() from
 * pushes and call() from the user; each makes a CallSession, stores it, shows it through the hooks
 * and then starts it. Sessions report back through _takeTheirs, _calls and _closed. seen_ keeps an
 * id from ringing twice when push and sync both announce it, and generation_ lets delayed work
 * notice that the engine was attached or detached meanwhile.
 */
#include "calls/call_manager.h"

#include <QDebug>
#include <QTimer>

#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "zv/platform/host_context.h"

namespace zv {

namespace {

// Sends a method to the host; every answer, "not implemented" and errors included, is dropped.
void tellHost(const char* method, ChannelValue arguments) {
  Messenger* messenger = hostMessenger();
  if (!messenger) return;
  try {
    messenger->send(kCryptoChannel, MethodCall{method, std::move(arguments)}, [](MethodAnswer) {});
  } catch (const std::exception& error) {
    qDebug().noquote() << "Call: host:" << method << error.what();
  }
}

// Anything but "video", a missing kind included, counts as a voice call.
QString kindOf(const std::optional<QString>& kind) {
  return kind && *kind == QLatin1String("video") ? QStringLiteral("video") : QStringLiteral("voice");
}

// The other person of a direct chat; empty when unknown.
QString otherOf(const ChatThread& thread) {
  const Json* other = thread.other();
  return other ? valueText(*other, "id").value_or(QString()) : QString();
}

}  // namespace

void callWindowOff() { _callWindow(false); }

void _callWindow(bool on) { tellHost("callWindow", ChannelMap{{"on", on}}); }

void _callSoundDone() { tellHost("callSoundDone", ChannelValue()); }

void CallNotifier::setValue(CallPtr call) {
  if (value_ == call) return;
  value_ = std::move(call);
  emit changed();
}

CallNotifier& minimizedCall() {
  static auto* notifier = new CallNotifier;
  return *notifier;
}

void CallManager::attach(std::shared_ptr<ChatCore> core, CallHooks hooks) {
  if (!core) return;
  // The previous engine may live on elsewhere; without this its records would still ring here.
  if (core_ && core_ != core) core_->onIncomingCall = nullptr;
  core_ = std::move(core);
  hooks_ = std::move(hooks);
  ++generation_;
  // The handler keeps a raw `this`, so a manager with hostHandler set has to outlive the channel;
  // the one from calls() is never destroyed.
  if (hostHandler)
    MethodChannel(&appMessenger(), kCryptoChannel)
        .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          if (call.method == "ringCheck") _ringCheck();
          result->success();
        });
  core_->onIncomingCall = [this](const Json& record) { incoming(record); };
  if (queuedRing_) {
    // Replayed once the shell has drawn its first frame.
    const unsigned generation = generation_;
    // If a second attach raises generation_ from 1 to 2 before this runs, the first timer does
    // nothing and the second replays the ring.
    QTimer::singleShot(0, [this, generation] {
      if (generation == generation_) _replay();
    });
  }
}

void CallManager::_replay() {
  // The queue is emptied first, so a ring is replayed only once.
  std::optional<QueuedRing> ring = std::exchange(queuedRing_, std::nullopt);
  if (ring) ringFromNotification(ring->conversationId, ring->callId, ring->kind, ring->name, ring->answer);
}

void CallManager::detach(const std::shared_ptr<ChatCore>& core) {
  if (!core_ || core_ != core) return;
  ++generation_;
  // core_ is still set while the session hangs up; it is released only afterwards.
  if (current_) current_->hangUp();
  core_->onIncomingCall = nullptr;
  core_.reset();
  seen_.clear();
  queuedRing_.reset();
}

void CallManager::incoming(const Json& record) {
  if (!core_ || !record.is_object()) return;
  const std::optional<QString> id = valueText(record, "id");
  const std::optional<QString> conversationId = valueText(record, "conversation_id");
  if (!id || id->isEmpty() || !conversationId) return;
  ThreadPtr thread = core_->thread(*conversationId);
  if (!thread || thread->type() != QLatin1String("direct")) return;
  const QString offer = valueText(record, "offer").value_or(QString());
  const QString callerId = valueText(record, "caller_id").value_or(QString());
  // Only the other person of the chat may ring in it.
  const QString other = otherOf(*thread);
  if (callerId.isEmpty() || other.isEmpty() || callerId != other || callerId == core_->userId()) {
    qDebug().noquote() << "Call: dropped a call from someone who is not in the chat";
    return;
  }
  // A push ring has no offer yet, so the sync record with the same id supplies it here. A
  // different call is dropped without entering seen_, so a later record of it can still ring once
  // this call is over.
  if (current_) {
    if (current_->callId() == *id && !current_->offer() && !offer.isEmpty())
      current_->_adopt(thread, offer, callerId);
    return;
  }
  if (seen_.contains(*id)) return;
  seen_.insert(*id);
  CallPtr session = CallSession::make(this, core_, thread, kindOf(valueText(record, "kind")), *id,
                                      offer.isEmpty() ? std::nullopt : std::optional<QString>(offer), callerId, true);
  // current_ is set before the session is shown or started, because _closed ignores a session that
  // is not the current one.
  current_ = session;
  _show(session);
  session->_startIncoming();
}

void CallManager::call(ThreadPtr thread, const QString& kind) {
  if (!thread || !core_ || current_) return;
  if (thread->type() == QLatin1String("group")) {
    if (groupCall) groupCall(thread, kind);
    return;
  }
  if (thread->type() != QLatin1String("direct")) return;
  if (thread->blocked()) {
    const QString name = thread->name();
    _say(zv::tr("Unblock " + name + " to call them", "Mwondolee zuio " + name + " ili umpigie"));
    return;
  }
  CallPtr session = CallSession::make(this, core_, std::move(thread),
                                      kind == QLatin1String("video") ? QStringLiteral("video") : QStringLiteral("voice"),
                                      std::nullopt, std::nullopt, std::nullopt, false);
  current_ = session;
  _show(session);
  launch(session->_startOutgoing());
}

void CallManager::ringFromNotification(const QString& conversationId, const QString& callId, const QString& kind,
                                       const QString& name, bool answer) {
  if (!core_) {
    // Only the latest ring is kept; a newer one overwrites it.
    queuedRing_ = QueuedRing{conversationId, callId, kind, name, answer};
    return;
  }
  if (current_) {
    // Answering from the notification of the call already held accepts it; a ring for another call
    // is ignored.
    if (answer && current_->callId() == callId) current_->accept();
    return;
  }
  if (callId.isEmpty() || seen_.contains(callId)) return;
  seen_.insert(callId);
  ThreadPtr thread = core_->thread(conversationId);
  // A push can arrive before its chat is known, so a temporary direct chat carries the caller's
  // name until incoming() passes the real one to _adopt.
  if (!thread)
    thread = std::make_shared<ChatThread>(
        Json{{"id", conversationId}, {"type", "direct"}, {"other", {{"id", ""}, {"name", name}}}});
  CallPtr session = CallSession::make(this, core_, thread, kindOf(kind), callId, std::nullopt, std::nullopt, true);
  current_ = session;
  _show(session);
  session->_startIncoming();
  if (answer) session->accept();
  // Comes after current_ is set, so a record arriving for this id completes this session instead
  // of being dropped as seen.
  _ringCheck();
}

void CallManager::resumed() {
  if (current_) current_->ringIfOnScreen();
}

QCoro::Task<> CallManager::_takeTheirs(CallPtr session, Json theirs) {
  const unsigned generation = generation_;
  co_await session->_quietEnd();
  // The wait may have let a sign-out, a new attach or another call happen; in that case the
  // crossing call is no longer ours to take.
  if (generation != generation_ || !core_ || current_ != session) co_return;
  const std::optional<QString> id = valueText(theirs, "id");
  const QString callerId = valueText(theirs, "caller_id").value_or(QString());
  const QString offer = valueText(theirs, "offer").value_or(QString());
  const QString other = otherOf(*session->thread());
  // Same caller rule as in incoming(), but the offer is required too, since the call is accepted
  // at once below.
  if (!id || id->isEmpty() || offer.isEmpty() || callerId.isEmpty() || callerId != other) {
    // Not a call of the other person of this chat: the attempt is over.
    qDebug().noquote() << "Call: dropped a crossing call that is not from the chat's other person";
    current_.reset();
    if (hooks_.callClosed) hooks_.callClosed();
    co_return;
  }
  // Keeps a sync record of the same call from ringing again later.
  seen_.insert(*id);
  CallPtr adopted = CallSession::make(this, core_, session->thread(), kindOf(valueText(theirs, "kind")), *id,
                                      offer, callerId, true);
  // Replaced before callClosed runs, so the hook already finds the new call, and a late _closed
  // from the old session no longer matches.
  current_ = adopted;
  if (hooks_.callClosed) hooks_.callClosed();
  _show(adopted);
  adopted->_setRinging(true);
  _callWindow(true);
  adopted->_watch();
  adopted->accept();
}

void CallManager::_calls(const Json& reply) {
  if (core_ && reply.is_object()) {
    const auto it = reply.find("calls");
    if (it != reply.end() && it->is_array()) {
      std::vector<Json> list;
      // Entries that are not objects are skipped: [{…}, null, 3] stores one call. An empty array
      // clears the history, while a reply without the array leaves it alone.
      for (const Json& entry : *it)
        if (entry.is_object()) list.push_back(entry);
      core_->setCalls(std::move(list));
    }
  }
  if (hooks_.historyChanged) hooks_.historyChanged();
}

void CallManager::_closed(const CallSession* session) {
  // The pointer is only compared, so a finished session cannot close its successor.
  if (!session || current_.get() != session) return;
  current_.reset();
  if (hooks_.callClosed) hooks_.callClosed();
  if (hooks_.historyChanged) hooks_.historyChanged();
}

void CallManager::_say(const QString& text) {
  // Hooks may be unset, and calling an empty std::function throws.
  if (hooks_.say) hooks_.say(text);
}

void CallManager::_ringCheck() {
  if (hooks_.ringCheck) hooks_.ringCheck();
}

void CallManager::_show(const CallPtr& session) {
  if (hooks_.showCall) hooks_.showCall(session);
}

CallManager& calls() {
  static CallManager* manager = [] {
    auto* made = new CallManager;
    // Set during the one-time construction, so the first attach already installs the host handler.
    made->hostHandler = true;
    return made;
  }();
  return *manager;
}

std::optional<Json> groupCallOf(const ChatCore& core, const ChatThread& thread) {
  const QString id = thread.id();
  for (const Json& call : core.groupCalls())
    if (valueText(call, "conversation_id") == id) return call;
  return std::nullopt;
}

}  // namespace zv
