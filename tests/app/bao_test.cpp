/*
 * Checks the bao rules at three levels: which moves a board allows, what one sowing does to it,
 * and how a whole list of moves replays to its end. Boards are arrays of 32 pits, dark's ring in
 * entries 0-15 and light's in 16-31, with the first eight of each as the front row. Games are
 * written as short texts that gameOf turns into numbered candidates for Bao::play, whose state is
 * then compared field by field. The expected boards are written out in full, so a change to the
 * sowing rules shows up in the tables as well as in the single checks.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "games/bao.h"

namespace zv {

// Readable failure messages.
void PrintTo(const BaoMove& move, std::ostream* os) { *os << '{' << move.pit << ", " << move.direction << '}'; }
// Both printers stand outside the unnamed namespace because gtest finds PrintTo through the
// namespace of the printed type, here zv, and that lookup does not go into the unnamed one. The
// printers of the case structs further down can stand inside it, as their types do.
void PrintTo(const BaoLast& last, std::ostream* os) { *os << "{side " << last.side << ", pit " << last.pit << '}'; }

namespace {

const std::string kStarter = "ann";   // plays light, side 1
const std::string kOpponent = "bob";  // plays dark, side 0, moves first

using Pits = std::vector<std::pair<int, int>>;  // (pit, seeds); pits not named are empty

// Pits are 0-15 for both sides, and light's are shifted by 16: light pit 4 is entry 20. Nothing
// checks the range, so a light pit of 16 would write behind the array. A pit named twice keeps the
// last number.
Bao::Board boardOf(const Pits& dark, const Pits& light = {}) {
  Bao::Board board{};
  for (const auto& [pit, seeds] : dark) board[pit] = seeds;
  for (const auto& [pit, seeds] : light) board[16 + pit] = seeds;
  return board;
}

int seedsOn(const Bao::Board& board) { return std::accumulate(board.begin(), board.end(), 0); }

// An ordinary move has both flags off; the cases that cancel or resign set the first flag
// themselves. The path holds the pit and then the direction flag.
DraftiCandidate move(const std::string& sender, int n, std::vector<int> path) {
  return {sender, n, std::move(path), false, false};
}

// "5+ 3-" as alternating candidates of the opponent (dark) and the starter: pit and direction.
std::vector<DraftiCandidate> gameOf(const std::string& moves, int count = -1) {
  // "5+ 3-" gives bob move 0 with path {5, 1} and ann move 1 with path {3, 0}. The number is read
  // up to the sign, so "14+" gives 14. A count of -1 never equals the size and takes the whole
  // text; a count of 2 stops after two moves.
  std::vector<DraftiCandidate> candidates;
  std::istringstream in(moves);
  std::string token;
  while (in >> token && count != int(candidates.size())) {
    const int n = int(candidates.size());
    candidates.push_back(move(n % 2 == 0 ? kOpponent : kStarter, n, {std::stoi(token), token.back() == '+' ? 1 : 0}));
  }
  return candidates;
}

// Dark's first capture relays, the third move turns direction seven times and empties light's
// front row while its back row still holds seeds.
const char* kShortGame = "2+ 5+ 3+";
// The last move relays and captures past 200 laps and stops there, losing 2 seeds.
const char* kLapLimitGame =
    "5+ 3+ 3+ 4- 9- 15+ 15+ 0+ 14+ 6- 8- 8- 7- 9- 6- 15+ 5- 5+ 11- 9- 9- 14+ 6- 8- 4+";
// 300 moves without a blocked side.
const char* kLongGame =
    "6- 6- 8- 8- 9- 9- 2+ 2+ 7- 14+ 14+ 1+ 0+ 13+ 4+ 14+ 6- 9+ 1- 10- 12+ 3+ 13+ 14+ 15+ 12+ 4- 1+ 8+ 9- "
    "10+ 15+ 11+ 13+ 0+ 15+ 14+ 0- 15+ 2+ 8- 11- 5+ 6- 11- 2+ 4+ 10+ 5- 5- 2+ 2- 2+ 14+ 1+ 6- 2+ 15+ 1+ 2+ "
    "8- 8- 7- 6- 12+ 1+ 15+ 4+ 2+ 9- 7- 8- 3+ 10- 7- 11+ 14+ 15+ 8- 1+ 14+ 12+ 15+ 14+ 4- 15+ 13+ 1+ 15+ 4- "
    "6- 1- 7- 13+ 2+ 15+ 13+ 2- 14+ 2+ 15- 9- 8- 7- 9- 9- 12- 8- 5- 15+ 9- 7- 8- 5+ 10- 9- 6- 7- 3- 4- "
    "13+ 2- 8- 3+ 1+ 5+ 2+ 10- 3+ 9- 10+ 14+ 14+ 2+ 3+ 15+ 6+ 13+ 13+ 11- 9- 3+ 4- 0+ 7+ 3- 6- 2- 5- 1+ "
    "4+ 2+ 9- 10- 4- 3+ 6- 4+ 13- 6+ 4+ 14- 8- 8- 10- 7- 5+ 4- 3- 12+ 8- 3+ 7- 4- 11- 3+ 7- 1+ 9- 2+ "
    "5- 10- 15+ 14+ 8- 15+ 12+ 3- 4+ 1+ 3+ 4- 11- 6- 7- 5- 8- 3+ 7- 14+ 3+ 15+ 13+ 2+ 15+ 4- 2- 3+ 9- 4- "
    "4+ 4+ 2+ 5- 5- 1+ 9- 6- 6- 10- 8- 6- 10+ 9- 2+ 0+ 14+ 7- 6- 14+ 0+ 9- 5- 5- 2+ 2- 15+ 15+ 2+ 12+ "
    "1+ 8- 12+ 15+ 14+ 4- 0+ 14- 7- 12- 5- 8- 12- 13+ 9+ 6+ 11- 1+ 8- 0+ 13- 7- 9- 2+ 8- 5- 10- 5- 6- 9- "
    "5- 15+ 12+ 1+ 9- 14+ 15- 3+ 10+ 2+ 0+ 10+ 15+ 14+ 5- 15+ 0+ 3- 13+ 1- 8- 9- 5- 5+ 6- 13+ 9- 0+ 11- 14+";

// The position before the last move of kLapLimitGame.
const Bao::Board kBeforeLapLimit = {0, 0, 2, 3, 2, 2, 1,  1, 1, 0, 1, 0, 3, 0, 1, 0,
                                    1, 2, 9, 6, 1, 5, 10, 0, 0, 0, 3, 4, 2, 1, 0, 3};
// Light's front row, entries 16-23, is empty, which is why the game ends with this move. Its back
// row is the same as before: dark took the 34 seeds of the front row and gained only 32, as two
// were still in hand at the stop.
const Bao::Board kAfterLapLimit = {1, 6, 3, 2, 1, 2, 1, 2, 1, 0, 0, 2, 9, 14, 1, 4,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 2, 1, 0, 3};

// The list is in order of pit, with +1 before -1. The start has 2 seeds in each pit, so pit 6 sown
// to +1 ends in pit 8 of the back row and captures nothing, while to -1 it ends in pit 4 and does.
TEST(BaoMoves, StartGivesSixteenCapturingMoves) {
  EXPECT_EQ(seedsOn(Bao::start()), 64);
  EXPECT_EQ(Bao::moves(Bao::start(), "d"),
            (std::vector<BaoMove>{{0, +1}, {1, +1}, {2, +1}, {2, -1}, {3, +1}, {3, -1}, {4, +1}, {4, -1},
                                  {5, +1}, {5, -1}, {6, -1}, {7, -1}, {8, -1}, {9, -1}, {14, +1}, {15, +1}}));
  EXPECT_EQ(Bao::sideOf("d"), 0);
  EXPECT_EQ(Bao::sideOf("l"), 1);
  // Any text but "d" counts as light; there is no error value for an unknown colour.
  EXPECT_EQ(Bao::sideOf("anything"), 1);
}

TEST(BaoMoves, OnlyCapturingMovesWhenThereAreAny) {
  // No capture on the first lap: both directions of the one pit that can move.
  const Bao::Board relayThenCapture = boardOf({{13, 2}, {15, 1}, {1, 1}}, {{6, 1}});
  // From pit 13 to +1 the last seed lands on the one in pit 15, and those two are sown on into
  // pits 0 and 1, where they would capture from light's pit 6. That is the second lap, so it does
  // not make this a capturing move and does not rule out the other direction.
  EXPECT_EQ(Bao::moves(relayThenCapture, "d"), (std::vector<BaoMove>{{13, +1}, {13, -1}}));
  // Seventeen seeds: the last lands in pit 4 a second time, beside a seeded opposite pit.
  EXPECT_EQ(Bao::moves(boardOf({{3, 17}}, {{3, 1}}), "d"), (std::vector<BaoMove>{{3, +1}}));
  // Pits of 0 or 1 seed never move.
  EXPECT_TRUE(Bao::moves(boardOf({{0, 1}, {5, 1}, {9, 1}, {15, 1}}, {{0, 4}}), "d").empty());
}

// A capture needs at least 2 seeds to sow, a last seed that lands in the front row on a pit that
// already holds some, and seeds in the facing pit. Front pits face each other as 7 minus the pit,
// so pit 1 faces light's pit 6.
TEST(BaoMoves, CaptureTestLooksAtTheFirstLapOnly) {
  EXPECT_TRUE(Bao::_captures(Bao::start(), 0, 1, +1));
  EXPECT_FALSE(Bao::_captures(Bao::start(), 0, 10, -1));  // ends in the back row
  EXPECT_FALSE(Bao::_captures(boardOf({{13, 2}, {15, 1}, {1, 1}}, {{6, 1}}), 0, 13, +1));
  EXPECT_FALSE(Bao::_captures(boardOf({{2, 2}, {4, 1}}), 0, 2, +1));  // the opposite pit is empty
  EXPECT_FALSE(Bao::_captures(boardOf({{2, 1}}), 0, 2, +1));
  EXPECT_FALSE(Bao::_captures(Bao::start(), 0, 16, +1));
  // A side is stuck when its front row is empty, whatever its back row holds. A single seed in pit
  // 7 is enough not to be stuck, although one seed cannot be moved.
  EXPECT_TRUE(Bao::_stuck(boardOf({{8, 5}}), 0));
  EXPECT_FALSE(Bao::_stuck(boardOf({{7, 1}}), 0));
}

struct SowCase {
  const char* name;
  Bao::Board board;
  int side, pit, direction;
  // Empty when sow must refuse the move instead of giving back an unchanged board.
  std::optional<Bao::Board> expected;
};

void PrintTo(const SowCase& c, std::ostream* os) { *os << c.name; }

class BaoSow : public testing::TestWithParam<SowCase> {};

TEST_P(BaoSow, GivesTheBoardAfterTheMove) {
  const SowCase& c = GetParam();
  EXPECT_EQ(Bao::sow(c.board, c.side, c.pit, c.direction), c.expected);
}

// Dark's pit 1 sows its 2 seeds into pits 2 and 3. Pit 3 held seeds and faces light's pit 4, so
// the 2 seeds there are taken and sown into pits 0 and 1. Pit 1 was empty, so the move ends.
Bao::Board firstMoveBoard() {
  Bao::Board board = Bao::start();
  board[0] = 3, board[1] = 1, board[2] = 3, board[3] = 3, board[16 + 4] = 0;
  return board;
}

// One case in numbers, CaptureFromPit3KeepsPlus: pit 1 sows into 2 and 3, and the 4 seeds facing
// pit 3 go into pits 0 to 3. The last one makes 3 seeds in pit 3, whose facing pit is now empty,
// so they are lifted and sown into 4, 5 and 6. A captured handful thus leaves the landing pit's
// own seeds where they are until a later lap lifts them. A pit being sown is not skipped either:
// 16 seeds put the last one back into it.
INSTANTIATE_TEST_SUITE_P(
    Rules, BaoSow,
    testing::Values(
        // Pit 3 of dark lands on 3 seeds facing light's pit 4: capture, sown from pit 0 into the
        // emptied pit 1, which ends the move.
        SowCase{"FirstMoveCaptures", Bao::start(), 0, 1, +1, firstMoveBoard()},
        SowCase{"SixteenSeedsRefillTheirPit", boardOf({{3, 16}}), 0, 3, +1,
                boardOf({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1},
                         {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}})},
        SowCase{"BackRowRelays", boardOf({{8, 2}, {10, 1}}), 0, 8, +1, boardOf({{9, 1}, {11, 1}, {12, 1}})},
        SowCase{"FrontRowFacingNothingRelays", boardOf({{2, 2}, {4, 1}}, {{0, 5}}), 0, 2, +1,
                boardOf({{3, 1}, {5, 1}, {6, 1}}, {{0, 5}})},
        // Landing pit 3 keeps the direction: +1 sows the capture from pit 0, -1 from pit 7.
        SowCase{"CaptureFromPit3KeepsPlus", boardOf({{1, 2}, {3, 1}}, {{4, 4}}), 0, 1, +1,
                boardOf({{0, 1}, {1, 1}, {2, 2}, {4, 1}, {5, 1}, {6, 1}})},
        SowCase{"CaptureFromPit3KeepsMinus", boardOf({{5, 2}, {3, 1}}, {{4, 3}}), 0, 5, -1,
                boardOf({{3, 2}, {4, 1}, {5, 1}, {6, 1}, {7, 1}})},
        // Landing pit 1 while sowing -1 turns to +1 from pit 0; the relay goes on in +1.
        SowCase{"CaptureFromPit1TurnsPlus", boardOf({{3, 2}, {1, 1}}, {{6, 2}}), 0, 3, -1,
                boardOf({{0, 1}, {2, 2}, {3, 1}, {4, 1}})},
        // Landing pit 6 while sowing +1 turns to -1 from pit 7; the relay goes on in -1.
        SowCase{"CaptureFromPit6TurnsMinus", boardOf({{4, 2}, {6, 1}}, {{1, 2}}), 0, 4, +1,
                boardOf({{3, 1}, {4, 1}, {5, 2}, {7, 1}})},
        // Light's pits are entries 16-31 and face dark's pits the same way round.
        SowCase{"LightSowsItsOwnRing", Bao::start(), 1, 1, +1,
                [] {
                  // The same numbers as in firstMoveBoard with the two sides exchanged: light ends
                  // in its pit 3, entry 19, and empties dark's pit 4.
                  Bao::Board board = Bao::start();
                  board[16] = 3, board[17] = 1, board[18] = 3, board[19] = 3, board[4] = 0;
                  return board;
                }()},
        SowCase{"TwoHundredLapsThenStop", kBeforeLapLimit, 0, 4, +1, kAfterLapLimit},
        SowCase{"OneSeedIsNoMove", boardOf({{2, 1}}), 0, 2, +1, std::nullopt},
        SowCase{"PitOutOfRange", Bao::start(), 0, 16, +1, std::nullopt},
        SowCase{"SideOutOfRange", Bao::start(), 2, 1, +1, std::nullopt},
        SowCase{"NoDirection", Bao::start(), 0, 1, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The number of seeds is not constant over a game, so code that counts on 64 breaks after such a
// move.
TEST(BaoSow, LapLimitDropsTheSeedsInHand) {
  EXPECT_EQ(seedsOn(kBeforeLapLimit), 64);
  EXPECT_EQ(seedsOn(kAfterLapLimit), 62);
}

// The move count includes the move that ends the game. The last field names the side and the pit
// of that move.
struct GameCase {
  const char* name;
  const char* moves;
  DraftiEnd end;
  int n;
  Bao::Board finalBoard;
  BaoLast last;
};

void PrintTo(const GameCase& c, std::ostream* os) { *os << c.name; }

class BaoWholeGame : public testing::TestWithParam<GameCase> {};

TEST_P(BaoWholeGame, ReplaysToItsEnd) {
  const GameCase& c = GetParam();
  const BaoState state = Bao::play(kStarter, gameOf(c.moves));
  EXPECT_EQ(state.end, c.end);
  EXPECT_EQ(state.n, c.n);
  EXPECT_EQ(state.board, c.finalBoard);
  EXPECT_EQ(state.last, c.last);
  EXPECT_EQ(state.opponent, kOpponent);
  EXPECT_EQ(state.next(), std::nullopt);

  // With one move fewer the game must still be open, which proves that the end comes with the last
  // move and not earlier in the replay.
  const BaoState before = Bao::play(kStarter, gameOf(c.moves, c.n - 1));
  EXPECT_EQ(before.end, std::nullopt);
  EXPECT_EQ(before.n, c.n - 1);

  // A move after the end is never looked at.
  std::vector<DraftiCandidate> more = gameOf(c.moves);
  // Dark has the even numbers, so the extra move gets the sender and number that the next turn
  // would call for and is not left out for either of those.
  more.push_back(move(c.n % 2 == 0 ? kOpponent : kStarter, c.n, {0, 1}));
  EXPECT_EQ(Bao::play(kStarter, more).n, c.n);
}

// A blocked game is won by the side that moved last, and a draw has no winner. The 300th move has
// number 299, an odd one, so light is the last to move there.
INSTANTIATE_TEST_SUITE_P(
    Games, BaoWholeGame,
    testing::Values(
        GameCase{"FrontRowEmptiedBlocks", kShortGame, {"d", "blocked", std::nullopt}, 3,
                 {1, 0, 7, 5, 9, 1, 1, 6, 3, 3, 3, 0, 3, 3, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2},
                 {0, 3}},
        GameCase{"LapLimitMoveBlocks", kLapLimitGame, {"d", "blocked", std::nullopt}, 25, kAfterLapLimit, {0, 4}},
        GameCase{"ThreeHundredMovesDraw", kLongGame, {"", "draw", std::nullopt}, 300,
                 {0, 0, 11, 9, 2, 0, 2, 0, 2, 1, 1, 0, 1, 0, 1, 1, 0, 7, 10, 1, 1, 2, 0, 2, 3, 1, 3, 1, 0, 1, 0, 1},
                 {1, 14}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CandidateCase {
  const char* name;
  std::vector<DraftiCandidate> candidates;
  int n;
  std::optional<BaoLast> last;
  std::optional<DraftiEnd> end;
};

void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.name; }

class BaoCandidates : public testing::TestWithParam<CandidateCase> {};

// A candidate that does not fit is skipped and the replay goes on, so a later one with the same
// number can still take its place. Capturing is compulsory, for example: {10, 0} captures nothing
// and is passed over, and {1, 1} becomes the first move.
TEST_P(BaoCandidates, ReplayAcceptsOnlyTheRightOnes) {
  const CandidateCase& c = GetParam();
  const BaoState state = Bao::play(kStarter, c.candidates);
  EXPECT_EQ(state.n, c.n);
  EXPECT_EQ(state.last, c.last);
  EXPECT_EQ(state.end, c.end);
}

// Cancelling and resigning count as moves but leave the last pit alone: after one sowing and a
// resignation the count is 2 and the last pit is still dark's pit 1. A player may resign when it
// is the other's turn, and the other side wins. The starter's cancel before anyone has joined ends
// the game without a winner.
INSTANTIATE_TEST_SUITE_P(
    Replay, BaoCandidates,
    testing::Values(
        CandidateCase{"ThreeEntriesSkipped", {move(kOpponent, 0, {1, 1, 0}), move(kOpponent, 0, {1})}, 0,
                      std::nullopt, std::nullopt},
        CandidateCase{"PlainMoveWhileCaptureExists", {move(kOpponent, 0, {10, 0}), move(kOpponent, 0, {1, 1})}, 1,
                      BaoLast{0, 1}, std::nullopt},
        // Any flag but 1 means -1: pit 6 sows only to -1 at the start.
        CandidateCase{"DirectionFlag", {move(kOpponent, 0, {6, 1}), move(kOpponent, 0, {6, 7})}, 1, BaoLast{0, 6},
                      std::nullopt},
        CandidateCase{"PitOutOfRange",
                      {move(kOpponent, 0, {16, 1}), move(kOpponent, 0, {-1, 1}), move(kOpponent, 0, {-2147483647, 1})},
                      0, std::nullopt, std::nullopt},
        CandidateCase{"WatcherSkipped", {move(kOpponent, 0, {1, 1}), move("carol", 1, {1, 1})}, 1, BaoLast{0, 1},
                      std::nullopt},
        CandidateCase{"WrongTurnSkipped", {move(kOpponent, 0, {1, 1}), move(kOpponent, 1, {0, 1})}, 1,
                      BaoLast{0, 1}, std::nullopt},
        CandidateCase{"StarterCancels", {{kStarter, 0, {}, true, false}, move(kOpponent, 0, {1, 1})}, 1,
                      std::nullopt, DraftiEnd{"", "cancel", kStarter}},
        CandidateCase{"OpponentResignsOutOfTurn",
                      {move(kOpponent, 0, {1, 1}), {kOpponent, 1, {}, true, false}, move(kStarter, 1, {1, 1})}, 2,
                      BaoLast{0, 1}, DraftiEnd{"l", "resign", kOpponent}}),
    [](const auto& info) { return std::string(info.param.name); });

// Until somebody makes the first move, the opponent's seat is free and a stranger's colour is
// "join"; afterwards it is empty and the stranger only watches. next() is empty both before the
// first move and after the end, so it cannot tell an open game from a finished one.
TEST(BaoSeats, FirstMoveSeatsTheOpponent) {
  const BaoState state = Bao::play(kStarter, gameOf("1+"));
  EXPECT_EQ(state.board, firstMoveBoard());
  EXPECT_EQ(state.turn, "l");
  EXPECT_EQ(state.opponent, kOpponent);
  EXPECT_EQ(state.next(), kStarter);
  EXPECT_EQ(state.colourOf(kOpponent), "d");
  EXPECT_EQ(state.colourOf("carol"), "");

  const BaoState open = Bao::play(kStarter, {});
  EXPECT_EQ(open.board, Bao::start());
  EXPECT_EQ(open.colourOf("carol"), "join");
  EXPECT_EQ(open.next(), std::nullopt);
}

}  // namespace
}  // namespace zv
