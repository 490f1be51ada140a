/*
 * Answers the requests about communities and the neighbourhood board, and holds the helpers that
 * tests and seeds fill them with. All state sits in the one CommunityWorld that communitiesOf
 * creates on first use, so what one request writes the next one reads. A handler takes its fields
 * from the request body, refuses at the first check that fails and changes state only after the
 * last. Posts are not erased here: deletion, reports and expiry are conditions tested on reading.
 * Time comes from CommunityWorld::now, so raising `shift` ages posts without waiting.
 */
#include "jumuiya_actions.h"

#include <chrono>
#include <cmath>

#include "chat_world.h"
#include "dev_server.h"
#include "live_actions.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

// Microseconds, the unit of CommunityWorld::now. A day is 86,400,000,000 of them, more than 32
// bits hold, so the arithmetic must stay in long long.
constexpr long long kJumMinute = 60LL * 1000000;
constexpr long long kJumDay = 24 * 60 * kJumMinute;
// Compared with the unrounded distance: a post 5.04 km away is left out, although one decimal
// would show it as 5.0.
constexpr double kMtaaReachKm = 5.0;
// Counted in characters by jumChars. The refusal in mtaaPost spells the number out, so the two
// must change together.
constexpr std::size_t kMtaaBodyMax = 1000;
constexpr std::size_t kMtaaPlaceMax = 80;
// Matched exactly, upper and lower case included. Only mtaaPost checks against this list;
// addMtaaPost stores whatever category it is given.
const char* const kMtaaKeys[] = {"umeme", "maji", "usalama", "potea", "kazi", "mauzo", "tangazo"};

// Characters, not bytes, of a UTF-8 text.
std::size_t jumChars(const std::string& text) {
  // Every UTF-8 byte of the form 10xxxxxx continues a character, so only the others are counted:
  // "é" has two bytes and counts as one.
  std::size_t count = 0;
  for (const unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// Three decimals of a degree are steps of about 111 m north to south, so 39.2214 becomes 39.221.
double jumRound(double value) { return std::round(value * 1000) / 1000; }

Community* communityByCode(World& world, const std::string& code) {
  // A community may have an empty invite code, and without this check a blank request would match
  // it.
  if (code.empty()) return nullptr;
  // The pointer given back aims into the map, whose entries do not move; it stays good until that
  // community is erased.
  for (auto& [id, community] : communitiesOf(world).communities)
    if (community.inviteCode == code) return &community;
  return nullptr;
}

Json summaryOf(const Community& community) {
  return {{"id", community.id}, {"name", community.name}, {"kind", community.kind},
          {"people", static_cast<long long>(community.members.size())}};
}

Reply jumuiyaList(World& world, const Request& request) {
  CommunityWorld& all = communitiesOf(world);
  Json list = Json::array();
  // Ids are handed out in rising order, so the oldest community comes first. The list is filled
  // even while `ready` is false.
  for (const auto& [id, community] : all.communities)
    if (community.has(request.user)) list.push_back(summaryOf(community));
  return Reply::ok({{"ready", all.ready}, {"list", std::move(list)}});
}

Reply jumuiyaPreview(World& world, const Request& request) {
  Community* community = communityByCode(world, trimmed(textAt(bodyOf(request), "code")));
  if (!community) return Reply::fail("This invite link is not valid any more.", 404);
  Json reply = summaryOf(*community);
  reply["description"] = community->description;
  // Preview is open to people outside the community; this tells the client whether joining is
  // still to be done.
  reply["inside"] = community->has(request.user);
  return Reply::ok(reply);
}

Reply jumuiyaJoin(World& world, const Request& request) {
  Community* community = communityByCode(world, trimmed(textAt(bodyOf(request), "code")));
  if (!community) return Reply::fail("This invite link is not valid any more.", 404);
  joinCommunity(world, *community, request.user);
  return Reply::ok({{"id", community->id}});
}

// The title a user holds in a community, for their posts.
std::string leaderTitle(World& world, const std::string& userId) {
  // With titles in several communities, the one with the lowest id wins. An owner without an entry
  // in `leaders` has no title here.
  for (const auto& [id, community] : communitiesOf(world).communities) {
    const auto found = community.leaders.find(userId);
    if (found != community.leaders.end()) return found->second;
  }
  return {};
}

std::optional<double> realAt(const Json& body, const char* key) {
  const auto it = body.find(key);
  // A number sent as text, such as "6.7", counts as absent, just like a missing key.
  if (it == body.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

bool placeOk(std::optional<double> lat, std::optional<double> lng) {
  // Both optionals are tested before they are read, so a missing coordinate is refused rather than
  // dereferenced. The limits themselves, 90 and 180, are allowed.
  return lat && lng && std::abs(*lat) <= 90 && std::abs(*lng) <= 180;
}

Reply mtaaList(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::optional<double> lat = realAt(body, "lat"), lng = realAt(body, "lng");
  if (!placeOk(lat, lng)) return Reply::fail("Your area is needed.");
  const std::string cat = textAt(body, "cat");
  CommunityWorld& all = communitiesOf(world);
  // Read once, so that every post in the answer is judged against the same moment.
  const long long now = all.now();
  // Newest means the highest id, not the latest `at`: a post added later but backdated by 180
  // minutes still comes before an earlier one backdated by 25.
  Json posts = Json::array();
  // Newest first.
  for (auto it = all.posts.rbegin(); it != all.posts.rend(); ++it) {
    const MtaaPost& post = it->second;
    if (post.deleted || post.until <= now) continue;
    if (!cat.empty() && post.category != cat) continue;
    const bool mine = post.author == request.user;
    // The writer keeps seeing a post that reports have hidden, marked by `hidden` in the entry;
    // for others it disappears.
    if (post.hidden() && !mine) continue;
    // The reader's position is rounded the same way as the stored one, so two people in the same
    // rounded spot are 0 km apart.
    const double km = mtaaKm(jumRound(*lat), jumRound(*lng), post.lat, post.lng);
    if (km > kMtaaReachKm) continue;
    // The author may not be found among the users; the post is still listed, under a fallback name
    // and without a key.
    const User* author = world.userById(post.author);
    Json who = {{"id", post.author}, {"name", author ? author->name : std::string("Zelvoran")}};
    if (author && !author->publicKey.empty()) who["public_key"] = author->publicKey;
    const std::string leader = leaderTitle(world, post.author);
    if (!leader.empty()) who["leader"] = leader;
    Json entry = {{"id", post.id},     {"author", std::move(who)}, {"category", post.category},
                  {"body", post.body}, {"place", post.place},      {"km", std::round(km * 10) / 10},
                  {"mine", mine},      {"at", liveTime(post.at)},  {"hidden", post.hidden()}};
    posts.push_back(std::move(entry));
  }
  return Reply::ok({{"posts", std::move(posts)}});
}

Reply mtaaPost(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::string category = textAt(body, "category");
  bool known = false;
  for (const char* key : kMtaaKeys) known = known || category == key;
  if (!known) return Reply::fail("Choose what the post is about.");
  const std::string text = trimmed(textAt(body, "body"));
  // The text was trimmed first, so a post of spaces alone is refused as empty. The place below may
  // be empty.
  if (text.empty() || jumChars(text) > kMtaaBodyMax) return Reply::fail("Write the post (up to 1000 characters).");
  const std::string place = trimmed(textAt(body, "place"));
  if (jumChars(place) > kMtaaPlaceMax) return Reply::fail("The area is too long.");
  const std::optional<double> lat = realAt(body, "lat"), lng = realAt(body, "lng");
  if (!placeOk(lat, lng)) return Reply::fail("Your area is needed.");
  return Reply::ok({{"id", addMtaaPost(world, request.user, category, text, place, *lat, *lng)}});
}

MtaaPost* livePost(World& world, const Request& request) {
  const std::string id = idAt(bodyOf(request), "id");
  CommunityWorld& all = communitiesOf(world);
  const auto it = all.posts.find(numberOf(id));
  // The end test comes before the reads through `it`, and the order must stay. A post hidden by
  // reports still counts as live, so its writer can delete it.
  if (id.empty() || it == all.posts.end() || it->second.deleted || it->second.until <= all.now()) return nullptr;
  return &it->second;
}

Reply mtaaReport(World& world, const Request& request) {
  MtaaPost* post = livePost(world, request);
  if (!post) return Reply::fail("This post is no longer on the board.", 404);
  if (post->author == request.user) return Reply::fail("You cannot report your own post.", 403);
  // A set, so repeated reports by one user count once; the third different reporter makes hidden()
  // true.
  post->reporters.insert(request.user);
  return Reply::ok();
}

Reply mtaaDelete(World& world, const Request& request) {
  MtaaPost* post = livePost(world, request);
  if (!post) return Reply::fail("This post is no longer on the board.", 404);
  if (post->author != request.user) return Reply::fail("Only its writer can delete a post.", 403);
  // The entry stays in the map, and livePost and mtaaList pass over it from now on.
  post->deleted = true;
  return Reply::ok();
}

}  // namespace

bool Community::has(const std::string& userId) const {
  for (const std::string& member : members)
    if (member == userId) return true;
  return false;
}

std::string Community::roleOf(const std::string& userId) const {
  // Tested first, so an owner who also has a title in `leaders` is still "owner". Membership comes
  // next: a leader entry alone gives no role to someone outside.
  if (userId == owner) return "owner";
  if (!has(userId)) return {};
  return leaders.count(userId) ? "leader" : "member";
}

long long CommunityWorld::now() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() + shift;
}

CommunityWorld& communitiesOf(World& world) {
  if (!world.communities) world.communities = std::make_shared<CommunityWorld>();
  return *world.communities;
}

Community& addCommunity(World& world, const std::string& owner, const std::string& name, const std::string& kind,
                        const std::string& description, const std::string& inviteCode) {
  CommunityWorld& all = communitiesOf(world);
  Community community;
  // Counting up before use makes the first id 1.
  community.id = ++all.lastId;
  community.name = name;
  community.kind = kind;
  community.description = description;
  community.owner = owner;
  community.members.push_back(owner);
  community.joinedAt[owner] = all.now();
  community.inviteCode = inviteCode;
  // The channel is made before the community is stored, because the community keeps its id.
  Conversation& channel = chatsOf(world).addConversation("channel", name + " · Matangazo", false, {owner});
  channel.visibility = "private";
  community.channel = channel.id;
  // The key is read before the assignment moves the contents. The reference given back survives
  // later additions to the map.
  return all.communities[community.id] = std::move(community);
}

void joinCommunity(World& world, Community& community, const std::string& userId) {
  // Keeps the first joining time and prevents a second entry in `members`, which would raise the
  // people count.
  if (community.has(userId)) return;
  community.members.push_back(userId);
  community.joinedAt[userId] = communitiesOf(world).now();
  ChatWorld& chats = chatsOf(world);
  const auto channel = chats.conversations.find(community.channel);
  // A missing channel does not stop the joining, and someone already in it is not added twice.
  if (channel != chats.conversations.end() && !channel->second.member(userId)) chats.addMember(channel->second, userId);
}

long long addMtaaPost(World& world, const std::string& author, const std::string& category, const std::string& body,
                      const std::string& place, double lat, double lng, long long minutesAgo) {
  CommunityWorld& all = communitiesOf(world);
  MtaaPost post;
  post.id = ++all.lastPost;
  post.author = author;
  post.category = category;
  post.body = body;
  post.place = place;
  // Only the rounded position is kept; the exact one is dropped here.
  post.lat = jumRound(lat);
  post.lng = jumRound(lng);
  post.at = all.now() - minutesAgo * kJumMinute;
  // Power, water and safety posts stay three days; the others fourteen.
  const bool urgent = category == "umeme" || category == "maji" || category == "usalama";
  // Counted from the time of writing, not from now: a "usalama" post backdated by 180 minutes has
  // 69 of its 72 hours left.
  post.until = post.at + (urgent ? 3 : 14) * kJumDay;
  all.posts[post.id] = post;
  return post.id;
}

double mtaaKm(double lat1, double lng1, double lat2, double lng2) {
  constexpr double kEarthKm = 6371.0;
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  const double dLat = (lat2 - lat1) * kRad, dLng = (lng2 - lng1) * kRad;
  // The cosines shrink the east-west part away from the equator. Equal positions give a = 0 and so
  // a distance of 0.
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLng / 2) * std::sin(dLng / 2);
  return 2 * kEarthKm * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

void installJumuiyaActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"jumuiya_list", jumuiyaList}, {"jumuiya_preview", jumuiyaPreview}, {"jumuiya_join", jumuiyaJoin},
      {"mtaa_list", mtaaList},       {"mtaa_post", mtaaPost},             {"mtaa_report", mtaaReport},
      {"mtaa_delete", mtaaDelete},
  };
  handleAll(server, actions);
}

void seedJumuiyaDemo(World& world, const std::vector<std::string>& people) {
  // The first and third people are used below; with fewer than three nothing is seeded. The second
  // stays outside both communities.
  if (people.size() < 3) return;
  Community& street = addCommunity(world, people[0], "Sinza Mori", "street",
                                   "Mtaa wetu: matangazo ya serikali ya mtaa, ulinzi shirikishi na usafi.", "SINZA2026");
  street.leaders[people[0]] = "Mwenyekiti wa mtaa";
  joinCommunity(world, street, people[2]);
  // Joining comes first, since roleOf ignores a leader entry of someone who is not a member.
  street.leaders[people[2]] = "Katibu wa mtaa";
  Community& church = addCommunity(world, people[2], "KKKT Sinza", "church", "Usharika wa Sinza.", "KKKTSINZA");
  joinCommunity(world, church, people[0]);
  // The offsets from the demo position stay under 2 km, well within the board's reach.
  addMtaaPost(world, people[0], "umeme", "Umeme umekatika Sinza Mori tangu saa 3 asubuhi. TANESCO wanasema utarudi jioni.",
              "Sinza Mori, karibu na sokoni", kDemoLat + 0.002, kDemoLng + 0.001, 25);
  addMtaaPost(world, people[2], "usalama", "Tahadhari: vibaka wameonekana karibu na kituo cha daladala usiku.",
              "Kituo cha Sinza Kumekucha", kDemoLat - 0.006, kDemoLng + 0.009, 180);
  addMtaaPost(world, people[2], "mauzo", "Nauza friji ndogo, bado iko vizuri. Bei TSh 250,000.", "", kDemoLat + 0.012,
              kDemoLng - 0.01, 60 * 26);
  addMtaaPost(world, people[0], "potea", "Nimeokota funguo karibu na msikiti. Mwenye nazo aniandikie.",
              "Msikiti wa Sinza", kDemoLat - 0.001, kDemoLng - 0.002, 3);
  // Far away: never shown on the demo board.
  addMtaaPost(world, people[2], "kazi", "Tunatafuta fundi umeme Arusha.", "Arusha mjini", -3.3869, 36.6830, 40);
}

}  // namespace zv::dev
