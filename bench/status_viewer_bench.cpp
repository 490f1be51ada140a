// The status viewer on a person with 30 photo items of 2 MB each, on the fake server: from opening to
// the first photo drawn (target: within 300 ms of the reply), and the UI thread's longest turn while
// moving through all of them (target: no turn over 16 ms).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "dev_server.h"
#include "home_actions.h"
#include "status/status_formats.h"
#include "ui/kit/frame.h"
#include "ui/status/status_viewer.h"

namespace {

using zv::Json;

constexpr int kStatusBenchItems = 30;
constexpr int kStatusBenchBytes = 2'000'000;

// A 1600 x 1200 photo, padded to 2 MB past its end marker (decoders stop at the marker).
QByteArray statusBenchPhoto(int seed) {
  QImage image(1600, 1200, QImage::Format_RGB32);
  QRandomGenerator random(quint32(seed + 1));
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = qRgb((x + seed * 40) % 256, (y * 2) % 256, random.bounded(64));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 90);
  if (bytes.size() < kStatusBenchBytes) bytes.append(QByteArray(kStatusBenchBytes - bytes.size(), '\0'));
  return bytes;
}

struct StatusBenchWorld {
  zv::dev::DevServer server;
  std::string posterId, viewerId;
  std::shared_ptr<zv::ChatCore> core;

  StatusBenchWorld() {
    server.start();
    server.withWorld([&](zv::dev::World& world) {
      posterId = world.addUser("+255712000101", "Neema", "pw").id;
      viewerId = world.addUser("+255712000102", "Baraka", "pw").id;
      for (int i = 0; i < kStatusBenchItems; ++i) {
        zv::dev::addStatusItem(world, posterId, "");
        zv::dev::homeOf(world).statuses.back().image = zv::statusPhotoLink(statusBenchPhoto(i)).toStdString();
      }
      return 0;
    });
    server.addSession("tok-bench", viewerId);
    auto api = std::make_shared<zv::ZeloApi>("tok-bench", QString::fromStdString(server.baseUrl()));
    core = std::make_shared<zv::ChatCore>(api, QString::fromStdString(viewerId), QByteArray());
  }
};

// Runs one turn of the event loop at a time until done; gives the longest turn in milliseconds.
template <class Done>
double statusBenchTurns(Done done, double& longest) {
  QElapsedTimer total;
  total.start();
  while (!done() && total.elapsed() < 20000) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    longest = std::max(longest, turn.nsecsElapsed() / 1e6);
    if (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return total.nsecsElapsed() / 1e6;
}

void BM_StatusViewer30Photos(benchmark::State& state) {
  StatusBenchWorld world;
  double firstMs = 0, replyToFirstMs = 0, longestOpen = 0, longestMoving = 0;
  int runs = 0;
  for (auto _ : state) {
    zv::Navigator nav;
    nav.resize(900, 700);
    nav.show();
    auto* viewer = new zv::StatusViewer(world.core, QString::fromStdString(world.posterId), "Neema");
    QElapsedTimer open;
    open.start();
    nav.open(viewer);
    double replyAt = -1;
    statusBenchTurns([&] {
      if (replyAt < 0 && viewer->items()) replyAt = open.nsecsElapsed() / 1e6;
      return viewer->items() && !viewer->content()->image().isNull();
    }, longestOpen);
    if (!viewer->items() || viewer->content()->image().isNull()) {
      state.SkipWithError("the statuses did not load");
      viewer->finish();
      break;
    }
    const double first = open.nsecsElapsed() / 1e6;
    firstMs += first;
    // The reply is in once the list is taken in: what follows is decoding and drawing the first photo.
    replyToFirstMs += first - std::max(0.0, replyAt);
    for (int i = 1; i < kStatusBenchItems; ++i) {
      // The tap itself is a turn of the UI thread, and the frame after it another.
      QElapsedTimer tap;
      tap.start();
      viewer->_next();
      longestMoving = std::max(longestMoving, tap.nsecsElapsed() / 1e6);
      QElapsedTimer frame;
      frame.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      longestMoving = std::max(longestMoving, frame.nsecsElapsed() / 1e6);
      statusBenchTurns([&] { return viewer->index() == i && !viewer->content()->image().isNull(); }, longestMoving);
    }
    viewer->finish();
    QCoreApplication::processEvents();
    ++runs;
  }
  if (runs == 0) return;
  state.counters["open_to_first_photo_ms"] = firstMs / runs;
  state.counters["list_to_first_photo_ms"] = replyToFirstMs / runs;
  state.counters["longest_turn_opening_ms"] = longestOpen;
  state.counters["longest_turn_moving_ms"] = longestMoving;
}
BENCHMARK(BM_StatusViewer30Photos)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
