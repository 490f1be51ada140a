/*
 * Keeps the signed-in engine and the shell's callbacks for calls, and passes group calls on to the
 * groupCall callback. The engine is held weakly, so attached() turns false by itself once its last
 * owner lets go.
 */
#include "calls.h"

#include "host_bridge.h"
#include "json_values.h"

namespace zv {

void callWindowOff() {
  Messenger* messenger = hostMessenger();
  if (!messenger) return;
  MethodChannel(messenger, "zelvoran/crypto").invokeMethod("callWindow", ChannelMap{{"on", false}}, nullptr);
}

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
  core_ = core;
  hooks_ = std::move(hooks);
}

void CallManager::detach(const std::shared_ptr<ChatCore>& core) {
  // A late detach from an earlier engine must not drop the binding of the one attached since.
  if (core_.lock() != core) return;
  if (current_) current_->end();
  current_.reset();
  core_.reset();
  hooks_ = {};
  groupCall = nullptr;
}

void CallManager::resumed() {}

void CallManager::call(ThreadPtr thread, const QString& kind) {
  // A current 1:1 call blocks group calls too.
  if (!thread || current_ || !attached()) return;
  if (thread->type() == QLatin1String("group") && groupCall) groupCall(thread, kind);
}

CallManager& calls() {
  static CallManager manager;
  return manager;
}

QSet<QString>& GroupCall::rung() {
  static QSet<QString> ids;
  return ids;
}

bool GroupCall::running() { return false; }

std::optional<Json> groupCallOf(const ChatCore& core, const ChatThread& thread) {
  const QString id = thread.id();
  // A record without a conversation_id never matches, since an empty optional differs from any id.
  for (const Json& call : core.groupCalls())
    if (valueText(call, "conversation_id") == id) return call;
  return std::nullopt;
}

}  // namespace zv
