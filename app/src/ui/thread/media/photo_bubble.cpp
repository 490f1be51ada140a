/*
 * Shows one photo message and moves it between held back, loading, failed, broken and shown. The
 * constructor uses a picture kept from an earlier decode, waits for a tap in low-data mode, or
 * starts a load at once. A load fetches the bytes, decodes them for the bubble's size and keeps
 * the result under a key that a later bubble of the same size can find. Loads change the state
 * through _set, which also runs the spinner and asks for a new layout, because _box gives a size
 * by state.
 */
#include "ui/thread/media/photo_bubble.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include "net/api.h"
#include "base/async.h"
#include "net/data_saver.h"
#include "base/lang.h"
#include "net/media_cache.h"
#include "ui/kit/controls.h"
#include "ui/thread/media/photo_viewer.h"
#include "ui/kit/picture_decode.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

constexpr ZvIcon kDownloadIcon{0xf019};
constexpr ZvIcon kRetryIcon{0xf2f9};
constexpr qreal kRadius = 10;
constexpr int kMinHeight = 120;
constexpr int kMaxHeight = 320;
const QSize kHeldBack(240, 150);
const QSize kSpinnerBox(200, 160);

QString photoProblem() { return zv::tr("This photo could not be opened.", "Picha hii haikuweza kufunguliwa."); }

// The limits are in device pixels, so the decoded picture is sharp on dense screens: width 240 at
// ratio 2 gives 480 wide and 240 to 640 high. The last field, the limit on the longest side, is
// not used here and stays 0.
PictureFit bubbleFit(int width, qreal dpr) {
  return {static_cast<int>(width * dpr), static_cast<int>(kMinHeight * dpr), static_cast<int>(kMaxHeight * dpr), 0};
}

}  // namespace

// A maxWidth of 0 or less falls back to kWidth, and other values are held to 60..240: 500 gives
// 240, 20 gives 60.
PhotoBubble::PhotoBubble(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media, int maxWidth, QWidget* parent)
    : QWidget(parent),
      core_(std::move(core)),
      thread_(std::move(thread)),
      media_(std::move(media)),
      width_(std::clamp(maxWidth > 0 ? maxWidth : kWidth, 60, kWidth)) {
  setObjectName("zvPhotoBubble");
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A photo decoded for this size earlier shows at once.
  if (const auto kept = keptPicture(_keptKey())) {
    picture_ = QPixmap::fromImage(*kept);
    picture_.setDevicePixelRatio(devicePixelRatioF());
    // Set directly, without _set: no one can be connected to stateChanged yet, and there is no
    // spinner to stop.
    state_ = State::Shown;
    return;
  }
  // Low-data mode holds back a download, never a photo already on the device.
  if (dataSaverOn().value() && !core_->isOpened(media_) && !MediaCache::has(media_.mediaId)) {
    state_ = State::HeldBack;
    return;
  }
  _load();
}

// Width and pixel ratio are part of the key because the decoded size depends on both; a 240 wide
// bubble at ratio 2 ends in "@240x2".
QString PhotoBubble::_keptKey() const {
  return media_.mediaId + QLatin1Char('@') + QString::number(width_) + QLatin1Char('x') +
         QString::number(devicePixelRatioF());
}

void PhotoBubble::_set(State state) {
  state_ = state;
  if (state == State::Loading) {
    // Made on the first load and reused by retries, so valueChanged is connected only once.
    if (!spinner_) {
      spinner_ = loopingTurn(this, 900);
      connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        spin_ = v.toReal() * 360;
        update();
      });
    }
    spinner_->start();
  } else if (spinner_) {
    spinner_->stop();
  }
  // The size hint depends on the state, so the layout has to ask again before the repaint.
  updateGeometry();
  update();
  emit stateChanged();
}

void PhotoBubble::_load() {
  // state_ is already Loading before the first load, so the state alone cannot show that one is
  // running. Without the round_ test the constructor's call would return here and nothing would
  // load.
  if (state_ == State::Loading && round_ > 0) return;
  _set(State::Loading);
  problem_.clear();
  launch(_fetch(++round_));
}

// The bubble can be deleted while this is suspended, so what the awaits need is copied first.
// After both awaits, self and the round are tested before a member is touched; a result from an
// older round is dropped.
QCoro::Task<> PhotoBubble::_fetch(quint64 round) {
  QPointer<PhotoBubble> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  const ChatMedia media = media_;
  const PictureFit fit = bubbleFit(width_, devicePixelRatioF());
  // Taken together with the fit, so the kept picture is filed under the size it was decoded for.
  const QString key = _keptKey();
  QByteArray bytes;
  QString failure;
  try {
    bytes = co_await core->openMedia(thread, media);
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (...) {
    failure = photoProblem();
  }
  if (!self || self->round_ != round) co_return;
  if (!failure.isEmpty()) {
    self->problem_ = failure;
    self->_set(State::Failed);
    co_return;
  }
  DecodedPicture decoded;
  try {
    decoded = co_await decodePicture(std::move(bytes), fit);
  } catch (...) {
    decoded = {};
  }
  if (!self || self->round_ != round) co_return;
  if (decoded.image.isNull()) {
    self->problem_ = photoProblem();
    // Broken is final, since a tap does nothing in that state; Failed lets a tap load again.
    self->_set(State::Broken);
    co_return;
  }
  keepPicture(key, decoded.image);
  self->picture_ = QPixmap::fromImage(decoded.image);
  self->picture_.setDevicePixelRatio(self->devicePixelRatioF());
  self->_set(State::Shown);
}

QSize PhotoBubble::_box() const {
  switch (state_) {
    case State::HeldBack: return {std::min(width_, kHeldBack.width()), kHeldBack.height()};
    case State::Loading: return {std::min(width_, kSpinnerBox.width()), kSpinnerBox.height()};
    case State::Failed:
    case State::Broken: return {width_, 64};
    // The pixmap counts device pixels and the widget logical ones: 480x360 at ratio 2 takes
    // 240x180.
    case State::Shown: return (QSizeF(picture_.size()) / picture_.devicePixelRatio()).toSize();
  }
  return {width_, kSpinnerBox.height()};
}

QSize PhotoBubble::sizeHint() const { return _box(); }

int PhotoBubble::heightForWidth(int) const { return _box().height(); }

PhotoViewer* PhotoBubble::openViewer() {
  // The lambda holds copies, not this, so the viewer can still fetch after the bubble is deleted.
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  const ChatMedia media = media_;
  return openPhotoViewer(this, [core, thread, media] { return core->openMedia(thread, media); });
}

void PhotoBubble::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the bubble cancels the tap.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  switch (state_) {
    case State::HeldBack:
    case State::Failed: _load(); break;
    case State::Shown: openViewer(); break;
    default: break;
  }
}

void PhotoBubble::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(QPointF(0, 0), QSizeF(_box()));
  QPainterPath round;
  round.addRoundedRect(box, kRadius, kRadius);
  switch (state_) {
    case State::HeldBack: {
      p.fillPath(round, QColor(0, 0, 0, 90));
      p.setPen(QPen(QColor(255, 255, 255, 40), 1));
      p.drawPath(round);
      const QRectF circle(box.center().x() - 23, box.top() + 22, 46, 46);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 150));
      p.drawEllipse(circle);
      paintIcon(p, circle, kDownloadIcon, 18, Qt::white);
      p.setPen(Qt::white);
      p.setFont(zvFont(13, QFont::DemiBold));
      p.drawText(QRectF(box.left() + 8, circle.bottom() + 8, box.width() - 16, 20), Qt::AlignCenter,
                 zv::tr("Tap to load the photo", "Gusa kupakua picha"));
      p.setPen(QColor(255, 255, 255, 170));
      p.setFont(zvFont(11.5));
      p.drawText(QRectF(box.left() + 8, circle.bottom() + 30, box.width() - 16, 18), Qt::AlignCenter,
                 zv::tr("Low data mode is on", "Hali ya kuokoa bando imewashwa"));
      break;
    }
    case State::Loading: {
      const QRectF ring(box.center().x() - 14, box.center().y() - 14, 28, 28);
      p.setPen(QPen(Zv::gold(), 3, Qt::SolidLine, Qt::RoundCap));
      // drawArc counts in sixteenths of a degree and a negative start turns clockwise. A spin_ of
      // 90 starts at -1440, and the arc covers three quarters of the circle.
      p.drawArc(ring, static_cast<int>(-spin_ * 16), 270 * 16);
      break;
    }
    case State::Failed: {
      const QRectF icon(box.left() + 6, box.center().y() - 12, 24, 24);
      paintIcon(p, icon, kRetryIcon, 15, Zv::gold());
      p.setPen(Zv::gold());
      p.setFont(zvFont(13, QFont::DemiBold));
      p.drawText(box.adjusted(36, 4, -6, -4), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, problem_);
      break;
    }
    case State::Broken: {
      p.setPen(Zv::muted());
      p.setFont(zvFont(13));
      p.drawText(box.adjusted(8, 4, -8, -4), Qt::AlignCenter | Qt::TextWordWrap, problem_);
      break;
    }
    case State::Shown: {
      p.setClipPath(round);
      p.drawPixmap(box.topLeft(), picture_);
      break;
    }
  }
}

}  // namespace zv
