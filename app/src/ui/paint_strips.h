#pragma once
// Painting tall shapes in strips. Qt's raster engine hands any fill of more than about a hundred spans
// (an antialiased shape makes several a pixel row) to its thread pool and waits for the pool; on a busy
// machine that wait costs a frame far more than the fill itself. Drawn in strips of a few pixel rows
// under a clip, each fill stays on the calling thread. The strips meet exactly, so the pixels are the
// same as drawn in one go.
#include <QPainter>
#include <QRect>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace zv {

// Device pixel rows per strip: few enough that even the rows of a rounded corner stay under the
// engine's limit.
inline constexpr int kPaintStripRows = 16;

// Calls draw() for a shape lying within `area` (in the painter's coordinates), in strips when it is
// tall. draw() may be called several times and must paint the same each time.
template <typename Draw>
void paintInStrips(QPainter& p, const QRectF& area, Draw draw) {
  const QTransform& to = p.transform();
  const qreal scale = std::abs(to.m22());
  const QRect box = area.toAlignedRect().adjusted(-2, -2, 2, 2);  // pens and antialiasing spill a little
  if (to.type() > QTransform::TxScale || scale <= 0 || box.height() * scale <= kPaintStripRows) {
    draw();
    return;
  }
  const int rows = std::max(1, int(kPaintStripRows / scale));
  for (int y = box.top(); y <= box.bottom(); y += rows) {
    p.save();
    p.setClipRect(QRect(box.left(), y, box.width(), std::min(rows, box.bottom() + 1 - y)), Qt::IntersectClip);
    draw();
    p.restore();
  }
}

}  // namespace zv
