/*
 * Checks the rules of a draughts game on 64 squares and the replay that rebuilds a game from a
 * list of candidate moves. A board is one run of characters, so a square is row * 8 + column with
 * row 0 on top; dark men move up, light men down. Some tests call moves() and apply() on single
 * positions, others feed candidates to play() and compare the resulting state. A candidate only
 * claims a move: play() decides by number, sender and legality whether it counts.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "games/drafti.h"

namespace zv {

// Readable failure messages.
void PrintTo(const DraftiMove& move, std::ostream* os) {
  *os << "{path";
  for (int square : move.path) *os << ' ' << square;
  *os << ", captured";
  for (int square : move.captured) *os << ' ' << square;
  *os << '}';
}

void PrintTo(const DraftiEnd& end, std::ostream* os) {
  *os << "{winner \"" << end.winner << "\", " << end.reason << ", by \"" << end.by.value_or("-") << "\"}";
}

namespace {

const std::string kStarter = "ann";   // plays light
const std::string kOpponent = "bob";  // plays dark, moves first

// A board from 8 rows of 8 squares, top row (row 0) first.
Drafti::Board boardOf(const std::vector<std::string>& rows) {
  Drafti::Board board;
  // Row 3, column 3 becomes square 27. at() throws on a row that is too short, so a mistyped board
  // cannot read past its text.
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 8; ++column) board[row * 8 + column] = rows.at(row).at(column);
  return board;
}

std::vector<std::string> rowsOf(const Drafti::Board& board) {
  std::vector<std::string> rows;
  for (int row = 0; row < 8; ++row) rows.emplace_back(board.begin() + row * 8, board.begin() + row * 8 + 8);
  return rows;
}

// "28x42x56" or "40-33" as a path.
std::vector<int> pathOf(const std::string& text) {
  std::vector<int> path;
  std::string square;
  // An 'x' anywhere makes 'x' the separator for the whole text, so "28x42x56" gives 28, 42, 56.
  // The two signs cannot be mixed: in "28x42-56" stoi would read 42 and silently drop the rest.
  std::istringstream in(text);
  while (std::getline(in, square, text.find('x') != std::string::npos ? 'x' : '-')) path.push_back(std::stoi(square));
  return path;
}

// Gives only the claim: sender, number and path, with no captured pieces, since play() works those
// out. Nothing is checked here, which lets tests build moves that are out of turn or illegal.
DraftiCandidate move(const std::string& sender, int n, const std::string& path) {
  return {sender, n, pathOf(path), false, false};
}

// A resignation has an empty path and takes up a number just as a move does: after moves 0 and 1,
// one with number 2 brings the count to 3.
DraftiCandidate resign(const std::string& sender, int n) { return {sender, n, {}, true, false}; }

// The candidates of a game whose moves alternate between the opponent (dark) and the starter.
std::vector<DraftiCandidate> gameOf(const std::string& moves, int count = -1) {
  std::vector<DraftiCandidate> candidates;
  std::istringstream in(moves);
  std::string token;
  // The default count of -1 never equals a size, so all moves are taken; a count of 4 stops after
  // numbers 0 to 3.
  while (in >> token && count != int(candidates.size())) {
    const int n = int(candidates.size());
    candidates.push_back(move(n % 2 == 0 ? kOpponent : kStarter, n, token));
  }
  return candidates;
}

// Light's king takes the last dark man's way out: dark keeps a man on 23 that cannot move.
const char* kBlockedGame =
    "42-35 23-30 46-37 19-28 37x23 28x42 51x33 17-24 53-46 24x42 49x35 10-19 56-49 19-28 58-51 "
    "28x42x56 51-42 56x35x53x39 60-53 39x60 55-46 60x39 62-53 39x60 40-33 60x24";
// Light captures every dark piece.
const char* kWipedGame =
    "44-35 19-28 53-44 23-30 60-53 30-39 46-37 28x46x60 35-26 17x35x53 62x44 10-19 42-33 60x42x24 "
    "40-33 24x51x37 58-51 37x58x40 56-49 40x58 55-46 39x53";
// Kings shuffle: a king capture (move 38), 29 quiet king moves (39 to 67), a man move (68), then
// the 30 quiet king moves 69 to 98 draw.
const char* kQuietDrawGame =
    "42-33 19-28 49-42 23-30 46-39 17-24 56-49 12-19 44-35 10-17 51-44 3-10 53-46 14-23 62-53 5-14 60-51 "
    "19-26 33x19x37 10-19 40-33 1-10 49-40 21-28 39x21 17-26 35x17x3 28-35 42x28x10 24x42x60 21-12 60-24 "
    "10-1 24-51 1-10 51-60 10-24 8-17 24x10 60-24 10-1 24-51 1-10 51-42 10-24 42-49 24-33 49-56 3-24 "
    "56-49 24-17 49-56 33-24 56-49 17-8 49-56 8-1 56-49 24-17 49-56 1-10 56-49 17-26 49-35 26-33 35-8 "
    "10-1 8-17 12-3 17-24 33-19 24-60 19-5 60-42 3-30 42-49 30-39 49-56 39-30 56-42 1-19 42-51 19-28 "
    "51-60 30-39 60-51 28-10 51-42 39-30 42-49 30-3 49-56 5-12 56-42 12-5 42-24 5-26 24-42 10-19";

TEST(DraftiBoard, StartPositionAndSquareTexts) {
  EXPECT_EQ(rowsOf(Drafti::start()), (std::vector<std::string>{".l.l.l.l", "l.l.l.l.", ".l.l.l.l", "........",
                                                                "........", "d.d.d.d.", ".d.d.d.d", "d.d.d.d."}));
  EXPECT_EQ(Drafti::sideOf('.'), "");
  EXPECT_EQ(Drafti::sideOf('D'), "d");
  EXPECT_EQ(Drafti::sideOf('l'), "l");
  EXPECT_TRUE(Drafti::isKing('L'));
  EXPECT_FALSE(Drafti::isKing('d'));
}

struct MovesCase {
  const char* name;
  std::vector<std::string> rows;
  std::string side;
  std::vector<DraftiMove> expected;
};

void PrintTo(const MovesCase& c, std::ostream* os) { *os << c.name; }

class DraftiMoves : public testing::TestWithParam<MovesCase> {};

// Whole lists are compared, so order counts: start squares ascend, and from each square the
// directions run by offset -9, -7, +7, +9. The king on 41 thus lists 32, then 34 and 27, then 48,
// then 50 and 59.
TEST_P(DraftiMoves, ListsTheLegalMovesInOrder) {
  const MovesCase& c = GetParam();
  EXPECT_EQ(Drafti::moves(boardOf(c.rows), c.side), c.expected);
}

// In KingSlidesManStepsForward the king on 41 stops at 27, because 20 and 13 are both taken and
// leave no landing square behind the first. In KingLandingsBranch it jumps 42 from 56 and may land
// on 35, 28, 21, 14 or 7. From 28 it can also take 37, so stopping there is not listed, only going
// on to 46 or 55; the other four landings end the move.
INSTANTIATE_TEST_SUITE_P(
    Rules, DraftiMoves,
    testing::Values(
        MovesCase{"DarkOpensWithSevenSteps",
                  rowsOf(Drafti::start()),
                  "d",
                  {{{40, 33}, {}}, {{42, 33}, {}}, {{42, 35}, {}}, {{44, 35}, {}}, {{44, 37}, {}}, {{46, 37}, {}},
                   {{46, 39}, {}}}},
        // A king slides until the first piece; men step forward only.
        MovesCase{"KingSlidesManStepsForward",
                  {"........", ".....l..", "....l...", "........", "........", ".D......", "......d.", "........"},
                  "d",
                  {{{41, 32}, {}}, {{41, 34}, {}}, {{41, 27}, {}}, {{41, 48}, {}}, {{41, 50}, {}}, {{41, 59}, {}},
                   {{54, 45}, {}}, {{54, 47}, {}}}},
        // A man captures backwards, and capturing is a must.
        MovesCase{"ManCapturesBackwardAndMust",
                  {"........", "........", "........", "...d....", "....l...", "........", "d.......", "........"},
                  "d",
                  {{{27, 45}, {36}}}},
        // Any complete sequence, short or long; no longest-capture rule.
        MovesCase{"ShortAndLongSequencesBothLegal",
                  {"........", "........", "..l.....", "........", "....l.l.", ".....d..", "........", "........"},
                  "d",
                  {{{45, 27, 9}, {36, 18}}, {{45, 31}, {38}}}},
        // The king lands on any square past the piece; where it can go on, it must.
        MovesCase{"KingLandingsBranch",
                  {"........", "........", "........", "........", ".....l..", "..l.....", "........", "D......."},
                  "d",
                  {{{56, 35}, {42}},
                   {{56, 28, 46}, {42, 37}},
                   {{56, 28, 55}, {42, 37}},
                   {{56, 21}, {42}},
                   {{56, 14}, {42}},
                   {{56, 7}, {42}}}},
        // Jumped pieces stay until the move is over; the man may come back to its own square.
        MovesCase{"ManCirclesBackToItsOrigin",
                  {"........", "........", "....l.l.", "........", "....l.l.", ".....d..", "........", "........"},
                  "d",
                  {{{45, 27, 13, 31, 45}, {36, 20, 22, 38}}, {{45, 31, 13, 27, 45}, {38, 22, 20, 36}}}},
        // A man that reaches the far row mid-capture goes on as a man (one-square jumps only).
        MovesCase{"ManCrossesFarRowMidCapture",
                  {"........", "........", "........", "........", "........", "..l.....", "...d.d..", "........"},
                  "l",
                  {{{42, 60, 46}, {51, 53}}}},
        MovesCase{"UnknownSideHasNoMoves", rowsOf(Drafti::start()), "x", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DraftiApply, CrownsOnlyWhereTheMoveEnds) {
  const Drafti::Board board =
      boardOf({"........", "........", "........", "........", "........", "..l.....", "...d.d..", "........"});
  // Square 60 lies in row 7, the far row for light, but the path goes on to 46 in row 5, so the
  // piece stays a man. Both 51 and 53 are lifted, which empties row 6.
  const Drafti::Board through = Drafti::apply(board, {{42, 60, 46}, {51, 53}});
  EXPECT_EQ(rowsOf(through)[5], "......l.");
  EXPECT_EQ(rowsOf(through)[6], "........");
  EXPECT_EQ(board[42], 'l');  // the input is untouched

  // apply() does not ask whether a move is legal: on this board moves() lists only the full path
  // through 60 to 46, yet stopping on 60 is carried out.
  const Drafti::Board ends = Drafti::apply(board, {{42, 60}, {51}});
  EXPECT_EQ(ends[60], 'L');
  EXPECT_EQ(Drafti::apply(Drafti::start(), {{40, 33}, {}})[33], 'd');
}

TEST(DraftiApply, MalformedMovesLeaveTheBoard) {
  const Drafti::Board board = Drafti::start();
  EXPECT_EQ(Drafti::apply(board, {}), board);
  // One number outside 0 to 63, in the path or among the captured squares, cancels the whole move,
  // even if the rest is a good step.
  EXPECT_EQ(Drafti::apply(board, {{40, 99}, {}}), board);
  EXPECT_EQ(Drafti::apply(board, {{40, 33}, {-1}}), board);
  EXPECT_TRUE(Drafti::_captures(board, 64).empty());
  EXPECT_TRUE(Drafti::_captures(board, 30).empty());  // an empty square
}

// Whole games replayed from the start to their end.
struct GameCase {
  const char* name;
  const char* moves;
  DraftiEnd end;
  int n;
  std::vector<std::string> finalRows;
  DraftiMove last;
};

void PrintTo(const GameCase& c, std::ostream* os) { *os << c.name; }

class DraftiWholeGame : public testing::TestWithParam<GameCase> {};

TEST_P(DraftiWholeGame, ReplaysToItsEnd) {
  const GameCase& c = GetParam();
  const DraftiState state = Drafti::play(kStarter, gameOf(c.moves));
  ASSERT_TRUE(state.end.has_value());
  EXPECT_EQ(*state.end, c.end);
  EXPECT_EQ(state.n, c.n);
  EXPECT_EQ(rowsOf(state.board), c.finalRows);
  // The candidates hold only paths, so the captured squares in last come from the legal move that
  // play() matched: 60x24 passes over 33.
  EXPECT_EQ(state.last, c.last);
  EXPECT_EQ(state.opponent, kOpponent);
  EXPECT_EQ(state.next(), std::nullopt);

  // One move short of the end the game still runs, with the right player on turn.
  const DraftiState before = Drafti::play(kStarter, gameOf(c.moves, c.n - 1));
  EXPECT_FALSE(before.end.has_value());
  EXPECT_EQ(before.n, c.n - 1);
  // After n - 1 moves the next number is n - 1, and dark has the even ones: in the 26-move game
  // number 25 is odd and belongs to the starter.
  EXPECT_EQ(before.next(), (c.n - 1) % 2 == 0 ? kOpponent : kStarter);
}

// A side with no legal move on its turn loses as "blocked", with or without pieces. In the first
// game dark's man on 23 faces a light piece on 14 with 5 behind it taken, so it can neither step
// nor jump. In the drawn game the last move, number 98, is the thirtieth quiet one, which makes n
// 99.
INSTANTIATE_TEST_SUITE_P(
    Games, DraftiWholeGame,
    testing::Values(
        GameCase{"BlockedWithAPieceLeft", kBlockedGame, {"l", "blocked", std::nullopt}, 26,
                 {".l.l.l.l", "l...l.l.", ".....l.d", "L.......", "........", "........", "........", "........"},
                 {{60, 24}, {33}}},
        GameCase{"BlockedWithNoPiecesLeft", kWipedGame, {"l", "blocked", std::nullopt}, 22,
                 {".l.l.l.l", "l...l.l.", "...l.l..", "........", "........", "........", ".....l..", "..L....."},
                 {{39, 53}, {46}}},
        GameCase{"ThirtyQuietKingMovesDraw", kQuietDrawGame, {"", "draw", std::nullopt}, 99,
                 {"...D...l", "......l.", "...D...l", "..D.....", ".....d..", "d.L.d.d.", ".....d.d", "..d....."},
                 {{10, 19}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DraftiQuietCount, CapturesAndManMovesStartTheCountAgain) {
  // After the king capture, 29 quiet king moves do not draw yet.
  EXPECT_FALSE(Drafti::play(kStarter, gameOf(kQuietDrawGame, 68)).end.has_value());
  // The man move starts the count again, so the next king move does not draw either.
  EXPECT_FALSE(Drafti::play(kStarter, gameOf(kQuietDrawGame, 70)).end.has_value());
}

TEST(DraftiSeats, NewGameWaitsForAnOpponent) {
  const DraftiState state = Drafti::play(kStarter, {});
  EXPECT_EQ(state.board, Drafti::start());
  EXPECT_EQ(state.turn, "d");
  EXPECT_EQ(state.n, 0);
  EXPECT_EQ(state.opponent, std::nullopt);
  EXPECT_EQ(state.last, std::nullopt);
  EXPECT_EQ(state.next(), std::nullopt);
  EXPECT_EQ(state.colourOf(kStarter), "l");
  EXPECT_EQ(state.colourOf("carol"), "join");
}

TEST(DraftiSeats, FirstAcceptedDarkMoveTakesTheSeat) {
  // Carol's and bob's moves are both legal for number 0; hers comes first in the list, so she gets
  // the seat and his is passed over. His 46-37 for number 2 is legal as well but comes from the
  // wrong player, so n stays at 2.
  const DraftiState state = Drafti::play(kStarter, {move("carol", 0, "42-35"), move(kOpponent, 0, "40-33"),
                                                    move(kStarter, 1, "23-30"), move(kOpponent, 2, "46-37")});
  EXPECT_EQ(state.opponent, "carol");
  EXPECT_EQ(state.n, 2);  // bob's dark move is not carol's
  EXPECT_EQ(state.next(), "carol");
  EXPECT_EQ(state.colourOf("carol"), "d");
  EXPECT_EQ(state.colourOf(kOpponent), "");
  EXPECT_EQ(state.colourOf(kStarter), "l");
}

TEST(DraftiSeats, KeptOrderDecidesWithinANumber) {
  // Many members answer at once; the candidates of each number keep the order they were kept in.
  std::vector<DraftiCandidate> candidates;
  // Even i are light's replies for number 1, odd i are members' moves for number 0. The first of
  // each number wins: i = 1 gives member1 with 42-35, and i = 0 gives 23-30. Rivals such as 40-33
  // from member3 are just as legal, so a sort that mixed up equal numbers could pick a wrong one.
  for (int i = 0; i < 40; ++i)
    candidates.push_back(i % 2 == 0 ? move(kStarter, 1, i % 4 == 0 ? "23-30" : "21-30")
                                    : move("member" + std::to_string(i), 0, i % 3 == 0 ? "40-33" : "42-35"));
  const DraftiState state = Drafti::play(kStarter, candidates);
  EXPECT_EQ(state.opponent, "member1");
  EXPECT_EQ(state.n, 2);
  ASSERT_TRUE(state.last.has_value());
  EXPECT_EQ(state.last->path, pathOf("23-30"));
  EXPECT_EQ(state.board[35], 'd');
}

// Replays of the start of kBlockedGame with one number's candidates changed.
struct CandidateCase {
  const char* name;
  std::vector<DraftiCandidate> candidates;
  int n;
  std::string turn;
  std::optional<DraftiEnd> end;
};

void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.name; }

class DraftiCandidates : public testing::TestWithParam<CandidateCase> {};

TEST_P(DraftiCandidates, ReplayAcceptsOnlyTheRightOnes) {
  const CandidateCase& c = GetParam();
  const DraftiState state = Drafti::play(kStarter, c.candidates);
  EXPECT_EQ(state.n, c.n);
  EXPECT_EQ(state.turn, c.turn);
  EXPECT_EQ(state.end, c.end);
}

// Keeps numbers 0 to count - 1 of the game, so an extra candidate with number count is the next
// one due.
std::vector<DraftiCandidate> blockedGameWith(int count, std::vector<DraftiCandidate> more) {
  std::vector<DraftiCandidate> candidates = gameOf(kBlockedGame, count);
  candidates.insert(candidates.end(), more.begin(), more.end());
  return candidates;
}

// After four moves dark must capture: 40-33 is skipped, while 37x19 is as good as the 37x23 of the
// full game. After fifteen, 28x42 is skipped since the jump to 56 is still open, and the full path
// may follow under the same number. Place in the list does not matter between numbers, but a
// missing number ends the replay: with 0 and 2 present, n stays 1. An accepted resignation raises
// n and leaves the turn as it was.
INSTANTIATE_TEST_SUITE_P(
    Replay, DraftiCandidates,
    testing::Values(
        CandidateCase{"StarterCannotMoveFirst", {move(kStarter, 0, "42-35")}, 0, "d", std::nullopt},
        CandidateCase{"WrongTurnIsSkipped", blockedGameWith(1, {move(kOpponent, 1, "23-30")}), 1, "l", std::nullopt},
        CandidateCase{"IllegalThenLegalSameNumber",
                      {move(kOpponent, 0, "42-34"), move(kOpponent, 0, "42-28"), move(kOpponent, 0, "42-35")},
                      1, "l", std::nullopt},
        CandidateCase{"StepWhileACaptureExists", blockedGameWith(4, {move(kOpponent, 4, "40-33")}), 4, "d",
                      std::nullopt},
        CandidateCase{"EitherCaptureMayBeChosen", blockedGameWith(4, {move(kOpponent, 4, "37x19")}), 5, "l",
                      std::nullopt},
        CandidateCase{"StoppingMidSequenceIsSkipped", blockedGameWith(15, {move(kStarter, 15, "28x42")}), 15, "l",
                      std::nullopt},
        CandidateCase{"WholeSequenceAfterAPartialOne",
                      blockedGameWith(15, {move(kStarter, 15, "28x42"), move(kStarter, 15, "28x42x56")}), 16, "d",
                      std::nullopt},
        CandidateCase{"GapStopsTheReplay", {move(kOpponent, 0, "42-35"), move(kOpponent, 2, "46-37")}, 1, "l",
                      std::nullopt},
        CandidateCase{"NumbersOutOfOrderStillReplay",
                      {move(kStarter, 1, "23-30"), move(kOpponent, 0, "42-35")}, 2, "d", std::nullopt},
        CandidateCase{"StarterCancelsBeforeAnyoneMoved",
                      {resign(kStarter, 0), move(kOpponent, 0, "42-35")}, 1, "d",
                      DraftiEnd{"", "cancel", kStarter}},
        CandidateCase{"StarterResignsOnOpponentsTurn", blockedGameWith(2, {resign(kStarter, 2)}), 3, "d",
                      DraftiEnd{"d", "resign", kStarter}},
        CandidateCase{"OpponentResigns", blockedGameWith(1, {resign(kOpponent, 1)}), 2, "l",
                      DraftiEnd{"l", "resign", kOpponent}},
        CandidateCase{"WatcherResignationIgnored",
                      blockedGameWith(1, {resign("carol", 1), move(kStarter, 1, "23-30")}), 2, "d", std::nullopt},
        CandidateCase{"NothingAfterTheEnd",
                      blockedGameWith(1, {resign(kOpponent, 1), move(kStarter, 2, "23-30"), resign(kStarter, 1)}),
                      2, "l", DraftiEnd{"l", "resign", kOpponent}},
        CandidateCase{"GarbageNeverCounts",
                      {{"", 0, {42, 35}, false, false},
                       {kOpponent, -1, {42, 35}, false, false},
                       {kOpponent, 0, {}, false, false},
                       {kOpponent, 0, {42, -35}, false, false},
                       {kOpponent, 0, {42, 35, 28, 21, 14, 7, 99, 1000000, -7}, false, false},
                       {kOpponent, 5000, {23, 30}, false, false},
                       {kStarter, 1, {-2147483647 - 1, 2147483647}, false, false}},
                      0, "d", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DraftiSeats, CancelledGameCannotBeJoined) {
  // With no dark move accepted there is nobody to win, so the starter's resignation counts as a
  // cancel. The game is over, which is why carol is no longer offered "join" and next() names no
  // one.
  const DraftiState state = Drafti::play(kStarter, {resign(kStarter, 0)});
  EXPECT_EQ(state.n, 1);
  EXPECT_EQ(state.colourOf(kStarter), "l");
  EXPECT_EQ(state.colourOf("carol"), "");
  EXPECT_EQ(state.next(), std::nullopt);
}

TEST(DraftiSeats, GameMessageWithoutSender) {
  // Nobody holds the light seat, so after dark's first move the game waits.
  const DraftiState state = Drafti::play("", {move(kOpponent, 0, "42-35"), move(kStarter, 1, "23-30"),
                                              {"", 1, pathOf("23-30"), false, false}});
  EXPECT_EQ(state.n, 1);
  EXPECT_EQ(state.next(), "");
}

}  // namespace
}  // namespace zv
