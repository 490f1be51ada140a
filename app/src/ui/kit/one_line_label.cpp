#include "ui/kit/one_line_label.h"

#include <QFontMetrics>
#include <QtMath>
#include <QPainter>

#include "base/text_cut.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

// No line is wider than this many characters can fill.
constexpr qsizetype kLineChars = 400;

}  // namespace

OneLineLabel::OneLineLabel(QWidget* parent) : QWidget(parent), color_(Zv::text()) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OneLineLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // One line: breaks inside the text count as blanks.
  line_ = cutUnits(text, kLineChars);
  line_.replace(QLatin1Char('\n'), QLatin1Char(' '));
  setAccessibleName(line_);
  updateGeometry();
  update();
}

void OneLineLabel::setColor(const QColor& color) {
  color_ = color;
  update();
}

void OneLineLabel::setLineFont(const QFont& font) {
  setFont(font);
  updateGeometry();
  update();
}

QSize OneLineLabel::sizeHint() const {
  // The whole width, rounded up: a width rounded down makes the line elide.
  const QFontMetricsF metrics(font());
  return {qCeil(metrics.horizontalAdvance(line_)), qCeil(metrics.height())};
}

QSize OneLineLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void OneLineLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color_);
  const QString shown = fontMetrics().elidedText(line_, Qt::ElideRight, width());
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace zv
