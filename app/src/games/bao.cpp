#include "games/bao.h"

#include <algorithm>

namespace zv {

namespace {

constexpr int kPits = 16;
constexpr int kFrontRow = 8;   // pits 0-7 face the other side
constexpr int kMaxLaps = 200;  // one move sows at most this many laps
constexpr int kMovesToDraw = 300;

bool validPit(int side, int pit) { return (side == 0 || side == 1) && pit >= 0 && pit < kPits; }

int entry(int side, int pit) { return side * kPits + pit; }

// The board entry facing a front-row pit.
int oppositeEntry(int side, int pit) { return entry(1 - side, kFrontRow - 1 - pit); }

// The next pit round a side's ring.
int step(int pit, int direction) { return (pit + direction + kPits) % kPits; }

// After a capture the direction turns towards the near end of the front row: +1 from pits 0
// and 1, -1 from pits 6 and 7; from pits 2 to 5 it stays.
int directionAfterCapture(int landing, int direction) {
  if (landing <= 1) return +1;
  if (landing >= 6) return -1;
  return direction;
}

}  // namespace

Bao::Board Bao::start() {
  Board board;
  board.fill(2);
  return board;
}

int Bao::sideOf(const std::string& colour) { return colour == "d" ? 0 : 1; }

bool Bao::_stuck(const Board& board, int side) {
  if (side != 0 && side != 1) return false;
  for (int pit = 0; pit < kFrontRow; ++pit)
    if (board[entry(side, pit)] > 0) return false;
  return true;
}

bool Bao::_captures(const Board& board, int side, int pit, int direction) {
  if (!validPit(side, pit) || (direction != 1 && direction != -1) || board[entry(side, pit)] < 2) return false;
  std::array<int, kPits> ring;
  std::copy_n(board.begin() + entry(side, 0), kPits, ring.begin());
  int hand = ring[pit];
  ring[pit] = 0;
  int at = pit;
  for (; hand > 0; --hand) {
    at = step(at, direction);
    ++ring[at];
  }
  // Counted after sowing, as `sow` does: a pit that now holds 2 or more.
  return at < kFrontRow && ring[at] >= 2 && board[oppositeEntry(side, at)] >= 1;
}

std::optional<Bao::Board> Bao::sow(const Board& board, int side, int pit, int direction) {
  if (!validPit(side, pit) || (direction != 1 && direction != -1) || board[entry(side, pit)] < 2)
    return std::nullopt;
  Board out = board;
  int hand = out[entry(side, pit)];
  out[entry(side, pit)] = 0;
  int at = pit;
  for (int lap = 0; lap < kMaxLaps; ++lap) {
    for (; hand > 0; --hand) {
      at = step(at, direction);
      ++out[entry(side, at)];
    }
    int& landed = out[entry(side, at)];
    if (landed == 1) return out;  // it was empty: the move is over
    const bool front = at < kFrontRow;
    if (!front || out[oppositeEntry(side, at)] == 0) {  // relay from the landing pit
      hand = landed;
      landed = 0;
      continue;
    }
    // Capture: the opposite seeds are sown from an end of the front row.
    int& opposite = out[oppositeEntry(side, at)];
    hand = opposite;
    opposite = 0;
    direction = directionAfterCapture(at, direction);
    at = step(direction > 0 ? 0 : kFrontRow - 1, -direction);
  }
  // Seeds still in hand after the last lap leave the board.
  return out;
}

std::vector<BaoMove> Bao::moves(const Board& board, const std::string& colour) {
  const int side = sideOf(colour);
  std::vector<BaoMove> capturing, plain;
  for (int pit = 0; pit < kPits; ++pit) {
    if (board[entry(side, pit)] < 2) continue;
    for (int direction : {+1, -1})
      (_captures(board, side, pit, direction) ? capturing : plain).push_back({pit, direction});
  }
  return capturing.empty() ? plain : capturing;
}

BaoState Bao::play(const std::string& starter, const std::vector<DraftiCandidate>& candidates) {
  BaoState state;
  state.board = start();
  state.starter = starter;
  // The legal moves of the side to move, kept from the blocked test for the next number.
  std::vector<BaoMove> legal = moves(state.board, state.turn);
  game_replay::run(state, candidates, [&](const DraftiCandidate& candidate) {
    if (candidate.path.size() != 2) return false;
    const BaoMove move{candidate.path[0], candidate.path[1] == 1 ? +1 : -1};
    if (std::find(legal.begin(), legal.end(), move) == legal.end()) return false;
    const int side = sideOf(state.turn);
    const std::string mover = state.turn;
    state.board = *sow(state.board, side, move.pit, move.direction);
    state.last = BaoLast{side, move.pit};
    game_replay::passTurn(state, candidate.senderId);
    legal = moves(state.board, state.turn);
    if (_stuck(state.board, sideOf(state.turn)) || legal.empty())
      state.end = DraftiEnd{mover, "blocked", std::nullopt};
    else if (state.n + 1 >= kMovesToDraw)
      state.end = DraftiEnd{"", "draw", std::nullopt};
    return true;
  });
  return state;
}

}  // namespace zv
