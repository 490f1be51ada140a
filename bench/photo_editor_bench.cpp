// The photo editor with a 12-megapixel camera photo: decoding it to the editing base (the worker's part),
// a bake with 30 marks, Done's render and PNG, the canvas repaint during a 500-point stroke, and the
// UI thread's longest frame over a whole edit (open, strokes, a bake, undo, Done).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "ui/status/photo_editor.h"

namespace {

using zv::_Op;
using zv::_Tool;

// A camera-like photo: smooth gradients with fine noise, so the JPEG is as heavy as a real one.
QByteArray cameraJpeg() {
  static const QByteArray bytes = [] {
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < photo.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
      for (int x = 0; x < photo.width(); ++x) {
        const int n = int(random.bounded(24));
        line[x] = qRgb((x / 16 + n) & 0xFF, (y / 12 + n) & 0xFF, ((x + y) / 28 + n) & 0xFF);
      }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 90);
    return jpeg;
  }();
  return bytes;
}

const QImage& editingBase() {
  static const QImage base = zv::decodeNow(cameraJpeg());
  return base;
}

std::vector<_Op> thirtyMarks() {
  std::vector<_Op> ops;
  for (int i = 0; i < 30; ++i) {
    _Op op;
    op.tool = std::array{_Tool::pen, _Tool::highlight, _Tool::arrow, _Tool::box, _Tool::text}[i % 5];
    op.colour = zv::editColours()[size_t(i) % zv::editColours().size()];
    op.width = op.tool == _Tool::text ? 72 : zv::strokeWidthFor(op.tool, 1, 1600);
    const QPointF start(60 + i * 45, 80 + (i % 7) * 140);
    if (op.tool == _Tool::pen || op.tool == _Tool::highlight) {
      for (int p = 0; p < 60; ++p) op.points.push_back(start + QPointF(p * 6, 40 * std::sin(p / 6.0)));
    } else {
      op.points = {start, start + QPointF(260, 120)};
    }
    if (op.tool == _Tool::text) op.text = QStringLiteral("Angalia hapa %1").arg(i);
    ops.push_back(std::move(op));
  }
  return ops;
}

void BM_DecodeTwelveMegapixels(benchmark::State& state) {
  const QByteArray jpeg = cameraJpeg();
  for (auto _ : state) {
    const QImage base = zv::decodeNow(jpeg);
    if (base.size() != QSize(1600, 1200)) state.SkipWithError("wrong base size");
    benchmark::DoNotOptimize(base.constBits());
  }
}
BENCHMARK(BM_DecodeTwelveMegapixels)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_BakeWithThirtyMarks(benchmark::State& state) {
  const std::vector<_Op> ops = thirtyMarks();
  for (auto _ : state) {
    const QImage baked = zv::renderNow(editingBase(), ops, QRectF(100, 80, 1400, 1000));
    benchmark::DoNotOptimize(baked.constBits());
  }
}
BENCHMARK(BM_BakeWithThirtyMarks)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DoneRenderAndPng(benchmark::State& state) {
  const std::vector<_Op> ops = thirtyMarks();
  for (auto _ : state) {
    const QByteArray png = zv::encodePngNow(editingBase(), ops);
    if (png.isEmpty()) state.SkipWithError("no PNG");
    state.counters["png_kb"] = png.size() / 1024.0;
  }
}
BENCHMARK(BM_DoneRenderAndPng)->Unit(benchmark::kMillisecond)->Iterations(5);

// An editor in an offscreen window, with the 12-megapixel photo decoded.
struct OpenEditor {
  OpenEditor() {
    window.resize(1280, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    editor = new zv::_PhotoEditor(cameraJpeg(), editingBase(), &window);
    layout->addWidget(editor);
    window.show();
    frame = QImage(editor->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
    paint();  // the first paint fits the base to the view
  }
  QPoint at(QPointF photo) const { return (editor->_origin() + photo * editor->_scale()).toPoint(); }
  void paint() { editor->canvas()->render(&frame); }
  QWidget window;
  zv::_PhotoEditor* editor = nullptr;
  QImage frame;
};

void BM_RepaintDuringAStroke(benchmark::State& state) {
  OpenEditor open;
  open.editor->_down({1, open.at({100, 600})});
  for (int p = 1; p < 500; ++p) open.editor->_move({1, open.at({100 + p * 2.8, 600 + 300 * std::sin(p / 30.0)})});
  if (!open.editor->currentOp() || open.editor->currentOp()->points.size() < 450) state.SkipWithError("short stroke");
  for (auto _ : state) open.paint();
  open.editor->_up({1, open.at({1500, 600})});
}
BENCHMARK(BM_RepaintDuringAStroke)->Unit(benchmark::kMillisecond)->Iterations(50);

// Runs the event loop until done(), recording the longest stretch the UI thread spent between two
// turns of the loop.
double longestFrameWhile(const std::function<bool()>& done) {
  double longest = 0;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  QElapsedTimer bound;
  bound.start();
  while (!done() && bound.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, (now - last) / 1e6);
    last = now;
  }
  return longest;
}

void BM_LongestUiFrameOverAnEdit(benchmark::State& state) {
  double longest = 0;
  for (auto _ : state) {
    QElapsedTimer step;
    step.start();
    OpenEditor open;  // opening: construction, layout and the first fitted paint
    longest = std::max(longest, step.nsecsElapsed() / 1e6);
    for (int stroke = 0; stroke < 5; ++stroke) {
      step.restart();
      open.editor->_down({1, open.at({100, 200.0 + stroke * 150})});
      for (int p = 1; p < 100; ++p) open.editor->_move({1, open.at({100 + p * 12.0, 200.0 + stroke * 150})});
      open.editor->_up({1, open.at({1300, 200.0 + stroke * 150})});
      open.paint();
      longest = std::max(longest, step.nsecsElapsed() / 1e6 / 100);  // per pointer move, with the repaint
    }
    open.editor->_turn();
    longest = std::max(longest, longestFrameWhile([&] {
                         open.paint();
                         return !open.editor->edit().busy();
                       }));
    step.restart();
    open.editor->_undo();
    open.paint();
    longest = std::max(longest, step.nsecsElapsed() / 1e6);
    bool closed = false;
    QObject::connect(open.editor, &zv::ZvPage::finished, [&closed] { closed = true; });
    open.editor->_done();
    longest = std::max(longest, longestFrameWhile([&] { return closed; }));
  }
  state.counters["longest_ui_frame_ms"] = longest;
}
BENCHMARK(BM_LongestUiFrameOverAnEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
