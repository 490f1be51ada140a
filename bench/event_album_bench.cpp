// Scrolling an event album of 1,000 photos from top to bottom against the in-process fake server: every
// slice of UI-thread work (a scrolled frame with its paint, or a turn of the event loop that takes in
// fetched and decoded tiles) is timed, and the decoded tiles held are counted at every frame.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "dev_server.h"
#include "event_actions.h"
#include "event_album_actions.h"
#include "event_album_seed.h"
#include "side_world.h"
#include "ui/community/event_album.h"

namespace {

constexpr int kPhotos = 1000;
// Less than a third of the 900 pixel view, so neighbouring frames share most of their tiles.
constexpr int kScrollStep = 240;
const QSize kViewSize(820, 900);

double msSince(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the calling thread only. Time spent waiting, or work done on other threads, is left
// out, so a slice that is long by the clock but short here was held up and did not compute. A
// reading of 2 s and 500,000 ns gives 2000.5.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_ScrollAlbumOf1000(benchmark::State& state) {
  zv::dev::DevServer server;
  std::string eventId;
  // The lambda runs on the server's world and its result, the guest's id, comes back through
  // withWorld; the event's id is passed out by reference.
  const std::string guest = server.withWorld([&](zv::dev::World& world) {
    const std::string organiser = world.addUser("+255712000021", "Amina", "pw").id;
    const std::string id = world.addUser("+255712000022", "Baraka", "pw").id;
    const std::string group = zv::dev::chatsOf(world).addConversation("group", "Harusi", false, {organiser, id}).id;
    zv::dev::GroupEvent event;
    event.conversationId = group;
    event.organiserId = organiser;
    event.title = "Harusi";
    eventId = zv::dev::addEvent(world, event).id;
    // Ten different photos of 1600 x 1200, as the picker sends them, over and over.
    std::vector<std::string> photos;
    for (int i = 0; i < 10; ++i) photos.push_back(zv::dev::demoAlbumJpeg(i, 1600, 1200));
    // Odd photos come from the organiser and even ones from the guest. Each of the ten pictures is
    // used 100 times, but every use is an album photo of its own.
    for (int i = 0; i < kPhotos; ++i) zv::dev::addAlbumPhoto(world, eventId, i % 2 ? organiser : id, photos[i % 10]);
    return id;
  });
  server.addSession("tok", guest);
  if (server.start() < 0) return state.SkipWithError("the fake server did not start");
  auto core = std::make_shared<zv::ChatCore>(
      std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QString::fromStdString(server.baseUrl())),
      QString::fromStdString(guest), QByteArray());

  std::vector<double> slices;
  double paintMax = 0;
  double cpuMax = 0;
  double paintCpuMax = 0;  // the scrolled frames alone
  int cpuOver = 0;
  int heldMax = 0;
  int frames = 0;
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    zv::EventAlbumScreen album(core, zv::Json{{"id", eventId}, {"title", "Harusi"}});
    album.resize(kViewSize);
    album.show();
    QElapsedTimer loading;
    loading.start();
    while (!album.photos() && loading.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The wait above ends after 20 s at the latest, so the album may still be absent here.
    // Scrolling an incomplete album would give figures that cannot be compared, so the run ends as
    // an error.
    if (!album.photos() || album.photos()->size() != std::size_t(kPhotos)) return state.SkipWithError("no album");
    QScrollBar* bar = album.scrollArea()->verticalScrollBar();
    zv::AlbumGrid* grid = album.grid();
    // Stands for the time between two frames: at least 16 ms of event loop, each turn timed as one
    // slice. The 4 ms given to processEvents is checked between events, so a single slow handler
    // still shows up as one long slice. Turns that find nothing to do are counted as slices too.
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
    album.render(&frame);
    // Each round waits for the tiles in sight, for at most 600 turns of 16 ms (about 10 s), then
    // notes how many are held and scrolls on. The end is tested after the wait, so the tiles at
    // the bottom are loaded and counted as well.
    for (;;) {
      // The tiles in sight load while frames go on.
      for (int wait = 0; wait < 600 && grid->loadingCount() > 0; ++wait) frameTurn();
      heldMax = std::max(heldMax, grid->decodedCount());
      if (bar->value() >= bar->maximum()) break;
      const auto start = std::chrono::steady_clock::now();
      const double cpu = threadCpuMs();
      // The bar stops at its maximum, so the last step may be shorter: with a maximum of 1000 the
      // positions are 0, 240, 480, 720, 960 and 1000.
      bar->setValue(bar->value() + kScrollStep);
      album.render(&frame);
      slices.push_back(msSince(start));
      const double used = threadCpuMs() - cpu;
      cpuMax = std::max(cpuMax, used);
      paintCpuMax = std::max(paintCpuMax, used);
      if (used > 16) ++cpuOver;
      paintMax = std::max(paintMax, slices.back());
      ++frames;
      frameTurn();
    }
  }
  // The percentile, the maximum and the binary search below all need the slices in rising order.
  std::sort(slices.begin(), slices.end());
  state.counters["frames"] = frames;
  state.counters["slices"] = static_cast<double>(slices.size());
  // With 250 slices the index is 247. It stays below the size for any count above zero, and the
  // empty case is handled apart.
  state.counters["p99_ms"] = slices.empty() ? 0 : slices[slices.size() * 99 / 100];
  state.counters["max_ms"] = slices.empty() ? 0 : slices.back();
  // upper_bound finds the first slice longer than 16.0, so one of exactly 16 ms is not counted.
  state.counters["over_16ms"] =
      static_cast<double>(slices.end() - std::upper_bound(slices.begin(), slices.end(), 16.0));
  state.counters["paint_max_ms"] = paintMax;
  state.counters["cpu_max_ms"] = cpuMax;
  state.counters["paint_cpu_max_ms"] = paintCpuMax;
  state.counters["cpu_over_16ms"] = cpuOver;
  state.counters["tiles_held_max"] = heldMax;
  server.stop();
}
BENCHMARK(BM_ScrollAlbumOf1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
