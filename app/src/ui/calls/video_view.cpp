/*
 * Draws the current frame of a renderer into a widget, scaled to cover it. setRenderer ties the
 * renderer's frameChanged signal to update, so a new frame schedules a paint, and paintEvent then
 * reads the frame straight from the renderer. The setters store a value and ask for a repaint.
 */
#include "ui/calls/video_view.h"

#include <QPainter>
#include <QPainterPath>

namespace zv {

ZvVideoView::ZvVideoView(QWidget* parent) : QWidget(parent) {
  setObjectName("zvVideoView");
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ZvVideoView::setRenderer(rtc::RendererPtr renderer) {
  if (renderer == renderer_) return;
  // The old link is cut before the swap, or the previous renderer would go on triggering repaints
  // here.
  disconnect(frameLink_);
  renderer_ = std::move(renderer);
  if (renderer_) frameLink_ = connect(renderer_.get(), &rtc::VideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
  update();
}

void ZvVideoView::setMirrored(bool on) {
  if (on == mirrored_) return;
  mirrored_ = on;
  update();
}

void ZvVideoView::setRounded(qreal radius) {
  radius_ = radius;
  update();
}

QRectF ZvVideoView::coverRect(QSizeF picture, const QRectF& area) {
  if (picture.isEmpty() || area.isEmpty()) return area;
  // The larger ratio leaves no gap, and the excess hangs over evenly: 200 by 100 into 100 by 100
  // gives scale 1 and a left edge of -50.
  const qreal scale = std::max(area.width() / picture.width(), area.height() / picture.height());
  const QSizeF size = picture * scale;
  return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(), size.height());
}

void ZvVideoView::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  const QRectF area = rect();
  if (radius_ > 0) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(area, radius_, radius_);
    p.setClipPath(clip);
    p.fillRect(area, QColor(0x1A, 0x18, 0x24));
  }
  if (renderer_ && renderer_->hasPicture()) {
    // Low filter quality: a plain nearest-pixel scale is fast enough for every frame.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QImage& frame = renderer_->frame();
    if (mirrored_) {
      // Scaling by -1 alone would put the picture left of the widget; with the shift, x lands on
      // width - x.
      p.translate(area.width(), 0);
      p.scale(-1, 1);
    }
    p.drawImage(coverRect(frame.size(), area), frame);
    if (mirrored_) p.resetTransform();
  }
  if (radius_ > 0) {
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }
}

}  // namespace zv
