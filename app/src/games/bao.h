#pragma once
// Bao la kujifunza, the beginner's Bao, played inside a chat: the rule engine. It shares the
// candidate, end and seat records and the replay walk with draughts. Pure functions, no Qt.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "games/drafti.h"

namespace zv {

// One legal Bao move: a pit of the mover's side and a sowing direction, +1 or -1.
struct BaoMove {
  int pit = 0;
  int direction = +1;
  bool operator==(const BaoMove&) const = default;
};

// The last move as the boards mark it: the mover's side index and the chosen pit.
struct BaoLast {
  int side = 0;
  int pit = 0;
  bool operator==(const BaoLast&) const = default;
};

struct BaoState;

class Bao {
 public:
  // 32 seed counts: side 0 ("d") owns entries 0-15, side 1 ("l") entries 16-31. Pits 0-7 of a
  // side are its front row, facing the other side's pits 7-0; pits 8-15 its back row.
  using Board = std::array<int, 32>;

  static Board start();
  // 0 for "d", 1 for anything else.
  static int sideOf(const std::string& colour);
  // The legal moves of a colour: the capturing ones when there are any, else all of them.
  static std::vector<BaoMove> moves(const Board& board, const std::string& colour);
  // Whether the first lap of a move ends with a capture.
  static bool _captures(const Board& board, int side, int pit, int direction);
  // Whether a side's front row is empty.
  static bool _stuck(const Board& board, int side);
  // The board after a move; none when the pit holds fewer than 2 seeds, or for a side, pit or
  // direction out of range. One move sows at most 200 laps; seeds still in hand then leave the board.
  static std::optional<Board> sow(const Board& board, int side, int pit, int direction);
  // Replays a game from the starter's id and the kept candidates.
  static BaoState play(const std::string& starter, const std::vector<DraftiCandidate>& candidates);
};

struct BaoState : GameSeats {
  Bao::Board board{};
  std::optional<BaoLast> last;  // none before the first move
};

}  // namespace zv
