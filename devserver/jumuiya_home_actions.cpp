/*
 * Serves a community's home page, its management and its members, and lets people into groups
 * attached to it. Most handlers start with communityAccess, which finds the community, works out
 * the asker's role and supplies the refusal to return before anything is changed. Chats, events
 * and Michango live in worlds of their own and are tied to a community by conversation id alone,
 * so an id can outlast its chat and has to be looked up on each use. Leaving and removal share
 * dropMember, which keeps the member records and the announcements channel in step.
 */
#include "jumuiya_home_actions.h"

#include <algorithm>

#include "chat_world.h"
#include "dev_server.h"
#include "event_actions.h"
#include "jumuiya_actions.h"
#include "request_fields.h"
#include "side_world.h"

namespace zv::dev {

namespace {

// The only values readDetails accepts, compared exactly. addCommunity does not check the kind, so
// seeds can bypass this list.
const char* const kHomeKinds[] = {"church", "mosque", "school", "saccos", "street", "other"};

// Counts characters by skipping UTF-8 continuation bytes, so a name of 60 two-byte letters takes
// 120 bytes and still fits the limit of 60.
std::size_t homeChars(const std::string& text) {
  std::size_t count = 0;
  for (const unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// The community of the request's `id` and the asker's role in it, or the refusal.
struct CommunityAccess {
  // Set only when `refusal` is empty, so callers must test the refusal before they use this
  // pointer.
  Community* community = nullptr;
  std::string role;
  std::optional<Reply> refusal;
};

// With `managers` set, only the owner and leaders pass; otherwise any member does. An unknown id
// gives 404 before the role is looked at. The pointer handed out stays good until the community is
// erased from the map.
CommunityAccess communityAccess(World& world, const Request& request, bool managers) {
  auto& all = communitiesOf(world).communities;
  const auto it = all.find(numberOf(idAt(bodyOf(request), "id")));
  if (it == all.end()) return {nullptr, {}, Reply::fail("This community is not there any more.", 404)};
  const std::string role = it->second.roleOf(request.user);
  if (role.empty()) return {nullptr, {}, Reply::fail("You are not in this community.", 403)};
  if (managers && role == "member") return {nullptr, {}, Reply::fail("Only the community's leaders can do this.", 403)};
  return {&it->second, role, std::nullopt};
}

std::string titleIn(const Community& community, const std::string& userId) {
  // A person's title sits in `leaders` while they lead and in `titles` otherwise, so both have to
  // be searched.
  if (const auto leader = community.leaders.find(userId); leader != community.leaders.end()) return leader->second;
  if (const auto title = community.titles.find(userId); title != community.titles.end()) return title->second;
  return {};
}

// A fresh invite code: letters of the name and a counter, never one in use.
std::string freshCode(World& world, const Community& community) {
  // Shared by all calls in the process and raised on every attempt, so codes made within the same
  // millisecond still differ in their number.
  static long long counter = 0;
  std::string letters;
  // Takes the first six letters or digits in capitals: "KKKT Sinza" gives "KKKTSI". The cast to
  // unsigned char is needed because isalnum and toupper are undefined for negative values, which
  // bytes of non-English letters can be.
  for (const char c : community.name)
    if (std::isalnum(static_cast<unsigned char>(c)) && letters.size() < 6)
      letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // For a name without a usable letter or digit, such as one made of signs only.
  if (letters.empty()) letters = "JUM";
  for (;;) {
    // The clock in milliseconds plus 7919 per attempt, cut to its last six digits. For "Sinza
    // Mori" with id 1, a clock ending in 600123 and a counter of 1, that is 608042 and the code is
    // SINZAM1X608042.
    const std::string code = letters + std::to_string(community.id) + "X" +
                             std::to_string((communitiesOf(world).now() / 1000 + ++counter * 7919) % 1000000);
    bool used = false;
    // The community's own current code is among those compared, so a renewed code always differs
    // from the one it replaces.
    for (const auto& [id, other] : communitiesOf(world).communities) used = used || other.inviteCode == code;
    if (!used) return code;
  }
}

bool inChats(const Community& community, const std::string& conv) {
  return std::find(community.chats.begin(), community.chats.end(), conv) != community.chats.end();
}

// Where the community's events and Michango live: its announcements channel and attached chats.
bool communityChat(const Community& community, const std::string& conv) {
  // Without the empty check, a community that has no channel would claim every event or Michango
  // that has no conversation.
  return !conv.empty() && (conv == community.channel || inChats(community, conv));
}

Reply jumuiyaHome(World& world, const Request& request) {
  CommunityAccess access = communityAccess(world, request, false);
  if (access.refusal) return *access.refusal;
  const Community& community = *access.community;
  ChatWorld& chats = chatsOf(world);
  Json attached = Json::array();
  // Follows the order of attaching. A chat that no longer exists is skipped here, while its id
  // stays in the list.
  for (const std::string& conv : community.chats) {
    const auto it = chats.conversations.find(conv);
    if (it == chats.conversations.end()) continue;
    Conversation& chat = it->second;
    // `in` tells the client whether the asker is already a member of the chat, and `code` is null
    // rather than empty when the chat has none.
    attached.push_back({{"id", chat.id},
                        {"kind", chat.type},
                        {"in", chat.member(request.user) != nullptr},
                        {"code", chat.inviteCode.empty() ? Json() : Json(chat.inviteCode)},
                        {"title", chat.title},
                        {"people", static_cast<long long>(chat.members.size())}});
  }
  SideWorld& sides = sidesOf(world);
  Json events = Json::array();
  for (const auto& [id, event] : sides.events)
    if (event.status == "open" && communityChat(community, event.conversationId))
      events.push_back({{"id", event.id}, {"title", event.title}, {"at", event.startsAt}});
  Json michango = Json::array();
  for (const auto& [id, entry] : sides.michango) {
    // The map can hold entries of other kinds, so the kind is checked besides the status and the
    // chat.
    if (entry.status != "open" || entry.kind != "michango" || !communityChat(community, entry.conversationId)) continue;
    Json row{{"id", entry.id}, {"title", entry.title}};
    // A target of 0 means no goal was set, and the key is then left out.
    if (entry.target > 0) row["target"] = entry.target;
    michango.push_back(std::move(row));
  }
  // Counts only meetings whose `present` list names the asker, whereas `meetings` in the reply is
  // the number of all recorded ones.
  long long attended = 0;
  for (const auto& meeting : community.meetings) attended += meeting.count(request.user) ? 1 : 0;
  // Plain members get null for the community's invite code; the owner and leaders get the code
  // itself if there is one.
  const bool manages = access.role != "member";
  return Reply::ok({{"id", community.id},
                    {"role", access.role},
                    {"name", community.name},
                    {"kind", community.kind},
                    {"people", static_cast<long long>(community.members.size())},
                    {"description", community.description},
                    {"announce", community.channel.empty() ? Json() : Json(community.channel)},
                    {"chats", std::move(attached)},
                    {"events", std::move(events)},
                    {"michango", std::move(michango)},
                    {"invite_code", manages && !community.inviteCode.empty() ? Json(community.inviteCode) : Json()},
                    {"meetings", static_cast<long long>(community.meetings.size())},
                    {"attended", attended}});
}

// Joins a group through its invite code, or as a member of a community it is attached to.
Reply groupJoin(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::string id = idAt(body, "conv");
  ChatWorld& chats = chatsOf(world);
  const auto it = chats.conversations.find(id);
  if (it == chats.conversations.end() || it->second.type != "group") return Reply::fail("Group not found", 404);
  Conversation& group = it->second;
  // Someone already inside gets the same success without any look at the code, so an outdated link
  // still opens the group for its members.
  if (group.member(request.user)) return Reply::ok({{"conversation_id", group.id}});
  const std::string code = textAt(body, "invite_code");
  // Either way in is enough: the group's own code, or membership in some community the group is
  // attached to. The empty check stops a blank code from matching a group without one.
  bool allowed = !group.inviteCode.empty() && code == group.inviteCode;
  for (const auto& [cid, community] : communitiesOf(world).communities)
    allowed = allowed || (community.has(request.user) && inChats(community, group.id));
  if (!allowed) return Reply::fail("This invite link is not valid any more.", 403);
  chats.addMember(group, request.user);
  chats.touchList(request.user);
  return Reply::ok({{"conversation_id", group.id}});
}

Reply jumuiyaInviteNew(World& world, const Request& request) {
  CommunityAccess access = communityAccess(world, request, true);
  if (access.refusal) return *access.refusal;
  // The old link stops working at once, because joining compares with the current code only.
  // People who already joined stay.
  access.community->inviteCode = freshCode(world, *access.community);
  return Reply::ok({{"invite_code", access.community->inviteCode}});
}

Reply jumuiyaDetach(World& world, const Request& request) {
  CommunityAccess access = communityAccess(world, request, true);
  if (access.refusal) return *access.refusal;
  auto& attached = access.community->chats;
  const auto it = std::find(attached.begin(), attached.end(), idAt(bodyOf(request), "conv"));
  if (it == attached.end()) return Reply::fail("This chat is not in the community.", 404);
  // Only the tie is cut: the chat and its members remain, but being in this community no longer
  // lets anyone join the group.
  attached.erase(it);
  return Reply::ok();
}

// Takes a user out of a community and its announcements channel.
void dropMember(World& world, Community& community, const std::string& userId) {
  // All four records must go together. A leader entry left behind would keep showing the title on
  // the person's posts and make them a leader again on rejoining. Past meetings keep their names,
  // and attached groups are not left.
  std::erase(community.members, userId);
  community.leaders.erase(userId);
  community.titles.erase(userId);
  community.joinedAt.erase(userId);
  ChatWorld& chats = chatsOf(world);
  const auto channel = chats.conversations.find(community.channel);
  // The person may have left the channel on their own, or the channel may be gone; the community
  // records are cleared either way.
  if (channel != chats.conversations.end() && channel->second.member(userId)) {
    chats.removeMember(channel->second, userId);
    chats.touchList(userId);
  }
}

Reply jumuiyaLeave(World& world, const Request& request) {
  CommunityAccess access = communityAccess(world, request, false);
  if (access.refusal) return *access.refusal;
  // Ownership is the `owner` field, which dropMember does not touch, so leaving would make an
  // owner who is not among the members.
  if (access.role == "owner") return Reply::fail("The owner cannot leave the community.", 403);
  dropMember(world, *access.community, request.user);
  return Reply::ok();
}

// The name, kind and description of a create or an edit, checked; the refusal when they do not pass.
std::optional<Reply> readDetails(const Json& body, std::string& name, std::string& kind, std::string& description) {
  // The three outputs are filled even when the answer is a refusal, so callers read into local
  // variables and copy them only after a pass.
  name = trimmed(textAt(body, "name"));
  kind = textAt(body, "kind");
  description = trimmed(textAt(body, "description"));
  if (name.empty()) return Reply::fail("Give it a name.");
  // An empty description is allowed; only the name is required.
  if (homeChars(name) > 60 || homeChars(description) > 300) return Reply::fail("This text is too long.");
  if (std::none_of(std::begin(kHomeKinds), std::end(kHomeKinds), [&](const char* key) { return kind == key; }))
    return Reply::fail("Choose what kind of community it is.");
  return std::nullopt;
}

Reply jumuiyaCreate(World& world, const Request& request) {
  std::string name, kind, description;
  if (auto refusal = readDetails(bodyOf(request), name, kind, description)) return *refusal;
  // Starts without an invite code because freshCode builds on the id that addCommunity hands out.
  // Until the next line, communityByCode cannot find the community, since it rejects empty codes.
  Community& made = addCommunity(world, request.user, name, kind, description, "");
  made.inviteCode = freshCode(world, made);
  ChatWorld& chats = chatsOf(world);
  // at() throws for an unknown id, but addCommunity has just made this channel.
  if (Conversation* channel = &chats.conversations.at(made.channel)) {
    channel->description = description;
    chats.touchList(request.user);
  }
  return Reply::ok({{"id", made.id}});
}

Reply jumuiyaEdit(World& world, const Request& request) {
  CommunityAccess access = communityAccess(world, request, true);
  if (access.refusal) return *access.refusal;
  std::string name, kind, description;
  if (auto refusal = readDetails(bodyOf(request), name, kind, description)) return *refusal;
  // Reached only when all three values have passed, so a refused edit leaves the community as it
  // was.
  access.community->name = name;
  access.community->kind = kind;
  access.community->description = description;
  return Reply::ok();
}

Reply jumuiyaDelete(World& world, const Request& request) {
  // Admits every member at first, so that leaders and plain members alike get the refusal below,
  // which names the owner.
  CommunityAccess access = communityAccess(world, request, false);
  if (access.refusal) return *access.refusal;
  if (access.role != "owner") return Reply::fail("Only the owner can delete the community.", 403);
  // From here access.community points at nothing valid and must not be read. The announcements
  // channel and attached chats are not removed.
  communitiesOf(world).communities.erase(access.community->id);
  return Reply::ok();
}

Reply jumuiyaMembers(World& world, const Request& request) {
  CommunityAccess access = communityAccess(world, request, true);
  if (access.refusal) return *access.refusal;
  const Community& community = *access.community;
  Json members = Json::array();
  for (const std::string& userId : community.members) {
    // Worked out afresh from the `present` lists for each member, so there is no stored total to
    // keep in step.
    long long attended = 0;
    for (const auto& meeting : community.meetings) attended += meeting.count(userId) ? 1 : 0;
    Json entry{{"id", userId}, {"name", userName(world, userId)}, {"role", community.roleOf(userId)},
               {"me", userId == request.user}, {"attended", attended}};
    // The title and the joining time are left out when there is none, so clients must not count on
    // either key.
    if (const std::string title = titleIn(community, userId); !title.empty()) entry["title"] = title;
    if (const auto joined = community.joinedAt.find(userId); joined != community.joinedAt.end())
      entry["joined"] = isoOf(joined->second);
    members.push_back(std::move(entry));
  }
  return Reply::ok({{"my_role", access.role},
                    {"meetings", static_cast<long long>(community.meetings.size())},
                    {"members", std::move(members)}});
}

Reply jumuiyaMemberSet(World& world, const Request& request) {
  CommunityAccess access = communityAccess(world, request, true);
  if (access.refusal) return *access.refusal;
  Community& community = *access.community;
  const Json body = bodyOf(request);
  const std::string user = idAt(body, "user");
  const std::string what = textAt(body, "do");
  const std::string theirs = community.roleOf(user);
  if (theirs.empty()) return Reply::fail("This person is not in the community.", 404);
  const bool owner = access.role == "owner";
  // True for anyone but the asker and the owner. It keeps the owner from changing their own role
  // or removing themselves, and leaders from touching the owner.
  const bool other = user != request.user && theirs != "owner";
  if (what == "title") {
    const std::string title = trimmed(textAt(body, "title"));
    if (homeChars(title) > 40) return Reply::fail("A title has at most 40 characters.");
    // The title goes where titleIn will look for it. Any manager may set one for anyone in the
    // community, themselves included.
    auto& holder = theirs == "leader" ? community.leaders : community.titles;
    // An entry in `leaders` is what makes a person a leader, so clearing a leader's title stores
    // an empty text; erasing the entry would demote them. For the others the entry is simply
    // removed.
    if (title.empty() && theirs != "leader") holder.erase(user);
    else holder[user] = title;
    return Reply::ok();
  }
  if (what == "leader" || what == "member") {
    if (!owner || !other) return Reply::fail("Only the owner can change who leads.", 403);
    // Read before both entries are erased, so the title survives the change: a leader called
    // "Katibu wa mtaa" who becomes a member keeps it in `titles`. A new leader without a title
    // still needs an entry, with empty text.
    const std::string title = titleIn(community, user);
    community.leaders.erase(user);
    community.titles.erase(user);
    if (what == "leader") community.leaders[user] = title;
    else if (!title.empty()) community.titles[user] = title;
    return Reply::ok();
  }
  if (what == "remove") {
    // The owner may remove anyone else, a leader only plain members, so leaders cannot remove one
    // another.
    if (!other || (!owner && theirs != "member")) return Reply::fail("You cannot remove this person.", 403);
    dropMember(world, community, user);
    return Reply::ok();
  }
  return Reply::fail("Unknown change.");
}

Reply jumuiyaAttach(World& world, const Request& request) {
  CommunityAccess access = communityAccess(world, request, true);
  if (access.refusal) return *access.refusal;
  Community& community = *access.community;
  // Attaching takes two rights: managing the community, checked above, and running the chat,
  // checked below. The refusal has to be tested before the conversation or `me` is used.
  MemberAccess chat = memberAccess(world, idAt(bodyOf(request), "conv"), request.user);
  if (chat.refusal) return *chat.refusal;
  if (chat.conversation->type != "group" && chat.conversation->type != "channel")
    return Reply::fail("Only groups and channels can be added.");
  if (!runsChat(*chat.me)) return Reply::fail("Only the chat's admins can add it.", 403);
  // communityChat already counts the channel as the community's own, and attaching it would also
  // list it among the chats on the home page.
  if (chat.conversation->id == community.channel) return Reply::fail("This is the announcements channel.");
  // Attaching a chat twice succeeds and changes nothing. The same chat may belong to several
  // communities, which is why groupJoin looks through them all.
  if (!inChats(community, chat.conversation->id)) community.chats.push_back(chat.conversation->id);
  return Reply::ok();
}

}  // namespace

void installJumuiyaHomeActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"jumuiya_home", jumuiyaHome},     {"group_join", groupJoin},       {"jumuiya_invite_new", jumuiyaInviteNew},
      {"jumuiya_detach", jumuiyaDetach}, {"jumuiya_leave", jumuiyaLeave}, {"jumuiya_create", jumuiyaCreate},
      {"jumuiya_edit", jumuiyaEdit},     {"jumuiya_delete", jumuiyaDelete}, {"jumuiya_members", jumuiyaMembers},
      {"jumuiya_member_set", jumuiyaMemberSet}, {"jumuiya_attach", jumuiyaAttach},
  };
  handleAll(server, actions);
}

void seedJumuiyaHomeDemo(World& world, const std::string& owner) {
  // The community has to exist already, so this runs after the communities are seeded. Only the
  // owner's first one, by id, is filled; without one nothing happens.
  for (auto& [id, community] : communitiesOf(world).communities) {
    if (community.owner != owner) continue;
    // An event and a Michango in the announcements channel. No meetings yet: the owner records the first.
    GroupEvent event;
    event.conversationId = community.channel;
    event.organiserId = owner;
    event.kind = "other";
    event.kindLabel = "Mkutano";
    event.title = "Mkutano wa mtaa";
    // Five days are 432,000,000,000 microseconds; the LL keeps the product from overflowing an
    // int. The clock includes `shift`, so the event lies ahead even when tests have moved time on.
    event.startsAt = isoOf(communitiesOf(world).now() + 5LL * 24 * 3600 * 1000000);
    event.venue = "Ofisi ya serikali ya mtaa";
    addEvent(world, std::move(event));
    SideWorld& sides = sidesOf(world);
    Michango michango;
    michango.id = "mg" + std::to_string(++sides.lastMichangoId);
    michango.conversationId = community.channel;
    michango.organiserId = owner;
    michango.title = "Taa za barabarani";
    michango.target = 1500000;
    ChatWorld& chats = chatsOf(world);
    // The card in the channel carries only the Michango's id. It is written first because the
    // entry takes its creation time from the message.
    const StoredMessage& card = chats.addMessage(chats.conversations.at(community.channel), owner, "michango",
                                                 Json{{"id", michango.id}}.dump());
    michango.createdAt = card.createdAt;
    michango.stamp = chats.tick();
    // The map copies the key before the entry's contents are moved in, so `michango.id` is still
    // whole when it is read.
    sides.michango[michango.id] = std::move(michango);
    return;
  }
}

}  // namespace zv::dev
