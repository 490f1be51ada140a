// The shared contributors list of a large Michango: 5,000 payments (every fifth waiting) and 1,000
// pledges (every third paid up), written as text in both languages.
#include <benchmark/benchmark.h>

#include "base/lang.h"
#include "money/michango_tools.h"

namespace {

using zv::Json;

Json bigRecord() {
  Json contributions = Json::array(), pledges = Json::array();
  // Amounts run from 1000 to 35993 (1000 + 4999 * 7), and 1,000 of the 5,000 payments are pending.
  for (int i = 0; i < 5000; ++i)
    contributions.push_back(Json{{"name", "Mchangiaji " + std::to_string(i)},
                                 {"amount", 1000 + i * 7},
                                 {"status", i % 5 == 0 ? "pending" : "confirmed"}});
  for (int i = 0; i < 1000; ++i)
    pledges.push_back(
        Json{{"name", "Mwahidi " + std::to_string(i)}, {"amount", 50000}, {"paid", i * 10}, {"done", i % 3 == 0}});
  // The totals are constants, not sums of the rows above, so changing the loops leaves them as
  // they are.
  return Json{{"title", "Harusi ya Juma na Asha"}, {"description", "Michango ya harusi"}, {"target", 50000000},
              {"collected", 21000000}, {"contributors", 4000}, {"deadline", "2026-03-05"},
              {"contributions", std::move(contributions)}, {"pledges", std::move(pledges)},
              {"pay", Json{{"label", "M-Pesa"}, {"number", "0755 123 456"}, {"name", "Juma"}}}};
}

void BM_MichangoListText(benchmark::State& state) {
  const Json record = bigRecord();
  // Argument 0 measures English, 1 Swahili. The setting lies outside the record and outlives this
  // call, so it is put to "sw" after the loop whichever argument ran.
  zv::appLanguage().setValue(state.range(0) ? "sw" : "en");
  for (auto _ : state) benchmark::DoNotOptimize(zv::michangoListText(record));
  zv::appLanguage().setValue("sw");
}
BENCHMARK(BM_MichangoListText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
