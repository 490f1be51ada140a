#include "ui/kit/round_box.h"

#include <QPainter>
#include <QPainterPath>

namespace zv {

void paintRoundBox(QPainter& p, const QRectF& box, qreal radius, const QBrush& fill,
                   const std::optional<QColor>& border) {
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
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
  paintRoundBox(p, QRectF(rect()), radius_, fill_(), border_ ? std::optional<QColor>(border_()) : std::nullopt);
}

}  // namespace zv
