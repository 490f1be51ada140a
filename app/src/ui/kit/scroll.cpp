/*
 * Wraps content in a frameless area that scrolls up and down only, and gives its bar a thin style;
 * zvThinBar also works alone on a bar of either direction. The colours are written into the style
 * sheet at the call, so a bar follows a new look only when zvThinBar is called again.
 */
#include <QScrollArea>
#include <QScrollBar>

#include "ui/kit/controls.h"

namespace zv {

void zvThinBar(QScrollBar* bar) {
  const bool across = bar->orientation() == Qt::Horizontal;
  const QString way = across ? QStringLiteral("horizontal") : QStringLiteral("vertical");
  // For a vertical bar %4, %5 and %6 become width, min-height and height: 10px wide, a handle at
  // least 32px long, and arrow buttons of no height.
  bar->setStyleSheet(
      QStringLiteral("QScrollBar:%3 { background: transparent; %4: 10px; margin: 2px; }"
                     "QScrollBar::handle:%3 { background: %1; border-radius: 3px; %5: 32px; }"
                     "QScrollBar::handle:%3:hover { background: %2; }"
                     "QScrollBar::add-line:%3, QScrollBar::sub-line:%3 { %6: 0; }"
                     "QScrollBar::add-page:%3, QScrollBar::sub-page:%3 { background: none; }")
          .arg(Zv::borderStrong().name(QColor::HexArgb), Zv::dim().name(QColor::HexArgb), way,
               across ? QStringLiteral("height") : QStringLiteral("width"),
               across ? QStringLiteral("min-width") : QStringLiteral("min-height"),
               across ? QStringLiteral("width") : QStringLiteral("height")));
}

QScrollArea* zvScrollArea(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  // The scroll area takes ownership of the content here.
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turns it on
  zvThinBar(scroll->verticalScrollBar());
  return scroll;
}

}  // namespace zv
