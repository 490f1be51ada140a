/*
 * Draws a shared live position or an emergency alert as a chat card, and a bar that shows while
 * the user is sharing. The card stores no derived state: liveCardState() combines the message, the
 * latest entry in LiveShares::seen() and the clock into a LiveCardState, and layoutFor() turns
 * that into rectangles. Painting, height requests and taps each go through those two steps, so
 * they agree on what is where. LiveShares is the shared state behind card and bar; its changed
 * signal makes both refresh, and a timer in the card polls it until the end time. useLiveCards()
 * must run before the "live" and "sos" kinds get this card.
 */
#include "ui/tools/live_location.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QHash>
#include <QPushButton>
#include <QPointer>

#include "base/app_time.h"
#include "base/async.h"
#include "base/dates.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "tools/live_shares.h"
#include "ui/kit/controls.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/bubble_cards.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

constexpr ZvIcon kLivePinIcon{0xf3c5};     // location-dot
constexpr ZvIcon kLiveEndedIcon{0xf041};   // location-pin
constexpr ZvIcon kLiveBarIcon{0xf124};     // location-arrow
constexpr ZvIcon kLiveMapIcon{0xf279};     // map
constexpr ZvIcon kLiveStopIcon{0xf04d};    // stop
constexpr int kLiveBanner = 34;
constexpr int kLiveBannerSides = 44;  // the warning sign before an alert's title and the room after it
constexpr int kLiveMap = 110;
constexpr int kLiveButtons = 32;
constexpr qreal kLiveLineSize = 12.5;

// Measuring and painting both take their font from these functions. A different font in one place
// would make the wrapped heights in layoutFor() disagree with the drawn text.
const QFont& liveTitleFont() {
  static const QFont font = zvFont(14, QFont::Bold);
  return font;
}
const QFont& liveLineFont() {
  static const QFont font = zvFont(kLiveLineSize);
  return font;
}
const QFont& liveBannerFont() {
  static const QFont font = zvFont(13.5, QFont::Bold);
  return font;
}
const QFont& liveButtonFont() {
  static const QFont font = zvFont(13, QFont::DemiBold);
  return font;
}

// The map box's background (gradient, rounded corners, grid) for a size, drawn once and kept: it
// depends on the size only.
const QPixmap& liveMapBackground(QSize size, qreal ratio) {
  static QHash<QString, QPixmap> cache;
  // The ratio is part of the key because the same logical size needs other pixels on another
  // screen: 260x110 at ratio 2 is a 520x220 pixmap.
  const QString key = QStringLiteral("%1x%2@%3").arg(size.width()).arg(size.height()).arg(ratio);
  auto found = cache.find(key);
  if (found != cache.end()) return *found;
  // Resizing a window can ask for many widths, so the cache is emptied rather than left to grow.
  // The test runs before the insert, so it holds at most 17 pixmaps.
  if (cache.size() > 16) cache.clear();
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect box(QPoint(0, 0), size);
  QPainterPath clip;
  clip.addRoundedRect(box, 10, 10);
  p.setClipPath(clip);
  QLinearGradient fill(box.topLeft(), box.bottomRight());
  fill.setColorAt(0, QColor(0xFF134E4A));
  fill.setColorAt(1, QColor(0xFF1E3A8A));
  p.fillRect(box, fill);
  MapGridPainter::paint(p, size);
  // The painter has to let go of the pixmap before the cache takes its copy.
  p.end();
  // The reference points into the hash, and a later call may clear or rehash it. Draw with it at
  // once or copy the pixmap; don't keep the reference.
  return *cache.insert(key, pixmap);
}

// The height of 100000 is just room to wrap into; the result is what the text really takes. A
// width of zero or less is measured as 1.
int wrappedHeight(const QFont& font, const QString& text, int width) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text).height();
}

QString mapLabel() { return zv::tr("Open in Maps", "Fungua kwenye Ramani"); }
QString stopLabel() { return zv::tr("Stop", "Simamisha"); }

// The 44 covers what paintEvent() sets aside around the label, 30 on the left for the icon and 8
// on the right, plus 6 spare. Change them together.
int buttonWidth(const QString& label) { return QFontMetrics(liveButtonFont()).horizontalAdvance(label) + 44; }

}  // namespace

LiveCardState liveCardState(const ChatMessage& message, bool own, const QDateTime& now) {
  LiveCardState s;
  s.sos = message.kind == QLatin1String("sos");
  s.id = valueText(message.data, "id").value_or(QString());
  // A missing or unreadable end time leaves until empty, which counts as ended below.
  const QString untilText = valueText(message.data, "until").value_or(QString());
  if (const std::optional<QDateTime> until = untilText.isEmpty() ? std::nullopt : parseIso(untilText))
    s.until = until->toLocalTime();
  const std::optional<double> lat = number(message.data, "lat"), lng = number(message.data, "lng");
  const bool messagePlace = lat && lng;
  const auto& seen = LiveShares::seen();
  // A message without an id is not looked up, so it relies on its own coordinates alone.
  const auto entry = s.id.isEmpty() ? seen.constEnd() : seen.constFind(s.id);
  const bool hasEntry = entry != seen.constEnd();
  // An end time equal to now already counts as ended. A message without a latitude is ended too,
  // even if an active entry exists. Past this line, a state that is not ended has a value in
  // until, which the end line below relies on.
  s.ended = !lat || (hasEntry && !entry->active) || !s.until || !(*s.until > now);
  // An active entry wins over the message, whose coordinates are those it was sent with. With an
  // inactive entry the card falls back to the message's own place, but canOpen stays false because
  // the share has ended.
  if (hasEntry && entry->active) {
    s.hasPlace = true;
    s.lat = entry->lat;
    s.lng = entry->lng;
  } else if (messagePlace) {
    s.hasPlace = true;
    s.lat = *lat;
    s.lng = *lng;
  }
  s.canOpen = s.hasPlace && !s.ended && mapLink(s.lat, s.lng).has_value();
  s.stop = own && !s.ended && LiveShares::isMine(s.id);
  s.notFound = s.sos && !lat;
  if (s.sos)
    s.title = own ? zv::tr("You sent an emergency alert", "Umetuma taarifa ya dharura")
                  : zv::tr("Emergency alert: they need help", "Taarifa ya dharura: anahitaji msaada");
  else
    s.title = s.ended ? zv::tr("Live location ended", "Mahali moja kwa moja pameisha")
                      : zv::tr("Live location", "Mahali moja kwa moja");
  s.place = message.text;
  if (!s.ended) {
    s.endLine = zv::tr("Until ", "Hadi ") + clock(*s.until);
    // At 59 seconds the text is still "updated just now"; from 60 on it gives the clock time. An
    // entry without a valid time adds nothing.
    if (hasEntry && entry->active && entry->at.isValid()) {
      const QString fresh = entry->at.secsTo(now) < 60 ? zv::tr("updated just now", "imesasishwa sasa hivi")
                                                        : zv::tr("updated at ", "imesasishwa saa ") + clock(entry->at.toLocalTime());
      s.endLine += QStringLiteral(" · ") + fresh;
    }
  }
  // Ended is tested first, so an alert that is over gets the grey pin and not the red one.
  s.pin = s.ended ? QColor(0xFF94A3B8) : s.sos ? QColor(0xFFFB7185) : QColor(0xFF34D399);
  s.pinIcon = s.ended ? kLiveEndedIcon : kLivePinIcon;
  return s;
}

LiveCard::LiveCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage message, bool own, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)), message_(std::move(message)), own_(own) {
  setObjectName("zvLiveCard");
  setMinimumWidth(kMinWidth);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Makes layouts ask heightForWidth(), since the wrapped lines and the place of the stop button
  // depend on the width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The signal doesn't say which share changed, so each card measures and repaints itself. The
  // geometry goes first because a change can add or remove lines and buttons.
  connect(&LiveShares::changes(), &LiveChanges::changed, this, [this] {
    updateGeometry();
    update();
  });
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, &LiveCard::_tick);
  const LiveCardState now = state();
  // A card whose time is already over starts no poll and no timer, so old messages in a long chat
  // cost nothing. The test is on until, not on ended, so a share marked inactive is still polled
  // up to its end time.
  if (now.until && *now.until > appTime().wallNow()) {
    launch(LiveShares::poll(core_, thread_));
    timer_.start();
  }
}

// The new text or end time may need another height, so a repaint alone would leave the card cut
// off or too tall.
void LiveCard::setMessage(ChatMessage message) {
  message_ = std::move(message);
  updateGeometry();
  update();
}

LiveCardState LiveCard::state() const { return liveCardState(message_, own_, appTime().wallNow()); }

// The first tick after the end time stops the timer and repaints once more, which turns the card
// to its ended look. Until then each tick refreshes the text and starts another poll.
void LiveCard::_tick() {
  const LiveCardState now = state();
  if (!now.until || !(*now.until > appTime().wallNow())) {
    timer_.stop();
    updateGeometry();
    update();
    return;
  }
  // The freshness text changes with the time and may take another line.
  updateGeometry();
  update();
  launch(LiveShares::poll(core_, thread_));
}

// Stacks the parts from top to bottom, with y as the top of the next one. Parts that don't apply
// keep their default empty rectangle, which contains no point, so a tap can't hit them.
LiveCard::Layout LiveCard::layoutFor(const LiveCardState& s, int width) const {
  Layout l;
  int y = 0;
  if (s.sos) {
    // The title wraps where the card is too narrow for it on one line.
    const int title = wrappedHeight(liveBannerFont(), s.title, width - kLiveBannerSides);
    // The title gets 8 pixels above and below, with 34 as the least height. A title 17 high gives
    // 34, and one 40 high gives 56.
    l.banner = QRect(0, 0, width, std::max(kLiveBanner, title + 16));
    y = l.banner.height() + 8;
  }
  l.map = QRect(0, y, width, kLiveMap);
  y += kLiveMap + 8;
  if (!s.sos) {
    l.title = QRect(0, y, width, wrappedHeight(liveTitleFont(), s.title, width));
    // QRect::bottom() is the last row inside the box, hence the 1 before the gap of 4. A title at
    // 118 with height 18 has its bottom at 135, so the next part starts at 140.
    y = l.title.bottom() + 1 + 4;
  }
  const auto line = [&](QRect& box, const QString& text) {
    box = QRect(0, y, width, wrappedHeight(liveLineFont(), text, width));
    y = box.bottom() + 1 + 3;
  };
  if (!s.place.isEmpty()) line(l.place, s.place);
  if (s.notFound) line(l.notFound, zv::tr("Their location could not be found.", "Mahali alipo hapakupatikana."));
  if (!s.ended) {
    line(l.endLine, s.endLine);
    y += 4;
    l.mapButton = QRect(0, y, std::min(width, buttonWidth(mapLabel())), kLiveButtons);
    if (s.stop) {
      // Beside the map button while it fits, else under it.
      QRect stop(l.mapButton.right() + 1 + 8, y, std::min(width, buttonWidth(stopLabel())), kLiveButtons);
      // right() is the last column inside, so width - 1 still fits. With a map button 130 wide and
      // a stop button 80 wide, stop spans 138 to 217: it stays beside at width 260, but at width
      // 200 it moves 38 down to the left edge.
      if (stop.right() >= width) {
        y += kLiveButtons + 6;
        stop.moveTopLeft(QPoint(0, y));
      }
      l.stopButton = stop;
    }
    y += kLiveButtons;
  }
  l.height = y;
  return l;
}

QRect LiveCard::mapBox() const { return layoutFor(state(), width()).map; }
QRect LiveCard::mapButton() const { return layoutFor(state(), width()).mapButton; }
QRect LiveCard::stopButton() const { return layoutFor(state(), width()).stopButton; }

QSize LiveCard::sizeHint() const {
  // Wide enough for an alert's title on one line.
  const LiveCardState s = state();
  const int width = std::max(260, s.sos ? QFontMetrics(liveBannerFont()).horizontalAdvance(s.title) + kLiveBannerSides + 1 : 0);
  return {width, heightForWidth(width)};
}

// Narrower widths are measured as kMinWidth, the same minimum the constructor sets on the widget.
int LiveCard::heightForWidth(int width) const { return layoutFor(state(), std::max(width, int(kMinWidth))).height; }

void LiveCard::paintEvent(QPaintEvent*) {
  const LiveCardState s = state();
  const Layout l = layoutFor(s, width());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (s.sos) {
    QPainterPath path;
    path.addRoundedRect(l.banner, 10, 10);
    p.fillPath(path, QColor(0xFFE11D48));
    paintIcon(p, QRectF(l.banner.left() + 8, l.banner.top(), 22, l.banner.height()), icons::warning, 14, Qt::white);
    p.setPen(Qt::white);
    p.setFont(liveBannerFont());
    // The insets of 36 and 8 add up to kLiveBannerSides, the amount layoutFor() took off the width
    // when it wrapped this title. If they differ, the title may wrap into more lines than the
    // banner has room for.
    p.drawText(l.banner.adjusted(36, 0, -(kLiveBannerSides - 36), 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
               s.title);
  }
  p.drawPixmap(l.map.topLeft(), liveMapBackground(l.map.size(), devicePixelRatioF()));
  paintIcon(p, l.map, s.pinIcon, 34, s.pin);
  if (!s.sos) {
    p.setPen(own_ ? QColor(Qt::white) : Zv::screenText());
    p.setFont(liveTitleFont());
    p.drawText(l.title, Qt::TextWordWrap, s.title);
  }
  p.setPen(_soft(own_));
  p.setFont(liveLineFont());
  if (!s.place.isEmpty()) p.drawText(l.place, Qt::TextWordWrap, s.place);
  if (s.notFound) p.drawText(l.notFound, Qt::TextWordWrap, zv::tr("Their location could not be found.", "Mahali alipo hapakupatikana."));
  if (!s.ended) {
    p.drawText(l.endLine, Qt::TextWordWrap, s.endLine);
    // Changes the painter's pen and font, so the text lines are drawn before the first button. A
    // disabled button is faded but keeps its place.
    const auto button = [&](const QRect& box, ZvIcon icon, const QString& label, QColor colour, bool enabled) {
      if (!enabled) colour.setAlpha(110);
      QPainterPath outline;
      // Half a pixel inward puts the one-pixel outline on whole pixels and inside the box.
      outline.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
      QColor border = colour;
      border.setAlpha(enabled ? 140 : 60);
      p.setPen(QPen(border, 1));
      p.setBrush(Qt::NoBrush);
      p.drawPath(outline);
      paintIcon(p, QRectF(box.left() + 10, box.top(), 16, box.height()), icon, 12, colour);
      p.setPen(colour);
      p.setFont(liveButtonFont());
      p.drawText(box.adjusted(30, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
    };
    button(l.mapButton, kLiveMapIcon, mapLabel(), own_ ? QColor(Qt::white) : Zv::gold(), s.canOpen);
    if (s.stop) button(l.stopButton, kLiveStopIcon, stopLabel(), own_ ? QColor(Qt::white) : Zv::bad(), true);
  }
}

// Taps on the map arrive here in any state, so canOpen is what keeps an ended card or one without
// a place from opening. Without an opener plugin nothing happens.
void LiveCard::open(const LiveCardState& s) {
  if (!s.canOpen) return;
  const std::optional<QUrl> url = mapLink(s.lat, s.lng);
  if (!url) return;
  // Not waited for: the browser takes over.
  if (const auto opener = hostPlugin<UrlOpenerPlugin>()) opener->open(*url);
}

void LiveCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const QPoint at = event->position().toPoint();
  const LiveCardState s = state();
  // The layout is worked out afresh from the state at the moment of the tap, so a share that ended
  // since the last paint no longer offers its buttons.
  const Layout l = layoutFor(s, width());
  if (l.map.contains(at) || l.mapButton.contains(at)) {
    open(s);
  } else if (l.stopButton.contains(at) && s.stop) {
    launch(LiveShares::stop(core_, s.id));
  }
}

LiveBar::LiveBar(std::shared_ptr<ChatCore> core, QWidget* parent) : QWidget(parent), core_(std::move(core)) {
  setObjectName("zvLiveBar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 8, 8);
  row->setSpacing(10);
  icon_ = new QLabel(kLiveBarIcon.text(), this);
  icon_->setFont(iconFont(kLiveBarIcon, 14));
  icon_->setStyleSheet(QStringLiteral("color: white;"));
  row->addWidget(icon_);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setFont(zvFont(13));
  label_->setStyleSheet(QStringLiteral("color: white;"));
  row->addWidget(label_, 1);
  stop_ = new QPushButton(this);
  stop_->setObjectName("zvLiveBarStop");
  stop_->setFlat(true);
  stop_->setCursor(Qt::PointingHandCursor);
  stop_->setFont(zvFont(13, QFont::Bold));
  stop_->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; padding: 4px 10px; }"));
  // Ends all of the user's shares at once, unlike the card's button, which stops just its own.
  connect(stop_, &QPushButton::clicked, this, [this] { launch(LiveShares::stopAll(core_)); });
  row->addWidget(stop_);
  connect(&LiveShares::changes(), &LiveChanges::changed, this, &LiveBar::refresh);
  refresh();
}

// Sets the texts again on each change, and shows the bar only while the user has a share of their
// own. The constructor calls it so that the bar starts out in the right state.
void LiveBar::refresh() {
  label_->setText(zv::tr("Sharing your live location. Keep Zelvoran open.",
                         "Unashiriki mahali ulipo moja kwa moja. Acha Zelvoran wazi."));
  stop_->setText(zv::tr("Stop", "Simamisha"));
  setVisible(!LiveShares::mine().empty());
}

void LiveBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xFF065F46));
}

// The static is initialised on the first call only, so calling this again doesn't register the
// kinds twice.
void useLiveCards() {
  static const bool once = [] {
    const CardMaker make = [](const CardArgs& args, QWidget* parent) -> QWidget* {
      return new LiveCard(args.core, args.thread, args.message, args.mine, parent);
    };
    // Hands a changed message to the existing card, which keeps its timer, core, thread and side.
    // A widget of another type is left alone.
    const CardUpdate update = [](QWidget* card, const CardArgs& args) {
      if (auto* live = qobject_cast<LiveCard*>(card)) live->setMessage(args.message);
    };
    registerMessageCard(QStringLiteral("live"), make, update);
    registerMessageCard(QStringLiteral("sos"), make, update);
    return true;
  }();
  (void)once;
}

}  // namespace zv
