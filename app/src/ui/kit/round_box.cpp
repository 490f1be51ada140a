/*
 * Paints simple grounds from each widget's own rectangle. RoundBox keeps functions and calls them
 * at each paint, so a new look shows on the next repaint, while TintBox and Hairline keep the
 * colour they were made with.
 */
#include "ui/kit/round_box.h"

#include <QPainter>
#include <QPainterPath>

namespace zv {

void paintRoundBox(QPainter& p, const QRectF& box, qreal radius, const QBrush& fill,
                   const std::optional<QColor>& border) {
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // A box from 0 to 100 becomes 0.5 to 99.5, and the centred 1 px stroke then covers 0 to 1 and 99
  // to 100.
  shape.addRoundedRect(border ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box, radius, radius);
  p.fillPath(shape, fill);
  if (!border) return;
  p.setPen(QPen(*border, 1));
  p.drawPath(shape);
}

RoundBox::RoundBox(Ink fill, qreal radius, QWidget* parent, Ink border)
    : QWidget(parent), fill_(fill), radius_(radius), border_(border) {}

void RoundBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A null border function means no border.
  paintRoundBox(p, QRectF(rect()), radius_, fill_(), border_ ? std::optional<QColor>(border_()) : std::nullopt);
}

TintBox::TintBox(QColor tint, qreal radius, QWidget* parent) : QWidget(parent), tint_(tint), radius_(radius) {}

void TintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(tint_);
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

Hairline::Hairline(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedHeight(1); }

void Hairline::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), colour_); }

}  // namespace zv
