#include "chat_world.h"

#include <algorithm>
#include <chrono>

namespace zv::dev {

std::string isoOf(long long micros) {
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(micros / 1000 % 1000));
  return text;
}

ChatMember* Conversation::member(const std::string& userId) {
  const auto it = std::find_if(members.begin(), members.end(), [&](const ChatMember& m) { return m.userId == userId; });
  return it == members.end() ? nullptr : &*it;
}

long long ChatWorld::tick() {
  const long long now =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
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
  conversation.sortAt = isoOf(conversation.stamp);
  for (const std::string& userId : memberIds) {
    ChatMember member;
    member.userId = userId;
    member.role = conversation.members.empty() ? "owner" : "member";
    conversation.members.push_back(std::move(member));
    listStamps[userId] = conversation.stamp;
  }
  return conversations[conversation.id] = std::move(conversation);
}

void ChatWorld::giveKey(Conversation& conversation, const std::string& userId, int version, KeyCopy copy) {
  ChatMember* member = conversation.member(userId);
  if (!member) return;
  member->keys[version] = std::move(copy);
  conversation.stamp = conversation.keyStamp = tick();
}

StoredMessage& ChatWorld::addMessage(Conversation& conversation, const std::string& senderId, const std::string& type,
                                     const std::string& body, const std::string& clientId) {
  StoredMessage message;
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
      member.hidden = false;
    }
  }
  messages.push_back(std::move(message));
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
}

void ChatWorld::deleteMessage(StoredMessage& message) {
  message.type = "deleted";
  message.body.clear();
  message.edited = false;
  message.editedAt = tick();
}

long long ChatWorld::othersRead(const Conversation& conversation, const std::string& viewerId) const {
  // The others' common read position: the lowest of theirs.
  long long upTo = -1;
  for (const ChatMember& member : conversation.members)
    if (member.userId != viewerId) upTo = upTo < 0 ? member.readUpTo : std::min(upTo, member.readUpTo);
  if (upTo <= 0) return 0;
  auto it = std::upper_bound(messages.begin(), messages.end(), upTo,
                             [](long long wanted, const StoredMessage& m) { return wanted < m.id; });
  while (it != messages.begin()) {
    --it;
    if (it->conversationId == conversation.id && it->senderId == viewerId && it->type != "vote") return it->id;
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
  if (conversation.member(userId)) return;
  ChatMember member;
  member.userId = userId;
  conversation.members.push_back(std::move(member));
  conversation.stamp = conversation.keyStamp = listStamps[userId] = tick();
}

void ChatWorld::removeMember(Conversation& conversation, const std::string& userId) {
  std::erase_if(conversation.members, [&](const ChatMember& m) { return m.userId == userId; });
  if (conversation.type == "group") conversation.needsRekey = true;
  conversation.stamp = conversation.keyStamp = listStamps[userId] = tick();
}

std::vector<Conversation*> ChatWorld::conversationsOf(const std::string& userId, bool withHidden) {
  std::vector<Conversation*> out;
  for (auto& [id, conversation] : conversations)
    if (const ChatMember* member = conversation.member(userId); member && (withHidden || !member->hidden))
      out.push_back(&conversation);
  return out;
}

Conversation* ChatWorld::directOf(const std::string& a, const std::string& b) {
  for (auto& [id, conversation] : conversations)
    if (conversation.type == "direct" && conversation.member(a) && conversation.member(b)) return &conversation;
  return nullptr;
}

ChatWorld& chatsOf(World& world) {
  if (!world.chats) world.chats = std::make_shared<ChatWorld>();
  return *world.chats;
}

}  // namespace zv::dev
