#pragma once
// Two long games for benchmarks, 300 moves each: a draughts game that keeps clear of the quiet-move
// draw, and a Bao game that lasts to its 300-move draw. Both are the same on every run.
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "games/bao.h"
#include "games/drafti.h"

namespace zv::bench {

constexpr int kGameMoves = 300;

inline std::string otherSide(const std::string& side) { return side == "d" ? "l" : "d"; }

inline void keep(std::vector<zv::DraftiCandidate>& candidates, std::vector<int> path) {
  const int n = int(candidates.size());
  candidates.push_back({n % 2 == 0 ? "bob" : "ann", n, std::move(path), false, false});
}

// A long draughts game: moves that give nothing away, kings shuffling for 29 moves, then a man
// move to keep the quiet count from drawing.
inline std::vector<zv::DraftiCandidate> longDraughtsGame() {
  std::mt19937 random(30);
  zv::Drafti::Board board = zv::Drafti::start();
  std::string side = "d";
  int quiet = 0;
  std::vector<zv::DraftiCandidate> candidates;
  while (int(candidates.size()) < kGameMoves) {
    const std::vector<zv::DraftiMove> legal = zv::Drafti::moves(board, side);
    if (legal.empty()) break;
    std::vector<zv::DraftiMove> safe, quietKing, other;
    for (const zv::DraftiMove& move : legal) {
      const auto replies = zv::Drafti::moves(zv::Drafti::apply(board, move), otherSide(side));
      if (!replies.empty() && !replies.front().captured.empty()) continue;
      safe.push_back(move);
      const bool king = move.captured.empty() && zv::Drafti::isKing(board[move.path.front()]);
      (king ? quietKing : other).push_back(move);
    }
    zv::DraftiMove pick = safe.empty() ? legal[random() % legal.size()] : safe[random() % safe.size()];
    if (quiet < 29 && !quietKing.empty())
      pick = quietKing[random() % quietKing.size()];
    else if (!other.empty())
      pick = other[random() % other.size()];
    quiet = pick.captured.empty() && zv::Drafti::isKing(board[pick.path.front()]) ? quiet + 1 : 0;
    board = zv::Drafti::apply(board, pick);
    keep(candidates, pick.path);
    side = otherSide(side);
  }
  return candidates;
}

inline int seedsOf(const zv::Bao::Board& board, int side) {
  int seeds = 0;
  for (int pit = 0; pit < 16; ++pit) seeds += board[side * 16 + pit];
  return seeds;
}

// A Bao game that lasts to the draw: each move keeps the two sides' seeds close.
inline std::vector<zv::DraftiCandidate> longBaoGame() {
  std::mt19937 random(16);
  zv::Bao::Board board = zv::Bao::start();
  int side = 0;
  std::vector<zv::DraftiCandidate> candidates;
  while (int(candidates.size()) < kGameMoves) {
    const std::vector<zv::BaoMove> legal = zv::Bao::moves(board, side == 0 ? "d" : "l");
    if (legal.empty()) break;
    zv::BaoMove pick = legal[random() % legal.size()];
    int best = 1 << 30;
    for (const zv::BaoMove& move : legal) {
      const zv::Bao::Board next = *zv::Bao::sow(board, side, move.pit, move.direction);
      const bool ends = zv::Bao::_stuck(next, 1 - side) || zv::Bao::moves(next, side == 0 ? "l" : "d").empty();
      const int score = (ends ? 1000 : 0) + std::abs(seedsOf(next, 0) - seedsOf(next, 1)) * 4 + int(random() % 8);
      if (score < best) best = score, pick = move;
    }
    board = *zv::Bao::sow(board, side, pick.pit, pick.direction);
    keep(candidates, {pick.pit, pick.direction == 1 ? 1 : 0});
    side = 1 - side;
  }
  return candidates;
}

}  // namespace zv::bench
