// Replaying a whole game, as every redraw of a game card or screen does.
#include <benchmark/benchmark.h>

#include "long_games.h"

namespace {

using zv::bench::kGameMoves;
using zv::bench::longBaoGame;
using zv::bench::longDraughtsGame;

// The game is built once, outside the timing; each pass replays it from the first move.
void BM_DraftiReplay300(benchmark::State& state) {
  const std::vector<zv::DraftiCandidate> game = longDraughtsGame();
  // A replay that stops short of 300 moves would give a flattering time, so it is reported as an
  // error instead.
  if (zv::Drafti::play("ann", game).n != kGameMoves) return state.SkipWithError("the game is not 300 moves long");
  for (auto _ : state) benchmark::DoNotOptimize(zv::Drafti::play("ann", game));
}
BENCHMARK(BM_DraftiReplay300)->Unit(benchmark::kMicrosecond);

void BM_BaoReplay300(benchmark::State& state) {
  const std::vector<zv::DraftiCandidate> game = longBaoGame();
  if (zv::Bao::play("ann", game).n != kGameMoves) return state.SkipWithError("the game is not 300 moves long");
  // The result is handed to DoNotOptimize because nothing else uses it and the compiler could
  // otherwise drop the replay.
  for (auto _ : state) benchmark::DoNotOptimize(zv::Bao::play("ann", game));
}
BENCHMARK(BM_BaoReplay300)->Unit(benchmark::kMicrosecond);

}  // namespace
