// The engine's state: construction, lifetime, the conversations and the views of the chat list.
#include "chat_core/chat_core.h"

#include <algorithm>

#include "net/api.h"
#include "chat_core/decode.h"
#include "net/json_values.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

// Holds the engine's conversations in two structures: a vector in arrival order and a table of
// slots by id. Lookups go through the table, while the list views filter the vector and sort
// copies, so the arrival order stays untouched. A conversation taken out is remembered only
// weakly, and its object is reused if the id returns while something still owns it. Decoding and
// key lookups pass the private scalar to the key cache; the destructor wipes it.
ChatCore::ChatCore(std::shared_ptr<ZeloApi> api, QString userId, QByteArray privateScalar)
    : api_(std::move(api)), userId_(std::move(userId)), scalar_(std::move(privateScalar)) {
  try {
    // When this throws, construction goes on and myKey_ stays empty.
    myKey_ = ZvCrypto::identityOf(scalar_).publicKey;
  } catch (const ZvCryptoException&) {
  }
  keys_.trusts = [this](const ChatThread& thread, bool current, const QString& wrappedBy) {
    return _trustsWrapper(thread, current, wrappedBy);
  };
}

ChatCore::~ChatCore() { ZvCrypto::wipe(scalar_); }

QString ChatCore::publicKey() const { return text(me_, "public_key").value_or(QString()); }

ThreadPtr ChatCore::thread(const QString& id) const {
  const auto slot = slots_.constFind(id);
  return slot == slots_.cend() ? nullptr : slot->thread;
}

std::vector<ThreadPtr> ChatCore::_sorted(bool archived) const {
  std::vector<std::pair<QString, ThreadPtr>> keyed;
  for (const ThreadPtr& thread : order_)
    if (thread->archived() == archived) keyed.emplace_back(thread->sortAt(), thread);
  // Keys compare as text, so "9" comes before "10"; equal keys keep their arrival order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<ThreadPtr> out;
  out.reserve(keyed.size());
  for (auto& entry : keyed) out.push_back(std::move(entry.second));
  return out;
}

std::vector<ThreadPtr> ChatCore::list() const { return _sorted(false); }

void ChatCore::markStatusViewed(const QString& id) {
  // No early exit: several records may share the id.
  for (Json& record : statuses_)
    if (record.is_object() && valueText(record, "id") == id) record["viewed"] = true;
}

std::vector<ThreadPtr> ChatCore::archived() const { return _sorted(true); }

std::vector<ThreadPtr> ChatCore::people() const {
  std::vector<ThreadPtr> out;
  for (ThreadPtr& thread : list()) {
    const Json* other = thread->other();
    if (thread->type() == u"direct" && other && hasValue(*other, "public_key") && !isTrue(*other, "official"))
      out.push_back(std::move(thread));
  }
  return out;
}

// The same object for an id that comes back while a view still holds it.
ThreadPtr ChatCore::_revive(const QString& id, Json record) {
  // Taking removes the entry; lock gives null for an unknown id or an expired object.
  ThreadPtr thread = retired_.take(id).lock();
  if (thread) {
    thread->clearHistory();
    thread->setData(std::move(record));
  } else {
    thread = std::make_shared<ChatThread>(std::move(record));
  }
  // The id must not be in slots_ already, or order_ would list it twice.
  order_.push_back(thread);
  slots_.insert(id, Slot{thread, {}, false});
  return thread;
}

void ChatCore::_retire(const ThreadPtr& thread) {
  // Purging expired entries here keeps the table from growing with every dropped conversation.
  retired_.removeIf([](const auto& entry) { return entry.value().expired(); });
  retired_.insert(thread->id(), thread);
}

std::optional<ChatMessage> ChatCore::_decode(ChatThread& thread, const Json& record) {
  return decodeMessage(thread, record, keys_, scalar_);
}

QByteArray ChatCore::_key(const ChatThread& thread, int version) { return keys_.key(thread, version, scalar_); }

void ChatCore::close() {
  closed_ = true;
  afterLoad = nullptr;
  onIncomingCall = nullptr;
  onHistories = nullptr;
}

}  // namespace zv
