/*
 * Builds small widgets that the shop pages place in their own layouts; each is made under the
 * given parent, and the figure box also hands back its column, to which the caller adds the value.
 */
#include "ui/shop/shop_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/controls.h"
#include "ui/kit/tokens.h"

namespace zv {

QWidget* shopSpinner(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 40, 0, 40);
  row->addWidget(new ZvSpinner(40, 32, 3, holder), 0, Qt::AlignCenter);
  return holder;
}

QLabel* shopIcon(ZvIcon icon, qreal size, const QColor& colour, QWidget* parent) {
  QLabel* label = zvTextLabel(icon.text(), iconFont(icon, size), colour, parent, false);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QVBoxLayout* figureBox(const QString& label, const char* name, int padX, QWidget* parent, QWidget*& box) {
  box = new QWidget(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setAttribute(Qt::WA_StyledBackground, true);
  // The `#name` selector keeps the border on the box itself; a bare rule would pass down to the
  // labels inside. HexArgb keeps the alpha of the border colour.
  box->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 12px; }")
                         .arg(QString::fromLatin1(name), Zv::border().name(QColor::HexArgb)));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(padX, 10, padX, 10);
  column->setSpacing(2);
  column->addWidget(zvNamedLabel(label, zvFont(12), Zv::muted(), box));
  return column;
}

}  // namespace zv
