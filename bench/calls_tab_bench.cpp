// The calls tab on the UI thread with 5,000 call records: a poll that changes one record (the tab alone,
// and with the engine taking in the reply), a poll that changes nothing, and painting a screenful.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>

#include <memory>

#include "net/api.h"
#include "ui/home/calls_tab.h"
#include "base/work_pool.h"

namespace {

using zv::ChatCore;
using zv::Json;

constexpr int kCallRecords = 5000;

// A numbered text ("c7", "Mtu 12"), built through QString.
std::string callsBenchText(const char* pattern, int number) {
  return QString::fromLatin1(pattern).arg(number).toStdString();
}

std::shared_ptr<ChatCore> coreWithCalls() {
  auto core = std::make_shared<ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  Json records = Json::array();
  for (int i = 0; i < 200; ++i)
    records.push_back({{"id", callsBenchText("c%1", i)}, {"type", i % 10 == 0 ? "group" : "direct"},
                       {"other", {{"name", callsBenchText("Mtu %1", i)}}}});
  core->_chats(std::move(records));
  std::vector<Json> calls;
  for (int i = 0; i < kCallRecords; ++i)
    calls.push_back({{"id", callsBenchText("k%1", i)}, {"conversation_id", callsBenchText("c%1", i % 220)},
                     {"kind", i % 3 == 0 ? "video" : "voice"},
                     {"direction", i % 4 == 0 ? "missed" : i % 4 == 1 ? "outgoing" : "incoming"},
                     {"started_at", QStringLiteral("2026-12-1%1T0%2:15:00Z").arg(i % 5).arg(i % 10).toStdString()}});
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

// The same poll as the UI thread sees it: the engine takes in the parsed reply's history, then the tab.
void BM_SyncReplyChangesOneOf5000Calls(benchmark::State& state) {
  const auto core = coreWithCalls();
  zv::CallsModel model(core);
  model.reload();
  int tick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Polls are seconds apart: the list the last one let go is gone before the next comes.
    zv::workPool().waitForDone();
    Json calls = Json::array();
    for (const Json& record : core->calls()) calls.push_back(record);
    calls[2500]["direction"] = ++tick % 2 ? "missed" : "incoming";
    Json reply = Json::object();
    reply["calls"] = std::move(calls);
    state.ResumeTiming();
    core->_takeSync(reply);
    model.refresh();
  }
}
BENCHMARK(BM_SyncReplyChangesOneOf5000Calls)->Unit(benchmark::kMillisecond);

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
  view.show();
  QCoreApplication::processEvents();  // the rows are laid out before the first paint
  QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) view.viewport()->render(&image);
}
BENCHMARK(BM_PaintCallsScreenful)->Unit(benchmark::kMillisecond);

}  // namespace
