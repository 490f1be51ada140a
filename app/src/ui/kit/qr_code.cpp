/*
 * Encodes the text once per change into a square grid, then paints a black rectangle for each dark
 * module where moduleRect puts it.
 */
#include "ui/kit/qr_code.h"

#include <QPainter>

#include "base/qr_encode.h"

namespace zv {

std::vector<std::vector<bool>> qrCodeModules(const QString& text) { return qrEncode(text, QrLevel::L); }

QrCodeView::QrCodeView(QString text, int side, int quiet, QWidget* parent)
    : QWidget(parent), side_(side), quiet_(quiet) {
  setObjectName("zvQrCode");
  setFixedSize(side_, side_);
  setText(text);
}

void QrCodeView::setText(const QString& text) {
  // An empty grid does not count as done, so the constructor's first call gets through even for an
  // empty text.
  if (text == text_ && !modules_.empty()) return;
  text_ = text;
  modules_ = qrCodeModules(text_);
  update();
}

QRectF QrCodeView::moduleRect(int row, int column) const {
  const int count = static_cast<int>(modules_.size());
  if (count == 0) return {};
  const qreal inner = side_ - 2.0 * quiet_;
  // The module size may be fractional: side 200, quiet 10 and 25 modules give 180 / 25 = 7.2, so
  // column 1 starts at 17.2.
  const qreal module = inner / count;
  return QRectF(quiet_ + column * module, quiet_ + row * module, module, module);
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const int count = static_cast<int>(modules_.size());
  if (count == 0) return;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  for (int y = 0; y < count; ++y)
    for (int x = 0; x < count; ++x)
      if (modules_[y][x]) p.drawRect(moduleRect(y, x));
}

}  // namespace zv
