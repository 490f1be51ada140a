#pragma once
// The full-screen photo viewer: a black page with a back arrow and the save button in its bar, and the
// picture in a view that pans and zooms (wheel, touchpad pinch) up to 5 times.
#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <functional>

#include <qcoro/qcorotask.h>

#include "ui/kit/frame.h"

class QLabel;

namespace zv {

class SaveToPhoneButton;

// The picture: fitted to the view at zoom 1, up to 5; dragging pans while zoomed.
class PhotoZoomView : public QWidget {
  Q_OBJECT
 public:
  static constexpr qreal kMaxZoom = 5.0;
  explicit PhotoZoomView(QWidget* parent = nullptr);
  void setImage(const QImage& image);
  bool hasImage() const { return !pixmap_.isNull(); }
  qreal zoom() const { return zoom_; }
  QPointF pan() const { return pan_; }
  // Multiplies the zoom around a point of the view, kept within 1..5.
  void zoomBy(qreal factor, QPointF around);

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QRectF shown() const;  // where the picture lies in the view
  void clampPan();
  QPixmap pixmap_;
  qreal zoom_ = 1;
  QPointF pan_;
  QPointF dragFrom_;
};

class PhotoViewer : public ZvPage {
  Q_OBJECT
 public:
  using Bytes = std::function<QCoro::Task<QByteArray>()>;
  // Loads the bytes once; the picture and the save button both use exactly those bytes.
  explicit PhotoViewer(Bytes bytes, QWidget* parent = nullptr);
  PhotoZoomView* view() const { return view_; }
  SaveToPhoneButton* saveButton() const { return save_; }
  // The bytes shown; empty until loaded.
  const QByteArray& bytes() const { return bytes_; }
  // Gives the shown bytes, waiting for the load when it still runs.
  QCoro::Task<QByteArray> shownBytes();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QCoro::Task<> _load(Bytes source);
  QByteArray bytes_;
  bool loaded_ = false;
  PhotoZoomView* view_;
  SaveToPhoneButton* save_;
  QLabel* problem_;
};

// Pushes the viewer on the navigator of `from` (a window of its own where there is none).
PhotoViewer* openPhotoViewer(QWidget* from, PhotoViewer::Bytes bytes);

}  // namespace zv
