#pragma once
// The soft dark veil a text status lays over its gradient, so that white reads on the light ones:
// under the bars at the top and bottom, where the small white texts and the buttons sit, and more
// lightly over the middle, where the status's own big words are. A dark gradient gets none.
#include <QColor>
#include <QRectF>

#include "status/status_formats.h"

class QPainter;

namespace zv {

// The faintest white drawn on the bars (a status's age); the bars' veil is dark enough for it.
inline const QColor kStatusFaintInk = QColor(255, 255, 255, 178);

// Black's opacity under the bars and over the middle.
struct StatusVeil {
  qreal bars = 0;
  qreal middle = 0;
};

// The veil a gradient needs, from the lighter of its two colours: white at 70 % reads at 4.5:1 on
// the bars, and white at 3:1 (the big words) in the middle.
StatusVeil statusVeilOf(const StatusGradient& gradient);

// Lays the veil over a page: full under the top bar down to `topBar` and under the bottom bar from
// `bottomBar`, fading into the middle's over a short way.
void paintStatusVeil(QPainter& p, const QRectF& page, const StatusVeil& veil, qreal topBar, qreal bottomBar);

}  // namespace zv
