#include "ui/kit/qr_code.h"

#include <QPainter>
#include <memory>

#include <qrencode.h>

namespace zv {

std::vector<std::vector<bool>> qrCodeModules(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty()) return {};
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1),
                                                  QRcode_free);
  if (!code || code->width <= 0) return {};
  const int width = code->width;
  const auto side = static_cast<std::size_t>(width);
  std::vector<std::vector<bool>> rows(side, std::vector<bool>(side));
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x) rows[y][x] = code->data[y * width + x] & 1;
  return rows;
}

QrCodeView::QrCodeView(QString text, int side, int quiet, QWidget* parent)
    : QWidget(parent), side_(side), quiet_(quiet) {
  setObjectName("zvQrCode");
  setFixedSize(side_, side_);
  setText(text);
}

void QrCodeView::setText(const QString& text) {
  if (text == text_ && !modules_.empty()) return;
  text_ = text;
  modules_ = qrCodeModules(text_);
  update();
}

QRectF QrCodeView::moduleRect(int row, int column) const {
  const int count = static_cast<int>(modules_.size());
  if (count == 0) return {};
  const qreal inner = side_ - 2.0 * quiet_;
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
