#pragma once
// Paints the pictures of a video renderer: cover fit, optionally mirrored, at low filter quality.
// It repaints only when a new picture arrives or its size changes.
#include <QPointer>
#include <QWidget>

#include "zv/platform/webrtc.h"

namespace zv {

class ZvVideoView : public QWidget {
  Q_OBJECT
 public:
  explicit ZvVideoView(QWidget* parent = nullptr);
  // Shows a renderer's pictures (none: nothing is drawn).
  void setRenderer(rtc::RendererPtr renderer);
  const rtc::RendererPtr& renderer() const { return renderer_; }
  void setMirrored(bool on);
  bool mirrored() const { return mirrored_; }
  // Rounded corners and a thin light border (the small tile).
  void setRounded(qreal radius);
  // Paints done so far; tests and benchmarks read it.
  quint64 paints() const { return paints_; }
  // The target rectangle of a picture of `picture` size covering `area`.
  static QRectF coverRect(QSizeF picture, const QRectF& area);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  rtc::RendererPtr renderer_;
  QMetaObject::Connection frameLink_;
  bool mirrored_ = false;
  qreal radius_ = 0;
  quint64 paints_ = 0;
};

}  // namespace zv
