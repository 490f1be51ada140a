/*
 * Serves the chat client's full load, its polls, its messages and the changes to members and keys.
 * `bootstrap` builds the whole picture for a user, while `sync` sends the difference from a
 * message id, a time and the stamps `cs`, `ks` and `ss` that the request brings. Both build their
 * records through `conversationRecord` and `messageRecord`, which shape them for one viewer. The
 * other actions look up the chat through `memberConversation` or the message by its id, check the
 * request, and then change the shared `ChatWorld`. Polls notice such changes through the stamps of
 * users and conversations, so a change that moves no stamp does not bring the list again.
 */
#include "chat_actions.h"

#include <algorithm>
#include <set>

#include "call_actions.h"
#include "home_actions.h"
#include "group_call_actions.h"
#include "chat_world.h"
#include "dev_server.h"
#include "debt_actions.h"
#include "michango_actions.h"
#include "order_actions.h"
#include "request_fields.h"
#include "side_world.h"
#include "football_actions.h"

namespace zv::dev {

namespace {

constexpr std::size_t kBootstrapPerChat = 100;  // recent messages of each conversation in a bootstrap
constexpr std::size_t kSyncBatch = 500;         // new messages in one sync
constexpr char kStatusStamp[] = "s1";           // statuses never change here; calls add their count of changes
// Compared with the chat clock, which counts in microseconds: this is ten seconds.
constexpr long long kOnlineMicros = 10'000'000;  // seen this recently: online

// An unknown user and a user without a key both give an empty text, which the callers read as "no
// key to wrap a copy for".
std::string publicKeyOf(World& world, const std::string& userId) {
  const User* user = world.userById(userId);
  return user ? user->publicKey : std::string();
}

// Describes one member as the viewer sees them. The saved name comes from the viewer's own list,
// and a direct chat adds facts about the other person that group and channel members do not get.
Json person(World& world, const Conversation& conversation, const ChatMember& member, const std::string& viewerId) {
  const User* user = world.userById(member.userId);
  const std::string publicKey = user ? user->publicKey : std::string();
  // True when the chat is encrypted, the member has a public key and there is no copy of the
  // current key version for them. If the version goes from 2 to 3 and a member holds just 2, they
  // are flagged until `shareKey` stores a copy of 3. Someone without a public key is not flagged,
  // since no copy could be made for them.
  const bool needsKey = conversation.e2e && !publicKey.empty() && !member.keys.count(conversation.keyVersion);
  Json out{{"id", member.userId}, {"name", user ? user->name : std::string()}, {"needs_key", needsKey}};
  const auto& names = chatsOf(world).savedNames[viewerId];
  // Sent beside `name`, not in its place, so the account's own name stays available.
  if (const auto saved = names.find(member.userId); saved != names.end()) out["saved_name"] = saved->second;
  if (!publicKey.empty()) out["public_key"] = publicKey;
  if (user && user->extra.contains("avatar_url")) out["avatar_url"] = user->extra["avatar_url"];
  if (conversation.type != "direct") out["role"] = member.role;
  if (user && user->extra.value("official", false) == true) out["official"] = true;
  if (conversation.type == "direct") {
    // A person with a shop is a business: their chat offers the shop.
    if (sidesOf(world).shops.count(member.userId)) out["business"] = true;
    // The other person's number, which the share-contact window offers.
    if (user && !user->phone.empty()) out["phone"] = user->phone;
    // Seen at the last load or poll; online while that was less than a poll interval or two ago.
    ChatWorld& chats = chatsOf(world);
    // `bootstrap` and `sync` write this time. A person with no entry gets neither field, which
    // keeps "not seen yet" apart from "offline".
    if (const auto seen = chats.lastSeen.find(member.userId); seen != chats.lastSeen.end()) {
      // The bound is strict: seen 9,999,999 microseconds ago is online, 10,000,000 is not.
      out["online"] = chats.clock - seen->second < kOnlineMicros;
      out["last_seen"] = isoOf(seen->second);
    }
  }
  return out;
}

}  // namespace

// Read marks are all or nothing: a single member with receipts switched off, the viewer included,
// stops them for the whole conversation.
bool readMarksPass(const World& world, const Conversation& conversation) {
  for (const ChatMember& member : conversation.members)
    if (!readReceiptsOn(world, member.userId)) return false;
  return true;
}

// Builds the list entry for one viewer; keys, role, unread count and settings come from that
// member's own record. The viewer must be a member of this conversation, and the result must not
// be reused for another member, as it holds the viewer's wrapped keys.
Json conversationRecord(World& world, Conversation& conversation, const ChatMember& viewer) {
  Json out{{"id", conversation.id}, {"type", conversation.type}};
  if (conversation.type != "direct") out["title"] = conversation.title;
  out["e2e"] = conversation.e2e;
  out["key_version"] = conversation.keyVersion;
  // A member who has no copy of the current version yet gets the record without these two fields,
  // while `key_version` still tells which one is needed.
  if (const auto copy = viewer.keys.find(conversation.keyVersion); copy != viewer.keys.end()) {
    out["wrapped_key"] = copy->second.wrapped;
    out["wrapped_by_key"] = copy->second.wrappedBy;
  }
  // Copies of earlier versions go along because older messages were written under them; with the
  // current key alone, the history from before a rekey could not be read.
  Json oldKeys = Json::array();
  for (const auto& [version, copy] : viewer.keys)
    if (version != conversation.keyVersion)
      oldKeys.push_back({{"version", version}, {"wrapped_key", copy.wrapped}, {"wrapped_by_key", copy.wrappedBy}});
  if (!oldKeys.empty()) out["old_keys"] = std::move(oldKeys);
  if (conversation.type == "group") out["needs_rekey"] = conversation.needsRekey;
  out["my_role"] = viewer.role;
  out["unread"] = viewer.unread;
  ChatWorld& chats = chatsOf(world);
  if (conversation.type != "channel" && readMarksPass(world, conversation))
    if (const long long read = chats.othersRead(conversation, viewer.userId); read > 0)
      out["others_read"] = std::to_string(read);
  out["sort_at"] = conversation.sortAt;
  // Settings are written straight into the record, beside its own fields. One that shares a name
  // with a field set above replaces it, while the fields set below replace the setting, so a new
  // setting needs a name of its own.
  for (const auto& [name, value] : viewer.settings.items()) out[name] = value;
  if (!conversation.pinnedMessage.empty()) out["pinned_message"] = conversation.pinnedMessage;
  out["disappear"] = conversation.disappear;
  // Plain members do not receive the code; any other role does.
  if (!conversation.inviteCode.empty() && viewer.role != "member") out["invite_code"] = conversation.inviteCode;
  if (conversation.type == "channel") {
    out["member_count"] = conversation.members.size();
    out["visibility"] = "public";
    if (!conversation.description.empty()) out["description"] = conversation.description;
  }
  if (!conversation.teamState.empty()) out["team_state"] = conversation.teamState;
  if (conversation.type == "direct") {
    out["created_at"] = conversation.createdAt;
    out["started_by_me"] = conversation.starterId == viewer.userId;
    // In a direct chat the viewer is skipped and the person left over becomes `other`. `known` and
    // `blocked` are seen from the viewer's side, so the two people can get different values for
    // the same chat.
    for (const ChatMember& member : conversation.members) {
      if (member.userId == viewer.userId) continue;
      out["other"] = person(world, conversation, member, viewer.userId);
      out["known"] = chats.knows(conversation, viewer.userId, member.userId);
      out["blocked"] = chats.blocked[viewer.userId].count(member.userId) > 0;
    }
  } else {
    Json members = Json::array();
    for (const ChatMember& member : conversation.members)
      members.push_back(person(world, conversation, member, viewer.userId));
    out["members"] = std::move(members);
  }
  return out;
}

// Builds a message as one viewer sees it. An empty viewer is allowed and gives a record without
// the `opened` mark.
Json messageRecord(World& world, const StoredMessage& message, const std::string& viewer) {
  const User* sender = world.userById(message.senderId);
  Json out{{"id", std::to_string(message.id)}, {"conversation_id", message.conversationId}, {"type", message.type},
           {"body", message.body}, {"sender_id", message.senderId},
           {"sender_name", sender ? sender->name : std::string()}, {"created_at", message.createdAt}};
  if (!message.clientId.empty()) out["client_id"] = message.clientId;
  if (message.edited) out["edited"] = true;
  // The sender learns that somebody opened the message; another viewer sees the mark just for
  // their own opening. If A sends to B and C and B opens it, A and B get `opened` and C does not.
  if (!message.openedBy.empty() && !viewer.empty() &&
      (viewer == message.senderId || message.openedBy.count(viewer) > 0))
    out["opened"] = true;
  return out;
}

namespace {

Json conversationsOf(World& world, const std::string& userId) {
  Json out = Json::array();
  for (Conversation* conversation : chatsOf(world).conversationsOf(userId))
    out.push_back(conversationRecord(world, *conversation, *conversation->member(userId)));
  return out;
}

// The stamps of a user's list and of its keys.
std::pair<std::string, std::string> stampsOf(World& world, const std::string& userId) {
  ChatWorld& chats = chatsOf(world);
  // Both start from the user's own list stamp, so a touched list changes the key stamp too. With a
  // list stamp of 40, conversation stamps 55 and 30 and key stamps 20 and 60, the result is "55"
  // and "60".
  long long list = chats.listStamps[userId], keys = list;
  for (const Conversation* conversation : chats.conversationsOf(userId)) {
    list = std::max(list, conversation->stamp);
    keys = std::max(keys, conversation->keyStamp);
  }
  return {std::to_string(list), std::to_string(keys)};
}

// Gives a client everything it starts from in one reply: chats, recent messages, calls, statuses
// and the side records. It also sets the marks that later polls move on: when the user was last
// seen and up to which message they have fetched.
Reply bootstrap(World& world, const Request& request) {
  ChatWorld& chats = chatsOf(world);
  chats.lastSeen[request.user] = chats.tick();
  const User* me = world.userById(request.user);
  if (!me) return Reply::fail("Please sign in again.", 401);
  // The latest messages of each conversation, in id order.
  std::vector<const StoredMessage*> recent;
  for (const Conversation* conversation : chats.conversationsOf(request.user)) {
    const std::vector<long long>& ids = chats.idsOf(conversation->id);
    std::size_t taken = 0;
    // Walks from the newest id backwards and counts just the messages the user may see, so hidden
    // ones do not use up the chat's share of 100.
    for (auto id = ids.rbegin(); id != ids.rend() && taken < kBootstrapPerChat; ++id) {
      const StoredMessage* message = chats.message(*id);
      if (!message || !chats.visibleTo(*message, request.user)) continue;
      recent.push_back(message);
      ++taken;
    }
  }
  // The messages were gathered chat by chat, newest first, so they need one sort to come out in id
  // order. The pointers lead into the message store, so nothing may be added to it before they are
  // turned into records.
  std::sort(recent.begin(), recent.end(), [](const StoredMessage* a, const StoredMessage* b) { return a->id < b->id; });
  Json messages = Json::array();
  for (const StoredMessage* message : recent) messages.push_back(messageRecord(world, *message, request.user));
  // Takes the last message of the whole store, in whichever chat it is, because everything up to
  // there counts as handed over. An empty store leaves the mark alone.
  if (!chats.messages.empty()) chats.fetchedUpTo[request.user] = chats.messages.back().id;
  // The assistant is offered to the accounts that have it switched on.
  const bool assistant = me->extra.value("assistant", false) == true;
  Json reply{{"me", world.me(*me)}, {"speech", chats.speech}, {"gifs", true}, {"football", footballOn(world)},
             {"assistant", assistant}, {"calls", callHistoryOf(world, request.user)}, {"statuses", statusesFor(world, request.user)},
             {"conversations", conversationsOf(world, request.user)}, {"messages", std::move(messages)},
             {"michango", michangoFor(world, request.user, 0)}, {"debts", debtsFor(world, request.user, 0)},
             {"orders", ordersFor(world, request.user, -1)}, {"server_time", std::to_string(chats.tick())}};
  const HomeWorld& home = homeOf(world);
  // A user of Swahili gets the Swahili text when there is one and falls back to the general
  // announcement otherwise. With neither set the field is missing.
  if (request.language == "sw" && home.announcementSw)
    reply["announcement"] = *home.announcementSw;
  else if (home.announcement)
    reply["announcement"] = *home.announcement;
  return Reply::ok(std::move(reply));
}

// Answers a poll. `after` is the last message id the client holds and `since` the time from which
// it wants changes; they are separate because an edit changes an old message without giving it a
// new id. The large parts, such as the chat list and the statuses, are sent again when the stamp
// in the request differs from the present one.
Reply sync(World& world, const Request& request) {
  ChatWorld& chats = chatsOf(world);
  chats.lastSeen[request.user] = chats.tick();
  const long long after = numberOf(queryValue(request, "after"));
  const long long since = numberOf(queryValue(request, "since"));
  // A poll with `lite=1` skips the key stamp, the statuses and the call history. New messages,
  // changes, the chat list by its `cs` stamp and incoming calls still come.
  const bool full = queryValue(request, "lite") != "1";
  // New messages of the user's conversations, the oldest first, found through each conversation's ids.
  std::vector<long long> fresh;
  std::set<std::string> mine;
  for (const Conversation* conversation : chats.conversationsOf(request.user)) {
    mine.insert(conversation->id);
    const std::vector<long long>& ids = chats.idsOf(conversation->id);
    // The binary search needs the ids of a chat in rising order. With ids 3, 7, 9 and `after` 7 it
    // starts at 9, so the message already held is not sent twice.
    for (auto id = std::upper_bound(ids.begin(), ids.end(), after); id != ids.end(); ++id) fresh.push_back(*id);
  }
  // The order must run across all the user's chats before the batch is cut. If chat A had 600 new
  // messages and chat B a lower id, cutting unsorted could send A's higher ids first, and a next
  // poll after those would pass over B's message.
  std::sort(fresh.begin(), fresh.end());
  Json messages = Json::array(), changes = Json::array();
  // Starts at `after`, so a poll that finds nothing visible leaves the position where the client
  // had it.
  long long fetched = after;
  for (long long id : fresh) {
    // Counts the records built, not the ids looked at, so messages hidden from the user take no
    // room. What is left over has higher ids and is found by a poll that continues from the last
    // one sent.
    if (messages.size() >= kSyncBatch) break;
    const StoredMessage* message = chats.message(id);
    if (!message || !chats.visibleTo(*message, request.user)) continue;
    messages.push_back(messageRecord(world, *message, request.user));
    fetched = message->id;
  }
  // Changes to messages the user already has.
  for (const StoredMessage* message : chats.changedAfter(since))
    if (message->id <= after && mine.count(message->conversationId) && chats.visibleTo(*message, request.user))
      changes.push_back(messageRecord(world, *message, request.user));
  long long& handed = chats.fetchedUpTo[request.user];
  // The larger value is kept, so a repeated poll with an older `after` does not pull the mark
  // back.
  handed = std::max(handed, fetched);
  const auto [cs, ks] = stampsOf(world, request.user);
  Json out{{"messages", std::move(messages)}};
  if (!changes.empty()) out["changes"] = std::move(changes);
  if (Json michango = michangoFor(world, request.user, since); !michango.empty()) out["michango"] = std::move(michango);
  if (Json debts = debtsFor(world, request.user, since); !debts.empty()) out["debts"] = std::move(debts);
  if (Json orders = ordersFor(world, request.user, since); !orders.empty()) out["orders"] = std::move(orders);
  // Any difference sends the whole list, not just the chats that changed. A lite poll does not
  // compare `ks`, so a change that moved the key stamp alone waits for a full one.
  if (queryValue(request, "cs") != cs || (full && queryValue(request, "ks") != ks))
    out["conversations"] = conversationsOf(world, request.user);
  // Joins the fixed part, the count of call changes and the stamp of the statuses. With 4 call
  // changes it begins "s1-4-"; a call that is then answered makes it "s1-5-", and the next full
  // poll brings the history again. The count covers the calls of all users, so another person's
  // call renews it too.
  const std::string ss = kStatusStamp + std::string("-") + std::to_string(callsOf(world).changes) + "-" +
                         statusStamp(world);
  if (full && queryValue(request, "ss") != ss) {
    out["statuses"] = statusesFor(world, request.user);
    out["calls"] = callHistoryOf(world, request.user);
    out["ss"] = ss;
  }
  // Returned on full polls alone, since a lite one did not compare it: handing out the new value
  // there would make a client believe it already has the changed keys.
  if (full) out["ks"] = ks;
  out["cs"] = cs;
  out["group_calls"] = groupCallsFor(world, request.user);
  out["server_time"] = std::to_string(chats.tick());
  // Calls queued here are handed out one per poll and removed at once, so each rides a single
  // sync. They go before the relay's calls, which stay ringing and are picked up by a later poll
  // when the queue is empty.
  if (auto& calls = chats.ringing[request.user]; !calls.empty()) {
    out["incoming_call"] = calls.front();
    calls.erase(calls.begin());
  } else if (Json ringing = incomingCallFor(world, request.user); ringing.is_object()) {
    // A call rides every sync of the person called until it is answered, declined or ended.
    out["incoming_call"] = std::move(ringing);
  }
  return Reply::ok(out);
}

// The conversation of the body's `conv` when the user is a member; null otherwise.
Conversation* memberConversation(World& world, const Json& body, const std::string& userId) {
  auto& conversations = chatsOf(world).conversations;
  const auto it = conversations.find(textAt(body, "conv"));
  // A missing chat and a chat of other people give the same null, so callers answer both alike.
  // The membership test also lets them use `member(userId)` for the asker without a null check.
  return it != conversations.end() && it->second.member(userId) ? &it->second : nullptr;
}

Reply showChat(World& world, const Request& request) {
  Conversation* conversation = memberConversation(world, bodyOf(request), request.user);
  if (!conversation) return Reply::fail("Chat not found", 404);
  // A chat the user deleted comes back to their list.
  if (ChatMember* me = conversation->member(request.user); me->hidden) {
    me->hidden = false;
    // Clearing the flag moves no stamp by itself; without this call the next sync would see an
    // unchanged list and leave the chat out.
    chatsOf(world).touchList(request.user);
  }
  return Reply::ok();
}

// Record types that only the server's own actions write: the system lines (calls, membership),
// deletions, and the cards of Michango, events, orders and debts. A member never writes one.
bool serverOnlyType(const std::string& type) {
  static const std::set<std::string> kTypes = {"system", "deleted", "vote-deleted", "michango", "event", "order", "debt"};
  return kTypes.count(type) > 0;
}

// The refusal of a record that only the server writes, asked for by a member.
Reply serverOnlyRefusal(const Request& request) {
  return Reply::fail(request.language == "sw" ? "Ni Zelvoran pekee inayoandika ujumbe wa aina hii."
                                              : "Only Zelvoran writes messages of this kind.",
                     400);
}

// Stores a member's message and returns its record. The type is checked before the search for an
// earlier copy, so a forbidden type is refused whatever `client_id` comes with it.
Reply send(World& world, const Request& request) {
  const Json body = bodyOf(request);
  Conversation* conversation = memberConversation(world, body, request.user);
  if (!conversation) return Reply::fail("Chat not found", 404);
  // A request without a type is a plain text message.
  const std::string type = textAt(body, "type").empty() ? "text" : textAt(body, "type");
  // A member's words never take the form of the server's own lines or cards.
  if (serverOnlyType(type)) return serverOnlyRefusal(request);
  const std::string clientId = textAt(body, "client_id");
  ChatWorld& chats = chatsOf(world);
  // A request sent again after a lost reply stores nothing new.
  if (const StoredMessage* held = clientId.empty() ? nullptr : chats.byClient(request.user, clientId))
    return Reply::ok({{"message", messageRecord(world, *held, request.user)}});
  const StoredMessage& stored = chats.addMessage(*conversation, request.user, type, textAt(body, "body"), clientId);
  return Reply::ok({{"message", messageRecord(world, stored, request.user)}});
}

Reply editMessage(World& world, const Request& request) {
  const Json body = bodyOf(request);
  StoredMessage* message = chatsOf(world).message(numberOf(textAt(body, "id")));
  // The null test stands first because the others read the message. Somebody else's message, a
  // deleted one and one the user can no longer see all get the same 404 as an unknown id.
  if (!message || message->senderId != request.user || message->type == "deleted" ||
      !chatsOf(world).visibleTo(*message, request.user))
    return Reply::fail("Message not found", 404);
  // The card an action posted under the member's name is the server's: its body is not theirs to change.
  if (serverOnlyType(message->type)) return serverOnlyRefusal(request);
  chatsOf(world).editMessage(*message, textAt(body, "body"));
  return Reply::ok({{"message", messageRecord(world, *message, request.user)}});
}

// The sender holds the current key; the member's key is the one the copy was made for.
Reply shareKey(World& world, const Request& request) {
  const Json body = bodyOf(request);
  Conversation* conversation = memberConversation(world, body, request.user);
  // Membership is not enough: a member without a copy of the current version has no key to pass on
  // and is refused.
  if (!conversation || !conversation->member(request.user)->keys.count(conversation->keyVersion))
    return Reply::fail("Chat not found", 404);
  const std::string userId = textAt(body, "user_id");
  ChatMember* member = conversation->member(userId);
  if (!member) return Reply::fail("Not a member", 400);
  const std::string forKey = textAt(body, "for_key");
  // The copy was wrapped for the public key the sender's client knew. If the member has changed
  // keys since, they could not open it, so the sender gets a 409 and has to wrap it again for the
  // new key.
  if (forKey.empty() || forKey != publicKeyOf(world, userId)) return Reply::fail("That key has changed", 409);
  if (textAt(body, "key").empty()) return Reply::fail("key is needed");
  // When several members share the key at the same time the first copy stays. The later ones get
  // the same success reply and change nothing.
  if (!member->keys.count(conversation->keyVersion))
    chatsOf(world).giveKey(*conversation, userId, conversation->keyVersion,
                           {textAt(body, "key"), publicKeyOf(world, request.user)});
  return Reply::ok();
}

// A new key version with a copy for every member who has a public key.
Reply groupRekey(World& world, const Request& request) {
  const Json body = bodyOf(request);
  Conversation* conversation = memberConversation(world, body, request.user);
  if (!conversation || conversation->type != "group") return Reply::fail("Chat not found", 404);
  const auto version = body.find("version");
  // The request names the version it replaces. If two members both start from 3, the first moves
  // the group to 4 and the second, still naming 3, gets a 409 instead of overwriting the new key.
  if (version == body.end() || !version->is_number_integer() || version->get<int>() != conversation->keyVersion)
    return Reply::fail("The key has changed", 409);
  std::map<std::string, std::string> copies;
  if (const auto keys = body.find("keys"); keys != body.end() && keys->is_array())
    for (const Json& entry : *keys)
      if (entry.is_object()) copies[textAt(entry, "user_id")] = textAt(entry, "key");
  for (const ChatMember& member : conversation->members)
    if (!publicKeyOf(world, member.userId).empty() && copies[member.userId].empty())
      return Reply::fail("Every member needs a copy", 400);
  const int next = conversation->keyVersion + 1;
  const std::string wrappedBy = publicKeyOf(world, request.user);
  for (const ChatMember& member : conversation->members)
    if (!copies[member.userId].empty())
      chatsOf(world).giveKey(*conversation, member.userId, next, {copies[member.userId], wrappedBy});
  // Raised after the copies are stored, under the number worked out above; the clearing of
  // `needsRekey` belongs to the same step, as the new version settles that need.
  conversation->keyVersion = next;
  conversation->needsRekey = false;
  return Reply::ok({{"key_version", next}});
}

// New members, with their copies of the current key (and older ones for the history) when given.
Reply groupAdd(World& world, const Request& request) {
  const Json body = bodyOf(request);
  Conversation* conversation = memberConversation(world, body, request.user);
  if (!conversation || conversation->type == "direct") return Reply::fail("Chat not found", 404);
  const std::string wrappedBy = publicKeyOf(world, request.user);
  ChatWorld& chats = chatsOf(world);
  const auto members = body.find("members");
  if (members == body.end() || !members->is_array()) return Reply::fail("members are needed");
  for (const Json& entry : *members) {
    const std::string userId = entry.is_object() ? textAt(entry, "user_id") : std::string();
    if (!world.userById(userId)) continue;
    // Has to be asked before `addMember`, since afterwards everybody listed is a member and the
    // history rule below could not tell new ones apart.
    const bool isNew = !conversation->member(userId);
    chats.addMember(*conversation, userId);
    // Without the history a new member sees only what comes after joining.
    const auto history = body.find("history");
    // Applies when `history` is given as false; a missing or non-boolean value sets no limit. If
    // the last message id is 120, the new member's view starts after 120. Existing members are
    // left out, or listing them again would hide their own history.
    if (isNew && history != body.end() && history->is_boolean() && !history->get<bool>())
      conversation->member(userId)->clearedUpTo = chats.lastMessageId;
    if (!textAt(entry, "key").empty()) chats.giveKey(*conversation, userId, conversation->keyVersion, {textAt(entry, "key"), wrappedBy});
    // Each older copy is stored under the version it names. Copies without a whole-number version
    // are passed over.
    if (const auto old = entry.find("old_keys"); old != entry.end() && old->is_array())
      for (const Json& copy : *old)
        if (copy.is_object() && copy.contains("version") && copy["version"].is_number_integer())
          chats.giveKey(*conversation, userId, copy["version"].get<int>(), {textAt(copy, "key"), wrappedBy});
  }
  return Reply::ok();
}

Reply groupRemove(World& world, const Request& request) {
  const Json body = bodyOf(request);
  Conversation* conversation = memberConversation(world, body, request.user);
  const std::string userId = textAt(body, "user_id");
  // A target who is not in the chat gets the same 404 as a chat that is not found, which also
  // makes the role lookup below valid.
  if (!conversation || conversation->type == "direct" || !conversation->member(userId))
    return Reply::fail("Chat not found", 404);
  // In a channel owners and admins remove followers; only the owner removes an admin; the owner stays.
  const ChatMember* me = conversation->member(request.user);
  const std::string role = conversation->member(userId)->role;
  // These checks concern removing somebody else from a channel; a follower who leaves on their own
  // skips them.
  if (conversation->type == "channel" && userId != request.user) {
    if (!me || (me->role != "owner" && me->role != "admin")) return Reply::fail("Only admins can do this", 403);
    // An admin can remove plain followers but not another admin, the owner can remove an admin,
    // and a request to remove another person who is an owner is refused whoever asks.
    if (role == "owner" || (role == "admin" && me->role != "owner"))
      return Reply::fail("Only the owner can remove an admin", 403);
  }
  chatsOf(world).removeMember(*conversation, userId);
  return Reply::ok();
}

}  // namespace

// Ties the request names to the handlers above. They are local to this source, so a new handler
// cannot be reached until it has an entry in this table.
void installChatActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"bootstrap", bootstrap},     {"sync", sync},          {"show_chat", showChat},
      {"send", send},               {"edit_message", editMessage}, {"share_key", shareKey},
      {"group_rekey", groupRekey},  {"group_add", groupAdd}, {"group_remove", groupRemove},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
