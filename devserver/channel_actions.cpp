/*
 * Answers the requests that find, join, list and make channels, and looks up which typed phone
 * numbers have accounts. A channel is an ordinary `Conversation` of type "channel" in the
 * `ChatWorld`, so joining or making one changes the same records that the chat list is built from.
 * Handlers that change a user's list therefore also call `touchList`, and `follow` moves the
 * channel's own stamp, so that polls notice. Creation goes through `runCreateOnce`, which wraps
 * the function that does the work. Refusals come back as replies with a status, before anything is
 * stored.
 */
#include "channel_actions.h"

#include <set>

#include "chat_world.h"
#include "dev_server.h"
#include "money_once.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

Reply discover(World& world, const Request& request) {
  Json channels = Json::array();
  for (auto& [id, conversation] : chatsOf(world).conversations) {
    // Three cases are skipped: other conversation types, channels that are not public, and
    // channels the asker already belongs to. A channel therefore leaves this list as soon as
    // `follow` has added the user.
    if (conversation.type != "channel" || conversation.visibility != "public" || conversation.member(request.user))
      continue;
    Json entry{{"id", id}, {"title", conversation.title}, {"followers", conversation.members.size()}};
    if (!conversation.description.empty()) entry["description"] = conversation.description;
    channels.push_back(std::move(entry));
  }
  return Reply::ok({{"channels", std::move(channels)}});
}

Reply follow(World& world, const Request& request) {
  const std::string id = textAt(bodyOf(request), "conv");
  ChatWorld& chats = chatsOf(world);
  const auto it = chats.conversations.find(id);
  // A group or direct chat gets the same 404 as an unknown id, so this action cannot be used to
  // join one.
  if (it == chats.conversations.end() || it->second.type != "channel") return Reply::fail("Channel not found", 404);
  Conversation& channel = it->second;
  // Following twice is harmless: the second request adds no second member and still gets the id
  // back.
  if (!channel.member(request.user)) chats.addMember(channel, request.user);
  // The stamp belongs to the channel, so the lists of its other followers count as changed too,
  // and their member count is sent again. The call after it marks the new follower's own list.
  channel.stamp = chats.tick();
  chats.touchList(request.user);
  return Reply::ok({{"conversation_id", channel.id}});
}

Reply channelFollowers(World& world, const Request& request) {
  MemberAccess access = memberAccess(world, textAt(bodyOf(request), "conv"), request.user);
  // This test has to come first: `conversation` and `me` are dereferenced right below, with no
  // null check of their own.
  if (access.refusal) return *access.refusal;
  if (access.conversation->type != "channel") return Reply::fail("Not a channel", 400);
  if (!runsChat(*access.me)) return Reply::fail("Only admins can do this", 403);
  Json followers = Json::array();
  for (const ChatMember& member : access.conversation->members) {
    Json entry{{"id", member.userId}, {"name", userName(world, member.userId)}, {"role", member.role}};
    // A member whose user record is not found still gets a row; it just has no picture.
    if (const User* user = world.userById(member.userId); user && user->extra.contains("avatar_url"))
      entry["avatar_url"] = user->extra["avatar_url"];
    followers.push_back(std::move(entry));
  }
  return Reply::ok({{"followers", std::move(followers)}});
}

// Characters (code points) of a UTF-8 text.
std::size_t channelChars(const std::string& text) {
  std::size_t count = 0;
  // Continuation bytes in UTF-8 look like 10xxxxxx, so masking with 0xC0 gives 0x80 for them and
  // they are not counted. "é" is C3 A9: C3 counts, A9 does not, which makes one character from two
  // bytes.
  for (const unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

// A new channel owned by its maker; the maker's next poll lists it.
Reply makeChannel(World& world, const Request& request) {
  const Json body = bodyOf(request);
  // Trimming comes before the checks, so a name made of spaces is refused as empty and outer
  // spaces do not use up the limit.
  const std::string title = trimmed(textAt(body, "title"));
  const std::string description = trimmed(textAt(body, "description"));
  const std::string visibility = textAt(body, "visibility");
  if (title.empty()) return Reply::fail("Write the channel name.", 400);
  // The limits are in code points, not bytes: a name of 60 accented letters passes although it
  // takes 120 bytes.
  if (channelChars(title) > 60 || channelChars(description) > 300) return Reply::fail("This text is too long.", 400);
  if (visibility != "public" && visibility != "private") return Reply::fail("visibility must be public or private", 400);
  ChatWorld& chats = chatsOf(world);
  // Kept as a reference because the description and visibility are filled in afterwards and must
  // land on the conversation that was added, not on a copy.
  Conversation& made = chats.addConversation("channel", title, false, {request.user});
  made.description = description;
  made.visibility = visibility;
  chats.touchList(request.user);
  return Reply::ok({{"conversation_id", made.id}});
}

// `create_channel` {title, description, visibility, client_ref}: one channel per reference.
Reply createChannel(World& world, const Request& request) { return runCreateOnce(world, request, makeChannel); }

// The last nine digits of a number; fewer when it has fewer.
std::string lastNine(const std::string& number) {
  std::string digits;
  for (const char c : number)
    if (c >= '0' && c <= '9') digits += c;
  return digits.size() > 9 ? digits.substr(digits.size() - 9) : digits;
}

// Which of the numbers belong to accounts (matched on their last nine digits); the others come back
// as typed. The asker's own number is in neither list.
Reply contactsCheck(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const auto phones = body.find("phones");
  // `find` on a body that is not an object gives `end()`, so such a body gets this refusal as
  // well.
  if (phones == body.end() || !phones->is_array() || phones->empty()) return Reply::fail("Add at least one number.", 400);
  if (phones->size() > 200) return Reply::fail("Check at most 200 numbers at a time.", 400);
  ChatWorld& chats = chatsOf(world);
  Json on = Json::array(), off = Json::array();
  std::set<std::string> seen;
  for (const Json& entry : *phones) {
    // One entry of the wrong type fails the whole request; no partial result is sent.
    if (!entry.is_string()) return Reply::fail("phones must be texts", 400);
    const std::string typed = entry.get<std::string>();
    const std::string key = lastNine(typed);
    const User* found = nullptr;
    // Shorter keys are never compared. Otherwise a text without digits would give an empty key and
    // match an account that has no phone.
    if (key.size() == 9)
      for (const auto& [id, user] : world.users)
        if (lastNine(user.phone) == key) found = &user;
    if (!found) {
      off.push_back(typed);
      continue;
    }
    // `insert` reports false for an account already listed, so two spellings of one number give
    // one person. The `off` list has no such check: an unknown number typed twice comes back
    // twice.
    if (found->id == request.user || !seen.insert(found->id).second) continue;
    Json person{{"id", found->id}, {"name", found->name}, {"phone", found->phone}};
    if (found->extra.contains("avatar_url")) person["avatar_url"] = found->extra["avatar_url"];
    if (!found->publicKey.empty()) person["public_key"] = found->publicKey;
    // Present when the two already share a direct chat; without it the person has an account but
    // no chat with the asker yet.
    if (const Conversation* direct = chats.directOf(request.user, found->id)) person["conversation_id"] = direct->id;
    on.push_back(std::move(person));
  }
  return Reply::ok({{"on", std::move(on)}, {"off", std::move(off)}});
}

}  // namespace

void installChannelActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"discover", discover},
      {"follow", follow},
      {"channel_followers", channelFollowers},
      {"create_channel", createChannel},
      {"contacts_check", contactsCheck}};
  handleAll(server, actions);
}

}  // namespace zv::dev
