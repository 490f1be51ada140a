// Reducing a 12-megapixel JPEG for sending on a worker (target: under 1 s), while the UI thread keeps
// turning (target: no stall over 16 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>

#include "net/data_saver.h"
#include "ui/thread/attach_panel.h"

namespace {

// A 4000 x 3000 camera-like JPEG: gradients and detail, so the coder has real work.
QString twelveMegapixelJpeg(const QTemporaryDir& dir) {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 4000, 3000);
  sky.setColorAt(0, QColor(30, 110, 180));
  sky.setColorAt(1, QColor(230, 170, 60));
  p.fillRect(image.rect(), sky);
  for (int i = 0; i < 4000; ++i) {
    p.setPen(QColor((i * 37) % 255, (i * 91) % 255, (i * 53) % 255));
    p.drawLine(i, (i * 7) % 3000, (i * 13) % 4000, 3000 - (i * 3) % 3000);
  }
  p.end();
  const QString path = dir.filePath("camera.jpg");
  image.save(path, "JPEG", 92);
  return path;
}

void BM_Reduce12MegapixelJpegOnAWorker(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = twelveMegapixelJpeg(dir);
  const int quality = zv::photoQuality(), side = zv::photoMaxSide();
  double worstGap = 0;
  for (auto _ : state) {
    QFutureWatcher<zv::PickedFile> watcher;
    watcher.setFuture(QtConcurrent::run(zv::reducePhoto, path, quality, side));
    // The UI thread's loop goes on meanwhile; the longest time between two turns is its stall.
    QElapsedTimer turn;
    turn.start();
    while (!watcher.isFinished()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      worstGap = std::max(worstGap, double(turn.nsecsElapsed()) / 1e6);
      turn.restart();
    }
    if (watcher.result().bytes.isEmpty()) state.SkipWithError("nothing came out");
  }
  state.counters["ui_stall_max_ms"] = worstGap;
}
BENCHMARK(BM_Reduce12MegapixelJpegOnAWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
