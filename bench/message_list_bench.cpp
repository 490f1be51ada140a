// The message list with a chat of 20,000 messages: opening it (construction and the first paint at the
// bottom), scrolling from the bottom to the top frame by frame, and the refresh after a poll.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "net/api.h"
#include "ui/thread/message_list.h"

namespace {

using zv::ChatMessage;
using zv::Json;

constexpr int kMessages = 20000;
constexpr int kScrollStep = 240;  // pixels per frame: a quick fling
const QSize kViewSize(820, 900);

std::shared_ptr<zv::ChatCore> core() {
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  core->_chats(Json::array({Json{{"id", "g"}, {"type", "group"}, {"e2e", true}, {"others_read", "19990"}}}));
  return core;
}

ChatMessage messageNo(int i) {
  static const QString words[] = {
      QStringLiteral("Sawa, tutaonana kesho."),
      QStringLiteral("Habari za asubuhi! Leo tuna kikao saa nne, usisahau kuleta ripoti ya mwezi."),
      QStringLiteral("Nimetuma pesa kwa M-Pesa, angalia kama imefika. Ratiba iko www.zelvoran.co.tz/ratiba."),
      QStringLiteral("Jamani, mvua imenyesha sana huku, barabara zimejaa maji na magari hayapiti. Tutachelewa "
                     "kidogo lakini tutafika. Mkiona tumechelewa sana mtupigie simu tafadhali, asanteni sana."),
  };
  ChatMessage m;
  m.id = QString::number(i + 1);
  m.senderId = i % 3 == 0 ? QStringLiteral("me") : QStringLiteral("u%1").arg(i % 5);
  m.senderName = QStringLiteral("Mtu %1").arg(i % 5);
  m.kind = QStringLiteral("text");
  m.text = words[i % 4];
  m.time = QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(i * 300LL);
  if (i % 10 == 4) {
    m.replyId = QString::number(i);
    m.replyName = QStringLiteral("Mtu 1");
    m.replySnippet = words[(i + 1) % 4];
  }
  m.edited = i % 17 == 0;
  m.forwarded = i % 23 == 0;
  return m;
}

zv::ThreadPtr bigChat(const std::shared_ptr<zv::ChatCore>& core) {
  zv::ThreadPtr thread = core->thread("g");
  thread->messages.clear();
  thread->messages.reserve(kMessages + 64);
  for (int i = 0; i < kMessages; ++i) {
    thread->messages.push_back(messageNo(i));
    if (i % 15 == 0) thread->reactions[QString::number(i + 1)].set(QStringLiteral("u1"), QStringLiteral("\U0001F44D"));
  }
  return thread;
}

// The calling thread's CPU time in milliseconds: what a frame cost the UI thread, whatever else the
// machine was doing.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

void frameCounters(benchmark::State& state, std::vector<double> frames, const std::string& prefix) {
  std::sort(frames.begin(), frames.end());
  double total = 0;
  for (const double f : frames) total += f;
  state.counters[prefix + "mean_ms"] = frames.empty() ? 0 : total / static_cast<double>(frames.size());
  state.counters[prefix + "p99_ms"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
  state.counters[prefix + "max_ms"] = frames.empty() ? 0 : frames.back();
  state.counters[prefix + "over_8ms"] =
      static_cast<double>(frames.end() - std::upper_bound(frames.begin(), frames.end(), 8.0));
}

QScrollBar* barOf(zv::MessageListView& view) { return view.findChild<QAbstractScrollArea*>()->verticalScrollBar(); }

void BM_OpenAtBottom(benchmark::State& state) {
  const auto engine = core();
  const zv::ThreadPtr thread = bigChat(engine);
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    zv::MessageListView view(engine, thread);
    view.resize(kViewSize);
    view.show();
    view.render(&frame);
    if (!view.atBottom()) state.SkipWithError("not at the bottom");
    state.PauseTiming();
    view.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAtBottom)->Unit(benchmark::kMillisecond);

// One pass from the bottom to the top; each frame scrolls one step and paints. Reports the frame times,
// by the clock and by the UI thread's processor time.
void BM_ScrollToTop(benchmark::State& state) {
  const auto engine = core();
  const zv::ThreadPtr thread = bigChat(engine);
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> frames, uiFrames;
  for (auto _ : state) {
    state.PauseTiming();
    zv::MessageListView view(engine, thread);
    view.resize(kViewSize);
    view.show();
    view.render(&frame);
    QScrollBar* bar = barOf(view);
    state.ResumeTiming();
    while (bar->value() > 0) {
      const auto start = std::chrono::steady_clock::now();
      const double uiStart = threadCpuMs();
      bar->setValue(bar->value() - kScrollStep);
      view.render(&frame);
      uiFrames.push_back(threadCpuMs() - uiStart);
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["frames"] = static_cast<double>(frames.size());
  frameCounters(state, frames, "");
  frameCounters(state, uiFrames, "ui_cpu_");
}
BENCHMARK(BM_ScrollToTop)->Unit(benchmark::kMillisecond)->Iterations(1);

// A poll brings one new message while the list is at the bottom.
void BM_RefreshWithANewMessage(benchmark::State& state) {
  const auto engine = core();
  const zv::ThreadPtr thread = bigChat(engine);
  zv::MessageListView view(engine, thread);
  view.resize(kViewSize);
  view.show();
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  view.render(&frame);
  int next = kMessages;
  for (auto _ : state) {
    thread->messages.push_back(messageNo(next++));
    view.refresh();
    view.render(&frame);
  }
}
BENCHMARK(BM_RefreshWithANewMessage)->Unit(benchmark::kMillisecond);

}  // namespace
