// Chat folders with 5,000 chats and a folder of 2,000: the folder filter the chat list runs on every
// poll, opening the folder editor (built and painted), and one keystroke in its search (filter and paint).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QLineEdit>
#include <memory>

#include "net/api.h"
#include "tools/folders.h"
#include "ui/tools/folder_screens.h"

namespace {

using zv::Json;

constexpr int kChats = 5000;
constexpr int kInFolder = 2000;
const QSize kScreenSize(460, 560);

std::shared_ptr<zv::ChatCore> core() {
  // Built once on the first call and shared by the three benchmarks, so the cost of making the
  // chats stays out of their timings.
  static const std::shared_ptr<zv::ChatCore> engine = [] {
    auto made = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
    Json chats = Json::array();
    // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    for (int i = 0; i < kChats; ++i) {
      // Adding 10000 keeps the end of sort_at at five digits, 10000 to 14999, so text order is the
      // same as number order. Every third title ends in Mwanza: 1,667 of the 5,000.
      chats.push_back(Json{{"id", "c" + std::to_string(i)},
                           {"type", "group"},
                           {"title", "Mtu wa " + std::to_string(i) + (i % 3 == 0 ? " Mwanza" : " Arusha")},
                           {"sort_at", "2026-01-01 10:" + std::to_string(10000 + i)}});
    }
    made->_chats(chats);
    Json members = Json::array();
    // Takes the even ids c0 to c3998. 2 * kInFolder must not exceed kChats, or the folder would
    // name chats that are not in the list.
    for (int i = 0; i < kInFolder; ++i) members.push_back("c" + std::to_string(i * 2));
#pragma GCC diagnostic pop
    Json boot = Json::object();
    boot["ready"] = true;
    boot["folders"] = Json::array({Json{{"id", 1}, {"name", "Kazi"}, {"chats", members}}});
    // The folders are reached through static calls, not through the engine, so core() has to run
    // before a benchmark asks Folders for folder 1 or for the front of its list.
    zv::Folders::_take(boot, "me");
    return made;
  }();
  return engine;
}

void BM_FolderFilterOnAPoll(benchmark::State& state) {
  const auto engine = core();
  const std::vector<zv::ThreadPtr> list = engine->list();
  const QString key = QStringLiteral("f:1");
  for (auto _ : state) {
    const QString shown = zv::Folders::keyOrAll(key);
    const QSet<QString> only = zv::Folders::chatIdsIn(zv::Folders::byKey(shown)->id);
    const std::vector<zv::ThreadPtr> kept = zv::Folders::filter(list, shown);
    benchmark::DoNotOptimize(only.size() + kept.size());
  }
}
BENCHMARK(BM_FolderFilterOnAPoll)->Unit(benchmark::kMicrosecond);

void BM_EditScreenOpens(benchmark::State& state) {
  const auto engine = core();
  QImage frame(kScreenSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    zv::FolderEditScreen screen(engine, zv::Folders::list().front(), nullptr);
    screen.resize(kScreenSize);
    screen.show();
    screen.render(&frame);
    // Only hiding is left out of the time. The screen's destructor runs at the end of the pass,
    // with the clock on again.
    state.PauseTiming();
    screen.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditScreenOpens)->Unit(benchmark::kMillisecond);

// Typing "mwanza" and erasing it again, one keystroke at a time, each with its repaint.
void BM_EditScreenKeystroke(benchmark::State& state) {
  const auto engine = core();
  zv::FolderEditScreen screen(engine, zv::Folders::list().front(), nullptr);
  screen.resize(kScreenSize);
  screen.show();
  QImage frame(kScreenSize, QImage::Format_ARGB32_Premultiplied);
  // Painted once before the loop, so the first keystroke does not carry the cost of the first
  // frame.
  screen.render(&frame);
  const QString word = QStringLiteral("mwanza");
  int step = 0;
  for (auto _ : state) {
    // A cycle of 12 steps: 0 to 5 give lengths 1 to 6, and 6 to 11 give 5 down to 0. Step 5 shows
    // "mwanza", step 6 "mwanz", and step 11 an empty field.
    const int typed = step % 12 < 6 ? step % 6 + 1 : 6 - step % 6 - 1;
    screen.searchField()->setText(word.left(typed));
    screen.render(&frame);
    ++step;
  }
  // Read after the loop, so it belongs to the last text typed and depends on where in the cycle
  // the run stopped.
  state.counters["shown_chats"] = screen.shownChatCount();
  state.counters["chats"] = double(engine->conversations().size());
}
BENCHMARK(BM_EditScreenKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
