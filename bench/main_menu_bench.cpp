// Opening the new-call window over 5,000 conversations: the callable chats collected, the window built,
// laid out and its first screen painted, then closed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <memory>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"
#include "ui/home/main_menu.h"
#include "ui/kit/windows.h"

namespace {

using zv::Json;

constexpr int kChats = 5000;

std::shared_ptr<zv::ChatCore> callEngine() {
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  Json records = Json::array();
  // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Warray-bounds"
  for (int i = 0; i < kChats; ++i) {
    const std::string id = "c" + std::to_string(i);
    // Every tenth is a group, every 25th blocked, every 40th an official account: all left out.
    records.push_back({{"id", id},
                       {"type", i % 10 == 0 ? "group" : "direct"},
                       {"sort_at", "2024-05-01T06:" + std::to_string(10 + i % 50)},
                       {"blocked", i % 25 == 0},
                       {"other", {{"id", "p" + std::to_string(i)}, {"name", "Mtu " + id}, {"official", i % 40 == 0}}}});
  }
#pragma GCC diagnostic pop
  core->_chats(std::move(records));
  return core;
}

void BM_NewCallWindowOpens(benchmark::State& state) {
  const auto core = callEngine();
  zv::Navigator nav;
  nav.resize(1000, 700);
  auto* page = new zv::ZvPage;
  nav.open(page);
  nav.show();
  QImage frame(nav.size(), QImage::Format_ARGB32_Premultiplied);
  int rows = 0;
  for (auto _ : state) {
    auto* body = new zv::NewCallBody(*core, nullptr);
    zv::launch(zv::showZvWindow(page, "New call", zv::icons::phone, zv::Zv::brand(), body));
    QCoreApplication::processEvents();
    nav.render(&frame);
    rows = body->rows();
    state.PauseTiming();
    zv::ZvLayer::closeAll(&nav);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_NewCallWindowOpens)->Unit(benchmark::kMillisecond);

}  // namespace
