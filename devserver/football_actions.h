#pragma once
// Football on the fake server: fixtures timed by the server's own clock (open before kick-off, live
// with the minute and half time, done with the final score), one prediction per user and match
// (changed until kick-off), points given once at full time, a weekly table of the user and their
// contacts, and one chat room per match.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zv::dev {

class DevServer;
struct World;

struct FootballGoal {
  int minute = 1;  // playing minute, 1 to 90
  bool home = true;
};

struct FootballMatch {
  long long id = 0;
  std::string league, home, away;
  std::string homeLogo, awayLogo;  // full addresses; "" for none
  long long kickoff = 0;           // microseconds since 1970
  std::vector<FootballGoal> goals;
  bool scored = false;  // the points of its predictions were given
  std::string roomId;   // the match chat; "" until someone asks for it
};

struct FootballPrediction {
  long long home = 0, away = 0;
  std::optional<long long> points;  // given at full time
};

struct FootballWorld {
  bool on = false;      // `football` in bootstrap
  long long shift = 0;  // microseconds added to the system clock (tests move time on)
  long long lastId = 0;
  std::map<long long, FootballMatch> matches;                                  // by id
  std::map<std::pair<long long, std::string>, FootballPrediction> predictions;  // by (match, user)
  std::vector<std::pair<std::string, bool>> logoFetches;  // (logo name, carried a token), in order
  long long now() const;
};

FootballWorld& footballOf(World& world);
// Whether bootstrap offers football.
bool footballOn(World& world);

// Minutes of the wall clock from kick-off: the first half, half time and the end of the match.
inline constexpr long long kFootballMinute = 60LL * 1000000;
inline constexpr long long kFootballHalfTime = 45 * kFootballMinute;
inline constexpr long long kFootballSecondHalf = 60 * kFootballMinute;
inline constexpr long long kFootballFullTime = 105 * kFootballMinute;

FootballMatch& addFootballMatch(World& world, const std::string& league, const std::string& home,
                                const std::string& away, long long kickoff, std::vector<FootballGoal> goals = {});
// Gives the points of every match past full time that has none yet: 3 for the exact score, 1 for the
// right result, else 0. Runs before every football action.
void settleFootball(World& world);
// A logo's address on this server: base + "/dev/logos/<name>.png".
std::string footballLogo(const std::string& base, const std::string& name);
// The PNG bytes of a served logo (a round badge in a colour made from the name); none for a bad name.
std::optional<std::string> servedLogo(const std::string& name);

// football_matches (GET): {matches, table}; football_predict {match, home, away}; football_room {match}:
// {conversation_id}.
void installFootballActions(DevServer& server);

// The demo: a live match, matches coming up, results of the last days with the predictions of the
// users given and their points, and football on.
void seedFootballDemo(World& world, const std::string& base, const std::vector<std::string>& userIds);

}  // namespace zv::dev
