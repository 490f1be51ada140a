/*
 * Draws the filter chip and the count badge as pills in the current theme's colours. Both measure
 * with the same font they paint with, so the hinted size fits the text. The badge's size and
 * painting are free functions that CountBadge calls too, so a badge painted straight into a list
 * row matches the widget.
 */
#include <QPainter>
#include <QPainterPath>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/laid_text.h"

namespace zv {
namespace {

QPainterPath pill(const QRectF& rect) {
  QPainterPath path;
  // A radius of half the height makes the ends full half circles.
  path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
  return path;
}

QFont badgeDigits(bool small) { return zvFont(small ? 10 : 11, QFont::Bold); }

}  // namespace

// ---- FilterChipZv ----

FilterChipZv::FilterChipZv(QString label, bool selected, Action action, QWidget* parent)
    : ZvPressable(std::move(action), parent), selected_(selected) {
  setObjectName("zvFilterChip");
  setText(label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FilterChipZv::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  // A repaint is enough, as the size does not depend on the selection.
  update();
}

QSize FilterChipZv::sizeHint() const {
  const QFontMetrics metrics(zvFont(13, QFont::DemiBold));
  // Leaves 14 on either side of the label and 7 above and below it.
  return {metrics.horizontalAdvance(text()) + 28, metrics.height() + 14};
}

void FilterChipZv::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  if (selected_) {
    p.fillPath(pill(box), Zv::brand().over(box));
  } else {
    // Half a pixel in, the 1 wide outline falls on whole pixels and stays inside the widget.
    const QPainterPath shape = pill(box.adjusted(0.5, 0.5, -0.5, -0.5));
    p.fillPath(shape, Zv::surface());
    p.setPen(QPen(Zv::border(), 1));
    p.drawPath(shape);
  }
  p.fillPath(pill(box), stateWash(!selected_ && !isLight()));
  p.setFont(zvFont(13, QFont::DemiBold));
  p.setPen(selected_ ? Zv::onBrand() : Zv::muted());
  p.drawText(box, Qt::AlignCenter, text());
  if (keyFocus()) {
    p.setPen(QPen(Zv::gold(), 2));
    p.setBrush(Qt::NoBrush);
    // The inset of 1 keeps the 2 wide focus ring within the chip.
    p.drawPath(pill(box.adjusted(1, 1, -1, -1)));
  }
}

// ---- CountBadge ----

CountBadge::CountBadge(qint64 count, bool small, bool muted, QWidget* parent)
    : QWidget(parent), count_(count), small_(small), muted_(muted) {
  setObjectName("zvCountBadge");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
}

void CountBadge::setCount(qint64 count) {
  if (count == count_) return;
  count_ = count;
  // Another digit can widen the pill, so the layout has to ask for the size again.
  updateGeometry();
  update();
}

QFont CountBadge::digitsFont() const { return badgeDigits(small_); }

QSize CountBadge::sizeHint() const { return countBadgeSize(count_, small_); }

void CountBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintCountBadge(p, rect(), count_, small_, muted_);
}

QSize countBadgeSize(qint64 count, bool small) {
  const int height = small ? 16 : 20;
  // Never narrower than tall: a digit 7 wide would need 19, so the normal badge becomes a 20 x 20
  // circle.
  return {qMax(height, QFontMetrics(badgeDigits(small)).horizontalAdvance(QString::number(count)) + 12), height};
}

void paintCountBadge(QPainter& p, const QRectF& box, qint64 count, bool small, bool muted) {
  // Lists share their painter with this function, so its pen and hints are put back at the end.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QRectF pillBox(QPointF(), countBadgeSize(count, small));
  pillBox.moveCenter(box.center());
  if (muted)
    p.fillPath(pill(pillBox), Zv::borderStrong());
  else
    p.fillPath(pill(pillBox), Zv::brand().over(pillBox));
  p.setPen(muted ? Zv::text() : Zv::onBrand());
  drawLaidText(p, pillBox, Qt::AlignCenter, badgeDigits(small), QString::number(count));
  p.restore();
}

}  // namespace zv
