/*
 * Keeps the statuses, ready-made team replies and demo content of the home screen. Statuses stay
 * in one list in `HomeWorld`; readers skip those past `kStatusLifetime`, and nothing here removes
 * them. New statuses and first views raise `changes`, from which `statusStamp` builds a text that
 * shows whether the statuses differ from before. `seedHomeDemo` fills a world through the same
 * `addStatusItem` and `addCallRecord` that other code can call, and expects the users and chats to
 * exist already.
 */
#include "home_actions.h"

#include "call_actions.h"
#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {
namespace {

constexpr std::size_t kTeamReplyMax = 500;
constexpr std::size_t kTeamRepliesMax = 200;

Reply teamRepliesSave(World& world, const Request& request) {
  User* me = world.userById(request.user);
  if (!me) return Reply::fail("Please sign in again.", 401);
  if (me->extra.value("official", false) != true) return Reply::fail("Only team accounts keep ready-made replies", 403);
  const Json body = bodyOf(request);
  const auto it = body.find("replies");
  if (it == body.end() || !it->is_array()) return Reply::fail("replies must be a list");
  if (it->size() > kTeamRepliesMax) return Reply::fail("Too many replies");
  // The new list is built aside and stored after the last check, so a refused request leaves the
  // old replies in place. Blank entries are dropped, and a list with nothing else clears the saved
  // replies.
  Json stored = Json::array();
  for (const Json& reply : *it) {
    if (!reply.is_string()) return Reply::fail("Each reply must be a text");
    const std::string text = trimmed(reply.get<std::string>());
    if (text.empty()) continue;
    // `size()` counts bytes, and a UTF-8 character takes at most four, so 500 characters of any
    // script fit into these 2000 bytes. Plain ASCII text may run to 2000 characters.
    if (text.size() > kTeamReplyMax * 4) return Reply::fail("A reply is too long");
    stored.push_back(text);
  }
  me->extra["team_replies"] = stored;
  return Reply::ok({{"replies", stored}});
}

Reply statusView(World& world, const Request& request) {
  const std::string id = idAt(bodyOf(request), "id");
  HomeWorld& home = homeOf(world);
  const long long now = chatsOf(world).tick();
  for (StatusItem& item : home.statuses) {
    // A status whose age is exactly the lifetime is already gone, and gives the same 404 as an
    // unknown id.
    if (item.id != id || now - item.postedAt >= kStatusLifetime) continue;
    // The insert reports true on the first view only, so a repeated view changes neither the
    // stored time nor the counter. Authors opening their own status get a normal answer, but no
    // view is recorded.
    if (item.userId != request.user && home.viewed[request.user].insert(id).second) {
      item.viewers.emplace(request.user, now);
      ++home.changes;
    }
    return Reply::ok(Json::object());
  }
  return Reply::fail("Status not found", 404);
}

}  // namespace

HomeWorld& homeOf(World& world) {
  if (!world.home) world.home = std::make_shared<HomeWorld>();
  return *world.home;
}

std::string addStatusItem(World& world, const std::string& userId, const std::string& text, bool official) {
  HomeWorld& home = homeOf(world);
  StatusItem item;
  item.id = "st" + std::to_string(++home.lastStatusId);
  item.userId = userId;
  item.text = text;
  item.official = official;
  item.postedAt = chatsOf(world).tick();
  home.statuses.push_back(item);
  // Code that changes a status has to raise this counter, or `statusStamp` stays the same and the
  // change goes unnoticed.
  ++home.changes;
  return item.id;
}

Json statusesFor(World& world, const std::string& userId, bool full) {
  HomeWorld& home = homeOf(world);
  // For a user who has viewed nothing yet this adds an empty set, so the lookups below need no
  // special case.
  const std::set<std::string>& seen = home.viewed[userId];
  const long long now = chatsOf(world).tick();
  Json out = Json::array();
  for (const StatusItem& item : home.statuses) {
    if (now - item.postedAt >= kStatusLifetime) continue;
    const User* author = world.userById(item.userId);
    const bool photo = !item.image.empty();
    Json record{{"id", item.id}, {"user_id", item.userId}, {"name", author ? author->name : std::string()},
                {"avatar_url", author ? author->extra.value("avatar_url", std::string()) : std::string()},
                {"type", photo ? "image" : "text"}, {"text", item.text}};
    if (!item.background.empty()) record["background"] = item.background;
    // Without `full` the type still says "image" and just the picture itself is left out.
    if (photo && full) record["image"] = item.image;
    if (!item.caption.empty()) record["caption"] = item.caption;
    if (!item.from.empty()) record["from"] = item.from;
    record["created_at"] = isoOf(item.postedAt);
    if (item.official) record["official"] = true;
    // The number of views goes to the author alone, and an author's own status counts as viewed.
    if (item.userId == userId) {
      record["mine"] = true;
      record["views"] = item.viewers.size();
    }
    record["viewed"] = item.userId == userId || seen.count(item.id) > 0;
    record["liked"] = item.likes.count(userId) > 0;
    out.push_back(std::move(record));
  }
  return out;
}

std::string statusStamp(World& world) {
  HomeWorld& home = homeOf(world);
  const long long now = chatsOf(world).tick();
  std::size_t live = 0;
  // A status that runs out does not raise `changes`, so the live ones are counted as well: "7.3"
  // becomes "7.2" when one of three expires.
  for (const StatusItem& item : home.statuses) live += now - item.postedAt < kStatusLifetime;
  return std::to_string(home.changes) + "." + std::to_string(live);
}

void addCallRecord(World& world, const std::string& conversationId, const std::string& callerId,
                   const std::string& calleeId, const std::string& kind, const std::string& status, long long startedAt) {
  CallWorld& calls = callsOf(world);
  CallRecord call;
  call.id = "c" + std::to_string(++calls.lastCallId);
  call.conversationId = conversationId;
  call.callerId = callerId;
  call.calleeId = calleeId;
  call.kind = kind;
  call.status = status;
  call.startedAt = startedAt;
  // An ended call is given an answer 2 seconds after its start and an end at 95 seconds, so 93
  // seconds of talk. Other statuses leave both times at their defaults.
  if (status == "ended") {
    call.answeredAt = startedAt + 2'000'000;
    call.endedAt = startedAt + 95'000'000;
  }
  calls.calls[call.id] = call;
  ++calls.changes;
}

void seedHomeDemo(World& world, const std::vector<std::string>& userIds, const std::string& teamId) {
  // The first three ids are used below, so a shorter list adds nothing at all. An earlier run is
  // not looked for: a second call adds the same calls and statuses again.
  if (userIds.size() < 3) return;
  ChatWorld& chats = chatsOf(world);
  const std::string& me = userIds[0];
  const std::string& other = userIds[1];
  std::string direct, group;
  // The first matching chat of each type is taken. If there is none, its id stays empty and the
  // calls that need it are skipped.
  for (Conversation* conversation : chats.conversationsOf(me)) {
    if (direct.empty() && conversation->type == "direct" && conversation->member(other)) direct = conversation->id;
    if (group.empty() && conversation->type == "group") group = conversation->id;
  }
  const long long now = chats.tick();
  constexpr long long kHour = 3'600'000'000LL;
  if (!direct.empty()) {
    // Call ids follow the order of adding, not the time: the third of these calls is the oldest,
    // at 50 hours ago.
    addCallRecord(world, direct, other, me, "video", "missed", now - 26 * kHour);
    addCallRecord(world, direct, me, other, "voice", "ended", now - 3 * kHour);
    addCallRecord(world, direct, other, me, "voice", "ended", now - 50 * kHour);
  }
  if (!group.empty()) addCallRecord(world, group, me, userIds[2], "video", "ended", now - 5 * kHour);
  addStatusItem(world, other, "Jumamosi tunaenda Bagamoyo!");
  addStatusItem(world, userIds[2], "Soko la Kariakoo leo");
  if (!teamId.empty()) addStatusItem(world, teamId, "Karibu Zelvoran: sasa unaweza kulipa bili kwenye wallet.", true);
  addStatusItem(world, other, "Picha za harusi zinakuja");
  addStatusItem(world, me, "Asubuhi njema!");
  HomeWorld& home = homeOf(world);
  home.announcement = Json{{"id", 42},
                           {"title", "Zelvoran now has group Michango"},
                           {"body", "Collect contributions from family and friends with ease, right in the chat."}};
  // The Swahili text carries the same id as the English one, so keep the two equal when changing
  // either.
  home.announcementSw = Json{{"id", 42},
                             {"title", "Zelvoran sasa ina Michango ya vikundi"},
                             {"body", "Kusanya michango ya familia na marafiki kwa urahisi, moja kwa moja kwenye chat."}};
  // "{name}" is stored as it stands; nothing here fills it in.
  if (User* team = world.userById(teamId))
    team->extra["team_replies"] = Json::array({"Habari {name}, karibu Zelvoran! Tukusaidie nini leo?",
                                               "Asante {name}, tatizo lako limetatuliwa."});
}

void installHomeActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"team_replies_save", teamRepliesSave},
      {"status_view", statusView},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
