/*
 * Wraps a widget in a frameless, see-through area that scrolls up and down.
 */
#include <QScrollArea>
#include <QScrollBar>

#include "ui/controls.h"

namespace zv {

QScrollArea* zvScrollArea(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content is fitted to the viewport's width. With the sideways bar off, content whose
  // minimum width is larger is cut at the edge with no bar to reach it.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  // The scroll area owns the content from here on and deletes it along with itself.
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turns it on
  // A thin bar with a rounded handle and no track, in the look's outline colour.
  scroll->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
                     "QScrollBar::handle:vertical:hover { background: %2; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(Zv::borderStrong().name(QColor::HexArgb), Zv::dim().name(QColor::HexArgb)));
  return scroll;
}

}  // namespace zv
