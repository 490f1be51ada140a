/*
 * Builds the black column with its back-arrow bar for the full-screen video viewers and draws the
 * arc they show while waiting. The arc's timer only moves an angle on; painting reads it.
 */
#include "ui/thread/media/viewer_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"
#include "ui/kit/layouts.h"
#include "ui/kit/screen_parts.h"

namespace zv {

QVBoxLayout* blackViewerColumn(ZvPage* page, QHBoxLayout*& bar) {
  fillWith(page, Qt::black);
  auto* column = flushColumn(page);
  bar = new QHBoxLayout;
  bar->setContentsMargins(8, 8, 8, 8);
  bar->addWidget(
      new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [page] { page->finish(); }, 18, QColor(Qt::white), page));
  column->addLayout(bar);
  return column;
}

VideoWaitArc::VideoWaitArc(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {
  timer_ = startTimer(40);
}

// A step of 20 degrees every 40 ms makes a full turn in 18 steps, or 720 ms. Other timers' events
// go on to QWidget.
void VideoWaitArc::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_) return QWidget::timerEvent(event);
  angle_ = (angle_ + 20) % 360;
  update();
}

void VideoWaitArc::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour_.isValid() ? colour_ : Zv::gold(), 3, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arc angles counter-clockwise in sixteenths of a degree, so the negated start turns
  // the arc clockwise.
  p.drawArc(QRectF(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28), -angle_ * 16, 270 * 16);
}

}  // namespace zv
