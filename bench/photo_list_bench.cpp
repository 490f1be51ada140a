// Scrolling past 200 photos of 12 megapixels in the message list, against the in-process fake server:
// every slice of UI-thread work (a scrolled frame with its paint, or a turn of the event loop that takes
// in downloads and decoded pictures) is timed, and every photo must be decoded exactly once.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <ctime>
#include <chrono>
#include <memory>
#include <vector>

#include "net/api.h"
#include "chat_world.h"
#include "dev_server.h"
#include "ui/thread/media/media_cards.h"
#include "ui/thread/media/photo_bubble.h"
#include "ui/kit/picture_decode.h"
#include "ui/thread/message_list.h"

namespace {

constexpr int kPhotos = 200;
constexpr int kScrollStep = 240;
const QSize kViewSize(820, 900);

QByteArray twelveMegapixels() {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 4000, 3000);
  sky.setColorAt(0, QColor(0x20, 0x40, 0x90));
  sky.setColorAt(1, QColor(0xf0, 0xa0, 0x40));
  p.fillRect(image.rect(), sky);
  for (int i = 0; i < 60; ++i) p.fillRect(QRect((i * 613) % 3800, (i * 389) % 2800, 200, 200), QColor::fromHsv(i * 6, 160, 220));
  p.end();
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 85);
  return out;
}

double msSince(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The UI thread's own processor time in milliseconds: what a slice costs apart from waiting for a
// core on a busy machine.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_ScrollPastPhotos(benchmark::State& state) {
  zv::useMediaBodies();
  zv::dev::DevServer server;
  const QByteArray jpeg = twelveMegapixels();
  std::string conversation;
  const std::string me = server.withWorld([&](zv::dev::World& world) {
    const std::string id = world.addUser("+255712000009", "Picha", "pw").id;
    zv::dev::ChatWorld& chats = zv::dev::chatsOf(world);
    conversation = chats.addConversation("group", "Picha", false, {id}).id;
    // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    for (int i = 0; i < kPhotos; ++i)
      chats.media["p" + std::to_string(i)] = zv::dev::StoredMedia{conversation, id, jpeg.toStdString()};
#pragma GCC diagnostic pop
    return id;
  });
  server.addSession("tok", me);
  if (server.start() < 0) return state.SkipWithError("the fake server did not start");
  auto core = std::make_shared<zv::ChatCore>(
      std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QString::fromStdString(server.baseUrl())),
      QString::fromStdString(me), QByteArray());
  const QString chatId = QString::fromStdString(conversation);
  core->_chats(zv::Json::array({zv::Json{{"id", conversation}, {"type", "group"}, {"title", "Picha"}}}));
  zv::ThreadPtr thread = core->thread(chatId);
  for (int i = 0; i < kPhotos; ++i) {
    zv::ChatMessage m;
    m.id = QString::number(i + 1);
    m.conversationId = chatId;
    m.senderId = i % 2 ? QStringLiteral("u1") : QString::fromStdString(me);
    m.kind = QStringLiteral("image");
    m.time = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(i * 60LL);
    m.media = zv::ChatMedia{QStringLiteral("p%1").arg(i), std::nullopt, QStringLiteral("image/jpeg"), 0, 0,
                            QStringLiteral("File"), jpeg.size()};
    thread->messages.push_back(m);
  }

  // The app has talked to its server long before a chat is scrolled: the connection is set up first.
  bool warmed = false;
  core->api().getBytes(QStringLiteral("version")).then([&warmed](const std::optional<QByteArray>&) { warmed = true; });
  QElapsedTimer warming;
  warming.start();
  while (!warmed && warming.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  std::vector<double> slices;
  double paintMax = 0;  // the scrolled frames alone
  double cpuMax = 0;    // the most processor time one slice took
  double paintCpuMax = 0;
  int cpuOver = 0;  // slices over 16 ms of processor time
  const qint64 decodesBefore = zv::pictureDecodes();
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    zv::MessageListView view(core, thread);
    view.resize(kViewSize);
    view.show();
    view.render(&frame);
    QScrollBar* bar = view.findChild<QAbstractScrollArea*>()->verticalScrollBar();
    // Turns of the event loop for one 16 ms frame period, each timed; then the frame is painted.
    const auto frameTurn = [&] {
      QElapsedTimer period;
      period.start();
      while (period.elapsed() < 16) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 4);
        slices.push_back(msSince(start));
        const double used = threadCpuMs() - cpu;
        cpuMax = std::max(cpuMax, used);
        if (used > 16) ++cpuOver;
      }
    };
    const auto settled = [&] {
      for (const auto* photo : view.findChildren<zv::PhotoBubble*>())
        if (photo->isVisible() && photo->state() == zv::PhotoBubble::State::Loading) return false;
      return true;
    };
    for (;;) {
      // The photos in sight load and decode while frames go on.
      for (int wait = 0; wait < 600 && !settled(); ++wait) frameTurn();
      if (bar->value() <= 0) break;
      const auto start = std::chrono::steady_clock::now();
      const double cpu = threadCpuMs();
      bar->setValue(bar->value() - kScrollStep);
      view.render(&frame);
      slices.push_back(msSince(start));
      paintCpuMax = std::max(paintCpuMax, threadCpuMs() - cpu);
      cpuMax = std::max(cpuMax, threadCpuMs() - cpu);
      if (threadCpuMs() - cpu > 16) ++cpuOver;
      paintMax = std::max(paintMax, slices.back());
      frameTurn();
    }
  }
  std::sort(slices.begin(), slices.end());
  state.counters["slices"] = static_cast<double>(slices.size());
  state.counters["p99_ms"] = slices.empty() ? 0 : slices[slices.size() * 99 / 100];
  state.counters["max_ms"] = slices.empty() ? 0 : slices.back();
  state.counters["over_16ms"] =
      static_cast<double>(slices.end() - std::upper_bound(slices.begin(), slices.end(), 16.0));
  state.counters["paint_max_ms"] = paintMax;
  state.counters["cpu_max_ms"] = cpuMax;
  state.counters["paint_cpu_max_ms"] = paintCpuMax;
  state.counters["cpu_over_16ms"] = cpuOver;
  state.counters["decodes"] = static_cast<double>(zv::pictureDecodes() - decodesBefore);
  server.stop();
}
BENCHMARK(BM_ScrollPastPhotos)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
