#include "ui/status/status_veil.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace zv {
namespace {

// A little above the bounds: a text's edges are smoothed into what lies under it.
constexpr double kBarsRatio = 4.8;
constexpr double kMiddleRatio = 3.3;
// How far the bars' veil takes to fade into the middle's.
constexpr qreal kFade = 120;

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// An ink with its opacity laid over an opaque colour.
QColor over(const QColor& ink, const QColor& under) {
  const double a = ink.alphaF();
  return QColor::fromRgbF(float(a * ink.redF() + (1 - a) * under.redF()), float(a * ink.greenF() + (1 - a) * under.greenF()),
                          float(a * ink.blueF() + (1 - a) * under.blueF()));
}

// The least black, in steps of 1 %, that lets the ink read at the ratio over the colour.
qreal veilFor(const QColor& under, const QColor& ink, double ratio) {
  for (int step = 0; step < 100; ++step) {
    const double keep = 1 - step / 100.0;
    const QColor veiled = QColor::fromRgbF(float(under.redF() * keep), float(under.greenF() * keep), float(under.blueF() * keep));
    if (contrast(over(ink, veiled), veiled) >= ratio) return step / 100.0;
  }
  return 1;
}

}  // namespace

StatusVeil statusVeilOf(const StatusGradient& gradient) {
  StatusVeil veil;
  for (const QColor& colour : {gradient.first, gradient.second}) {
    veil.bars = std::max(veil.bars, veilFor(colour, kStatusFaintInk, kBarsRatio));
    veil.middle = std::max(veil.middle, veilFor(colour, Qt::white, kMiddleRatio));
  }
  return veil;
}

void paintStatusVeil(QPainter& p, const QRectF& page, const StatusVeil& veil, qreal topBar, qreal bottomBar) {
  if (veil.bars <= 0 || page.height() <= 0) return;
  const auto at = [&](qreal y) { return std::clamp((y - page.top()) / page.height(), 0.0, 1.0); };
  const QColor bars(0, 0, 0, qRound(veil.bars * 255)), middle(0, 0, 0, qRound(veil.middle * 255));
  const qreal topEnd = at(topBar), bottomStart = std::max(at(bottomBar), topEnd);
  QLinearGradient fill(page.topLeft(), page.bottomLeft());
  fill.setColorAt(0, bars);
  fill.setColorAt(topEnd, bars);
  // The two fades meet halfway when the middle is too short for both.
  const qreal fade = std::min(at(page.top() + kFade), (bottomStart - topEnd) / 2);
  fill.setColorAt(topEnd + fade, middle);
  fill.setColorAt(bottomStart - fade, middle);
  fill.setColorAt(bottomStart, bars);
  fill.setColorAt(1, bars);
  p.fillRect(page, fill);
}

}  // namespace zv
