// The call screen's drawing costs: a 640x480 remote picture at 24 frames a second painted over a whole
// 1280x800 window (the frame's copy out of the decoder buffer, the hand-over and the cover-fit paint),
// and the minimised call's once-a-second status change on its return bar, which must not lay the pages
// out again.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <vector>

#include "ui/calls/call_return_frame.h"
#include "ui/calls/video_view.h"

namespace {

const QSize kWindow(1280, 800);
const QSize kPicture(640, 480);

// Counts the layout passes and moves of the pages under the bar.
class LayoutCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize || event->type() == QEvent::Move)
      ++count;
    return false;
  }
};

void BM_RemotePictureFullWindow(benchmark::State& state) {
  // Decoded buffers as the decoder hands them over, a few different ones in turn.
  std::vector<QImage> decoded;
  for (int i = 0; i < 4; ++i) {
    QImage picture(kPicture, QImage::Format_RGB32);
    QPainter p(&picture);
    p.fillRect(picture.rect(), QColor::fromHsv(i * 60, 160, 200));
    p.fillRect(QRect(40 * i, 30 * i, 200, 150), Qt::white);
    decoded.push_back(picture);
  }
  auto renderer = std::make_shared<zv::rtc::VideoRenderer>();
  zv::ZvVideoView view;
  view.resize(kWindow);
  view.setRenderer(renderer);
  view.setMirrored(state.range(0) != 0);
  QImage window(kWindow, QImage::Format_ARGB32_Premultiplied);
  std::size_t n = 0;
  for (auto _ : state) {
    const QImage& source = decoded[n++ % decoded.size()];
    // The decoder's copy out of its mapped buffer, then the view paints the whole window.
    const QImage wrapped(source.constBits(), source.width(), source.height(), source.bytesPerLine(),
                         QImage::Format_RGB32);
    renderer->present(wrapped.copy());
    view.render(&window);
    benchmark::DoNotOptimize(window.constBits());
  }
}
BENCHMARK(BM_RemotePictureFullWindow)->Arg(0)->Arg(1)->ArgNames({"mirrored"})->Unit(benchmark::kMillisecond);

void BM_ReturnBarClockTick(benchmark::State& state) {
  // The pages under the bar: a column of many widgets that a re-layout would have to walk.
  auto* pages = new QWidget;
  auto* column = new QVBoxLayout(pages);
  std::vector<QWidget*> rows;
  for (int i = 0; i < 200; ++i) {
    auto* row = new QWidget(pages);
    row->setMinimumHeight(2);
    column->addWidget(row);
    rows.push_back(row);
  }
  zv::CallReturnFrame frame(pages);
  frame.resize(kWindow);
  frame.show();
  frame.bar()->show();
  frame.bar()->setContent(true, QStringLiteral("Baraka Mwakalinga"), QStringLiteral("00:00"));
  QCoreApplication::processEvents();
  LayoutCounter counter;
  pages->installEventFilter(&counter);
  for (QWidget* row : rows) row->installEventFilter(&counter);
  int second = 0;
  for (auto _ : state) {
    ++second;
    const QString clock = QStringLiteral("%1:%2").arg(second / 60, 2, 10, QLatin1Char('0')).arg(second % 60, 2, 10, QLatin1Char('0'));
    frame.bar()->setContent(true, QStringLiteral("Baraka Mwakalinga"), clock);
    // The tick's whole cost: the event loop turn that repaints what changed.
    QCoreApplication::processEvents();
  }
  state.counters["page_layouts"] = counter.count;
}
BENCHMARK(BM_ReturnBarClockTick)->Unit(benchmark::kMicrosecond);

}  // namespace
