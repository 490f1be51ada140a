#pragma once
// The fake server's chats: conversations with their members, each member's wrapped copies of every
// key version, and messages with increasing ids. The server never sees a chat key: clients wrap
// them, and the server only keeps and hands out the wrapped copies.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world.h"

namespace zv::dev {

struct KeyCopy {
  std::string wrapped;    // key-wrap envelope
  std::string wrappedBy;  // the public key of the member who wrapped it
};

struct ChatMember {
  std::string userId;
  std::string role = "member";  // "owner", "admin" or "member"
  std::map<int, KeyCopy> keys;  // by key version
  long long unread = 0;
  long long readUpTo = 0;     // the last message id the member marked read
  long long clearedUpTo = 0;  // messages up to this id are gone for the member (cleared, or joined later)
  bool hidden = false;        // the member deleted the chat; a new message brings it back
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();  // favorite, pinned, archived, ...
};

struct Conversation {
  std::string id;
  std::string type;  // "direct", "group" or "channel"
  std::string title;
  std::string description;  // a channel's words about itself
  std::string visibility = "public";  // a channel: "public" (listed by discover) or "private"
  bool e2e = true;
  int keyVersion = 1;
  bool needsRekey = false;
  std::vector<ChatMember> members;
  std::string sortAt;
  long long stamp = 0;     // the clock at its last change
  long long keyStamp = 0;  // the clock at its last key change
  std::string pinnedMessage;  // "" when none
  long long disappear = 0;    // seconds; 0 = off
  std::string inviteCode;     // "" when invitations are off
  std::string teamState;      // a team account's mark on a direct chat: "", "solved" or "answered"
  std::string createdAt;      // ISO-8601 UTC
  std::string starterId;      // who started it: the first member

  ChatMember* member(const std::string& userId);
};

struct StoredMessage {
  long long id = 0;
  std::string conversationId, type, body, senderId, clientId, createdAt;
  bool edited = false;
  long long editedAt = 0;  // the clock at the last edit or deletion
  std::set<std::string> hiddenFor;  // users who deleted it for themselves
  std::set<std::string> viewers;    // channel members who have seen it
  std::set<std::string> openedBy;   // members who opened it, when it is a view-once message
};

// Uploaded media bytes, as the client sent them (sealed in end-to-end conversations).
struct StoredMedia {
  std::string conversationId, uploaderId, bytes;
};

struct ChatWorld {
  std::map<std::string, Conversation> conversations;  // by id
  std::vector<StoredMessage> messages;                // in id order
  // Indexes kept by the methods below, so that a poll reads only what concerns its user. Entries
  // may outlive what they point at (tests change the world directly); readers check them.
  std::map<std::string, std::vector<long long>> idsByConversation;  // conversation -> message ids, ascending
  std::map<std::string, std::set<std::string>> conversationsByMember;  // user -> conversation ids
  std::vector<std::pair<long long, long long>> edits;  // (clock of the edit or deletion, message id), in order
  std::map<std::pair<std::string, std::string>, long long> byClientId;  // (sender, client id) -> message id
  long long lastMessageId = 0;
  int lastConversationId = 0;
  long long clock = 0;  // microseconds since 1970, strictly increasing
  std::map<std::string, long long> listStamps;  // user -> when a conversation joined or left their list
  std::map<std::string, std::vector<nlohmann::ordered_json>> ringing;  // user -> incoming calls to deliver
  std::map<std::string, StoredMedia> media;  // by media id
  std::map<std::string, std::set<std::string>> onceOpened;  // view-once media id -> members who opened it
  long long lastMediaId = 0;
  std::map<std::string, long long> fetchedUpTo;  // user -> the last message id handed to them
  std::map<std::string, std::map<std::string, std::string>> savedNames;  // user -> person -> my name for them
  std::map<std::string, std::set<std::string>> blocked;                  // user -> people they blocked
  std::map<std::string, std::set<std::string>> known;  // user -> people they told the scam shield they know
  std::size_t backupPage = 100;  // messages in one backup_messages page
  std::map<std::string, long long> lastSeen;  // user -> the clock at their last load or poll
  // Voice to text (`tool_transcribe`), offered while `speech` is on: a message's scripted text, else
  // `transcriptText`; an empty text means no words were heard.
  bool speech = false;
  std::string transcriptText = "Habari, tutaonana kesho saa nne asubuhi.";
  std::map<std::string, std::string> transcripts;  // message id -> text

  // The next clock value: now, or one past the last value.
  long long tick();
  // A conversation of the members; the first is the owner.
  Conversation& addConversation(const std::string& type, const std::string& title, bool e2e,
                                const std::vector<std::string>& memberIds);
  // Keeps a member's copy of a key version.
  void giveKey(Conversation& conversation, const std::string& userId, int version, KeyCopy copy);
  StoredMessage& addMessage(Conversation& conversation, const std::string& senderId, const std::string& type,
                            const std::string& body, const std::string& clientId = {});
  StoredMessage* message(long long id);
  void editMessage(StoredMessage& message, const std::string& body);
  // Deleted for everyone: the record stays as type "deleted" without a body, and reaches the members
  // as a change.
  void deleteMessage(StoredMessage& message);
  // The newest of the viewer's own messages that every other member has read; 0 when none.
  long long othersRead(const Conversation& conversation, const std::string& viewerId) const;
  // The message reaches this user: a member who has not cleared or deleted it.
  bool visibleTo(const StoredMessage& message, const std::string& userId);
  // A change of one user's own view of their list (read marks, settings, names).
  void touchList(const std::string& userId);
  void addMember(Conversation& conversation, const std::string& userId);
  // A group that loses a member must get a new key.
  void removeMember(Conversation& conversation, const std::string& userId);
  // The conversations of a user, in id order; `withHidden` adds those the user deleted.
  std::vector<Conversation*> conversationsOf(const std::string& userId, bool withHidden = false);
  // Whether the server holds that the viewer knows the other member of a direct chat: the viewer saved a
  // name for them, told the scam shield so, or has written in the chat.
  bool knows(const Conversation& direct, const std::string& viewerId, const std::string& otherId);
  // The direct chat of two users; null when none.
  Conversation* directOf(const std::string& a, const std::string& b);
  // The ids of a conversation's messages, ascending.
  const std::vector<long long>& idsOf(const std::string& conversationId);
  // The message a sender stored with a client id; null when none.
  StoredMessage* byClient(const std::string& senderId, const std::string& clientId);
  // Messages changed (edited or deleted) after the clock value `since`, in id order.
  std::vector<StoredMessage*> changedAfter(long long since);
};

// ISO-8601 UTC with milliseconds of a clock value.
std::string isoOf(long long micros);

// The chats of the world, made at first use.
ChatWorld& chatsOf(World& world);

}  // namespace zv::dev
