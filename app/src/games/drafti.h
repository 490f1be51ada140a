#pragma once
// Draughts ("Drafti") played inside a chat: the rule engine, and the move and state records
// that the Bao engine and the chat engine share with it. Pure functions, no Qt.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zv {

// One move message of a game, as the conversation keeps it under its game message.
struct DraftiCandidate {
  std::string senderId;
  int n = 0;               // the move number the sender gave
  std::vector<int> path;   // draughts squares, or Bao [pit, direction flag]; empty on a resignation
  bool resign = false;
  bool pending = false;    // my own move, not yet confirmed by the server
};

// How a game ended.
struct DraftiEnd {
  std::string winner;             // "l", "d", or "" when nobody wins
  std::string reason;             // "blocked", "draw", "resign" or "cancel"
  std::optional<std::string> by;  // who resigned or cancelled
  bool operator==(const DraftiEnd&) const = default;
};

// One legal draughts move: the origin, then every landing square; the jumped squares in order.
struct DraftiMove {
  std::vector<int> path;
  std::vector<int> captured;
  bool operator==(const DraftiMove&) const = default;
};

// Seats, turn, count and end of a replayed game, the same for draughts and Bao.
struct GameSeats {
  std::string turn = "d";               // the side to move, "d" or "l"
  int n = 0;                            // accepted entries; also the number the next move carries
  std::string starter;                  // plays "l"; "" when the game message has no sender
  std::optional<std::string> opponent;  // plays "d"; set by the first accepted dark move
  std::optional<DraftiEnd> end;         // none while the game runs

  // "l" for the starter, "d" for the opponent, "join" while the dark seat is free, else "".
  std::string colourOf(const std::string& userId) const;
  // Whose move it is: none once ended, and none while nobody has taken the dark seat.
  std::optional<std::string> next() const;
};

struct DraftiState;

class Drafti {
 public:
  // 64 squares, index row * 8 + column: '.' empty, 'd'/'l' men, 'D'/'L' kings.
  using Board = std::array<char, 64>;

  static Board start();
  // "" for an empty square, else the piece's side, "d" or "l".
  static std::string sideOf(char square);
  static bool isKing(char square);
  // The legal moves of a side: every capture sequence when there is one, else every step.
  static std::vector<DraftiMove> moves(const Board& board, const std::string& side);
  // Every complete capture sequence of the piece on a square, depth first in direction order.
  static std::vector<DraftiMove> _captures(const Board& board, int square);
  // The board after a move; the input is left as it was.
  static Board apply(const Board& board, const DraftiMove& move);
  // Replays a game from the starter's id and the kept candidates.
  static DraftiState play(const std::string& starter, const std::vector<DraftiCandidate>& candidates);
};

struct DraftiState : GameSeats {
  Drafti::Board board = emptyBoard();
  std::optional<DraftiMove> last;  // none before the first move

  static Drafti::Board emptyBoard() {
    Drafti::Board board;
    board.fill('.');
    return board;
  }
};

// The move-number walk that draughts and Bao share. Candidates are grouped by number and
// numbers are taken from 0 up; within a number the first accepted candidate counts. Resignations
// are judged here; a move from the player on turn goes to `tryMove`, which answers whether it was
// legal and, when it was, plays it (passing the turn with `passTurn`). The walk stops at a number
// with no accepted candidate, and at the end of the game; `seats.n` ends as the count accepted.
namespace game_replay {

// Move numbers run from 0 to 1999.
inline constexpr int kMoveNumbers = 2000;

bool holdsTurn(const GameSeats& seats, const std::string& sender);
void passTurn(GameSeats& seats, const std::string& mover);
void run(GameSeats& seats, const std::vector<DraftiCandidate>& candidates,
         const std::function<bool(const DraftiCandidate&)>& tryMove);

}  // namespace game_replay

}  // namespace zv
