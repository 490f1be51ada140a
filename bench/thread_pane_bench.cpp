// The top of an open conversation and jumping in it: the header of a 10,000-member group (reading the
// conversation and painting the row), and a jump to a quoted message in a 20,000-message chat.
#include <benchmark/benchmark.h>

#include <QImage>
#include <memory>

#include "net/api.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_header.h"

namespace {

using zv::ChatMessage;
using zv::Json;

constexpr int kMembers = 10000;
constexpr int kMessages = 20000;
const QSize kViewSize(820, 900);

std::shared_ptr<zv::ChatCore> groupCore() {
  Json members = Json::array();
  for (int i = 0; i < kMembers; ++i) {
    Json person{{"id", std::to_string(i + 1)}, {"name", "Mwanachama " + std::to_string(i + 1)}, {"role", "member"}};
    if (i % 7 == 0) person["saved_name"] = "Rafiki " + std::to_string(i + 1);
    members.push_back(std::move(person));
  }
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  core->_chats(Json::array({Json{{"id", "g"}, {"type", "group"}, {"title", "Wakazi wa Mtaa"}, {"e2e", true},
                                 {"members", std::move(members)}}}));
  return core;
}

// A poll redraws the header: the conversation is read again and the row painted.
void BM_HeaderOfABigGroup(benchmark::State& state) {
  const auto core = groupCore();
  const zv::ThreadPtr thread = core->thread("g");
  zv::ThreadHeader header(core, nullptr);
  header.resize(820, 68);
  header.show();
  QImage frame(header.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    header.refresh(*thread);
    header.render(&frame);
  }
  if (header.statusLabel()->text().isEmpty()) state.SkipWithError("no status line");
}
BENCHMARK(BM_HeaderOfABigGroup)->Unit(benchmark::kMillisecond);

zv::ThreadPtr bigChat(const std::shared_ptr<zv::ChatCore>& core) {
  core->_chats(Json::array({Json{{"id", "c"}, {"type", "direct"}, {"e2e", true}}}));
  zv::ThreadPtr thread = core->thread("c");
  thread->messages.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    ChatMessage m;
    m.id = QString::number(i + 1);
    m.senderId = i % 2 ? QStringLiteral("me") : QStringLiteral("u2");
    m.kind = QStringLiteral("text");
    m.text = i % 3 ? QStringLiteral("Sawa, tutaonana kesho.")
                   : QStringLiteral("Habari za asubuhi! Leo tuna kikao saa nne, usisahau kuleta ripoti ya mwezi.");
    m.time = QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(i * 300LL);
    thread->messages.push_back(std::move(m));
  }
  return thread;
}

// A tap on a quote near the bottom: the check that its row is built, the start of the glide and the
// highlight, and the frame painted.
void BM_JumpInABigChat(benchmark::State& state) {
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  const zv::ThreadPtr thread = bigChat(core);
  zv::MessageListView view(core, thread);
  view.resize(kViewSize);
  view.show();
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  view.render(&frame);
  const QString targets[] = {QString::number(kMessages - 8), QString::number(kMessages - 2)};
  int n = 0;
  for (auto _ : state) {
    const QString& id = targets[n++ % 2];
    if (!view.isBuilt(id) || !view.jumpTo(id)) {
      state.SkipWithError("the quoted row is not built");
      break;
    }
    view.render(&frame);
  }
}
BENCHMARK(BM_JumpInABigChat)->Unit(benchmark::kMillisecond);

// A quote of a message far up: the check alone, which finds the row is not built.
void BM_FarJumpInABigChat(benchmark::State& state) {
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  const zv::ThreadPtr thread = bigChat(core);
  zv::MessageListView view(core, thread);
  view.resize(kViewSize);
  view.show();
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  view.render(&frame);
  for (auto _ : state) benchmark::DoNotOptimize(view.isBuilt(QStringLiteral("5")));
  if (view.isBuilt(QStringLiteral("5"))) state.SkipWithError("a far row counts as built");
}
BENCHMARK(BM_FarJumpInABigChat)->Unit(benchmark::kMicrosecond);

}  // namespace
