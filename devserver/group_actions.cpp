/*
 * Handles requests that act on a conversation, its members or another person. A handler first
 * resolves its target through `memberAccess`, `runAccess` or `otherUser` and returns a refusal
 * before it uses the pointers that came with it. Changes go straight into the records of the
 * shared `ChatWorld`. Settings that the members share move the conversation's `stamp` to a new
 * `tick()`, while changes to one user's own view call `touchList` for that user. Group creation
 * passes `makeGroup` to `runCreateOnce`, so that handler is not registered directly.
 */
#include "group_actions.h"

#include <algorithm>

#include "auth_actions.h"
#include "chat_world.h"
#include "dev_server.h"
#include "money_once.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

// The chat clock counts microseconds, so an hour is 3,600,000,000 of them.
constexpr long long kHour = 3600LL * 1000000;
// In seconds: off, 24 hours, 7 days and 90 days. The refusal text in `disappearing` names the same
// four, so change both together.
const long long kDisappearChoices[] = {0, 86400, 604800, 7776000};

// Another existing user, or the refusal.
std::pair<User*, std::optional<Reply>> otherUser(World& world, const std::string& id, const std::string& me) {
  // The user pointer is null exactly when there is a refusal, so callers test the refusal before
  // they use the person.
  if (id == me) return {nullptr, Reply::fail("That is you", 400)};
  User* user = world.userById(id);
  if (!user) return {nullptr, Reply::fail("User not found", 404)};
  return {user, std::nullopt};
}

// A group or channel that the user runs, or the refusal.
MemberAccess runAccess(World& world, const Json& body, const std::string& userId) {
  // Membership is checked first, so someone outside the chat gets that refusal and learns neither
  // the chat's type nor who runs it.
  MemberAccess access = memberAccess(world, textAt(body, "conv"), userId);
  if (access.refusal) return access;
  if (access.conversation->type == "direct") return {nullptr, nullptr, Reply::fail("Not a group", 400)};
  if (!runsChat(*access.me)) return {nullptr, nullptr, Reply::fail("Only admins can do this", 403)};
  return access;
}

Reply read(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = memberAccess(world, textAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  const long long upTo = numberOf(idAt(body, "up_to"));
  if (upTo <= 0) return Reply::fail("up_to is needed", 400);
  ChatWorld& chats = chatsOf(world);
  // The others see the new read position in their next sync.
  if (upTo > access.me->readUpTo) access.conversation->stamp = chats.tick();
  // A late or repeated request cannot move the position back: at 9, a request for 5 keeps 9.
  access.me->readUpTo = std::max(access.me->readUpTo, upTo);
  long long unread = 0;
  const std::vector<long long>& ids = chats.idsOf(access.conversation->id);
  // The unread count is made afresh from the read position. The search needs the ids in rising
  // order: with ids 3, 5, 8, 9 and position 5 it looks at 8 and 9. The user's own messages, votes
  // and messages not visible to the user are left out.
  for (auto id = std::upper_bound(ids.begin(), ids.end(), access.me->readUpTo); id != ids.end(); ++id)
    if (const StoredMessage* message = chats.message(*id);
        message && message->senderId != request.user && message->type != "vote" && chats.visibleTo(*message, request.user))
      ++unread;
  access.me->unread = unread;
  chats.touchList(request.user);
  return Reply::ok();
}

Reply memberSettings(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = memberAccess(world, textAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  // Checked whole before anything changes.
  for (const char* key : {"favorite", "pinned", "archived", "unread"})
    if (body.contains(key) && !body[key].is_boolean()) return Reply::fail(std::string(key) + " must be true or false");
  const std::string mute = textAt(body, "mute");
  if (body.contains("mute") && mute != "8h" && mute != "1w" && mute != "always" && mute != "off")
    return Reply::fail("mute must be 8h, 1w, always or off");
  ChatWorld& chats = chatsOf(world);
  Json& settings = access.me->settings;
  if (body.contains("favorite")) settings["favorite"] = body["favorite"];
  // Pinned and archived exclude each other. If one request sets both to true, archived wins,
  // because it is handled second and turns pinned off again.
  if (body.contains("pinned")) {
    settings["pinned"] = body["pinned"];
    if (body["pinned"].get<bool>()) settings["archived"] = false;
  }
  if (body.contains("archived")) {
    settings["archived"] = body["archived"];
    if (body["archived"].get<bool>()) settings["pinned"] = false;
  }
  // This is the user's own mark, kept apart from the counted `access.me->unread`.
  if (body.contains("unread")) settings["marked_unread"] = body["unread"];
  // `muted_until` holds a time or the word "always", and the key is missing when the chat is not
  // muted. For "8h" the time is the chat clock plus 28,800,000,000 microseconds.
  if (mute == "off") settings.erase("muted_until");
  if (mute == "8h") settings["muted_until"] = isoOf(chats.tick() + 8 * kHour);
  if (mute == "1w") settings["muted_until"] = isoOf(chats.tick() + 7 * 24 * kHour);
  if (mute == "always") settings["muted_until"] = "always";
  chats.touchList(request.user);
  return Reply::ok();
}

Reply contactName(World& world, const Request& request) {
  const Json body = bodyOf(request);
  auto [person, refusal] = otherUser(world, textAt(body, "user_id"), request.user);
  if (refusal) return *refusal;
  ChatWorld& chats = chatsOf(world);
  // A name of nothing but spaces is trimmed to empty and so removes the saved name. Names are
  // stored under the requesting user, and the person's own record stays as it is.
  const std::string name = trimmed(textAt(body, "name"));
  if (name.empty())
    chats.savedNames[request.user].erase(person->id);
  else
    chats.savedNames[request.user][person->id] = name;
  chats.touchList(request.user);
  return Reply::ok();
}

Reply block(World& world, const Request& request) {
  const Json body = bodyOf(request);
  auto [person, refusal] = otherUser(world, textAt(body, "user_id"), request.user);
  if (refusal) return *refusal;
  const std::optional<bool> blocked = flagAt(body, "blocked");
  // A request without a usable flag is refused, so it cannot pass for an unblock.
  if (!blocked) return Reply::fail("blocked must be true or false");
  ChatWorld& chats = chatsOf(world);
  if (*blocked)
    chats.blocked[request.user].insert(person->id);
  else
    chats.blocked[request.user].erase(person->id);
  chats.touchList(request.user);
  return Reply::ok();
}

// The messages so far are gone for the member; `hide` also takes the chat out of their list.
Reply forgetHistory(World& world, const Request& request, bool hide) {
  MemberAccess access = memberAccess(world, textAt(bodyOf(request), "conv"), request.user);
  if (access.refusal) return *access.refusal;
  ChatWorld& chats = chatsOf(world);
  // The last id of the whole chat world is used, not the last one of this chat. It also covers the
  // chat's newest message, with no need to look that up.
  access.me->clearedUpTo = chats.lastMessageId;
  access.me->unread = 0;
  // Clearing a chat that is already hidden keeps it hidden.
  access.me->hidden = access.me->hidden || hide;
  chats.touchList(request.user);
  return Reply::ok();
}

Reply clear(World& world, const Request& request) { return forgetHistory(world, request, false); }

Reply deleteChat(World& world, const Request& request) { return forgetHistory(world, request, true); }

Reply leave(World& world, const Request& request) {
  MemberAccess access = memberAccess(world, textAt(bodyOf(request), "conv"), request.user);
  if (access.refusal) return *access.refusal;
  if (access.conversation->type == "direct") return Reply::fail("A direct chat cannot be left", 400);
  // The role is read before the removal, because `access.me` points at the entry that
  // `removeMember` takes out. After an owner leaves, the first remaining member takes over,
  // whatever their role was; with nobody left, no owner is set.
  const bool owner = access.me->role == "owner";
  Conversation& conversation = *access.conversation;
  chatsOf(world).removeMember(conversation, request.user);
  // The group keeps an owner.
  if (owner && !conversation.members.empty()) conversation.members.front().role = "owner";
  return Reply::ok();
}

Reply rename(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = runAccess(world, body, request.user);
  if (access.refusal) return *access.refusal;
  const std::string title = trimmed(textAt(body, "title"));
  if (title.empty()) return Reply::fail("Give it a name", 400);
  access.conversation->title = title;
  access.conversation->stamp = chatsOf(world).tick();
  return Reply::ok();
}

Reply groupRole(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = runAccess(world, body, request.user);
  if (access.refusal) return *access.refusal;
  // The person is looked up among the members of this conversation, so an existing user outside it
  // also gives "Not a member".
  ChatMember* member = access.conversation->member(textAt(body, "user_id"));
  if (!member) return Reply::fail("Not a member", 404);
  const std::optional<bool> admin = flagAt(body, "admin");
  if (!admin) return Reply::fail("admin must be true or false");
  // This holds for the owner's own request too: the role cannot be given up here, but passes on in
  // `leave`.
  if (member->role == "owner") return Reply::fail("The owner stays the owner", 400);
  // In a channel only the owner hands out the admin role.
  if (access.conversation->type == "channel" && access.me->role != "owner")
    return Reply::fail("Only the owner can change an admin", 403);
  // In a group an admin may also demote other admins or themselves.
  member->role = *admin ? "admin" : "member";
  access.conversation->stamp = chatsOf(world).tick();
  return Reply::ok();
}

Reply groupInvite(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = runAccess(world, body, request.user);
  if (access.refusal) return *access.refusal;
  const std::string action = textAt(body, "do");
  ChatWorld& chats = chatsOf(world);
  std::string& code = access.conversation->inviteCode;
  // "make" keeps a code that exists, "new" replaces it and "off" clears it; an unknown word is
  // refused before the stamp moves. A code is "j" and the chat clock's last eight digits without
  // leading zeros: 1700000123456789 gives j23456789, and a remainder of 42 gives j42.
  if (action == "off")
    code.clear();
  else if (action == "new" || (action == "make" && code.empty()))
    code = "j" + std::to_string(chats.tick() % 100000000);
  else if (action != "make")
    return Reply::fail("do must be make, new or off");
  access.conversation->stamp = chats.tick();
  // With no code the reply carries null, not an empty text.
  return Reply::ok({{"invite_code", code.empty() ? Json() : Json(code)}});
}

Reply disappearing(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = memberAccess(world, textAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  // In a direct chat either person may set this.
  if (access.conversation->type != "direct" && !runsChat(*access.me)) return Reply::fail("Only admins can do this", 403);
  const std::optional<long long> seconds = wholeAt(body, "seconds");
  if (!seconds || std::find(std::begin(kDisappearChoices), std::end(kDisappearChoices), *seconds) ==
                      std::end(kDisappearChoices))
    return Reply::fail("Choose off, 24 hours, 7 days or 90 days", 400);
  access.conversation->disappear = *seconds;
  access.conversation->stamp = chatsOf(world).tick();
  return Reply::ok({{"disappear", *seconds}});
}

Reply findUser(World& world, const Request& request) {
  const std::string phone = normalPhone(trimmed(textAt(bodyOf(request), "phone")));
  if (phone.empty()) return Reply::fail("Enter a phone number", 400);
  const User* user = world.userByPhone(phone);
  // An unknown number is a normal answer with `found` false, not a failure, and gives back the
  // number in its normalised form.
  if (!user) return Reply::ok({{"found", false}, {"phone", phone}});
  if (user->id == request.user) return Reply::fail("That is your own number", 400);
  Json person{{"id", user->id}, {"name", user->name}};
  if (!user->publicKey.empty()) person["public_key"] = user->publicKey;
  Json out{{"found", true}, {"phone", phone}, {"user", std::move(person)}};
  if (const Conversation* direct = chatsOf(world).directOf(request.user, user->id)) out["conversation_id"] = direct->id;
  return Reply::ok(out);
}

// The direct chat with a user; a new one keeps the two copies of the key the client made.
Reply openDirect(World& world, const Request& request) {
  const Json body = bodyOf(request);
  auto [person, refusal] = otherUser(world, textAt(body, "user_id"), request.user);
  if (refusal) return *refusal;
  ChatWorld& chats = chatsOf(world);
  const User* me = world.userById(request.user);
  const std::string wrappedBy = me ? me->publicKey : std::string();
  // An existing chat is looked up before the keys are checked, so opening it again needs no keys.
  // It comes back into the list of the requesting user alone; the other member's `hidden` is not
  // touched.
  if (Conversation* held = chats.directOf(request.user, person->id)) {
    ChatMember* mine = held->member(request.user);
    if (mine->hidden) {
      mine->hidden = false;
      chats.touchList(request.user);
    }
    return Reply::ok({{"conversation_id", held->id}});
  }
  const std::string myKey = textAt(body, "my_key"), theirKey = textAt(body, "their_key");
  if (myKey.empty()) return Reply::fail("my_key is needed", 400);
  Conversation& made = chats.addConversation("direct", "", true, {request.user, person->id});
  // Both copies are stored with the requester's public key, since the requester's client made
  // them. `their_key` may be missing, and the chat then starts with the requester's copy alone.
  chats.giveKey(made, request.user, made.keyVersion, {myKey, wrappedBy});
  if (!theirKey.empty()) chats.giveKey(made, person->id, made.keyVersion, {theirKey, wrappedBy});
  return Reply::ok({{"conversation_id", made.id}});
}

Reply makeGroup(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::string title = trimmed(textAt(body, "title"));
  if (title.empty()) return Reply::fail("Give the group a name", 400);
  const auto keys = body.find("keys");
  // The order of these tests matters: the list must be known to hold a first entry, and that entry
  // to be an object, before its fields are read.
  if (keys == body.end() || !keys->is_array() || keys->empty() || !(*keys)[0].is_object() ||
      textAt((*keys)[0], "user_id") != request.user || textAt((*keys)[0], "key").empty())
    return Reply::fail("keys must start with your own copy", 400);
  std::vector<std::string> members;
  // The list is checked to its end before the group is made, so a bad entry leaves no half-made
  // group behind. Someone listed twice joins once: copies for A, B, B give the members A and B,
  // with the requester first.
  for (const Json& entry : *keys) {
    const std::string userId = entry.is_object() ? textAt(entry, "user_id") : std::string();
    if (!world.userById(userId) || textAt(entry, "key").empty()) return Reply::fail("Every member needs a copy", 400);
    if (std::find(members.begin(), members.end(), userId) == members.end()) members.push_back(userId);
  }
  ChatWorld& chats = chatsOf(world);
  const User* me = world.userById(request.user);
  Conversation& made = chats.addConversation("group", title, true, members);
  // This goes over the entries, not the members, so for someone listed twice `giveKey` runs once
  // per copy, in list order.
  for (const Json& entry : *keys)
    chats.giveKey(made, textAt(entry, "user_id"), made.keyVersion, {textAt(entry, "key"), me ? me->publicKey : ""});
  return Reply::ok({{"conversation_id", made.id}});
}

// `create_group` {title, keys, client_ref}: one group per reference.
Reply createGroup(World& world, const Request& request) { return runCreateOnce(world, request, makeGroup); }

}  // namespace

void installGroupActions(DevServer& server) {
  // `read` and `rename` are also names of C library functions. Used here they mean the handlers
  // above, because name lookup reaches this namespace before the global one.
  const std::pair<const char*, WorldAction> actions[] = {
      {"read", read},           {"member_settings", memberSettings}, {"contact_name", contactName},
      {"block", block},         {"clear", clear},                    {"delete_chat", deleteChat},
      {"leave", leave},         {"conv_rename", rename},             {"group_role", groupRole},
      {"group_invite", groupInvite}, {"disappearing", disappearing}, {"find_user", findUser},
      {"open_direct", openDirect},   {"create_group", createGroup},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
