/*
 * Turns an icon value into a one-character text and a font of the matching weight, and draws that
 * text through drawLaidText.
 */
#include "ui/kit/icons.h"

#include <QPainter>

#include "ui/kit/fonts.h"
#include "ui/kit/laid_text.h"

namespace zv {

QString ZvIcon::text() const { return QString::fromUcs4(&glyph, 1); }

QFont iconFont(ZvIcon icon, qreal pixelSize) {
  needFace(QString::fromLatin1(kFontIcons), icon.regular ? QFont::Normal : QFont::Black);
  QFont font(QString::fromLatin1(kFontIcons));
  // setPixelSize needs a size above zero, so 0.4, which rounds to 0, becomes 1.
  font.setPixelSize(qMax(1, qRound(pixelSize)));
  font.setWeight(icon.regular ? QFont::Normal : QFont::Black);
  // Without merging, a glyph the face lacks is not borrowed from another font.
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

void paintIcon(QPainter& painter, const QRectF& box, ZvIcon icon, qreal pixelSize, const QColor& color) {
  if (icon.isNull()) return;
  const QPen pen = painter.pen();
  painter.setPen(color);
  drawLaidText(painter, box, Qt::AlignCenter, iconFont(icon, pixelSize), icon.text());
  painter.setPen(pen);
}

}  // namespace zv
