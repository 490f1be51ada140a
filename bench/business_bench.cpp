// The business profile editor with a full price list: 30 items, each with a photo of 180,000 bytes.
// Timed: the form filled from the record, laid out and painted. Photos are decoded on workers; the
// counter shows how many decodes were started there, and none is done on the UI thread.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "ui/kit/fonts.h"
#include "ui/shop/business_screens.h"
#include "ui/shop/shop_screens.h"

namespace {

constexpr int kItems = 30;
constexpr qsizetype kPhotoBytes = 180000;
// The window's size; the second benchmark is tall enough that every row, and so every photo, is in sight.
const QSize kViewSize(820, 900);
const QSize kTallSize(820, 4200);

// A JPEG of exactly kPhotoBytes: a noisy picture, padded after its end marker (readers stop there).
QByteArray photoBytes(int index) {
  QImage image(360, 360, QImage::Format_RGB32);
  QRandomGenerator random(static_cast<quint32>(index + 1));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random.generate() | 0xff000000u);
  QByteArray bytes;
  for (int quality = 75; quality > 5; quality -= 10) {
    bytes.clear();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    if (bytes.size() <= kPhotoBytes) break;
  }
  bytes.append(QByteArray(kPhotoBytes - bytes.size(), '\0'));
  return bytes;
}

zv::Json record() {
  zv::Json products = zv::Json::array();
  // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  for (int i = 0; i < kItems; ++i) {
    const QByteArray photo = photoBytes(i);
    products.push_back(zv::Json{{"id", "p" + std::to_string(i + 1)},
                                {"name", "Bidhaa " + std::to_string(i + 1)},
                                {"price", 500 + i * 250},
                                {"stock", i % 4 == 0 ? zv::Json(nullptr) : zv::Json(i * 3)},
                                {"photo", "data:image/jpeg;base64," + photo.toBase64().toStdString()}});
  }
#pragma GCC diagnostic pop
  return zv::Json{{"name", "Duka Kubwa"}, {"category", "Mboga"}, {"hours", "Kila siku"}, {"place", "Kariakoo"},
                  {"map", {{"lat", -6.8176}, {"lng", 39.2728}, {"exact", true}}}, {"listed", true},
                  {"link", nullptr}, {"products", std::move(products)}};
}

void BM_BusinessFormShown(benchmark::State& state) {
  const QSize size = state.range(0) ? kTallSize : kViewSize;
  zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
  // No server answers: the editor's own load fails at once, and the record is handed in as it came.
  auto api = std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QStringLiteral("http://127.0.0.1:9"));
  auto core = std::make_shared<zv::ChatCore>(api, QStringLiteral("u1"), QByteArray(48, '\1'));
  const zv::Json full = record();
  auto* screen = new zv::BusinessScreen(core);
  screen->resize(size);
  screen->show();
  QDeadlineTimer settle(3000);
  while (screen->loading() && !settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QImage frame(size * screen->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  const int decodesBefore = zv::ProductPhotos::instance().decodesBegun();
  for (auto _ : state) {
    screen->_take(full);
    // The new rows are shown and laid out by posted events, as the window's loop would do.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPainter painter(&frame);
    screen->render(&painter);
    state.PauseTiming();
    zv::ProductPhotos::instance().clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["items"] = static_cast<double>(screen->items().size());
  state.counters["decodes_on_workers_per_form"] =
      double(zv::ProductPhotos::instance().decodesBegun() - decodesBefore) / double(state.iterations());
  delete screen;
}
BENCHMARK(BM_BusinessFormShown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
