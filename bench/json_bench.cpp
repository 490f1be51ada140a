// Reading objects of many members: time must grow with the member count, not with its square. An
// object of 10,000 members is read whole; 100,000 and 750,000 (about what the 8 MB reply limit
// allows) are cut into pieces read on the workers, at the top level or as one member's value.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <map>
#include <optional>
#include <string>

#include "net/json.h"

namespace {

using zv::Json;

// {"k0":0,"k1":1,...}, nested as {"object":{...}} when asked.
const std::string& objectText(int members, bool nested) {
  static std::map<std::pair<int, bool>, std::string> made;
  std::string& text = made[{members, nested}];
  if (text.empty()) {
    text = nested ? R"({"object":{)" : "{";
    for (int i = 0; i < members; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += nested ? "}}" : "}";
  }
  return text;
}

void readMembers(benchmark::State& state, bool nested) {
  const int members = static_cast<int>(state.range(0));
  const std::string& text = objectText(members, nested);
  for (auto _ : state) {
    std::optional<Json> read = zv::parseJson(std::string_view(text));
    if (!read) state.SkipWithError("not read");
    benchmark::DoNotOptimize(read);
    state.PauseTiming();
    read.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(members);
  state.SetItemsProcessed(state.iterations() * members);
}

void BM_ObjectMembers(benchmark::State& state) { readMembers(state, false); }
BENCHMARK(BM_ObjectMembers)->Arg(10000)->Arg(100000)->Arg(750000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NestedObjectMembers(benchmark::State& state) { readMembers(state, true); }
BENCHMARK(BM_NestedObjectMembers)->Arg(10000)->Arg(100000)->Arg(750000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // as in the app, whose workers wait for their work when it ends
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
