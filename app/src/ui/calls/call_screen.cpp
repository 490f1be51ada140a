/*
 * Draws a 1:1 call: a full-size video, a small movable one, a centre block with avatar and status,
 * and below it either the in-call controls or two swipe buttons for an incoming ring. User actions
 * go to the session; its changed signal runs _sync(), which derives sources, texts and visibility
 * afresh and ends in _layout(), which places the parts by hand. One looping animation drives the
 * rings, arrows and glow. Opening the screen clears minimizedCall(), _makeSmall() sets it again,
 * and the destructor turns picture-in-picture off.
 */
#include "ui/calls/call_screen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <cmath>

#include "net/host_bridge.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/tokens.h"
#include "ui/kit/layouts.h"
#include "zv/platform/host_context.h"

namespace zv {

namespace {

namespace callIcons {
constexpr ZvIcon chevronDown{0xf078};
constexpr ZvIcon chevronUp{0xf077};
constexpr ZvIcon cameraRotate{0xe0d8};
constexpr ZvIcon lock{0xf023};
constexpr ZvIcon microphone{0xf130};
constexpr ZvIcon microphoneSlash{0xf131};
constexpr ZvIcon video{0xf03d};
constexpr ZvIcon videoSlash{0xf4e2};
constexpr ZvIcon volume{0xf028};
constexpr ZvIcon phone{0xf095};
constexpr ZvIcon phoneSlash{0xf3dd};
}  // namespace callIcons

const QColor kRed(0xEF, 0x44, 0x44);
const QColor kGreen(0x22, 0xC5, 0x5E);
const QColor kNight(0x07, 0x06, 0x0D);
const QColor kBadgeRed(0xFC, 0xA5, 0xA5);
constexpr int kPad = 16;
constexpr qreal kTileW = 120, kTileH = 170;
constexpr int kTileSnapMs = 200;

// Sends "pip" to the host; every answer, "not implemented" included, is dropped.
void sendPip(bool on) {
  Messenger* messenger = hostMessenger();
  if (!messenger) return;
  // The screen's destructor also ends up here, and an exception leaving a destructor would end the
  // program, so a failed send is logged and dropped.
  try {
    messenger->send(kCryptoChannel, MethodCall{"pip", ChannelMap{{"on", on}}}, [](MethodAnswer) {});
  } catch (const std::exception& error) {
    qDebug().noquote() << "Call: host: pip" << error.what();
  }
}

QLabel* whiteLabel(QWidget* parent, const char* name, QFont font) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(font);
  label->setStyleSheet("color: white; background: transparent;");
  return label;
}

}  // namespace

namespace call_ui {

// ---- in-call control ----

CallControl::CallControl(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
    // dimmed_ is read at each click, so setLook() can switch the control off and on without
    // touching this connection.
    if (!dimmed_ && action) action();
  });
}

void CallControl::setLook(ZvIcon icon, const QString& label, bool highlighted, bool danger, bool dimmed) {
  // _sync() calls this on each session change and swipe step, so an unchanged look returns before
  // any repaint. The button's own text() serves as the stored label.
  if (icon.glyph == icon_.glyph && label == text() && highlighted == highlighted_ && danger == danger_ &&
      dimmed == dimmed_)
    return;
  icon_ = icon;
  highlighted_ = highlighted;
  danger_ = danger;
  dimmed_ = dimmed;
  setText(label);
  setAccessibleName(label);
  setCursor(dimmed ? Qt::ArrowCursor : Qt::PointingHandCursor);
  update();
}

// The fixed size and the painter's scale both follow scale_, so paintEvent() can keep drawing in
// unscaled coordinates.
void CallControl::setScale(qreal scale) {
  if (qFuzzyCompare(scale, scale_)) return;
  scale_ = scale;
  setFixedSize(qRound(kWidth * scale), qRound(kHeight * scale));
  update();
}

void CallControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale_, scale_);
  if (dimmed_) p.setOpacity(0.45);
  const qreal w = kWidth, h = kHeight;
  const QRectF circle((w - 56) / 2.0, 0, 56, 56);
  // Danger wins over highlighted, here and in the icon colour below: a highlighted control is
  // white with a dark icon, while a red one keeps its white icon.
  QColor fill = danger_ ? kRed : highlighted_ ? QColor(Qt::white) : QColor(255, 255, 255, 41);
  if (isDown() && !dimmed_) fill = fill.darker(115);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(circle);
  paintIcon(p, circle, icon_, 20, highlighted_ && !danger_ ? QColor(0x11, 0x10, 0x18) : QColor(Qt::white));
  p.setPen(QColor(255, 255, 255, 220));
  p.setFont(zvFont(12, QFont::Medium));
  p.drawText(QRectF(0, 60, w, h - 60), Qt::AlignHCenter | Qt::AlignTop, text());
}

// ---- top-row button ----

RoundButton::RoundButton(ZvIcon icon, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

void RoundButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Pressed is tested before hover, since a pressed button is normally under the mouse as well.
  p.setBrush(QColor(255, 255, 255, isDown() ? 60 : underMouse() ? 46 : 30));
  p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  paintIcon(p, rect(), icon_, 18, Qt::white);
}

// ---- swipe button ----

namespace {
constexpr int kArrowStep = 16;
// Three steps of 16 and 8 spare: 56.
constexpr int kArrowsHeight = 3 * kArrowStep + 8;
constexpr int kLabelHeight = 26;
}  // namespace

// The widget keeps one size and the circle moves inside it by drag_, which runs from -kMaxDrag to
// 0, negative being up. A tap, a long enough drag and an upward flick all end in click(), so
// action_ is run from one place.
SwipeButton::SwipeButton(ZvIcon icon, QColor fill, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), fill_(fill), action_(std::move(action)) {
  setCursor(Qt::PointingHandCursor);
  // Without this attribute Qt delivers no touch events to the widget, and event() would see none
  // of the cases it handles.
  setAttribute(Qt::WA_AcceptTouchEvents);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });
}

QSize SwipeButton::sizeHint() const {
  // From the top: room for the drag, the arrows, the circle and the label. The last 20 covers the
  // 10 above the circle and the 6 above the label, with 4 left below.
  return {kCircle + 40, int(kMaxDrag) + kArrowsHeight + kCircle + kLabelHeight + 20};
}

void SwipeButton::setLabel(const QString& label) {
  label_ = label;
  setText(label);
  setAccessibleName(label);
  update();
}

// Rises from 0 at rest to 1 at kActAt and stays there: a drag of half kActAt gives 0.5. _sync()
// takes 1 to mean that letting go will act.
qreal SwipeButton::progress() const { return std::clamp(-drag_ / kActAt, 0.0, 1.0); }

QRectF SwipeButton::circleRect() const {
  // drag_ is zero or negative, so adding it lifts the circle. At the full drag the top is 56 + 10
  // = 66, still inside the widget.
  const qreal top = kMaxDrag + kArrowsHeight + 10 + drag_;
  return QRectF((width() - kCircle) / 2.0, top, kCircle, kCircle);
}

// Leaves drag_ out, so the point stays the same during a swipe.
QPoint SwipeButton::restCenter() const {
  return QPoint(width() / 2, int(kMaxDrag + kArrowsHeight + 10 + kCircle / 2));
}

// Arrow n is brightest at a phase of 1, that is at a pulse of (n + 1) / 3, and falls to 0.15 one
// phase step away. At a pulse of 1/3 the phases are 1, 0 and 2, so arrow 0 is fully lit and the
// others are at 0.15. The + 3 keeps the dividend from going negative, as fmod keeps its sign.
// Progress fades all of them out.
qreal SwipeButton::arrowOpacity(int n, qreal pulse, qreal progress) {
  const qreal phase = std::fmod(3 * pulse - n + 3, 3.0);
  return std::clamp(1 - std::abs(phase - 1), 0.15, 1.0) * (1 - progress);
}

// others is the other button's progress. Painting uses the larger of the two, so a swipe on one
// button fades the arrows on both.
void SwipeButton::setPulse(qreal pulse, qreal others) {
  pulse_ = pulse;
  others_ = others;
  update();
}

void SwipeButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF circle = circleRect();
  // Three arrows above the resting circle, lit in turn.
  const qreal larger = std::max(progress(), others_);
  const qreal restTop = kMaxDrag + 10;
  // Arrow 0 has the lowest box and arrow 2 the highest, so the light climbs in the direction of
  // the swipe.
  for (int n = 0; n < 3; ++n) {
    const QRectF box(0, restTop + (2 - n) * kArrowStep, width(), kArrowStep);
    p.setOpacity(arrowOpacity(n, pulse_, larger));
    paintIcon(p, box, callIcons::chevronUp, 14, Qt::white);
  }
  p.setOpacity(1);
  if (glow_) {
    // A green shadow that swells and fades with the pulse.
    const qreal swell = std::sin(pulse_ * M_PI);
    // The sine is 0 at both ends of the pulse, so the loop has no jump. The glow reaches 6 beyond
    // the circle with an alpha of 0.55 at rest, and 20 beyond with 0.55 * 0.4 = 0.22 at half
    // pulse.
    const qreal reach = kCircle / 2.0 + 6 + 14 * swell;
    QRadialGradient glow(circle.center(), reach);
    QColor inner = kGreen;
    inner.setAlphaF(0.55 * (1 - 0.6 * swell));
    QColor outer = kGreen;
    outer.setAlphaF(0);
    // The first stop lies on the circle's rim, so the fade starts where the glow becomes visible.
    // reach is at least 6 more than the radius, which keeps the stop below 1.
    glow.setColorAt(kCircle / 2.0 / reach, inner);
    glow.setColorAt(1, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(circle.center(), reach, reach);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(isDown() ? fill_.darker(115) : fill_);
  p.drawEllipse(circle);
  paintIcon(p, circle, icon_, 26, Qt::white);
  p.setPen(QColor(255, 255, 255, 230));
  p.setFont(zvFont(13, QFont::DemiBold));
  p.drawText(QRectF(0, kMaxDrag + kArrowsHeight + 10 + kCircle + 6, width(), kLabelHeight),
             Qt::AlignHCenter | Qt::AlignTop, label_);
}

// Mouse and touch both start here. The pressed look is set by hand because the handlers below do
// not call QAbstractButton's own press code.
void SwipeButton::begin(QPointF at, quint64 time) {
  pressed_ = true;
  moved_ = false;
  pressAt_ = last_ = at;
  samples_.clear();
  samples_.emplace_back(time, at.y());
  setDown(true);
}

void SwipeButton::move(QPointF at, quint64 time) {
  if (!pressed_) return;
  // Stays set for the rest of the press, so a finger that wanders off and comes back is not taken
  // for a tap.
  if ((at - pressAt_).manhattanLength() > 4) moved_ = true;
  // Adds the step since the last event rather than the distance from the press. After overshooting
  // the limit, the circle therefore follows as soon as the finger turns back.
  drag_ = std::clamp(drag_ + (at.y() - last_.y()), -kMaxDrag, 0.0);
  last_ = at;
  // Samples older than 100 ms are dropped below, but two are kept, so a start point remains even
  // after a pause.
  samples_.emplace_back(time, at.y());
  while (samples_.size() > 2 && time - samples_.front().first > 100) samples_.pop_front();
  emit dragged();
  update();
}

void SwipeButton::end(QPointF at, quint64 time) {
  if (!pressed_) return;
  pressed_ = false;
  setDown(false);
  // A press that stayed within 4 px is a tap and acts at once, without a swipe.
  if (!moved_ && (at - pressAt_).manhattanLength() <= 4) {
    drag_ = 0;
    emit dragged();
    update();
    click();
    return;
  }
  move(at, time);
  // Release speed over the last tenth of a second; negative is upward.
  qreal speed = 0;
  const auto& [firstTime, firstY] = samples_.front();
  // 60 px up in 50 ms gives -60 * 1000 / 50 = -1200 px per second. The test avoids a division by
  // zero and a wrapped unsigned difference; the speed then stays 0.
  if (time > firstTime) speed = (at.y() - firstY) * 1000.0 / qreal(time - firstTime);
  // Either distance or speed is enough. It must be decided before the next line wipes drag_.
  const bool act = -drag_ >= kActAt || speed < -kFlick;
  drag_ = 0;
  emit dragged();
  update();
  // Comes after the reset, so the action finds the button at rest; it may change the call and,
  // through _sync(), hide this button.
  if (act) click();
}

// Ends a press without acting. The signal makes the screen put its hint text back.
void SwipeButton::cancel() {
  pressed_ = false;
  setDown(false);
  drag_ = 0;
  emit dragged();
  update();
}

void SwipeButton::mousePressEvent(QMouseEvent* event) {
  // The widget is much taller than its circle, so a press counts only on the circle and 12 px
  // around it. The rest is ignored and passes to the parent.
  if (event->button() != Qt::LeftButton || !circleRect().adjusted(-12, -12, 12, 12).contains(event->position())) {
    event->ignore();
    return;
  }
  begin(event->position(), event->timestamp());
}

void SwipeButton::mouseMoveEvent(QMouseEvent* event) { move(event->position(), event->timestamp()); }

void SwipeButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) end(event->position(), event->timestamp());
}

bool SwipeButton::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      auto* touch = static_cast<QTouchEvent*>(event);
      if (touch->points().isEmpty()) return true;
      const QPointF at = touch->points().first().position();
      if (event->type() == QEvent::TouchBegin) {
        // Refusing the begin event declines the whole touch, so Qt sends this widget no updates or
        // end for it.
        if (!circleRect().adjusted(-12, -12, 12, 12).contains(at)) return false;
        begin(at, touch->timestamp());
      } else if (event->type() == QEvent::TouchUpdate) {
        move(at, touch->timestamp());
      } else {
        end(at, touch->timestamp());
      }
      // An accepted touch is not turned into mouse events as well, which would run begin() and
      // end() a second time.
      event->accept();
      return true;
    }
    case QEvent::TouchCancel:
      cancel();
      return true;
    case QEvent::Hide:
      // A hidden button may not get its release, so a press under way is dropped instead of
      // leaving the circle half raised.
      if (pressed_) cancel();
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}

// ---- small tile ----

void CallTile::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  moved_ = false;
  // Global coordinates are needed because the tile moves under the pointer, and local ones would
  // shift with it.
  pressAt_ = event->globalPosition();
}

void CallTile::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const QPointF offset = event->globalPosition() - pressAt_;
  if (offset.manhattanLength() > 4) moved_ = true;
  // Passes the whole offset since the press, not the last step; the screen stores it as it is.
  if (moved_ && onDrag) onDrag(offset);
}

void CallTile::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  pressed_ = false;
  const QPointF offset = event->globalPosition() - pressAt_;
  // One release is either a tap or the end of a drag, so onTap and onRelease do not both run.
  if (!moved_ && offset.manhattanLength() <= 4) {
    if (onTap) onTap();
  } else if (onRelease) {
    onRelease(offset);
  }
}

// ---- avatar with rings ----

PulseAvatar::PulseAvatar(QWidget* parent) : QWidget(parent), avatar_(new ZvAvatar(AvatarInfo{}, this)) {
  setFixedSize(sizeHint());
}

void PulseAvatar::resizeEvent(QResizeEvent*) { place(); }

// The avatar is in no layout, so it is centred by hand from its size hint. Call this again after
// changing its info, as _sync() does.
void PulseAvatar::place() {
  const QSize a = avatar_->sizeHint();
  avatar_->setGeometry((width() - a.width()) / 2, (height() - a.height()) / 2, a.width(), a.height());
}

void PulseAvatar::setRings(bool on) {
  if (on == rings_) return;
  rings_ = on;
  update();
}

void PulseAvatar::setPulse(qreal pulse) {
  // The pulse is stored even while the rings are off, so they appear in step when switched on.
  pulse_ = pulse;
  if (rings_) update();
}

void PulseAvatar::paintEvent(QPaintEvent*) {
  if (!rings_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QPointF c = rect().center();
  // Two soft rings, half a period apart, growing outward and fading.
  for (qreal shift : {0.0, 0.5}) {
    // At a pulse of 0.75 the two values of t are 0.75 and 0.25, giving radii of 88.5 and 69.5 with
    // alphas of 10 and 30. Each ring starts at 60, the edge of the 120 px avatar that _sync()
    // sets.
    const qreal t = std::fmod(pulse_ + shift, 1.0);
    const qreal r = 60 + 38 * t;
    p.setBrush(QColor(255, 255, 255, int(40 * (1 - t))));
    p.drawEllipse(c, r, r);
  }
}

// ---- badge ----

CallBadge::CallBadge(ZvIcon icon, QWidget* parent) : QWidget(parent), icon_(icon) {}

void CallBadge::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The width depends on the text, so the row holding the badge has to ask for the size hint
  // again.
  updateGeometry();
  update();
}

QSize CallBadge::sizeHint() const {
  // Of the 44, painting uses 32 to the left of the text and 8 to the right, which leaves the text
  // 4 px more than it measures.
  return {QFontMetrics(zvFont(12, QFont::DemiBold)).horizontalAdvance(text_) + 44, 28};
}

void CallBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 140));
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  paintIcon(p, QRectF(10, 0, 18, height()), icon_, 12, kBadgeRed);
  p.setPen(Qt::white);
  p.setFont(zvFont(12, QFont::DemiBold));
  p.drawText(QRectF(32, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace call_ui

using namespace call_ui;

// ---- the screen ----

std::optional<bool>& CallScreen::pipOn() {
  // One value shared by all call screens. Empty differs from both true and false, so the first
  // request is sent even if it is "off"; later repeats are dropped.
  static std::optional<bool> sent;
  return sent;
}

void CallScreen::_setPip(bool on) {
  if (pipOn() == on) return;
  pipOn() = on;
  sendPip(on);
}

// Each axis is decided alone, and a shorter drag returns to the corner it came from. From the
// bottom right, an offset of (-120, -40) passes 90 sideways but not 160 upward, so the tile goes
// to the bottom left.
Qt::Alignment CallScreen::snapCorner(Qt::Alignment align, QPointF offset) {
  bool right = align & Qt::AlignRight;
  bool bottom = align & Qt::AlignBottom;
  if (right && offset.x() <= -90) right = false;
  else if (!right && offset.x() > 90) right = true;
  if (bottom && offset.y() <= -160) bottom = false;
  else if (!bottom && offset.y() > 160) bottom = true;
  return Qt::Alignment(right ? Qt::AlignRight : Qt::AlignLeft) | (bottom ? Qt::AlignBottom : Qt::AlignTop);
}

CallScreen::CallScreen(CallPtr call, std::shared_ptr<ZeloApi> api, bool, QWidget* parent)
    : ZvPage(parent), session_(std::move(call)), api_(std::move(api)) {
  setObjectName("zvCallScreen");
  // The page needs the focus for keyPressEvent() to catch the back key.
  setFocusPolicy(Qt::StrongFocus);
  big_ = new ZvVideoView(this);
  big_->setObjectName("zvCallBigVideo");
  small_ = new CallTile(this);
  small_->setObjectName("zvCallSmallVideo");
  small_->setRounded(16);
  small_->setCursor(Qt::OpenHandCursor);
  small_->onTap = [this] {
    swapped_ = !swapped_;
    _sync();
  };
  small_->onDrag = [this](QPointF offset) {
    // _placeTile() does nothing while the animation runs, so it has to stop before the tile can
    // follow the pointer.
    snap_->stop();
    tileDrag_ = offset;
    _placeTile();
  };
  small_->onRelease = [this](QPointF offset) {
    // Taken before tileAlign_ changes, because the offset is measured from the old corner;
    // computed later, the tile would jump.
    const QPointF from = _tileRect(tileAlign_).topLeft() + offset;
    tileAlign_ = snapCorner(tileAlign_, offset);
    // From here the animation moves the tile, and a leftover offset would shift it off its corner
    // once it settles.
    tileDrag_ = {};
    snap_->stop();
    snap_->setStartValue(from);
    snap_->setEndValue(_tileRect(tileAlign_).topLeft());
    snap_->start();
  };
  snap_ = new QVariantAnimation(this);
  snap_->setDuration(kTileSnapMs);
  snap_->setEasingCurve(QEasingCurve::OutCubic);
  connect(snap_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    // A value announced outside a run, as while the end points are being set, must not move the
    // tile.
    if (snap_->state() == QAbstractAnimation::Running) small_->move(v.toPointF().toPoint());
  });
  connect(snap_, &QVariantAnimation::finished, this, [this] { _placeTile(); });

  makeSmall_ = new RoundButton(callIcons::chevronDown, [this] { _makeSmall(); }, this);
  makeSmall_->setObjectName("zvCallMakeSmall");
  switchCamera_ = new RoundButton(callIcons::cameraRotate, [this] {
    if (session_ && !session_->ended()) session_->switchCamera();
  }, this);
  switchCamera_->setObjectName("zvCallSwitchCamera");
  lockLine_ = new QWidget(this);
  lockLine_->setObjectName("zvCallLockLine");
  {
    auto* row = flushRow(lockLine_, 6);
    auto* icon = new QLabel(lockLine_);
    icon->setFont(iconFont(callIcons::lock, 11));
    icon->setText(callIcons::lock.text());
    icon->setStyleSheet("color: rgba(255,255,255,0.75); background: transparent;");
    lockText_ = whiteLabel(lockLine_, "zvCallLockText", zvFont(12, QFont::Medium));
    lockText_->setStyleSheet("color: rgba(255,255,255,0.75); background: transparent;");
    row->addStretch();
    row->addWidget(icon);
    row->addWidget(lockText_);
    row->addStretch();
  }

  center_ = new QWidget(this);
  center_->setObjectName("zvCallCenter");
  avatar_ = new PulseAvatar(center_);
  avatar_->setObjectName("zvCallAvatar");
  name_ = whiteLabel(center_, "zvCallName", Zv::titleFont(28));
  name_->setWordWrap(true);
  status_ = whiteLabel(center_, "zvCallStatus", zvFont(15, QFont::Medium));
  status_->setStyleSheet("color: rgba(255,255,255,0.8); background: transparent;");
  muted_ = new CallBadge(callIcons::microphoneSlash, center_);
  muted_->setObjectName("zvCallMuted");
  cameraOff_ = new CallBadge(callIcons::videoSlash, center_);
  cameraOff_->setObjectName("zvCallCameraOff");
  {
    auto* column = flushColumn(center_, 8);
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    column->addWidget(name_);
    column->addWidget(status_);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    badges->addStretch();
    badges->addWidget(muted_);
    badges->addWidget(cameraOff_);
    badges->addStretch();
    column->addLayout(badges);
  }

  controls_ = new QWidget(this);
  controls_->setObjectName("zvCallControls");
  controls_->setAttribute(Qt::WA_StyledBackground);
  controls_->setStyleSheet("#zvCallControls { background: rgba(10,9,16,0.62); border-radius: 28px; }");
  // Makes a click handler out of a session method. The session is tested at click time, and the
  // inner lambda copies op, so it does not depend on this local helper after the constructor
  // returns.
  auto ifLive = [this](void (CallSession::*op)()) {
    return [this, op] {
      if (session_ && !session_->ended()) (session_.get()->*op)();
    };
  };
  mute_ = new CallControl(ifLive(&CallSession::toggleMic), controls_);
  mute_->setObjectName("zvCallMute");
  camera_ = new CallControl(ifLive(&CallSession::toggleCam), controls_);
  camera_->setObjectName("zvCallCamera");
  speaker_ = new CallControl(ifLive(&CallSession::toggleSpeaker), controls_);
  speaker_->setObjectName("zvCallSpeaker");
  end_ = new CallControl([this] {
    if (session_ && !session_->ended()) session_->hangUp();
  }, controls_);
  end_->setObjectName("zvCallEnd");
  {
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(14, 14, 14, 10);
    row->setSpacing(6);
    for (QWidget* w : {static_cast<QWidget*>(mute_), static_cast<QWidget*>(camera_),
                       static_cast<QWidget*>(speaker_), static_cast<QWidget*>(end_)})
      row->addWidget(w);
  }

  ringing_ = new QWidget(this);
  ringing_->setObjectName("zvCallRinging");
  hint_ = whiteLabel(ringing_, "zvCallHint", zvFont(14, QFont::Medium));
  hint_->setStyleSheet("color: rgba(255,255,255,0.85); background: transparent;");
  decline_ = new SwipeButton(callIcons::phoneSlash, kRed, [this] {
    // Checked again on release, since the call can be answered or ended while the finger is still
    // down.
    if (session_ && session_->ringing() && !session_->ended()) session_->decline();
  }, ringing_);
  decline_->setObjectName("zvCallDecline");
  const bool video = session_ && session_->isVideo();
  accept_ = new SwipeButton(video ? callIcons::video : callIcons::phone, kGreen, [this] {
    if (session_ && session_->ringing() && !session_->ended()) session_->accept();
  }, ringing_);
  accept_->setObjectName("zvCallAccept");
  accept_->setGlow(true);
  // Each drag step runs rebuild(), so the hint switches to "Let go" at the moment a release would
  // act.
  for (SwipeButton* b : {decline_, accept_}) connect(b, &SwipeButton::dragged, this, &CallScreen::rebuild);
  {
    auto* column = flushColumn(ringing_);
    column->addWidget(hint_);
    auto* row = new QHBoxLayout;
    // Puts 84 px between the circles, not the widgets. A button is 40 wider than its circle, so
    // the spacing is 44, and the 20 px beside each circle makes up the rest.
    row->setSpacing(84 - (decline_->width() - SwipeButton::kCircle));
    row->addStretch();
    row->addWidget(decline_);
    row->addWidget(accept_);
    row->addStretch();
    column->addLayout(row);
  }

  // On opening: the pulse runs, the return bar goes, and picture-in-picture follows the session.
  pulse_ = loopingTurn(this, 2000);
  connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _pulseStep(v.toReal()); });
  pulse_->start();
  // The return bar follows this value, so clearing it takes the bar away while the call has its
  // own screen.
  minimizedCall().setValue(nullptr);
  if (session_) {
    connect(session_.get(), &CallSession::changed, this, &CallScreen::_sync);
    connect(session_.get(), &CallSession::changed, this, &CallScreen::_pipSync);
  }
  _pipSync();
  // Needs every widget above to exist, as _sync() and _layout() use them without null checks.
  rebuild();
}

CallScreen::~CallScreen() {
  // A minimised call outlives its screen, so its signals must stop before the members they reach
  // are torn down.
  if (session_) disconnect(session_.get(), nullptr, this, nullptr);
  _setPip(false);
  pulse_->stop();
}

void CallScreen::_pipSync() {
  // Off again as soon as the call ends, and not on for voice calls or while ringing.
  _setPip(session_ && session_->isVideo() && session_->connected() && !session_->ended());
}

void CallScreen::_makeSmall() {
  // An incoming call must be answered or declined first; an outgoing one may be made small while
  // it still rings.
  if (!session_ || session_->ended() || (session_->ringing() && session_->incoming())) return;
  // Set before the page closes, so the return bar is already following the call when the screen
  // goes.
  minimizedCall().setValue(session_);
  finish();
}

void CallScreen::_pulseStep(qreal value) {
  avatar_->setPulse(value);
  if (ringing_->isVisible()) {
    // Each button also gets the other's progress, which its arrows need for fading.
    decline_->setPulse(value, accept_->progress());
    accept_->setPulse(value, decline_->progress());
  }
}

void CallScreen::keyPressEvent(QKeyEvent* event) {
  // The back key does not close a call; "Make small" does.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
    // Accepted, so the key does not travel on to a parent that might close the page.
    event->accept();
    return;
  }
  ZvPage::keyPressEvent(event);
}

// Sets the texts that depend on the language alone and leaves to _sync() those that depend on the
// call.
void CallScreen::rebuild() {
  lockText_->setText(zv::tr("End-to-end encrypted", "Salama kwa encryption"));
  makeSmall_->setToolTip(zv::tr("Make small", "Punguza"));
  makeSmall_->setAccessibleName(makeSmall_->toolTip());
  switchCamera_->setToolTip(zv::tr("Switch camera", "Badilisha kamera"));
  switchCamera_->setAccessibleName(switchCamera_->toolTip());
  muted_->setText(zv::tr("Muted", "Amezima sauti"));
  cameraOff_->setText(zv::tr("Camera off", "Kamera imezimwa"));
  decline_->setLabel(zv::tr("Decline", "Kataa"));
  accept_->setLabel(zv::tr("Accept", "Pokea"));
  _sync();
}

// Works out the whole look from the session on each run instead of tracking what changed, so
// signals, resizes and swipes can all call it. A null session is treated as an ended call.
void CallScreen::_sync() {
  const CallSession* s = session_.get();
  const bool ended = !s || s->ended();
  const bool ringing = s && s->ringing() && !ended;
  const bool connected = s && s->connected();
  const bool video = s && s->isVideo();
  // Which video is big and which is in the tile.
  const rtc::RendererPtr own = s && s->selfShowing() ? s->localRenderer() : nullptr;
  const rtc::RendererPtr remote = s && s->remoteShowing() ? s->remoteRenderer() : nullptr;
  // With both pictures, swapped_ picks the big one. With only our own, it fills the screen until
  // the call connects and then moves to the tile, leaving the big view empty until the remote
  // picture arrives.
  const bool ownBig = own && (remote ? swapped_ : !connected);
  const rtc::RendererPtr bigSource = ownBig ? own : remote;
  rtc::RendererPtr smallSource;
  bool smallMirrored = false;
  if (own && remote) {
    smallSource = swapped_ ? remote : own;
    // Only our own picture is mirrored, so the flag follows it between tile and full size.
    smallMirrored = !swapped_;
  } else if (own && connected) {
    smallSource = own;
    smallMirrored = true;
  }
  big_->setRenderer(bigSource);
  big_->setMirrored(ownBig);
  small_->setRenderer(smallSource);
  small_->setMirrored(smallMirrored);
  hasBig_ = bigSource != nullptr;
  hasSmall_ = smallSource != nullptr;
  const bool wasNarrow = narrow_;
  // A window under 320 px with a video shows that video alone. At 300 px without one, the normal
  // layout stays.
  narrow_ = width() < 320 && hasBig_;

  // Texts and badges.
  name_->setText(s && s->thread() ? s->thread()->name() : QString());
  status_->setText(s ? s->status() : QString());
  if (s && s->thread()) {
    AvatarInfo info;
    info.id = s->thread()->id();
    info.name = s->thread()->name();
    info.address = s->thread()->avatarUrl();
    info.api = api_;
    info.size = 120;
    // Runs often, so an unchanged avatar is left alone; size and api are not compared.
    if (info.id != avatar_->avatar()->info().id || info.name != avatar_->avatar()->info().name ||
        info.address != avatar_->avatar()->info().address)
    {
      avatar_->avatar()->setInfo(info);
      avatar_->place();
    }
  }
  // The avatar gives way to a picture that fills the screen: the remote one, or our own before
  // connecting. Once connected with only our own in the tile, it stays.
  const bool hideAvatar = remote || (!connected && own);
  avatar_->setVisible(!hideAvatar);
  avatar_->setRings(!connected && !ended);
  muted_->setVisible(s && !s->remoteMic());
  cameraOff_->setVisible(video && s && !s->remoteCam());

  // Top row.
  makeSmall_->setVisible(!narrow_ && !ended && !(ringing && s->incoming()));
  // video and ringing are true only when there is a session, which lets the lines here read s
  // without a test of their own.
  switchCamera_->setVisible(!narrow_ && video && s->cam() && !ringing && !ended);
  lockLine_->setVisible(!narrow_);

  // Controls.
  const bool incomingRing = ringing && s->incoming();
  // Kept as a member because _layout() reads no session; narrow_, hasBig_ and centerLow_ are
  // passed to it in the same way.
  ringingLook_ = incomingRing;
  if (s) {
    mute_->setLook(s->mic() ? callIcons::microphone : callIcons::microphoneSlash,
                   s->mic() ? zv::tr("Mute", "Zima sauti") : zv::tr("Unmute", "Washa sauti"), !s->mic(), false, ended);
    camera_->setLook(s->cam() ? callIcons::video : callIcons::videoSlash, zv::tr("Camera", "Kamera"), !s->cam(), false,
                     ended);
    speaker_->setLook(callIcons::volume, zv::tr("Speaker", "Spika"), s->speaker(), false, ended);
    end_->setLook(callIcons::phoneSlash, zv::tr("End", "Kata"), false, true, ended);
  }
  // Must be settled before _layout(), which counts the visible controls to find their scale.
  camera_->setVisible(video);
  controls_->setVisible(!narrow_ && !incomingRing);
  ringing_->setVisible(!narrow_ && incomingRing);
  if (incomingRing) {
    if (accept_->progress() >= 1)
      hint_->setText(zv::tr("Let go to answer", "Achia kupokea"));
    else if (decline_->progress() >= 1)
      hint_->setText(zv::tr("Let go to decline", "Achia kukataa"));
    else
      hint_->setText(zv::tr("Swipe up to answer or decline", "Telezesha juu kupokea au kukataa"));
  }
  center_->setVisible(!narrow_);
  // In a connected video call the centre block sits just above the controls, leaving the middle of
  // the picture free.
  centerLow_ = video && connected;
  _layout();
  // The background changes only with the narrow look; the videos repaint themselves on new pictures.
  if (narrow_ != wasNarrow) update();
}

QRectF CallScreen::_tileRect(Qt::Alignment align) const {
  // In a 400 by 800 window the bottom right corner gives x = 400 - 16 - 120 = 264 and y = 800 -
  // 150 - 170 = 480. The 150 and 64 keep the tile off the bottom and top rows.
  const qreal x = (align & Qt::AlignRight) ? width() - kPad - kTileW : kPad;
  const qreal y = (align & Qt::AlignBottom) ? height() - 150 - kTileH : 64;
  return QRectF(x, y, kTileW, kTileH);
}

void CallScreen::_placeTile() {
  small_->setVisible(hasSmall_ && !narrow_);
  if (!hasSmall_ || narrow_) return;
  // A running snap owns the position; its finished handler calls back here to settle the tile in
  // its corner.
  if (snap_->state() == QAbstractAnimation::Running) return;
  small_->setGeometry((_tileRect(tileAlign_).translated(tileDrag_)).toRect());
}

void CallScreen::_layout() {
  const QRect area = rect();
  big_->setVisible(hasBig_);
  big_->setGeometry(area);
  _placeTile();
  // In the narrow look the other parts are hidden, so only the videos needed placing.
  if (narrow_) return;
  small_->raise();
  const QRect inner = area.adjusted(kPad, kPad, -kPad, -24);
  // Top row.
  const int rowH = 44;
  makeSmall_->move(inner.left(), inner.top());
  // QRect::right() is the last pixel inside, left + width - 1, hence the + 1; bottom() below needs
  // the same.
  switchCamera_->move(inner.right() - switchCamera_->width() + 1, inner.top());
  lockLine_->setGeometry(inner.left() + 52, inner.top(), inner.width() - 104, rowH);
  for (QWidget* w : {static_cast<QWidget*>(makeSmall_), static_cast<QWidget*>(switchCamera_), lockLine_}) w->raise();
  // Bottom: the controls (scaled down to fit the width) or the ringing buttons.
  if (!ringingLook_) {
    // Asks whether the camera control would show inside its panel, whatever the state of the panel
    // itself.
    const int shown = camera_->isVisibleTo(controls_) ? 4 : 3;
    // The 6 and 28 repeat the unscaled spacing and side margins from the constructor and must
    // change with them. If only 90% of the natural width is free, the scale is 0.9, the margins
    // become 13 and the spacing 5. Controls are not enlarged beyond 1.
    const qreal natural = shown * CallControl::kWidth + (shown - 1) * 6 + 28;
    const qreal scale = std::min<qreal>(1, inner.width() / natural);
    for (CallControl* c : {mute_, camera_, speaker_, end_}) c->setScale(scale);
    controls_->layout()->setContentsMargins(qRound(14 * scale), qRound(14 * scale), qRound(14 * scale), qRound(10 * scale));
    controls_->layout()->setSpacing(qRound(6 * scale));
  }
  QWidget* bottom = ringingLook_ ? ringing_ : controls_;
  // Read after scaling, because the controls' sizes and margins feed this hint.
  QSize want = bottom->sizeHint();
  const int w = std::min(want.width(), inner.width());
  bottom->setGeometry(inner.left() + (inner.width() - w) / 2, inner.bottom() + 1 - want.height(), w, want.height());
  bottom->raise();
  // The centre block between them.
  const int top = inner.top() + rowH;
  const int free = bottom->y() - top;
  const int centerH = std::min(center_->sizeHint().height(), free);
  const int spare = std::max(0, free - centerH);
  // Low means 18 px above the bottom block. Otherwise two fifths of the spare height go above the
  // block: of 200 spare, 80 above and 120 below.
  const int y = centerLow_ ? bottom->y() - 18 - centerH : top + spare * 2 / 5;
  center_->setGeometry(inner.left(), y, inner.width(), centerH);
  center_->raise();
}

void CallScreen::resizeEvent(QResizeEvent*) {
  // The snap's end point was worked out for the old size, and while it runs _placeTile() would
  // skip the tile.
  snap_->stop();
  // The full _sync() is needed, not just _layout(), because narrow_ depends on the width.
  _sync();
}

void CallScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (narrow_) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  p.fillRect(rect(), kNight);
  if (session_ && session_->thread()) {
    p.setOpacity(0.5);
    // Painted at half opacity, so the thread's colour tints the dark base instead of covering it.
    p.fillRect(rect(), Zv::colorOf(session_->thread()->id()).over(rect()));
  }
}

}  // namespace zv
