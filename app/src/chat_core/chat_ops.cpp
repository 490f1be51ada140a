// Operations on whole conversations: read marks, chat settings, names, blocking, leaving, deleting and
// clearing; finding people and opening direct chats; groups and their members, invitations,
// disappearing messages and the security code. Each posts first and mirrors the change into the local
// record only after the server agreed; changes of membership run a poll instead.
#include <algorithm>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

namespace {

// ChatKeys takes a key kept from an earlier run only at ZvCrypto::kKeySize bytes, so the two sizes
// have to agree.
constexpr qsizetype kChatKeySize = 32;

// A changed copy of the conversation record takes the old one's place.
template <class Change>
void mirror(ChatThread& thread, Change change) {
  // Changes are made on a copy and handed over through setData in one piece, so the thread never
  // holds a half-changed record.
  Json record = thread.data();
  change(record);
  thread.setData(std::move(record));
}

// Empty when the thread has no other person or that person has no id; callers put the result into
// their requests as it is.
QString otherId(const ChatThread& thread) {
  const Json* other = thread.other();
  return other ? valueText(*other, "id").value_or(QString()) : QString();
}

// A missing key reads as an empty string, which the callers below take to mean that the person has
// no key yet.
QString publicKeyOf(const Json& person) { return text(person, "public_key").value_or(QString()); }

// A new chat key wrapped for each public key, in order; the key's bytes are zeroed before this returns.
// A key that cannot be read fails with ZvCryptoException.
QStringList wrapNewKey(const QByteArray& scalar, const QStringList& publicKeys) {
  // One random key serves the whole list, so everyone ends up with the same chat key. The result
  // has one copy per public key at the same index, and callers pair copies with people by that
  // index.
  QByteArray key = ZvCrypto::randomBytes(kChatKeySize);
  QStringList copies;
  try {
    for (const QString& publicKey : publicKeys) copies.push_back(ZvCrypto::wrapChatKey(key, scalar, publicKey));
  } catch (...) {
    ZvCrypto::wipe(key);
    throw;
  }
  ZvCrypto::wipe(key);
  return copies;
}

Json convRequest(const ChatThread& thread) {
  Json request = Json::object();
  request["conv"] = thread.id();
  return request;
}

}  // namespace

void ChatCore::_drop(const ThreadPtr& thread) {
  const QString id = thread->id();
  const auto slot = slots_.constFind(id);
  // The slot may hold a different thread object under the same id by the time a request returns.
  // That newer thread and its keys are then left alone.
  if (slot == slots_.cend() || slot->thread != thread) return;
  std::erase(order_, thread);
  slots_.remove(id);
  // Comes after the slot is gone and uses the copied id. Keys opened for this conversation are
  // wiped here rather than staying until the session ends.
  keys_.forget(id);
  _retire(thread);
}

QCoro::Task<> ChatCore::markRead(ThreadPtr thread) {
  // Holds the core alive while the coroutine is suspended, since the caller may let go of it
  // before the reply arrives. The other operations here do the same, and they take their arguments
  // by value for the same reason.
  auto self = shared_from_this();
  // Searches from the newest message back to one with an id, because the request has to name a
  // message by its id. With ids "a", "b" and an empty one last, it sends "b". When no message has
  // an id, nothing is posted and the unread count stays.
  const auto last = std::find_if(thread->messages.rbegin(), thread->messages.rend(),
                                 [](const ChatMessage& m) { return !m.id.isEmpty(); });
  if (last == thread->messages.rend()) co_return;
  Json request = convRequest(*thread);
  request["up_to"] = last->id;
  co_await self->api_->post(QStringLiteral("read"), std::move(request));
  mirror(*thread, [](Json& record) { record["unread"] = 0; });
}

QCoro::Task<> ChatCore::setChat(ThreadPtr thread, Json changes) {
  auto self = shared_from_this();
  Json request = convRequest(*thread);
  if (changes.is_object())
    for (const auto& [key, value] : changes.items())
      if (key != "conv") request[key] = value;
  co_await self->api_->post(QStringLiteral("member_settings"), std::move(request));
  mirror(*thread, [&changes](Json& record) {
    if (!changes.is_object()) return;
    if (changes.contains("favorite")) record["favorite"] = changes["favorite"];
    // Pinned and archived exclude each other: turning one on turns the other off, while turning
    // one off leaves the other as it was. The order decides when both arrive as true: pinning
    // clears archived, then archiving sets it again and clears pinned, so the chat ends up
    // archived and not pinned.
    if (changes.contains("pinned")) {
      record["pinned"] = changes["pinned"];
      if (isTrue(changes, "pinned")) record["archived"] = false;
    }
    if (changes.contains("archived")) {
      record["archived"] = changes["archived"];
      if (isTrue(changes, "archived")) record["pinned"] = false;
    }
    // The request calls this "unread", but the record keeps it as "marked_unread", apart from the
    // "unread" count that markRead and clearChat set to 0.
    if (changes.contains("unread")) record["marked_unread"] = changes["unread"];
    if (changes.contains("mute")) {
      const Json& mute = changes["mute"];
      // "off" is stored as null, meaning no mute; another value goes into the record just as it
      // was sent.
      record["muted_until"] = mute == "off" ? Json(nullptr) : mute;
    }
  });
}

QCoro::Task<> ChatCore::rename(ThreadPtr thread, QString name) {
  auto self = shared_from_this();
  // A direct chat has no title of its own to change. The name is saved for the other person
  // instead, so that request carries a user id and no conversation id.
  if (thread->type() == u"direct") {
    Json request = Json::object();
    request["user_id"] = otherId(*thread);
    request["name"] = name;
    co_await self->api_->post(QStringLiteral("contact_name"), std::move(request));
    mirror(*thread, [&name](Json& record) {
      // Checks before indexing, because operator[] on a missing key would add a null "other" to
      // the record.
      if (Json* other = record.contains("other") ? &record["other"] : nullptr; other && other->is_object())
        (*other)["saved_name"] = name.isEmpty() ? Json(nullptr) : Json(name);
      record["known"] = true;
    });
    co_return;
  }
  Json request = convRequest(*thread);
  request["title"] = name;
  co_await self->api_->post(QStringLiteral("conv_rename"), std::move(request));
  mirror(*thread, [&name](Json& record) { record["title"] = name; });
}

QCoro::Task<> ChatCore::block(ThreadPtr thread, bool blocked) {
  auto self = shared_from_this();
  Json request = Json::object();
  // Blocking applies to the person, so the request names the user and not the conversation.
  request["user_id"] = otherId(*thread);
  request["blocked"] = blocked;
  co_await self->api_->post(QStringLiteral("block"), std::move(request));
  mirror(*thread, [blocked](Json& record) { record["blocked"] = blocked; });
}

QCoro::Task<> ChatCore::leave(ThreadPtr thread) {
  auto self = shared_from_this();
  co_await self->api_->post(QStringLiteral("leave"), convRequest(*thread));
  // Reached only when the post succeeded; a failure throws out of the coroutine and leaves the
  // thread and its keys in place.
  self->_drop(thread);
}

QCoro::Task<> ChatCore::deleteChat(ThreadPtr thread) {
  auto self = shared_from_this();
  co_await self->api_->post(QStringLiteral("delete_chat"), convRequest(*thread));
  self->_drop(thread);
}

QCoro::Task<> ChatCore::clearChat(ThreadPtr thread) {
  auto self = shared_from_this();
  co_await self->api_->post(QStringLiteral("clear"), convRequest(*thread));
  mirror(*thread, [](Json& record) { record["unread"] = 0; });
  // Messages go only after the server agreed, and before _listChanged, so whatever reacts to that
  // call sees the thread already empty.
  thread->messages.clear();
  self->_listChanged(*thread);
}

QCoro::Task<Json> ChatCore::findUser(QString phone) {
  auto self = shared_from_this();
  Json request = Json::object();
  request["phone"] = phone.trimmed();
  co_return co_await self->api_->post(QStringLiteral("find_user"), std::move(request));
}

QCoro::Task<ThreadPtr> ChatCore::openChatWith(Json found) {
  auto self = shared_from_this();
  // Static so that `user` can refer to it without a copy; a reply without a "user" object then
  // reads as a person with no name, id or key.
  static const Json kNobody = Json::object();
  const Json* person = member(found, "user");
  const Json& user = person && person->is_object() ? *person : kNobody;
  const QString theirKey = publicKeyOf(user);
  const bool held = valueText(found, "conversation_id").has_value();
  // Someone without a public key can be reached only if a conversation with them already exists; a
  // new one could not be sealed for them.
  if (theirKey.isEmpty() && !held)
    throw ApiException(text(user, "name").value_or(QString()) +
                           QStringLiteral(" has not signed in since encryption was turned on. Ask them to sign in "
                                          "once, then try again."),
                       0);
  // A key other than the one this device knows for them is told in their chats before anything is
  // wrapped for it.
  if (self->_rememberKey(user)) self->_memoryChanged();
  self->_tellNotices();
  // My key goes first and theirs, if there is one, second. The request below relies on this order.
  QStringList keys{self->publicKey()};
  if (!theirKey.isEmpty()) keys.push_back(theirKey);
  const QStringList copies = wrapNewKey(self->scalar_, keys);
  Json request = Json::object();
  request["user_id"] = valueText(user, "id").value_or(QString());
  request["my_key"] = copies[0];
  // value(1) gives an empty string when there was no key to wrap for, where copies[1] would be out
  // of range.
  request["their_key"] = copies.value(1);
  const Json reply = co_await self->api_->post(QStringLiteral("open_direct"), std::move(request));
  // The core may have been closed during the wait. That gives a null thread and not an exception,
  // so callers have to test the result.
  if (self->closed_) co_return ThreadPtr();
  co_return co_await self->_opened(valueText(reply, "conversation_id").value_or(QString()));
}

QCoro::Task<ThreadPtr> ChatCore::_opened(QString conversationId) {
  auto self = shared_from_this();
  if (!conversationId.isEmpty()) {
    // Tries one step after another and stops once the thread is there: a poll, then a full load,
    // then reopening this one conversation. closed_ is tested again after each wait, because it
    // can change during any of them.
    co_await self->check();
    if (!self->closed_ && !self->thread(conversationId)) co_await self->load();
    if (!self->closed_ && !self->thread(conversationId)) co_await self->reopen(conversationId);
  }
  ThreadPtr opened = self->closed_ || conversationId.isEmpty() ? ThreadPtr() : self->thread(conversationId);
  // Also reached when the server's reply had no conversation id, or when the core was closed
  // during the steps above.
  if (!opened) throw ApiException(QStringLiteral("This chat could not be opened."), 0);
  co_return opened;
}

QCoro::Task<ThreadPtr> ChatCore::createGroup(QString title, std::vector<ThreadPtr> chats, QString clientRef) {
  auto self = shared_from_this();
  // Both lists start with me, so the creator gets a wrapped copy like the other members.
  QStringList ids{self->userId_}, publicKeys{self->publicKey()};
  for (const ThreadPtr& chat : chats) {
    const Json* other = chat->other();
    ids.push_back(otherId(*chat));
    // An empty key is still added, to keep publicKeys in step with ids; skipping it would give
    // later members a copy wrapped for someone else.
    publicKeys.push_back(other ? publicKeyOf(*other) : QString());
  }
  // Runs before the request is built, so one key that cannot be read stops the whole group from
  // being created.
  const QStringList copies = wrapNewKey(self->scalar_, publicKeys);
  Json keys = Json::array();
  for (qsizetype i = 0; i < ids.size(); ++i) {
    Json entry = Json::object();
    entry["user_id"] = ids[i];
    entry["key"] = copies[i];
    keys.push_back(std::move(entry));
  }
  Json request = Json::object();
  request["title"] = title;
  request["keys"] = std::move(keys);
  request["client_ref"] = clientRef;
  const Json reply = co_await self->api_->post(QStringLiteral("create_group"), std::move(request));
  if (self->closed_) co_return ThreadPtr();
  co_return co_await self->_opened(valueText(reply, "conversation_id").value_or(QString()));
}

QCoro::Task<> ChatCore::addMembers(ThreadPtr group, std::vector<ThreadPtr> chats, bool history) {
  auto self = shared_from_this();
  const bool e2e = group->sealedHere();
  // Only an end-to-end group hands its key on; without the key nothing is sent.
  QByteArray current;
  // Fetched once before the loop and wrapped anew for each person. The call can throw, which ends
  // the operation before anything is posted.
  if (e2e) current = self->_key(*group, group->keyVersion());
  Json members = Json::array();
  for (const ThreadPtr& chat : chats) {
    const Json* other = chat->other();
    const QString theirKey = other ? publicKeyOf(*other) : QString();
    Json entry = Json::object();
    entry["user_id"] = otherId(*chat);
    // Someone without a public key is still added, but their entry carries no key.
    if (e2e && !theirKey.isEmpty()) {
      entry["key"] = ZvCrypto::wrapChatKey(current, self->scalar_, theirKey);
      // Each older key is opened with my copy and wrapped again for the new member. If old_keys
      // lists versions 1, 2 and 3 and version 2 does not open, the member receives 1 and 3.
      if (history) {
        Json old = Json::array();
        const Json* versions = member(group->data(), "old_keys");
        for (const Json& copy : versions && versions->is_array() ? *versions : Json::array()) {
          const std::optional<qint64> version = copy.is_object() ? cutWhole(copy, "version") : std::nullopt;
          if (!version) continue;
          // A version whose key cannot be had is left out.
          try {
            const QByteArray key = self->_key(*group, static_cast<int>(*version));
            Json wrapped = Json::object();
            wrapped["version"] = *version;
            wrapped["key"] = ZvCrypto::wrapChatKey(key, self->scalar_, theirKey);
            old.push_back(std::move(wrapped));
          } catch (const ZvCryptoException&) {
          }
        }
        // With history on, the list is sent even if it came out empty.
        entry["old_keys"] = std::move(old);
      }
    }
    members.push_back(std::move(entry));
  }
  Json request = convRequest(*group);
  request["history"] = history;
  request["members"] = std::move(members);
  co_await self->api_->post(QStringLiteral("group_add"), std::move(request));
  if (self->closed_) co_return;
  // New members are not mirrored into the record here; the poll brings the group's state from the
  // server. removeMember and setAdmin end the same way.
  co_await self->check();
}

QCoro::Task<> ChatCore::removeMember(ThreadPtr group, QString userId) {
  auto self = shared_from_this();
  Json request = convRequest(*group);
  request["user_id"] = userId;
  co_await self->api_->post(QStringLiteral("group_remove"), std::move(request));
  if (self->closed_) co_return;
  co_await self->check();
}

QCoro::Task<> ChatCore::setAdmin(ThreadPtr group, QString userId, bool admin) {
  auto self = shared_from_this();
  Json request = convRequest(*group);
  request["user_id"] = userId;
  request["admin"] = admin;
  co_await self->api_->post(QStringLiteral("group_role"), std::move(request));
  if (self->closed_) co_return;
  co_await self->check();
}

QCoro::Task<std::optional<QString>> ChatCore::invite(ThreadPtr group, QString action) {
  auto self = shared_from_this();
  Json request = convRequest(*group);
  request["do"] = action;
  const Json reply = co_await self->api_->post(QStringLiteral("group_invite"), std::move(request));
  // A reply without a code leaves this empty; the record then gets null, which also replaces a
  // code held before.
  const std::optional<QString> code = text(reply, "invite_code");
  mirror(*group, [&code](Json& record) { record["invite_code"] = code ? Json(*code) : Json(nullptr); });
  co_return code;
}

QString ChatCore::inviteLink(const ChatThread& group, const QString& code) const {
  // Starts from the base address the API uses, so the link leads to the same server as this
  // session.
  return api_->base() + QStringLiteral("/chat/dashboard?join=") + group.id() + QStringLiteral("&code=") + code;
}

QCoro::Task<> ChatCore::disappearing(ThreadPtr thread, qint64 seconds) {
  auto self = shared_from_this();
  Json request = convRequest(*thread);
  request["seconds"] = seconds;
  const Json reply = co_await self->api_->post(QStringLiteral("disappearing"), std::move(request));
  const Json* given = member(reply, "disappear");
  // The server's value wins over the one asked for: if 100 was requested and the reply says 60,
  // the record gets 60. The requested seconds count only when the reply has no "disappear".
  const Json value = given ? *given : Json(seconds);
  mirror(*thread, [&value](Json& record) { record["disappear"] = value; });
}

std::optional<QString> ChatCore::securityCode(const ChatThread& thread) const {
  const Json* other = thread.other();
  // The code is made from exactly two public keys, so a group has none, nor does a chat where
  // either side's key is missing.
  if (thread.type() != u"direct" || !other) return std::nullopt;
  const QString theirs = publicKeyOf(*other), mine = publicKey();
  if (theirs.isEmpty() || mine.isEmpty()) return std::nullopt;
  return ZvCrypto::securityCode(mine, theirs);
}

}  // namespace zv
