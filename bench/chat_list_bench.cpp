// The chat list on the UI thread with 5,000 conversations: ranking a tab, painting every row and a
// screenful, the refresh after a poll that changed one chat, and a redraw of the column that changes
// nothing.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <memory>

#include "net/api.h"
#include "chat/chat_list.h"
#include "ui/home/chat_list_view.h"
#include "ui/home/chat_list_column.h"

namespace {

using zv::ChatCore;
using zv::Json;

constexpr int kChats = 5000;

std::shared_ptr<ChatCore> coreWithChats() {
  auto core = std::make_shared<ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  Json records = Json::array();
  // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Warray-bounds"
  for (int i = 0; i < kChats; ++i) {
    const std::string id = "c" + std::to_string(i);
    records.push_back({{"id", id}, {"type", "direct"}, {"sort_at", "2024-05-01T06:" + std::to_string(10 + i % 50)},
                       {"pinned", i % 97 == 0}, {"unread", i % 5}, {"other", {{"name", "Mtu " + id}}}});
  }
#pragma GCC diagnostic pop
  core->_chats(std::move(records));
  for (const zv::ThreadPtr& thread : core->conversations()) {
    zv::ChatMessage m;
    m.id = "1";
    m.senderId = QStringLiteral("p");
    m.kind = QStringLiteral("text");
    m.text = QStringLiteral("Habari za asubuhi! Leo tuna kikao saa nne, usisahau kuleta ripoti.");
    m.time = QDateTime::currentDateTime();
    thread->messages.push_back(m);
  }
  return core;
}

void BM_RankTab(benchmark::State& state) {
  const auto core = coreWithChats();
  for (auto _ : state) benchmark::DoNotOptimize(zv::threadsOf(*core, "chats"));
}
BENCHMARK(BM_RankTab)->Unit(benchmark::kMillisecond);

void BM_PaintAllRows(benchmark::State& state) {
  const auto core = coreWithChats();
  zv::ChatListView view(core);
  view.resize(360, 800);
  QImage image(360, zv::ChatRowDelegate::kRowHeight, QImage::Format_ARGB32_Premultiplied);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 360, zv::ChatRowDelegate::kRowHeight);
  for (auto _ : state) {
    QPainter painter(&image);
    for (int row = 0; row < view.chats().rowCount(); ++row)
      view.itemDelegate()->paint(&painter, option, view.chats().index(row));
  }
}
BENCHMARK(BM_PaintAllRows)->Unit(benchmark::kMillisecond);

void BM_PaintScreenful(benchmark::State& state) {
  const auto core = coreWithChats();
  zv::ChatListView view(core);
  view.resize(360, 800);
  QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) view.viewport()->render(&image);
}
BENCHMARK(BM_PaintScreenful)->Unit(benchmark::kMillisecond);

// What a poll does to one chat of the middle: a new sort_at, so its row moves.
void touchMiddleChat(ChatCore& core, int tick) {
  const zv::ThreadPtr thread = core.thread(QStringLiteral("c2500"));
  Json record = thread->data();
  record["sort_at"] = "2024-06-01T00:" + std::to_string(10 + tick % 50);
  thread->setData(std::move(record));
}

void BM_RefreshOneChat(benchmark::State& state) {
  const auto core = coreWithChats();
  zv::ChatListModel model(core);
  int tick = 0;
  for (auto _ : state) {
    touchMiddleChat(*core, tick++);
    model.refresh({QStringLiteral("c2500")});
  }
}
BENCHMARK(BM_RefreshOneChat)->Unit(benchmark::kMicrosecond);

// After a full load every chat is new to the list.
void BM_RefreshEveryChat(benchmark::State& state) {
  const auto core = coreWithChats();
  zv::ChatListModel model(core);
  QSet<QString> all;
  for (const zv::ThreadPtr& thread : core->conversations()) all.insert(thread->id());
  for (auto _ : state) model.refresh(all);
}
BENCHMARK(BM_RefreshEveryChat)->Unit(benchmark::kMillisecond);

// The column's whole path after a poll that changed one chat: the row, the archived row, the empty check.
void BM_ColumnPollOneChat(benchmark::State& state) {
  const auto core = coreWithChats();
  zv::HomeShellState shell;
  shell._loaded = true;
  zv::ChatListColumn column(core, shell);
  column.resize(360, 800);
  int tick = 0;
  for (auto _ : state) {
    touchMiddleChat(*core, tick++);
    column.chatsChanged({QStringLiteral("c2500")});
  }
}
BENCHMARK(BM_ColumnPollOneChat)->Unit(benchmark::kMicrosecond);

// A redraw of the shell that changed nothing of the list.
void BM_ColumnSyncUnchanged(benchmark::State& state) {
  const auto core = coreWithChats();
  zv::HomeShellState shell;
  shell._loaded = true;
  zv::ChatListColumn column(core, shell);
  for (auto _ : state) column.sync();
}
BENCHMARK(BM_ColumnSyncUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
