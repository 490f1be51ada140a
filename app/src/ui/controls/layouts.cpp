/*
 * Takes a layout apart item by item, down through nested layouts, so that its widget can be given
 * a new one.
 */
#include <QLayout>
#include <QWidget>

#include "ui/controls/layouts.h"

namespace zv {

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      clearLayout(inner);
    }
    // For an inner layout the item is the layout object itself, emptied just above.
    delete item;
  }
}

void dropLayout(QWidget* widget) {
  QLayout* old = widget->layout();
  if (!old) return;
  clearLayout(old);
  delete old;
}

}  // namespace zv
