// The sticker maker: the 400 x 400 PNG from a 1200 x 1200 photo with two lines of words (the worker's
// part of Save), and one repaint of the preview while pinching.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "ui/kit/fonts.h"
#include "ui/status/sticker_maker.h"

namespace {

const QString kStickerBenchWords = QStringLiteral("Habari za asubuhi rafiki");

// The app's own fonts, as the sticker's words use them.
void stickerBenchFonts() {
  static const bool loaded = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    return true;
  }();
  (void)loaded;
}

const QImage& stickerBenchPhoto() {
  static const QImage photo = [] {
    QImage image(1200, 1200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 1200, 1200);
    sky.setColorAt(0, QColor(0xff, 0x9f, 0x1c));
    sky.setColorAt(1, QColor(0x2e, 0x86, 0xc1));
    p.fillRect(image.rect(), sky);
    return image;
  }();
  return photo;
}

void BM_StickerPngTwoLines(benchmark::State& state) {
  stickerBenchFonts();
  const qreal size = zv::stickerFontSize(kStickerBenchWords, zv::kStickerSide);
  if (zv::stickerWordLines(kStickerBenchWords, size, zv::kStickerSide).size() != 2) {
    state.SkipWithError("the words do not take two lines");
    return;
  }
  for (auto _ : state) {
    auto png = zv::stickerPng(stickerBenchPhoto(), QPointF(0.05, -0.05), true, kStickerBenchWords, 1.6);
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_StickerPngTwoLines)->Unit(benchmark::kMillisecond);

// One preview frame at 320 px (device pixel ratio 2) during a pinch: the scale changes every frame.
void BM_StickerPreviewPinchFrame(benchmark::State& state) {
  stickerBenchFonts();
  QImage canvas(640, 640, QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(2);
  qreal scale = 1.0;
  for (auto _ : state) {
    scale = scale >= 3.9 ? 1.0 : scale + 0.05;
    QPainter p(&canvas);
    p.fillRect(QRectF(0, 0, 320, 320), QColor::fromRgba(0x14000000));
    zv::_paintSticker(p, stickerBenchPhoto(), QPointF(0, 0), true, "Poa kichizi", 320, scale);
  }
}
BENCHMARK(BM_StickerPreviewPinchFrame)->Unit(benchmark::kMillisecond);

}  // namespace
