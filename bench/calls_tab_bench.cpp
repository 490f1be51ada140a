// The calls tab on the UI thread with 5,000 call records: a poll that changes one record, a poll that
// changes nothing, and painting a screenful.
#include <benchmark/benchmark.h>

#include <QImage>

#include <memory>

#include "api.h"
#include "ui/home/calls_tab.h"

namespace {

using zv::ChatCore;
using zv::Json;

constexpr int kCallRecords = 5000;

std::shared_ptr<ChatCore> coreWithCalls() {
  auto core = std::make_shared<ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  Json records = Json::array();
  for (int i = 0; i < 200; ++i)
    records.push_back({{"id", "c" + std::to_string(i)}, {"type", i % 10 == 0 ? "group" : "direct"},
                       {"other", {{"name", "Mtu " + std::to_string(i)}}}});
  core->_chats(std::move(records));
  std::vector<Json> calls;
  for (int i = 0; i < kCallRecords; ++i)
    calls.push_back({{"id", "k" + std::to_string(i)}, {"conversation_id", "c" + std::to_string(i % 220)},
                     {"kind", i % 3 == 0 ? "video" : "voice"},
                     {"direction", i % 4 == 0 ? "missed" : i % 4 == 1 ? "outgoing" : "incoming"},
                     {"started_at", "2026-12-1" + std::to_string(i % 5) + "T0" + std::to_string(i % 10) + ":15:00Z"}});
  core->setCalls(std::move(calls));
  return core;
}

// A sync brings the whole list again with one record changed; the tab takes it in.
void BM_PollChangesOneOf5000Calls(benchmark::State& state) {
  const auto core = coreWithCalls();
  zv::CallsModel model(core);
  model.reload();
  int tick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Json> calls = core->calls();
    calls[2500]["direction"] = ++tick % 2 ? "missed" : "incoming";
    core->setCalls(std::move(calls));
    state.ResumeTiming();
    model.refresh();
  }
}
BENCHMARK(BM_PollChangesOneOf5000Calls)->Unit(benchmark::kMillisecond);

void BM_PollChangesNoCall(benchmark::State& state) {
  const auto core = coreWithCalls();
  zv::CallsModel model(core);
  model.reload();
  for (auto _ : state) model.refresh();
}
BENCHMARK(BM_PollChangesNoCall)->Unit(benchmark::kMillisecond);

void BM_PaintCallsScreenful(benchmark::State& state) {
  const auto core = coreWithCalls();
  zv::CallsView view(core);
  view.resize(360, 800);
  view.calls().reload();
  QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) view.viewport()->render(&image);
}
BENCHMARK(BM_PaintCallsScreenful)->Unit(benchmark::kMillisecond);

}  // namespace
