/*
 * Shows one photo on a black page, with zoom and pan. The page calls its byte source once, decodes
 * the result and hands the image to the zoom view, while the save button gets the same bytes
 * through shownBytes, which waits until loaded_ is set. The zoom view stores just a zoom factor
 * and an offset from its centre; painting and clamping both work from the rectangle that shown()
 * derives from them.
 */
#include "ui/thread/media/photo_viewer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include <qcoro/qcorotimer.h>

#include "base/async.h"
#include "base/lang.h"
#include "ui/kit/picture_decode.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/layouts.h"
#include "ui/thread/media/save_button.h"

namespace zv {
namespace {
constexpr int kViewerMaxSide = 4096;
constexpr auto kLoadStep = std::chrono::milliseconds(30);
constexpr int kLoadSteps = 4000;  // two minutes
}  // namespace

// ---- PhotoZoomView ----

PhotoZoomView::PhotoZoomView(QWidget* parent) : QWidget(parent) {
  setObjectName("zvPhotoZoom");
  setAttribute(Qt::WA_AcceptTouchEvents);
  grabGesture(Qt::PinchGesture);
}

void PhotoZoomView::setImage(const QImage& image) {
  pixmap_ = QPixmap::fromImage(image);
  zoom_ = 1;
  pan_ = {};
  update();
}

// A 2000x1000 picture in an 800x600 view is 800x400 at zoom 1 and 1600x800 at zoom 2; pan_ then
// moves its centre away from the view's centre.
QRectF PhotoZoomView::shown() const {
  if (pixmap_.isNull()) return {};
  const QSizeF fit = QSizeF(pixmap_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  const QSizeF size = fit * zoom_;
  const QPointF centre = QRectF(rect()).center() + pan_;
  return {centre - QPointF(size.width() / 2, size.height() / 2), size};
}

// Keeps the picture's edges from being dragged inside the view. With 1600x800 shown in 800x600,
// pan_ may reach 400 sideways and 100 up or down. A side that fits allows 0, so zoom 1 always
// recentres.
void PhotoZoomView::clampPan() {
  if (pixmap_.isNull()) return;
  const QSizeF size = shown().size();
  const qreal x = std::max<qreal>(0, (size.width() - width()) / 2);
  const qreal y = std::max<qreal>(0, (size.height() - height()) / 2);
  pan_ = {std::clamp(pan_.x(), -x, x), std::clamp(pan_.y(), -y, y)};
}

void PhotoZoomView::zoomBy(qreal factor, QPointF around) {
  if (pixmap_.isNull() || factor <= 0) return;
  const qreal next = std::clamp(zoom_ * factor, 1.0, kMaxZoom);
  // The factor that is left after the limits: zoom 4 times 2 stops at 5, so 1.25 is applied. Using
  // the raw factor for the pan would make the picture slip under the pointer.
  const qreal applied = next / zoom_;
  // The point under the pointer stays where it is.
  const QPointF centre = QRectF(rect()).center() + pan_;
  // With the centre at 400, the pointer at 500 and a doubling, pan_ moves by -100. The centre
  // lands on 300, and the pointer is 200 from it instead of 100, on the same spot of the picture.
  pan_ += (centre - around) * (applied - 1);
  zoom_ = next;
  clampPan();
  update();
}

void PhotoZoomView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (pixmap_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(shown(), pixmap_, QRectF(pixmap_.rect()));
}

void PhotoZoomView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // A power makes equal turns in opposite directions cancel out, apart from the limits; a delta of
  // 120 zooms by about 1.2.
  if (delta != 0) zoomBy(std::pow(1.0015, delta), event->position());
  event->accept();
}

bool PhotoZoomView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture value is a relative change, so 0.1 becomes a factor of 1.1.
      zoomBy(1 + gesture->value(), gesture->position());
      return true;
    }
  }
  return QWidget::event(event);
}

void PhotoZoomView::mousePressEvent(QMouseEvent* event) { dragFrom_ = event->position(); }

void PhotoZoomView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || zoom_ <= 1) return;
  pan_ += event->position() - dragFrom_;
  // Moved along with the pointer, so the next event adds only the newest step.
  dragFrom_ = event->position();
  clampPan();
  update();
}

void PhotoZoomView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (zoom_ > 1) {
    zoom_ = 1;
    pan_ = {};
    update();
  } else {
    zoomBy(2.5, event->position());
  }
}

// ---- PhotoViewer ----

PhotoViewer::PhotoViewer(Bytes bytes, QWidget* parent) : ZvPage(parent) {
  setObjectName("zvPhotoViewer");
  setAutoFillBackground(false);
  auto* column = flushColumn(this);
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 8, 6);
  auto* back = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] { finish(); }, 18, Qt::white, bar);
  row->addWidget(back);
  row->addStretch(1);
  save_ = new SaveToPhoneButton([this] { return shownBytes(); }, {}, Qt::white, bar);
  row->addWidget(save_);
  column->addWidget(bar);
  view_ = new PhotoZoomView(this);
  column->addWidget(view_, 1);
  problem_ = new QLabel(view_);
  problem_->setTextFormat(Qt::PlainText);
  problem_->setStyleSheet(QStringLiteral("color: white"));
  problem_->hide();
  launch(_load(std::move(bytes)));
}

QCoro::Task<> PhotoViewer::_load(Bytes source) {
  // The source is held by value in this coroutine's frame, so it lives until the load ends, even
  // if the page goes first.
  QPointer<PhotoViewer> self(this);
  QByteArray bytes;
  DecodedPicture picture;
  try {
    bytes = co_await source();
    picture = co_await decodePicture(bytes, PictureFit{0, 0, 0, kViewerMaxSide});
  } catch (...) {
    bytes.clear();
  }
  if (!self) co_return;
  // Set after a failure too; otherwise a save would wait out all the steps. No await follows
  // before bytes_ is filled, so a waiter cannot see loaded_ without the bytes.
  self->loaded_ = true;
  if (picture.image.isNull()) {
    self->problem_->setText(zv::tr("This photo could not be opened.", "Picha hii haikuweza kufunguliwa."));
    self->problem_->adjustSize();
    self->problem_->move(16, 16);
    self->problem_->show();
    co_return;
  }
  self->bytes_ = bytes;
  self->view_->setImage(picture.image);
}

// Polls loaded_ between short sleeps. It gives empty bytes when the load failed, the steps ran out
// or the page was deleted; the save button reports empty bytes as not saved.
QCoro::Task<QByteArray> PhotoViewer::shownBytes() {
  QPointer<PhotoViewer> self(this);
  for (int i = 0; i < kLoadSteps && self && !self->loaded_; ++i) co_await QCoro::sleepFor(kLoadStep);
  if (!self) co_return QByteArray();
  co_return QByteArray(self->bytes_);
}

void PhotoViewer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

PhotoViewer* openPhotoViewer(QWidget* from, PhotoViewer::Bytes bytes) {
  auto* viewer = new PhotoViewer(std::move(bytes));
  openViewerPage(from, viewer);
  return viewer;
}

}  // namespace zv
