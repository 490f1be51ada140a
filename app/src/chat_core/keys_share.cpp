// Chat-key distribution: my copy of a conversation's current key for members who lack it, and new
// keys for groups the server marked. One request at a time; `sharing` and `rekeying` are filled
// before each request goes out, so overlapping runs never repeat a share or a rotation.
#include <qcoro/qcorofuture.h>

#include <algorithm>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "zv_crypto/zv_crypto.h"
#include "zv_crypto/worker.h"

namespace zv {

namespace {

// Built outside the coroutines: GCC 12 cannot keep a braced JSON list in a coroutine frame.
Json shareRequest(const QString& conversationId, const QString& userId, const QString& wrapped,
                  const QString& publicKey) {
  return Json{{"conv", conversationId}, {"user_id", userId}, {"key", wrapped}, {"for_key", publicKey}};
}

Json rekeyRequest(const QString& conversationId, int version, Json keys) {
  return Json{{"conv", conversationId}, {"version", version}, {"keys", std::move(keys)}};
}

// A new chat key wrapped for every member; the key's bytes are zeroed before this returns.
Json wrapNewKey(QByteArray scalar, std::vector<std::pair<QString, QString>> members) {
  QByteArray key = ZvCrypto::randomBytes(ZvCrypto::kKeySize);
  Json keys = Json::array();
  try {
    for (const auto& [userId, publicKey] : members)
      keys.push_back({{"user_id", userId}, {"key", ZvCrypto::wrapChatKey(key, scalar, publicKey)}});
  } catch (...) {
    ZvCrypto::wipe(key);
    throw;
  }
  ZvCrypto::wipe(key);
  return keys;
}

}  // namespace

std::vector<ThreadPtr> ChatCore::_keyWorkThreads() const {
  std::vector<ThreadPtr> out;
  if (std::none_of(slots_.cbegin(), slots_.cend(), [](const Slot& slot) { return slot.keyWork; })) return out;
  for (const ThreadPtr& thread : order_)
    if (slots_.value(thread->id()).keyWork) out.push_back(thread);
  return out;
}

std::vector<ChatCore::KeyShare> ChatCore::_sharesOf(const ChatThread& thread) const {
  std::vector<KeyShare> out;
  if (!thread.sealedHere() || !hasValue(thread.data(), "wrapped_key")) return out;
  const QString conversationId = thread.id();
  const auto consider = [&](const Json& person) {
    if (!person.is_object() || !isTrue(person, "needs_key")) return;
    const std::optional<QString> id = valueText(person, "id");
    const std::optional<QString> publicKey = text(person, "public_key");
    if (id && publicKey && !publicKey->isEmpty()) out.push_back({conversationId, *id, *publicKey});
  };
  if (thread.type() == u"direct") {
    if (const Json* other = thread.other()) consider(*other);
    return out;
  }
  for (const Json& person : thread.members())
    if (valueText(person, "id") != userId_) consider(person);
  return out;
}

QCoro::Task<> ChatCore::keyWork() {
  auto self = shared_from_this();
  co_await self->shareMissingKeys();
  if (self->closed_) co_return;
  co_await self->rekeyGroups();
}

QCoro::Task<> ChatCore::shareMissingKeys() {
  auto self = shared_from_this();
  const std::vector<ThreadPtr> threads = self->_keyWorkThreads();
  for (const ThreadPtr& thread : threads) {
    std::vector<KeyShare> shares = self->_sharesOf(*thread);
    for (KeyShare& share : shares) {
      if (self->closed_) co_return;
      const QString tag = share.conversationId + QLatin1Char(':') + share.userId + QLatin1Char(':') + share.publicKey;
      if (self->sharing_.contains(tag)) continue;
      self->sharing_.insert(tag);
      const bool shared = co_await self->_share(thread, std::move(share));
      // A failed share is tried again by the next run.
      if (!shared) self->sharing_.remove(tag);
    }
  }
}

// My copy of the current key, wrapped again for the member, then posted.
QCoro::Task<bool> ChatCore::_share(ThreadPtr thread, KeyShare share) {
  auto self = shared_from_this();
  try {
    const QString wrapped =
        ZvCrypto::wrapChatKey(self->_key(*thread, thread->keyVersion()), self->scalar_, share.publicKey);
    co_await self->api_->post(QStringLiteral("share_key"),
                              shareRequest(share.conversationId, share.userId, wrapped, share.publicKey));
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

// Every member with a public key (an empty one counts as none, as in sharing); me too, so that I keep the
// new key when the list leaves me out.
std::vector<ChatCore::KeyShare> ChatCore::_rekeyMembers(const ChatThread& thread) const {
  std::vector<KeyShare> out;
  bool meListed = false;
  for (const Json& person : thread.members()) {
    const std::optional<QString> id = person.is_object() ? valueText(person, "id") : std::nullopt;
    const std::optional<QString> publicKey = person.is_object() ? text(person, "public_key") : std::nullopt;
    if (!id || !publicKey || publicKey->isEmpty()) continue;
    meListed = meListed || *id == userId_;
    out.push_back({thread.id(), *id, *publicKey});
  }
  if (!meListed && !publicKey().isEmpty()) out.push_back({thread.id(), userId_, publicKey()});
  return out;
}

QCoro::Task<> ChatCore::rekeyGroups() {
  auto self = shared_from_this();
  const std::vector<ThreadPtr> threads = self->_keyWorkThreads();
  for (const ThreadPtr& thread : threads) {
    if (self->closed_) co_return;
    const Json& record = thread->data();
    if (thread->type() != u"group" || !isTrue(record, "needs_rekey") || !hasValue(record, "wrapped_key")) continue;
    const QString id = thread->id();
    if (self->rekeying_.contains(id)) continue;
    self->rekeying_.insert(id);
    co_await self->_rotate(id, thread->keyVersion(), self->_rekeyMembers(*thread));
  }
}

// Wraps a new key for the members on a worker and posts it for the version being replaced. A failure
// is dropped: the group is rotated again while the server keeps asking.
QCoro::Task<> ChatCore::_rotate(QString conversationId, int version, std::vector<KeyShare> members) {
  auto self = shared_from_this();
  std::vector<std::pair<QString, QString>> recipients;
  for (const KeyShare& member : members) recipients.emplace_back(member.userId, member.publicKey);
  try {
    Json keys = outcomeValue(co_await startOnWorker(&wrapNewKey, self->scalar_, std::move(recipients)));
    if (!self->closed_)
      co_await self->api_->post(QStringLiteral("group_rekey"), rekeyRequest(conversationId, version, std::move(keys)));
  } catch (const std::exception&) {
  }
  self->rekeying_.remove(conversationId);
}

}  // namespace zv
