/*
 * Implements the kit's buttons and spinners. Clicks of every ZvPressable, by mouse or keyboard,
 * arrive at run, which holds them back while busy and then calls the action. The base also owns
 * the busy animation, the hover and press tint and the record of keyboard focus; subclasses add
 * their size and painting. ZvTurning is a separate base for widgets that turn for as long as they
 * are shown.
 */
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/paint_strips.h"

namespace zv {
namespace {

constexpr QRgb kDangerFill = 0xFFE11D48;

// The widget takes ownership of the effect, and a widget has one effect at a time, so setting
// another would replace this shadow. The colour's top byte is its alpha: 0x40 is about a quarter.
void addShadow(QWidget* widget, QRgb color, qreal offset, qreal blur) {
  auto* shadow = new QGraphicsDropShadowEffect(widget);
  shadow->setColor(QColor::fromRgba(color));
  shadow->setOffset(0, offset);
  shadow->setBlurRadius(blur);
  widget->setGraphicsEffect(shadow);
}

// A thin ring in the theme's accent around a control that has the keyboard focus.
void paintFocus(QPainter& p, bool focused, const QPainterPath& shape) {
  if (!focused) return;
  p.save();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Zv::gold(), 2));
  p.drawPath(shape);
  p.restore();
}

// The 2-pixel focus pen is centred on its path, so some callers pass a shape inset by 1 with the
// radius cut by 1 as well, which keeps the whole ring inside the widget.
QPainterPath rounded(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

// Runs from 0 to 1 over the period and repeats without end. It is returned stopped: the caller
// must start it, and the owner deletes it.
QVariantAnimation* loopingTurn(QObject* owner, int periodMs) {
  auto* turn = new QVariantAnimation(owner);
  turn->setStartValue(0.0);
  turn->setEndValue(1.0);
  turn->setDuration(periodMs);
  turn->setLoopCount(-1);
  return turn;
}

// ---- ZvTurning ----

ZvTurning::ZvTurning(int periodMs, QWidget* parent) : QWidget(parent), spin_(loopingTurn(this, periodMs)) {
  connect(spin_, &QVariantAnimation::valueChanged, this, [this] { turned(); });
}

qreal ZvTurning::turn() const { return spin_->currentValue().toReal(); }

// Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. A start of 90
// is therefore the top, and the negative span draws 270 degrees clockwise. At turn 0.25 the arc
// starts at 0, three o'clock. The painter keeps the changed pen.
void ZvTurning::paintThinArc(QPainter& p, const QRectF& box, const QColor& colour) const {
  QPen pen(colour, 1.6);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.drawArc(box, qRound((90 - 360 * turn()) * 16), -270 * 16);
}

// The animation runs between show and hide, so a hidden widget causes no repaints.
void ZvTurning::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  spin_->start();
}

void ZvTurning::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  spin_->stop();
}

// ---- ZvPressable ----

ZvPressable::ZvPressable(Action action, QWidget* parent) : QAbstractButton(parent), action_(std::move(action)) {
  setCursor(Qt::PointingHandCursor);
  // Tab can reach the button but a click does not move the focus to it, so a text field keeps the
  // focus while buttons are clicked.
  setFocusPolicy(Qt::TabFocus);
  // Makes Qt repaint when the pointer enters or leaves, which the hover tint depends on.
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, &ZvPressable::run);
}

// A busy button swallows taps unless its class allows them through tapsWhileBusy. The layer is
// told of a choice before the action runs. Nothing here touches the button after the action.
void ZvPressable::run() {
  if (busy_ && !tapsWhileBusy()) return;
  if (choosesValue()) ZvLayer::chosen(this);
  if (action_) action_();
}

void ZvPressable::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  updateSpin();
  update();
}

// The animation exists only while the button is both busy and visible. A change of either state
// must lead here, which is why setBusy, showEvent and hideEvent all call it. Calling it again
// without a change does nothing.
void ZvPressable::updateSpin() {
  const bool spinning = busy_ && isVisible();
  if (spinning && !spin_) {
    spin_ = loopingTurn(this, 1200);
    connect(spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    spin_->start();
  } else if (!spinning && spin_) {
    delete spin_;
    spin_ = nullptr;
  }
}

void ZvPressable::focusInEvent(QFocusEvent* event) {
  const Qt::FocusReason reason = event->reason();
  // The ring is meant for keyboard users, so focus that came by a click or from code does not
  // count.
  keyFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
  QAbstractButton::focusInEvent(event);
}

void ZvPressable::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  updateSpin();
}

void ZvPressable::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  updateSpin();
}

// The tint laid over a button's fill: white on dark surfaces, dark ink on light ones. Pressed is
// tested before hover because the pointer is normally over a pressed button, and its tint is the
// stronger: alpha 0x24 against 0x14 on dark. A disabled button gets none.
QColor ZvPressable::stateWash(bool onDark) const {
  if (!isEnabled()) return Qt::transparent;
  if (isDown()) return onDark ? QColor(255, 255, 255, 0x24) : QColor(0x14, 0x10, 0x3C, 0x1F);
  if (underMouse()) return onDark ? QColor(255, 255, 255, 0x14) : QColor(0x14, 0x10, 0x3C, 0x0F);
  return Qt::transparent;
}

void ZvPressable::paintHover(QPainter& painter, const QRectF& box, qreal radius) const {
  if (!underMouse() && !isDown()) return;
  painter.setPen(Qt::NoPen);
  painter.setBrush(Zv::hover());
  painter.drawRoundedRect(box, radius, radius);
}

void ZvPressable::paintCard(QPainter& p, const QColor& fill) const {
  QPainterPath card;
  // Insetting by half a pixel puts the centre of a 1-pixel pen in the middle of a pixel row, so
  // the border stays sharp.
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  p.fillPath(card, fill);
  p.fillPath(card, stateWash(!isLight()));
  p.setPen(QPen(keyFocus() ? Zv::gold() : Zv::border(), keyFocus() ? 2 : 1));
  p.drawPath(card);
}

// The arc turns twice per period while its length swells from 40 to 270 degrees and back. At t = 0
// it starts at 90 and spans 40; at t = 1 it starts at -630, the same angle, and spans 40 again, so
// the loop has no jump. Without a running animation it draws the still arc of t = 0.
void ZvPressable::paintSpinner(QPainter& p, QPointF centre, qreal diameter, qreal stroke, const QColor& color) const {
  const qreal t = spin_ ? spin_->currentValue().toReal() : 0.0;
  const qreal span = 40 + 230 * (0.5 - 0.5 * std::cos(2 * M_PI * t));
  const qreal start = 90 - 720 * t;
  // The radius is that of the pen's centre line: diameter 20 with stroke 2 gives 9, so the outer
  // edge meets the diameter.
  const qreal r = (diameter - stroke) / 2;
  p.save();
  QPen pen(color, stroke);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), qRound(start * 16), -qRound(span * 16));
  p.restore();
}

// ---- BrandButton ----

BrandButton::BrandButton(QString label, Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
  setObjectName("zvBrandButton");
  setText(label);
  setFixedHeight(50);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  addShadow(this, 0x40FFAA1E, 8, 18);
}

// Measured with the font that paintEvent uses. The 56 pixels exceed the 32 that painting keeps
// free, so a label isn't cut at this size. A 60-pixel label gives the minimum of 140, a 100-pixel
// one gives 156.
QSize BrandButton::sizeHint() const {
  return {qMax(140, QFontMetrics(zvFont(15, QFont::Bold)).horizontalAdvance(text()) + 56), 50};
}

void BrandButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  const QPainterPath shape = rounded(box, 14);
  // A button that takes no taps shows it.
  if (!isEnabled()) p.setOpacity(0.45);
  p.fillPath(shape, Zv::brand().over(box));
  p.fillPath(shape, stateWash(false));
  // The spinner takes the label's place. The size hint ignores the busy state, so the layout does
  // not move.
  if (busy()) {
    paintSpinner(p, box.center(), 20, 2, Zv::onBrand());
  } else {
    p.setFont(zvFont(15, QFont::Bold));
    p.setPen(Zv::onBrand());
    const QRectF room = box.adjusted(16, 0, -16, 0);
    p.drawText(room, Qt::AlignCenter, p.fontMetrics().elidedText(text(), Qt::ElideRight, int(room.width())));
  }
  paintFocus(p, keyFocus(), rounded(box.adjusted(1, 1, -1, -1), 13));
}

// ---- ZvIconButton ----

ZvIconButton::ZvIconButton(ZvIcon icon, QString tooltip, Action action, std::optional<QColor> color, bool round,
                           QWidget* parent)
    : ZvPressable(std::move(action), parent), icon_(icon), color_(color), round_(round) {
  setObjectName("zvIconButton");
  setToolTip(tooltip);
  // The button shows no text, so the tooltip is also the name that screen readers get.
  setAccessibleName(tooltip);
  setFixedSize(40, 40);
}

void ZvIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The box is 39 wide after the inset, so a radius of 19.5 makes a full circle.
  const QPainterPath shape = rounded(box, round_ ? 19.5 : 12);
  p.fillPath(shape, Zv::surface2());
  p.fillPath(shape, stateWash(!isLight()));
  p.setPen(QPen(Zv::border(), 1));
  p.drawPath(shape);
  paintIcon(p, rect(), icon_, 15, color_.value_or(Zv::text()));
  paintFocus(p, keyFocus(), shape);
}

// ---- ZvWindowButton ----

ZvWindowButton::ZvWindowButton(QString label, Action action, Kind kind, ZvIcon icon, QWidget* parent)
    : ZvPressable(std::move(action), parent), kind_(kind), icon_(icon) {
  setObjectName("zvWindowButton");
  setText(label);
  // The painted face is 46 high: the top 8 pixels stay empty and take no clicks, as hitButton and
  // paintEvent agree. Change the 8 in both places.
  setFixedHeight(54);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The 21 is the icon's 13 pixels plus a gap of 8, as paintWindowButtonLabel lays them out. An
// 80-pixel label with an icon gives 80 + 21 + 40 = 141.
QSize windowButtonSize(const QString& text, ZvIcon icon) {
  const int label = QFontMetrics(zvFont(14, QFont::Bold)).horizontalAdvance(text);
  return {label + (icon.isNull() ? 0 : 21) + 40, 54};
}

void paintWindowButtonLabel(QPainter& p, const QRectF& box, const QString& text, ZvIcon icon, const QColor& ink) {
  const QFont font = zvFont(14, QFont::Bold);
  const QFontMetricsF metrics(font);
  const qreal iconRoom = icon.isNull() ? 0 : 13 + 8;
  // The label may use what is left after 32 pixels of margin and the icon. In a box 141 wide with
  // an icon that is 88, so an 80-pixel label fits whole, and icon and text together start 20 from
  // the left.
  const qreal label = qMin(metrics.horizontalAdvance(text), box.width() - 32 - iconRoom);
  const qreal left = box.center().x() - (iconRoom + label) / 2;
  if (!icon.isNull()) paintIcon(p, QRectF(left, box.top(), 13, box.height()), icon, 13, ink);
  p.setFont(font);
  p.setPen(ink);
  // The extra pixel keeps rounding from cutting a label that just fits.
  p.drawText(QRectF(left + iconRoom, box.top(), label + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
             metrics.elidedText(text, Qt::ElideRight, label + 1));
}

QSize ZvWindowButton::sizeHint() const { return windowButtonSize(text(), icon_); }

bool ZvWindowButton::hitButton(const QPoint& pos) const { return pos.y() >= 8 && rect().contains(pos); }

void ZvWindowButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0, 8, 0, 0);
  QColor ink = Zv::text();
  const QPainterPath shape = rounded(box, 14);
  const bool filledDark = kind_ == Kind::Danger || kind_ == Kind::Safe;
  // The tint must contrast with the fill: Danger and Safe count as dark in any theme, Primary as
  // light, and Plain, which has no fill, follows the theme behind it.
  const QColor wash = stateWash(filledDark || (kind_ == Kind::Plain && !isLight()));
  if (filledDark) ink = Qt::white;
  if (kind_ == Kind::Primary) ink = Zv::onBrand();
  paintInStrips(p, box, [&] {
    switch (kind_) {
      case Kind::Danger:
        p.fillPath(shape, QColor::fromRgba(kDangerFill));
        break;
      case Kind::Safe:
        p.fillPath(shape, Zv::ok());
        break;
      case Kind::Primary:
        p.fillPath(shape, Zv::brand().over(box));
        break;
      case Kind::Plain:
        p.setPen(QPen(Zv::borderStrong(), 1));
        // Half a pixel in, with the radius reduced to match, so the 1-pixel outline falls on whole
        // pixels.
        p.drawPath(rounded(box.adjusted(0.5, 0.5, -0.5, -0.5), 13.5));
        break;
    }
    if (wash.alpha() > 0) p.fillPath(shape, wash);
  });
  if (!isEnabled()) p.setOpacity(0.5);
  paintWindowButtonLabel(p, box, text(), icon_, ink);
  paintFocus(p, keyFocus(), rounded(box.adjusted(1, 1, -1, -1), 13));
}

// ---- ToolButton ----

ToolButton::ToolButton(ZvIcon icon, QString tooltip, Action action, qreal iconSize, std::optional<QColor> color,
                       QWidget* parent)
    : ZvPressable(std::move(action), parent), icon_(icon), iconSize_(iconSize), color_(color) {
  setObjectName("zvToolButton");
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setFixedSize(38, 38);
}

void ToolButton::setIcon(ZvIcon icon) {
  icon_ = icon;
  update();
}

void ToolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath ripple;
  ripple.addEllipse(QRectF(rect()));
  // At rest the tint is transparent, so the icon stands without a background until hover or press.
  p.fillPath(ripple, stateWash(!isLight()));
  paintIcon(p, rect(), icon_, iconSize_, color_.value_or(Zv::muted()));
  paintFocus(p, keyFocus(), ripple);
}

// ---- RoundAction ----

RoundAction::RoundAction(Gradient gradient, ZvIcon icon, QString tooltip, Action action, QColor color, bool busy,
                         QWidget* parent)
    : ZvPressable(std::move(action), parent), gradient_(gradient), icon_(icon), color_(color) {
  setObjectName("zvRoundAction");
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setFixedSize(48, 48);
  // The button is not visible yet, so this only records the state; showEvent starts the spinner.
  setBusy(busy);
  addShadow(this, 0x4D000000, 6, 12);
}

void RoundAction::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  QPainterPath circle;
  circle.addEllipse(box);
  p.fillPath(circle, gradient_.over(box));
  // The gradient looks the same in either theme, so the light tint is used in both.
  p.fillPath(circle, stateWash(true));
  if (busy())
    paintSpinner(p, box.center(), 20, 2, color_);
  else
    paintIcon(p, box, icon_, 17, color_);
  paintFocus(p, keyFocus(), circle);
}

// Borrows ZvPressable for its busy animation alone. It has no action, takes no focus and lets the
// mouse through to what lies behind it. Being busy from the start, it turns whenever it is shown.
ZvSpinner::ZvSpinner(int side, qreal diameter, qreal stroke, QWidget* parent)
    : ZvPressable({}, parent), diameter_(diameter), stroke_(stroke) {
  setFixedSize(side, side);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setBusy(true);
}

void ZvSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintSpinner(p, QRectF(rect()).center(), diameter_, stroke_, Zv::gold());
}

ZvCardButton::ZvCardButton(ZvIcon icon, QString label, QColor colour, Action action, QWidget* parent, bool compact)
    : ZvPressable(std::move(action), parent), icon_(icon), colour_(std::move(colour)), compact_(compact) {
  setText(std::move(label));
  setFixedHeight(compact_ ? 34 : 36);
  setCursor(Qt::PointingHandCursor);
}

QFont ZvCardButton::labelFont() const { return zvFont(compact_ ? 13.5 : 14, QFont::DemiBold); }

// The added width holds the icon's share from paintEvent, 22 or 20 when compact, plus a margin of
// 18 or 16 split between both sides.
QSize ZvCardButton::sizeHint() const {
  return {QFontMetrics(labelFont()).horizontalAdvance(text()) + (compact_ ? 36 : 40), compact_ ? 34 : 36};
}

void ZvCardButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A white label is taken as the sign of a dark background, which picks the light tint.
  if (underMouse() || isDown()) p.fillRect(rect(), stateWash(colour_ == QColor(Qt::white)));
  const QFont font = labelFont();
  const int textWidth = QFontMetrics(font).horizontalAdvance(text());
  const int gap = compact_ ? 20 : 22;
  // Centres icon and text as one block: in a width of 140, a 100-pixel label with a gap of 22
  // starts at 9, and its text at 31. The label is not shortened, so a narrower button cuts it off.
  const int start = (width() - textWidth - gap) / 2;
  paintIcon(p, QRectF(start, 0, compact_ ? 14 : 16, height()), icon_, compact_ ? 12.5 : 14, colour_);
  p.setFont(font);
  p.setPen(colour_);
  p.drawText(QRect(start + gap, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace zv
