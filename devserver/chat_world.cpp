/*
 * Holds the chats in memory and keeps their indexes in step with them, so that lookups need not
 * scan all messages. Changes take their stamps from tick(), and both message ids and stamps only
 * grow. Plain appends therefore leave `messages`, the id lists and `edits` sorted, which the
 * binary searches rely on. Readers go through the indexes and look each entry up again, skipping
 * those that no longer match a conversation or message. Pointers and references to messages last
 * only until the next addMessage.
 */
#include "chat_world.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace zv::dev {

// Whole milliseconds are kept and the rest is dropped: 1234567 gives second 1 and 1234 % 1000 =
// 234, so the text is 1970-01-01T00:00:01.234Z. Stamps within one millisecond give equal texts.
std::string isoOf(long long micros) {
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(micros / 1000 % 1000));
  return text;
}

// The pointer goes into the `members` vector, so adding or removing a member makes it invalid.
ChatMember* Conversation::member(const std::string& userId) {
  const auto it = std::find_if(members.begin(), members.end(), [&](const ChatMember& m) { return m.userId == userId; });
  return it == members.end() ? nullptr : &*it;
}

long long ChatWorld::tick() {
  const long long now =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Two calls in one microsecond, or a system clock set back, still give growing values: with the
  // clock at 1000 and now at 990, the result is 1001.
  clock = std::max(now, clock + 1);
  return clock;
}

Conversation& ChatWorld::addConversation(const std::string& type, const std::string& title, bool e2e,
                                         const std::vector<std::string>& memberIds) {
  Conversation conversation;
  conversation.id = "c" + std::to_string(++lastConversationId);
  conversation.type = type;
  conversation.title = title;
  conversation.e2e = e2e;
  conversation.stamp = conversation.keyStamp = tick();
  conversation.sortAt = conversation.createdAt = isoOf(conversation.stamp);
  if (!memberIds.empty()) conversation.starterId = memberIds.front();
  for (const std::string& userId : memberIds) {
    ChatMember member;
    member.userId = userId;
    // The list is still empty for the first id, which makes that member the owner.
    member.role = conversation.members.empty() ? "owner" : "member";
    conversation.members.push_back(std::move(member));
    listStamps[userId] = conversation.stamp;
    conversationsByMember[userId].insert(conversation.id);
  }
  // std::move is only a cast here, so the id is still whole when it is read as the key. Map nodes
  // stay in place, so the returned reference outlives later additions.
  return conversations[conversation.id] = std::move(conversation);
}

void ChatWorld::giveKey(Conversation& conversation, const std::string& userId, int version, KeyCopy copy) {
  ChatMember* member = conversation.member(userId);
  // A copy for someone who is not a member is dropped without moving any stamp.
  if (!member) return;
  member->keys[version] = std::move(copy);
  conversation.stamp = conversation.keyStamp = tick();
}

StoredMessage& ChatWorld::addMessage(Conversation& conversation, const std::string& senderId, const std::string& type,
                                     const std::string& body, const std::string& clientId) {
  StoredMessage message;
  // Ids start at 1, which leaves 0 free to mean "nothing read" or "nothing cleared".
  message.id = ++lastMessageId;
  message.conversationId = conversation.id;
  message.type = type;
  message.body = body;
  message.senderId = senderId;
  message.clientId = clientId;
  const long long now = tick();
  message.createdAt = isoOf(now);
  // Hidden updates (reactions, votes, moves) neither count as unread nor move the chat up the list.
  if (type != "vote") {
    conversation.stamp = now;
    conversation.sortAt = message.createdAt;
    for (ChatMember& member : conversation.members) {
      if (member.userId != senderId) {
        ++member.unread;
      } else {
        // Writing in a chat reads it: the sender's own message never counts as unread.
        member.readUpTo = message.id;
        member.unread = 0;
      }
      // A chat that a member deleted comes back for them, the sender included, with any message
      // other than a vote.
      member.hidden = false;
    }
  }
  idsByConversation[conversation.id].push_back(message.id);
  if (!clientId.empty()) byClientId[{senderId, clientId}] = message.id;
  messages.push_back(std::move(message));
  // The next addMessage may move the vector's storage, so callers must finish with this reference
  // before then.
  return messages.back();
}

StoredMessage* ChatWorld::message(long long id) {
  const auto it = std::lower_bound(messages.begin(), messages.end(), id,
                                   [](const StoredMessage& m, long long wanted) { return m.id < wanted; });
  return it != messages.end() && it->id == id ? &*it : nullptr;
}

void ChatWorld::editMessage(StoredMessage& message, const std::string& body) {
  message.body = body;
  message.edited = true;
  message.editedAt = tick();
  // Appending a fresh tick keeps `edits` sorted by clock. A message edited twice has two entries
  // here.
  edits.emplace_back(message.editedAt, message.id);
}

void ChatWorld::deleteMessage(StoredMessage& message) {
  message.type = "deleted";
  message.body.clear();
  message.edited = false;
  // A deletion uses the same stamp and index as an edit, so changedAfter reports it too.
  message.editedAt = tick();
  edits.emplace_back(message.editedAt, message.id);
}

long long ChatWorld::othersRead(const Conversation& conversation, const std::string& viewerId) const {
  // The others' common read position: the lowest of theirs.
  long long upTo = -1;
  // -1 means no other member was met yet, as 0 is a real position. Positions 7 and 5 give 5, and
  // one member who read nothing brings the result to 0.
  for (const ChatMember& member : conversation.members)
    if (member.userId != viewerId) upTo = upTo < 0 ? member.readUpTo : std::min(upTo, member.readUpTo);
  if (upTo <= 0) return 0;
  // Back from there through the conversation's own messages only.
  const auto listed = idsByConversation.find(conversation.id);
  if (listed == idsByConversation.end()) return 0;
  const std::vector<long long>& ids = listed->second;
  // upper_bound stops just past the common position, and the loop steps back from there. With ids
  // 2, 4, 6 and position 5 it starts at 6 and looks at 4 first, then 2, until one is the viewer's
  // own and not a vote.
  for (auto id = std::upper_bound(ids.begin(), ids.end(), upTo); id != ids.begin();) {
    --id;
    const auto it = std::lower_bound(messages.begin(), messages.end(), *id,
                                     [](const StoredMessage& m, long long wanted) { return m.id < wanted; });
    if (it != messages.end() && it->id == *id && it->senderId == viewerId && it->type != "vote") return it->id;
  }
  return 0;
}

bool ChatWorld::visibleTo(const StoredMessage& message, const std::string& userId) {
  const auto conversation = conversations.find(message.conversationId);
  if (conversation == conversations.end()) return false;
  const ChatMember* member = conversation->second.member(userId);
  return member && !member->hidden && message.id > member->clearedUpTo && !message.hiddenFor.count(userId);
}

void ChatWorld::touchList(const std::string& userId) { listStamps[userId] = tick(); }

void ChatWorld::addMember(Conversation& conversation, const std::string& userId) {
  // Adding a member twice changes nothing. A new one starts without key copies and with nothing
  // cleared, so older messages are visible unless the caller sets `clearedUpTo`.
  if (conversation.member(userId)) return;
  ChatMember member;
  member.userId = userId;
  conversation.members.push_back(std::move(member));
  conversation.stamp = conversation.keyStamp = listStamps[userId] = tick();
  conversationsByMember[userId].insert(conversation.id);
}

void ChatWorld::removeMember(Conversation& conversation, const std::string& userId) {
  std::erase_if(conversation.members, [&](const ChatMember& m) { return m.userId == userId; });
  conversationsByMember[userId].erase(conversation.id);
  if (conversation.type == "group") conversation.needsRekey = true;
  // The list stamp also moves for the user who left, since the conversation's own stamp no longer
  // reaches them through conversationsOf.
  conversation.stamp = conversation.keyStamp = listStamps[userId] = tick();
}

std::vector<Conversation*> ChatWorld::conversationsOf(const std::string& userId, bool withHidden) {
  std::vector<Conversation*> out;
  const auto listed = conversationsByMember.find(userId);
  if (listed == conversationsByMember.end()) return out;
  // The set orders ids as text, so "c10" comes before "c2". The result is a separate vector, so
  // callers may remove the user from these conversations while looping over it.
  for (const std::string& id : listed->second) {
    const auto it = conversations.find(id);
    if (it == conversations.end()) continue;
    if (const ChatMember* member = it->second.member(userId); member && (withHidden || !member->hidden))
      out.push_back(&it->second);
  }
  return out;
}

Conversation* ChatWorld::directOf(const std::string& a, const std::string& b) {
  // Chats the user deleted are searched too, so an existing direct chat is still found.
  for (Conversation* conversation : conversationsOf(a, true))
    if (conversation->type == "direct" && conversation->member(b)) return conversation;
  return nullptr;
}

const std::vector<long long>& ChatWorld::idsOf(const std::string& conversationId) {
  // An unknown id gets an empty list of its own, so there is always something to refer to.
  return idsByConversation[conversationId];
}

StoredMessage* ChatWorld::byClient(const std::string& senderId, const std::string& clientId) {
  const auto it = byClientId.find({senderId, clientId});
  return it == byClientId.end() ? nullptr : message(it->second);
}

std::vector<StoredMessage*> ChatWorld::changedAfter(long long since) {
  std::vector<long long> ids;
  // The largest second value puts the search past entries stamped exactly `since`: for since 50,
  // an entry at 50 is left out and one at 51 is taken.
  auto it = std::upper_bound(edits.begin(), edits.end(), std::make_pair(since, std::numeric_limits<long long>::max()));
  for (; it != edits.end(); ++it) ids.push_back(it->second);
  std::sort(ids.begin(), ids.end());
  // Several changes to one message leave repeated ids, and unique removes them only because they
  // were sorted first.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<StoredMessage*> out;
  for (long long id : ids)
    if (StoredMessage* held = message(id); held && held->editedAt > since) out.push_back(held);
  return out;
}

ChatWorld& chatsOf(World& world) {
  if (!world.chats) world.chats = std::make_shared<ChatWorld>();
  return *world.chats;
}

bool ChatWorld::knows(const Conversation& direct, const std::string& viewerId, const std::string& otherId) {
  if (savedNames[viewerId].count(otherId) || known[viewerId].count(otherId)) return true;
  const auto listed = idsByConversation.find(direct.id);
  if (listed == idsByConversation.end()) return false;
  // Message types are not looked at, so a vote or a deleted message of the viewer counts as having
  // written.
  for (const long long id : listed->second)
    if (const StoredMessage* message = this->message(id); message && message->senderId == viewerId) return true;
  return false;
}

}  // namespace zv::dev
