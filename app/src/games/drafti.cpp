/*
 * Generates and applies draughts moves on a 64-character board and replays a game from numbered
 * candidates. Drafti::play keeps the legal moves of the side on turn, while game_replay::run sorts
 * the candidates by number and offers the eligible ones to its callback. The callback looks the
 * path up in that list, applies the move, passes the turn and rebuilds the list, in that order,
 * since the new list depends on both the new board and the new turn. Setting `end` in the shared
 * GameSeats stops the walk.
 */
#include "games/drafti.h"

#include <algorithm>
#include <cstdint>

namespace zv {

namespace {

// The four diagonal directions as (row step, column step), always tried in this order.
constexpr int kDirections[4][2] = {{-1, -1}, {-1, +1}, {+1, -1}, {+1, +1}};

// Thirty king moves in a row without a capture draw the game.
constexpr int kQuietKingMovesToDraw = 30;

bool onBoard(int row, int column) { return row >= 0 && row < 8 && column >= 0 && column < 8; }

// 'd' or 'l' for a piece, 0 for an empty square or anything else.
char sideLetter(char square) {
  switch (square) {
    case 'd':
    case 'D':
      return 'd';
    case 'l':
    case 'L':
      return 'l';
    default:
      return 0;
  }
}

char sideLetter(const std::string& side) { return side.size() == 1 ? sideLetter(side[0]) : 0; }

char other(char side) { return side == 'd' ? 'l' : 'd'; }

// The depth-first search behind Drafti::_captures. `board` has the origin emptied; jumped pieces
// stay on it until the move is over, so each is jumped once and then blocks the way.
class CaptureWalk {
 public:
  CaptureWalk(const Drafti::Board& board, char side, bool king, std::vector<DraftiMove>& out)
      : board_(board), side_(side), king_(king), out_(out) {}

  void walk(int square) {
    // Joined with |=, which does not short-circuit, so all four directions are explored even after
    // one has found a jump.
    bool continued = false;
    const int row = square / 8, column = square % 8;
    for (const auto& [rowStep, columnStep] : kDirections)
      continued |= king_ ? kingJumps(row, column, rowStep, columnStep) : manJump(row, column, rowStep, columnStep);
    // A path is stored only where no further jump exists, so stopping halfway through a capture is
    // never a legal move. The second test keeps a piece that cannot capture at all from yielding a
    // path of one square.
    if (!continued && !captured_.empty()) out_.push_back({path_, captured_});
  }

  void begin(int origin) {
    path_ = {origin};
    walk(origin);
  }

 private:
  bool capturable(int square) const {
    const char side = sideLetter(board_[square]);
    return side != 0 && side != side_ && !(capturedMask_ >> square & 1);
  }

  // No test of the direction: men capture backwards as well as forwards. From square 42 (row 5,
  // column 2) with steps -1, +1 the jumped square is 4 * 8 + 3 = 35 and the landing 3 * 8 + 4 =
  // 28. A landing on the board implies that the square between is on it too.
  bool manJump(int row, int column, int rowStep, int columnStep) {
    const int landRow = row + 2 * rowStep, landColumn = column + 2 * columnStep;
    if (!onBoard(landRow, landColumn)) return false;
    const int over = (row + rowStep) * 8 + column + columnStep;
    const int landing = landRow * 8 + landColumn;
    if (!capturable(over) || board_[landing] != '.') return false;
    jump(over, landing);
    return true;
  }

  // A king slides to the first piece; past an enemy piece, every empty square up to the next piece
  // or the edge is a landing square, nearest first.
  bool kingJumps(int row, int column, int rowStep, int columnStep) {
    int r = row + rowStep, c = column + columnStep;
    while (onBoard(r, c) && board_[r * 8 + c] == '.') r += rowStep, c += columnStep;
    // An already jumped piece still stops the slide here and is not capturable, so the king can
    // neither take it twice nor pass over it.
    if (!onBoard(r, c) || !capturable(r * 8 + c)) return false;
    const int over = r * 8 + c;
    bool landed = false;
    for (r += rowStep, c += columnStep; onBoard(r, c) && board_[r * 8 + c] == '.'; r += rowStep, c += columnStep) {
      jump(over, r * 8 + c);
      landed = true;
    }
    return landed;
  }

  // Path, captured list and mask are extended for the recursion and restored afterwards, so the
  // next direction or landing square starts from the same state.
  void jump(int over, int landing) {
    path_.push_back(landing);
    captured_.push_back(over);
    // The one must be 64 bits wide, because squares go up to 63.
    capturedMask_ |= std::uint64_t{1} << over;
    walk(landing);
    capturedMask_ &= ~(std::uint64_t{1} << over);
    captured_.pop_back();
    path_.pop_back();
  }

  const Drafti::Board& board_;
  const char side_;
  const bool king_;
  std::vector<DraftiMove>& out_;
  std::vector<int> path_;
  std::vector<int> captured_;
  std::uint64_t capturedMask_ = 0;
};

void appendSteps(const Drafti::Board& board, int origin, std::vector<DraftiMove>& out) {
  const bool king = Drafti::isKing(board[origin]);
  // Dark men move towards row 0, light men towards row 7; kings ignore this value.
  const int forward = sideLetter(board[origin]) == 'd' ? -1 : +1;
  const int row = origin / 8, column = origin % 8;
  for (const auto& [rowStep, columnStep] : kDirections) {
    if (!king && rowStep != forward) continue;
    for (int r = row + rowStep, c = column + columnStep; onBoard(r, c) && board[r * 8 + c] == '.';
         r += rowStep, c += columnStep) {
      out.push_back({{origin, r * 8 + c}, {}});
      if (!king) break;
    }
  }
}

bool validSquare(int square) { return square >= 0 && square < 64; }

}  // namespace

// --- Seats ---------------------------------------------------------------------------------

std::string GameSeats::colourOf(const std::string& userId) const {
  if (userId == starter) return "l";
  if (opponent && userId == *opponent) return "d";
  // A game cancelled before anyone joined has n at 1 and no opponent, so it no longer offers the
  // seat.
  if (!opponent && n == 0) return "join";
  return "";
}

std::optional<std::string> GameSeats::next() const {
  if (end) return std::nullopt;
  if (turn == "l") return starter;
  return opponent;
}

// --- Draughts ------------------------------------------------------------------------------

Drafti::Board Drafti::start() {
  Board board = DraftiState::emptyBoard();
  for (int square = 0; square < 64; ++square) {
    const int row = square / 8, column = square % 8;
    // Only squares with an odd row and column sum are used: four in each row, so twelve men a
    // side.
    if ((row + column) % 2 == 0) continue;
    if (row <= 2) board[square] = 'l';
    if (row >= 5) board[square] = 'd';
  }
  return board;
}

std::string Drafti::sideOf(char square) {
  const char side = sideLetter(square);
  return side ? std::string(1, side) : std::string();
}

bool Drafti::isKing(char square) { return square == 'D' || square == 'L'; }

std::vector<DraftiMove> Drafti::_captures(const Board& board, int square) {
  std::vector<DraftiMove> out;
  if (!validSquare(square) || sideLetter(board[square]) == 0) return out;
  Board work = board;
  // With the origin emptied, a capture that runs in a circle may cross or land on the square it
  // began from.
  work[square] = '.';
  CaptureWalk(work, sideLetter(board[square]), isKing(board[square]), out).begin(square);
  return out;
}

std::vector<DraftiMove> Drafti::moves(const Board& board, const std::string& side) {
  std::vector<DraftiMove> out;
  const char mover = sideLetter(side);
  if (mover == 0) return out;
  for (int square = 0; square < 64; ++square) {
    if (sideLetter(board[square]) != mover) continue;
    std::vector<DraftiMove> captures = _captures(board, square);
    out.insert(out.end(), std::make_move_iterator(captures.begin()), std::make_move_iterator(captures.end()));
  }
  if (!out.empty()) return out;
  for (int square = 0; square < 64; ++square)
    if (sideLetter(board[square]) == mover) appendSteps(board, square, out);
  return out;
}

Drafti::Board Drafti::apply(const Board& board, const DraftiMove& move) {
  Board out = board;
  // An empty path or a square off the board returns the board unchanged; this must come before
  // front() and back() are used.
  if (move.path.empty() || !std::all_of(move.path.begin(), move.path.end(), validSquare) ||
      !std::all_of(move.captured.begin(), move.captured.end(), validSquare))
    return out;
  char piece = board[move.path.front()];
  // The origin is cleared before the piece is put down, so a circular capture ending where it
  // began keeps its piece.
  out[move.path.front()] = '.';
  for (int square : move.captured) out[square] = '.';
  // Only the final square promotes: a man that touches the far row in mid-capture and jumps on
  // stays a man.
  const int lastRow = move.path.back() / 8;
  if (piece == 'd' && lastRow == 0) piece = 'D';
  if (piece == 'l' && lastRow == 7) piece = 'L';
  out[move.path.back()] = piece;
  return out;
}

DraftiState Drafti::play(const std::string& starter, const std::vector<DraftiCandidate>& candidates) {
  DraftiState state;
  state.board = start();
  state.starter = starter;
  int quietKingMoves = 0;
  // The legal moves of the side to move, kept from the blocked test for the next number.
  std::vector<DraftiMove> legal = moves(state.board, state.turn);
  game_replay::run(state, candidates, [&](const DraftiCandidate& candidate) {
    // The candidate supplies only a path; the squares to clear come from the generated move that
    // matches it.
    const auto found = std::find_if(legal.begin(), legal.end(),
                                    [&](const DraftiMove& move) { return move.path == candidate.path; });
    if (found == legal.end()) return false;
    // Copied, because rebuilding `legal` below invalidates the iterator.
    const DraftiMove move = *found;
    // Must be read before the move is applied, while the piece still stands on its origin. The
    // count runs over both sides' moves, and a man's move or a capture sets it back to 0.
    const bool quiet = move.captured.empty() && isKing(state.board[move.path.front()]);
    quietKingMoves = quiet ? quietKingMoves + 1 : 0;
    const std::string mover = state.turn;
    state.board = apply(state.board, move);
    game_replay::passTurn(state, candidate.senderId);
    state.last = move;
    legal = moves(state.board, state.turn);
    // No legal move also covers a side with no pieces left. This is tested before the draw, so a
    // thirtieth quiet king move that blocks the other side wins.
    if (legal.empty())
      state.end = DraftiEnd{mover, "blocked", std::nullopt};
    else if (quietKingMoves >= kQuietKingMovesToDraw)
      state.end = DraftiEnd{"", "draw", std::nullopt};
    return true;
  });
  return state;
}

// --- Replay walk ---------------------------------------------------------------------------

namespace game_replay {

namespace {

// A resignation counts from a seated player only; the starter's before anyone joined cancels.
bool acceptResignation(GameSeats& seats, const std::string& sender) {
  // Whose turn it is does not matter here, but the entry must still carry the current move number
  // to be judged.
  if (sender == seats.starter) {
    seats.end = seats.opponent ? DraftiEnd{"d", "resign", sender} : DraftiEnd{"", "cancel", sender};
    return true;
  }
  if (seats.opponent && sender == *seats.opponent) {
    seats.end = DraftiEnd{"l", "resign", sender};
    return true;
  }
  return false;
}

}  // namespace

bool holdsTurn(const GameSeats& seats, const std::string& sender) {
  if (seats.turn == "l") return sender == seats.starter;
  // While the dark seat is free, anyone but the starter may make the dark move, and passTurn then
  // seats that sender.
  return seats.opponent ? sender == *seats.opponent : sender != seats.starter;
}

void passTurn(GameSeats& seats, const std::string& mover) {
  seats.turn = std::string(1, other(sideLetter(seats.turn)));
  if (!seats.opponent) seats.opponent = mover;
}

void run(GameSeats& seats, const std::vector<DraftiCandidate>& candidates,
         const std::function<bool(const DraftiCandidate&)>& tryMove) {
  // Numbers out of range and senders without an id never take part.
  std::vector<const DraftiCandidate*> order;
  order.reserve(candidates.size());
  for (const DraftiCandidate& candidate : candidates)
    if (candidate.n >= 0 && candidate.n < kMoveNumbers && !candidate.senderId.empty()) order.push_back(&candidate);
  // The sort must be stable: among candidates with the same number the earlier one in the input is
  // tried first.
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->n < b->n; });

  auto next = order.begin();
  // With numbers 0, 0, 1, 3 and legal moves, the first 0 and the 1 are accepted, n becomes 2, and
  // the walk stops because 3 is not 2.
  while (!seats.end && next != order.end() && (*next)->n == seats.n) {
    bool accepted = false;
    for (; next != order.end() && (*next)->n == seats.n; ++next) {
      // Later candidates of a decided number are still stepped over, so that `next` reaches the
      // following number.
      if (accepted) continue;
      const DraftiCandidate& candidate = **next;
      accepted = candidate.resign ? acceptResignation(seats, candidate.senderId)
                                  : holdsTurn(seats, candidate.senderId) && tryMove(candidate);
    }
    if (!accepted) return;
    // Raised only after tryMove returns, so the callback still sees the number of the move it is
    // playing.
    ++seats.n;
  }
}

}  // namespace game_replay

}  // namespace zv
