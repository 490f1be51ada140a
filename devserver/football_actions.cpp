/*
 * Plays football on the fake server: a match list with live scores, predictions, a points table,
 * match rooms and drawn logos. No match stores its status; footballState works it out from the
 * clock, the kick-off and the goal list whenever it is needed. Predictions are kept by match and
 * user, and settleFootball gives them their points after full time; listing and predicting both
 * call it first. All of this lives in one FootballWorld that footballOf makes on first use, and
 * its `shift` moves the time for every match at once.
 */
#include "football_actions.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <set>

#include "chat_world.h"
#include "dev_server.h"
#include "live_actions.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

// Spans are in microseconds, like `kickoff`, so they can be added to it and compared directly.
constexpr long long kFootballDay = 24 * 60 * kFootballMinute;
constexpr long long kFootballListBefore = 7 * kFootballDay;  // results this far back are listed
constexpr long long kFootballListAhead = 14 * kFootballDay;  // fixtures this far ahead are listed
constexpr long long kFootballWeek = 7 * kFootballDay;        // the table counts matches of the last week
constexpr long long kFootballGoalsMax = 99;

// Exactly one of `open`, `live` and `done` is true once footballState has filled it. `score` stays
// empty before kick-off, and `minute` is set only while live.
struct FootballState {
  bool open = false, live = false, done = false;
  std::string status = "NS";
  std::optional<long long> minute;
  std::optional<std::pair<long long, long long>> score;
};

// Turns the time since kick-off into a status, a playing minute and a score. Seventy minutes after
// kick-off the second half is ten minutes old, so the minute is 46 + 10 = 56; with goals in
// minutes 9 and 71, only the first counts yet.
FootballState footballState(const FootballMatch& match, long long now) {
  FootballState state;
  const long long since = now - match.kickoff;
  if (since < 0) {
    state.open = true;
    return state;
  }
  // The last playing minute whose goals count; 90 takes in the whole match once it is done.
  long long upTo = 90;
  if (since >= kFootballFullTime) {
    state.done = true;
    state.status = "FT";
  } else {
    state.live = true;
    if (since < kFootballHalfTime) {
      state.status = "1H";
      upTo = since / kFootballMinute;
      if (upTo > 0) state.minute = upTo;  // the first minute has none yet
    } else if (since < kFootballSecondHalf) {
      state.status = "HT";
      // The break holds the minute still, and goals up to 45 stay on the board.
      upTo = 45;
      state.minute = 45;
    } else {
      state.status = "2H";
      // The second half runs from wall minute 60 to 105, so this goes from 46 to 90 and ends just
      // where full time takes over. Changing one of those spans alone would break that.
      upTo = 46 + (since - kFootballSecondHalf) / kFootballMinute;
      state.minute = upTo;
    }
  }
  long long home = 0, away = 0;
  for (const FootballGoal& goal : match.goals)
    if (goal.minute <= upTo) (goal.home ? home : away) += 1;
  // Set for every match that has kicked off, which is why settleFootball may read it without a
  // test.
  state.score = std::make_pair(home, away);
  return state;
}

int footballOutcome(long long home, long long away) { return home > away ? 1 : (home < away ? -1 : 0); }

// The exact score is tested first, since it is also a right result and would otherwise earn 1. For
// a final 2-1, a guess of 2-1 gets 3, 3-1 gets 1 and 1-1 gets 0.
long long footballPoints(const FootballPrediction& guess, long long home, long long away) {
  if (guess.home == home && guess.away == away) return 3;
  return footballOutcome(guess.home, guess.away) == footballOutcome(home, away) ? 1 : 0;
}

// Builds what one user sees of a match: the state at this moment, how many people picked each
// result, and their own pick. Unknown logos, minute, score and pick go out as null.
Json footballRecord(World& world, const FootballMatch& match, const std::string& userId) {
  FootballWorld& football = footballOf(world);
  const FootballState state = footballState(match, football.now());
  Json record = {{"id", match.id},
                 {"league", match.league},
                 {"home", match.home},
                 {"away", match.away},
                 {"home_logo", match.homeLogo.empty() ? Json(nullptr) : Json(match.homeLogo)},
                 {"away_logo", match.awayLogo.empty() ? Json(nullptr) : Json(match.awayLogo)},
                 {"kickoff", liveTime(match.kickoff)},
                 {"status", state.status},
                 {"minute", state.minute ? Json(*state.minute) : Json(nullptr)},
                 {"score", state.score ? Json::array({state.score->first, state.score->second}) : Json(nullptr)},
                 {"live", state.live},
                 {"done", state.done},
                 {"open", state.open}};
  long long homeWins = 0, draws = 0, awayWins = 0;
  Json mine = nullptr;
  // One pass serves both the counts over all users and the asker's own pick. Points show only
  // while the match is done by the present clock, even if they were already given.
  for (const auto& [key, guess] : football.predictions) {
    if (key.first != match.id) continue;
    const int outcome = footballOutcome(guess.home, guess.away);
    (outcome > 0 ? homeWins : (outcome < 0 ? awayWins : draws)) += 1;
    if (key.second == userId)
      mine = {{"home", guess.home},
              {"away", guess.away},
              {"points", guess.points && state.done ? Json(*guess.points) : Json(nullptr)}};
  }
  record["mine"] = mine;
  record["predictions"] = {{"home", homeWins}, {"draw", draws}, {"away", awayWins}};
  return record;
}

// The user and the people they share a direct chat with.
std::vector<std::string> footballCircle(World& world, const std::string& userId) {
  // The user goes in first and into `seen`, because they are also a member of their own direct
  // chats and would be listed twice.
  std::vector<std::string> people{userId};
  std::set<std::string> seen{userId};
  for (Conversation* conversation : chatsOf(world).conversationsOf(userId, true)) {
    if (conversation->type != "direct") continue;
    for (const ChatMember& member : conversation->members)
      if (seen.insert(member.userId).second) people.push_back(member.userId);
  }
  return people;
}

// Ranks the user's circle by their points from matches that kicked off within the last week.
// Someone with no prediction on such a match gets no row, and that holds for the asker too.
Json footballTable(World& world, const std::string& userId) {
  FootballWorld& football = footballOf(world);
  const long long now = football.now();
  struct Row {
    std::string id, name;
    long long points = 0, exact = 0;
  };
  std::vector<Row> rows;
  for (const std::string& person : footballCircle(world, userId)) {
    Row row{person, userName(world, person)};
    bool predicted = false;
    for (const auto& [key, guess] : football.predictions) {
      if (key.second != person) continue;
      const auto match = football.matches.find(key.first);
      // Skips a prediction whose match is gone, has not kicked off or kicked off more than seven
      // days ago.
      if (match == football.matches.end() || match->second.kickoff > now || match->second.kickoff < now - kFootballWeek)
        continue;
      // Set before points are looked at, so a pick on a live match already brings a row, with 0
      // points from it.
      predicted = true;
      if (guess.points && footballState(match->second, now).done) {
        row.points += *guess.points;
        if (*guess.points == 3) ++row.exact;
      }
    }
    if (predicted) rows.push_back(row);
  }
  // Ties on points go to the one with more exact scores, then to the name: 3 + 1 ranks above four
  // single points.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.points != b.points) return a.points > b.points;
    if (a.exact != b.exact) return a.exact > b.exact;
    return a.name < b.name;
  });
  Json table = Json::array();
  for (const Row& row : rows)
    table.push_back({{"me", row.id == userId}, {"name", row.name}, {"exact", row.exact}, {"points", row.points}});
  return table;
}

// Finds the match named in the body. On null `refusal` is filled, otherwise it is left alone, so
// callers may read it only after a null.
FootballMatch* footballAsked(World& world, const Json& body, std::optional<Reply>& refusal) {
  const std::optional<long long> id = wholeAt(body, "match");
  FootballWorld& football = footballOf(world);
  // A missing id takes the same way as an unknown one and ends in the 404.
  const auto it = id ? football.matches.find(*id) : football.matches.end();
  if (it == football.matches.end()) {
    refusal = Reply::fail("Match not found", 404);
    return nullptr;
  }
  return &it->second;
}

Reply footballMatches(World& world, const Request& request) {
  // Comes before the records and the table are built, so a match that has just ended shows its
  // points in both.
  settleFootball(world);
  FootballWorld& football = footballOf(world);
  const long long now = football.now();
  std::vector<const FootballMatch*> listed;
  for (const auto& [id, match] : football.matches)
    if (match.kickoff >= now - kFootballListBefore && match.kickoff <= now + kFootballListAhead) listed.push_back(&match);
  // The map runs by id, not by time; the stable sort keeps id order for matches that start
  // together.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const FootballMatch* a, const FootballMatch* b) { return a->kickoff < b->kickoff; });
  Json matches = Json::array();
  for (const FootballMatch* match : listed) matches.push_back(footballRecord(world, *match, request.user));
  return Reply::ok({{"matches", std::move(matches)}, {"table", footballTable(world, request.user)}});
}

Reply footballPredict(World& world, const Request& request) {
  settleFootball(world);
  const Json body = bodyOf(request);
  std::optional<Reply> refusal;
  FootballMatch* match = footballAsked(world, body, refusal);
  if (!match) return *refusal;
  const std::optional<long long> home = wholeAt(body, "home");
  const std::optional<long long> away = wholeAt(body, "away");
  if (!home || !away || *home < 0 || *away < 0 || *home > kFootballGoalsMax || *away > kFootballGoalsMax)
    return Reply::fail(request.language == "sw" ? "Weka magoli sahihi" : "Enter valid scores");
  // The test uses the same edge as footballState: at the very microsecond of kick-off the match is
  // live and the pick is refused.
  FootballWorld& football = footballOf(world);
  if (football.now() >= match->kickoff)
    return Reply::fail(request.language == "sw" ? "Utabiri umefungwa, mechi imeanza" : "Predictions closed at kick-off");
  // Replaces an earlier pick of the same user, with the points left empty for settleFootball.
  football.predictions[{match->id, request.user}] = FootballPrediction{*home, *away, std::nullopt};
  return Reply::ok();
}

// Gives the chat of a match, made when the first user asks for it; later users are added to that
// same chat.
Reply footballRoom(World& world, const Request& request) {
  std::optional<Reply> refusal;
  FootballMatch* match = footballAsked(world, bodyOf(request), refusal);
  if (!match) return *refusal;
  ChatWorld& chats = chatsOf(world);
  auto room = chats.conversations.find(match->roomId);
  // A kept room id whose conversation no longer exists counts as no room, and a new one is made
  // and remembered.
  if (match->roomId.empty() || room == chats.conversations.end()) {
    Conversation& made = chats.addConversation("group", match->home + " vs " + match->away, false, {request.user});
    made.members.front().role = "member";  // nobody owns a match room
    match->roomId = made.id;
    return Reply::ok({{"conversation_id", made.id}});
  }
  if (ChatMember* member = room->second.member(request.user)) {
    // Someone already in the room is not added again; asking brings the chat back if they had
    // hidden it.
    member->hidden = false;
    chats.touchList(request.user);
  } else {
    chats.addMember(room->second, request.user);
  }
  return Reply::ok({{"conversation_id", room->second.id}});
}

// Appends one PNG chunk: length, type, data and checksum, with numbers written high byte first.
// The length counts the data alone, while the checksum covers type and data, so an empty IEND has
// length 0 but still a checksum.
void pngChunk(std::string& out, const char* type, const std::string& data) {
  const auto size = static_cast<unsigned>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  const auto crc = static_cast<unsigned>(
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((crc >> shift) & 0xff));
}

}  // namespace

// Time here is taken from this clock, not straight from the system's, so that tests can pass
// kick-off or full time by changing `shift`.
long long FootballWorld::now() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() + shift;
}

FootballWorld& footballOf(World& world) {
  if (!world.football) world.football = std::make_shared<FootballWorld>();
  return *world.football;
}

// Looks at the pointer instead of calling footballOf, so merely asking does not create the
// football state.
bool footballOn(World& world) { return world.football && world.football->on; }

FootballMatch& addFootballMatch(World& world, const std::string& league, const std::string& home,
                                const std::string& away, long long kickoff, std::vector<FootballGoal> goals) {
  FootballWorld& football = footballOf(world);
  FootballMatch match;
  // Counts up before use, so the first match has id 1.
  match.id = ++football.lastId;
  match.league = league;
  match.home = home;
  match.away = away;
  match.kickoff = kickoff;
  match.goals = std::move(goals);
  // The reference is to the match in the map and stays good while others are added; the demo sets
  // the logos through it.
  return football.matches[match.id] = std::move(match);
}

void settleFootball(World& world) {
  FootballWorld& football = footballOf(world);
  const long long now = football.now();
  for (auto& [id, match] : football.matches) {
    // `scored` keeps a match from being settled twice. Exactly 105 minutes after kick-off counts
    // as full time, the same edge as in footballState, so the score read below is the final one.
    if (match.scored || now - match.kickoff < kFootballFullTime) continue;
    const FootballState state = footballState(match, now);
    for (auto& [key, guess] : football.predictions)
      if (key.first == id) guess.points = footballPoints(guess, state.score->first, state.score->second);
    // Marked even when nobody predicted, so later runs pass over the match.
    match.scored = true;
  }
}

std::string footballLogo(const std::string& base, const std::string& name) { return base + "/dev/logos/" + name + ".png"; }

// Draws the badge afresh from the name alone and packs it as a PNG by hand with zlib. Only
// ASCII-style names of 1 to 40 letters, digits and hyphens get a picture.
std::optional<std::string> servedLogo(const std::string& name) {
  if (name.empty() || name.size() > 40) return std::nullopt;
  // An FNV-1a hash, so the same name gives the same colour each time; the multiplication is meant
  // to wrap.
  unsigned hash = 2166136261u;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return std::nullopt;
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  constexpr int side = 56;
  // Each channel takes other bits of the hash and lands between 40 and 219, which keeps the white
  // band visible on it.
  const unsigned char red = 40 + hash % 180, green = 40 + (hash >> 8) % 180, blue = 40 + (hash >> 16) % 180;
  std::string raw;
  for (int y = 0; y < side; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < side; ++x) {
      // The half moves the measure to the pixel's middle: columns 0 and 55 lie at -27.5 and 27.5,
      // so the circle is even on both sides.
      const double dx = x - side / 2.0 + 0.5, dy = y - side / 2.0 + 0.5;
      const bool inside = dx * dx + dy * dy <= (side / 2.0) * (side / 2.0);
      // Rows less than 7 from the middle, which are rows 21 to 34.
      const bool band = inside && std::abs(dy) < side / 8.0;
      raw.push_back(static_cast<char>(band ? 255 : red));
      raw.push_back(static_cast<char>(band ? 255 : green));
      raw.push_back(static_cast<char>(band ? 255 : blue));
      raw.push_back(static_cast<char>(inside ? 255 : 0));
    }
  }
  // Room for the worst case; compress2 then writes the true size into `packedSize`, and the string
  // is cut to it.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK)
    return std::nullopt;
  packed.resize(packedSize);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  for (const unsigned value : {static_cast<unsigned>(side), static_cast<unsigned>(side)})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>((value >> shift) & 0xff));
  // The length is given because the text holds zero bytes, and a plain C string would end at the
  // first.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  pngChunk(png, "IHDR", header);
  pngChunk(png, "IDAT", packed);
  pngChunk(png, "IEND", std::string());
  return png;
}

void installFootballActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"football_matches", footballMatches},
      {"football_predict", footballPredict},
      {"football_room", footballRoom},
  };
  handleAll(server, actions);
}

// Turns football on and fills it with matches placed around the present time. The order of
// `userIds` matters: the first three people get the prepared guesses, and the third also the pick
// on a coming match.
void seedFootballDemo(World& world, const std::string& base, const std::vector<std::string>& userIds) {
  FootballWorld& football = footballOf(world);
  football.on = true;
  const long long now = football.now();
  const long long hour = 60 * kFootballMinute;
  // Whole hours, so kick-offs read like real ones.
  const long long thisHour = now - now % hour;
  struct Fixture {
    const char* league;
    const char* home;
    const char* away;
    long long kickoff;
    std::vector<FootballGoal> goals;
  };
  const std::vector<Fixture> fixtures = {
      {"NBC Premier League", "Simba SC", "Young Africans", thisHour - 5 * kFootballDay + 16 * hour,
       {{12, true}, {58, false}, {77, true}}},
      {"Premier League", "Arsenal", "Chelsea", thisHour - 4 * kFootballDay + 19 * hour, {{33, false}}},
      {"NBC Premier League", "Azam FC", "Singida Black Stars", thisHour - 2 * kFootballDay + 14 * hour,
       {{20, true}, {64, true}}},
      {"CAF Champions League", "Al Ahly", "Mamelodi Sundowns", now - 30 * kFootballMinute, {{9, true}, {71, false}}},
      {"NBC Premier League", "Namungo FC", "Coastal Union", thisHour + 3 * hour, {}},
      {"Premier League", "Liverpool", "Manchester United", thisHour + kFootballDay + 2 * hour, {}},
      {"NBC Premier League", "Young Africans", "Azam FC", thisHour + 3 * kFootballDay + 16 * hour, {}},
  };
  // Holds the ids in the order of `fixtures`. The guesses below rely on the first three being
  // finished and on index 4 not having started, so new fixtures belong at the end.
  std::vector<long long> ids;
  for (const Fixture& fixture : fixtures) {
    FootballMatch& match = addFootballMatch(world, fixture.league, fixture.home, fixture.away, fixture.kickoff, fixture.goals);
    std::string homeName, awayName;
    // Letters go to lower case and all but letters and digits to hyphens, so "Al Ahly" becomes
    // "al-ahly", a name servedLogo accepts.
    for (const char c : std::string(fixture.home)) homeName.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-');
    for (const char c : std::string(fixture.away)) awayName.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-');
    match.homeLogo = footballLogo(base, homeName);
    // One side without a logo: the shield stands in.
    if (ids.size() != 2) match.awayLogo = footballLogo(base, awayName);
    ids.push_back(match.id);
  }
  // Last week's predictions of the demo people, scored at full time.
  const std::vector<std::vector<std::pair<long long, long long>>> guesses = {
      {{2, 1}, {0, 1}, {1, 0}},  // exact, exact, right result
      {{1, 1}, {0, 2}, {2, 0}},  // wrong, right result, exact
      {{3, 1}, {1, 1}, {0, 1}},  // right result, wrong, wrong
  };
  // The finals are 2-1, 0-1 and 2-0, so the three people end with 7, 4 and 1 points. With fewer
  // users the spare guesses are dropped.
  for (std::size_t person = 0; person < userIds.size() && person < guesses.size(); ++person)
    for (std::size_t game = 0; game < guesses[person].size(); ++game)
      football.predictions[{ids[game], userIds[person]}] =
          FootballPrediction{guesses[person][game].first, guesses[person][game].second, std::nullopt};
  // A pick on the coming match from a friend, so the pick counts show.
  if (userIds.size() > 2) football.predictions[{ids[4], userIds[2]}] = FootballPrediction{2, 0, std::nullopt};
  // Has to come last: a match is settled only once, and predictions stored after that would stay
  // without points.
  settleFootball(world);
}

}  // namespace zv::dev
