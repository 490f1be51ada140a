#pragma once
// Painting tall shapes in strips. Qt's raster engine hands any fill of more than about a hundred spans
// (an antialiased shape makes several a pixel row) to its thread pool and waits for the pool; on a busy
// machine that wait costs a frame far more than the fill itself. Drawn in strips of a few pixel rows
// under a clip, each fill stays on the calling thread. The strips meet exactly on whole device rows,
// so the pixels are those of one fill.
#include <QPainter>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace zv {

// Device pixel rows per strip: few enough that even the rows of a rounded corner stay under the
// engine's limit.
inline constexpr int kPaintStripRows = 16;

// Calls draw() for a shape lying within `area` (in the painter's coordinates), in strips when it is
// tall. draw() may be called several times and must paint the same each time; a clip it sets must
// intersect the painter's (Qt::IntersectClip).
template <typename Draw>
void paintInStrips(QPainter& p, const QRectF& area, Draw draw) {
  const QTransform to = p.deviceTransform();  // with the device's pixel ratio
  const QRectF room = area.adjusted(-2, -2, 2, 2);  // pens and antialiasing spill a little
  const qreal scale = to.m22(), shift = to.dy();
  if (to.type() > QTransform::TxScale || scale <= 0) {
    draw();
    return;
  }
  const QRectF device = to.mapRect(room);
  const int top = int(std::floor(device.top())), bottom = int(std::ceil(device.bottom()));
  if (bottom - top <= kPaintStripRows) {
    draw();
    return;
  }
  for (int row = top; row < bottom; row += kPaintStripRows) {
    const int next = std::min(row + kPaintStripRows, bottom);
    // Back in the painter's coordinates: the engine maps the clip onto these very device rows.
    const qreal from = (row - shift) / scale, until = (next - shift) / scale;
    p.save();
    p.setClipRect(QRectF(room.left(), from, room.width(), until - from), Qt::IntersectClip);
    draw();
    p.restore();
  }
}

}  // namespace zv
