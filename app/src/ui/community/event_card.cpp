/*
 * Draws an event inside a chat message from the shared EventsCache, keeping no copy of the record
 * between draws. A build starts at the cache: a missing record gives a loading row and at most one
 * load or retry pending for the card, while a found one gives the cover, text lines, answers and
 * buttons. Cache signals, finished loads and retry timers lead back to a new draw, so a change to
 * the cached record reaches the cards that show it. The actions run as coroutines that may outlive
 * the card, so they hold a QPointer and test it before touching the card again.
 */
#include "ui/community/event_card.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include "net/api.h"
#include "account/account_store.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "community/events.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/community/events_screens.h"
#include "ui/kit/layouts.h"
#include "ui/money/michango_screens.h"
#include "ui/kit/bubble_cards.h"
#include "ui/kit/card_parts.h"
#include "base/work_pool.h"

namespace zv {
namespace {

constexpr int kFirstRetryMs = 2000;
constexpr int kLongestRetryMs = 120000;

// One answer button: the label shrunk to fit, a tinted background and a gold border when it is mine.
class AnswerButton : public ZvPressable {
 public:
  AnswerButton(QString label, bool mine, bool own, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), mine_(mine), own_(own) {
    setText(std::move(label));
    setFixedHeight(34);
    // Ignored keeps the label's width out of the layout, so the answers share the row equally
    // through their stretch of 1, whatever their wording.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setProperty("mine", mine);
  }
  QSize sizeHint() const override { return {60, 34}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel, a border one pixel wide covers whole pixels instead of blurring
    // over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::transparent, border = Zv::border();
    // On an own card the colours are whites laid over the bubble, elsewhere they come from the
    // theme. Only the chosen answer gets a fill; the others are a bare outline.
    if (own_) {
      QColor tint(Qt::white);
      tint.setAlphaF(0.24);
      QColor faint(Qt::white);
      faint.setAlphaF(0.38);
      if (mine_) fill = tint;
      border = mine_ ? QColor(Qt::white) : faint;
    } else {
      if (mine_) fill = Zv::active();
      if (mine_) border = Zv::gold();
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 10, 10);
    if (underMouse() || isDown()) p.fillRect(box.adjusted(1, 1, -1, -1), stateWash(own_));
    if (fittedFor_ != width()) {
      // The label shrinks until it fits the button.
      fittedFor_ = width();
      // Steps of 0.5 run from 12.5 down to 7, which is a floor: a label still too wide at 7 is
      // drawn at that size. A button 70 wide leaves 60 for the text. The result is kept until the
      // width changes, so a text replaced at the same width would not be fitted again.
      qreal size = 12.5;
      fitted_ = zvFont(size, QFont::DemiBold);
      const qreal room = width() - 10;
      while (size > 7 && QFontMetricsF(fitted_).horizontalAdvance(text()) > room) {
        size -= 0.5;
        fitted_ = zvFont(size, QFont::DemiBold);
      }
    }
    p.setFont(fitted_);
    p.setPen(own_ ? QColor(Qt::white) : Zv::screenText());
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  bool mine_;
  bool own_;
  int fittedFor_ = -1;
  QFont fitted_;
};

// The card's text lines painted in one widget: the kind (with its icon), title, date, venue and
// counts, each wrapped to the width. Each line's text is also a property of the widget by its name.
class EventCardText : public QWidget {
 public:
  explicit EventCardText(QWidget* parent) : QWidget(parent) {
    setObjectName("zvEventText");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  // The text is stored as a property before it is moved into the line, and the colour goes under
  // the name plus "Colour", so "kind" also gives "kindColour". Setting measured_ to -1 makes the
  // next measure start over with the new line.
  void add(const char* name, QString text, QFont font, QColor colour, ZvIcon icon = {}) {
    setProperty(name, text);
    setProperty((QByteArray(name) + "Colour").constData(), colour);
    lines_.push_back({std::move(text), std::move(font), colour, icon});
    measured_ = -1;
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    measure(width);
    return height_;
  }
  QSize sizeHint() const override { return {300, heightForWidth(300)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The layout may have asked for the height at another width since the last paint, which leaves
    // rects_ made for that width.
    measure(width());
    qreal y = kTop;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& line = lines_[i];
      const QRectF box = rects_[i].translated(0, y);
      // The icon's box is one text line high, so beside a wrapped text the icon stays level with
      // the first line.
      if (!line.icon.isNull()) paintIcon(p, QRectF(0, box.top(), kIconRoom - 6, QFontMetricsF(line.font).height()), line.icon, 12, line.colour);
      p.setFont(line.font);
      p.setPen(line.colour);
      p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line.text);
      // This step must match the sum in measure, or the lines would run past the height the layout
      // was given.
      y += qCeil(box.height()) + kGap;
    }
  }

 private:
  static constexpr int kGap = 5;
  static constexpr int kTop = 4;
  static constexpr int kIconRoom = 18;
  struct Line {
    QString text;
    QFont font;
    QColor colour;
    ZvIcon icon;
  };
  // The box of one line with its top at 0; paintEvent moves it down. An empty text still takes one
  // line's height, and the wrapping width is held to at least 1 for very narrow cards. The flags
  // have to be those of the drawText call, since others could wrap the text differently from what
  // was measured.
  QRectF lineRect(const Line& line, int width) const {
    const qreal left = line.icon.isNull() ? 0 : kIconRoom;
    const QFontMetricsF metrics(line.font);
    if (line.text.isEmpty()) return QRectF(left, 0, width - left, metrics.height());
    const QRectF bound = metrics.boundingRect(QRectF(0, 0, std::max(1.0, width - left), 1e6),
                                              Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line.text);
    return QRectF(left, 0, width - left, std::max(bound.height(), metrics.height()));
  }
  // The lines' boxes and the whole height at a width, measured once per width.
  void measure(int width) const {
    if (width == measured_) return;
    measured_ = width;
    rects_.clear();
    height_ = 0;
    for (const Line& line : lines_) {
      rects_.push_back(lineRect(line, width));
      height_ += qCeil(rects_.back().height()) + kGap;
    }
    height_ = std::max(0, height_ - kGap) + kTop;
  }
  std::vector<Line> lines_;
  mutable std::vector<QRectF> rects_;
  mutable int measured_ = -1;
  mutable int height_ = 0;
};

// A 14-pixel spinner with a thin stroke.
class SmallSpinner : public ZvTurning {
 public:
  SmallSpinner(QColor colour, QWidget* parent) : ZvTurning(1100, parent), colour_(colour) { setFixedSize(14, 14); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintThinArc(p, QRectF(1, 1, 12, 12), colour_);
  }

 private:
  QColor colour_;
};

}  // namespace

// ---- EventCard ----

EventCard::EventCard(std::shared_ptr<ChatCore> core, QString id, bool own, QWidget* parent)
    : RecordCard(320, 5, parent), core_(std::move(core)), id_(std::move(id)), own_(own) {
  setObjectName("zvEventCard");
  // Both signals are connected before the first build, because a load started there may report
  // back through them.
  EventsCache& cache = EventsCache::instance();
  connect(&cache, &EventsCache::changed, this, [this](const QString& id) {
    if (id == id_) redrawSoon();
  });
  connect(&cache, &EventsCache::loadFailed, this, [this](const QString& id) {
    // Another card's load of this event failed: this card asks again after its own pause.
    if (id == id_ && loading_ && !EventsCache::instance().find(id_)) {
      loading_ = false;
      fetchLater();
    }
  });
  build();
}

// Plans one new draw after a pause; if the record is still missing then, that draw starts the next
// load. One failed load may be reported both by the cache's signal and by _load, and waitingRetry_
// lets only the first report through, so failures_ grows once and a single timer runs.
void EventCard::fetchLater() {
  if (waitingRetry_) return;
  waitingRetry_ = true;
  // With failures_ at 0 the pause is 2000 ms, at 1 it is 4000, at 5 it is 64000, and from 6 on
  // 128000 or more is cut to 120000. Holding the shift at 10 keeps the product at 2048000, well
  // inside an int, however many failures there are.
  const int pause = std::min(kLongestRetryMs, kFirstRetryMs << std::min(failures_, 10));
  ++failures_;
  // With the card as its context, the timer does not fire once the card is destroyed.
  QTimer::singleShot(pause, this, [this] {
    waitingRetry_ = false;
    redraw();
  });
}

void EventCard::build() {
  ++draws_;
  const Json* found = EventsCache::instance().find(id_);
  const QColor main = _ink(own_), secondary = _soft(own_);
  if (!found) {
    // A redraw can come while a load runs or a retry waits; either flag then limits this draw to
    // the loading row. loading_ is also set when the awaited load belongs to another card, since
    // the loadFailed handler acts only on cards that have it set.
    if (!loading_ && !waitingRetry_) {
      loading_ = true;
      // A load of the same event by another card is awaited instead of asking twice.
      if (!EventsCache::instance().loading(id_)) launch(_load());
    }
    auto* row = new QWidget(this);
    row->setObjectName("zvEventLoading");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(2, 6, 2, 6);
    line->setSpacing(8);
    line->addWidget(new SmallSpinner(secondary, row));
    line->addWidget(zvTextLabel(zv::tr("Loading event...", "Inapakia tukio..."), zvFont(13), secondary, row, false), 1);
    column_->addWidget(row);
    return;
  }
  // A copy, so the rest of the draw does not depend on the cache's entry staying in place.
  const Json record = *found;
  const bool cancelled = isCancelled(record);

  column_->addWidget(new EventCover(core_, record, 130, 12, this));

  const EventKindShown kind = eventKindOf(record);
  auto* lines = new EventCardText(this);
  QString kindText = kind.label;
  // A cancelled event keeps its kind and gets the word added, in the colour for bad news. Further
  // down, cancelling also takes away the contribute button, while the ticket and details buttons
  // do not depend on it.
  if (cancelled) kindText += QStringLiteral(" · ") + zv::tr("Cancelled", "Limeghairiwa");
  lines->add("kind", kindText, zvFont(12.5, QFont::DemiBold), cancelled ? Zv::bad() : secondary, ZvIcon{kind.glyph, kind.regular});
  lines->add("title", text(record, "title").value_or(QString()), zvFont(16, QFont::ExtraBold), main);
  lines->add("when", eventWhen(text(record, "starts_at")), zvFont(13), main);
  const QString venue = text(record, "venue").value_or(QString());
  if (!venue.isEmpty()) lines->add("venue", venue, zvFont(13), secondary);
  const Json& counts = _m(record, "counts");
  const QString people = QString::number(_i(counts, "people")), maybe = QString::number(_i(counts, "maybe"));
  lines->add("counts",
             zv::tr(people + QStringLiteral(" coming · ") + maybe + QStringLiteral(" maybe"),
                    people + QStringLiteral(" watakuja · ") + maybe + QStringLiteral(" labda")),
             zvFont(12.5), secondary);
  column_->addWidget(lines);

  // This is judged against the core's clock at the moment of drawing, so a card left on the screen
  // keeps its answer buttons until the next draw.
  if (answersOpen(record, core_->clock())) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 4, 0, 0);
    line->setSpacing(6);
    // With no answer recorded this is empty, so no button with a real key is marked as mine.
    const QString mine = text(_m(record, "mine"), "rsvp").value_or(QString());
    for (const EventAnswer& option : eventAnswers()) {
      const QString key = QString::fromLatin1(option.key);
      auto* button = new AnswerButton(option.label(), key == mine, own_, [this, key] { answer(key); }, this);
      button->setObjectName(QStringLiteral("zvEventAnswer_") + key);
      line->addWidget(button, 1);
    }
    column_->addLayout(line);
  }

  // The divider is the top of the buttons' row.
  auto* actions = new CardButtonRows(own_ ? QColor(255, 255, 255, 90) : Zv::border(), {}, 250, this);
  actions->setObjectName("zvEventActions");
  const QColor buttonColour = own_ ? QColor(Qt::white) : Zv::gold();
  // The member may be present and hold null; that and a missing member both mean no ticket button.
  const Json* ticket = member(record, "ticket");
  if (ticket && !ticket->is_null()) {
    auto* mine = new CardTextButton(ZvIcon{0xf029}, zv::tr("My ticket", "Tiketi yangu"), buttonColour, 30,
                                [this] { _open(true); }, actions);
    mine->setObjectName("zvEventTicket");
    actions->add(mine);
  }
  const std::optional<QString> michango = valueText(record, "michango_id");
  if (michango && !michango->isEmpty() && !cancelled) {
    auto* give = new CardTextButton(ZvIcon{0xf51e}, zv::tr("Contribute", "Changia"), buttonColour, 30,
                                    [this] { contribute(); }, actions);
    give->setObjectName("zvEventContribute");
    actions->add(give);
  }
  auto* details = new CardTextButton(ZvIcon{0xf03a}, zv::tr("Details", "Maelezo"), buttonColour, 30,
                                     [this] { _open(false); }, actions);
  details->setObjectName("zvEventDetails");
  actions->add(details);
  column_->addWidget(actions);
}

// Waits for the loader and then draws from the cache. The core and the id are copied first, so the
// wait does not lean on members of a card that may be gone. Anything thrown counts as a failed
// load, so an unexpected exception cannot end the retrying.
QCoro::Task<> EventCard::_load() {
  QPointer<EventCard> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  bool failed = false;
  try {
    co_await loadEvent(core, id);
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    self->loading_ = false;
    // Asked again after a pause that grows with every failure, never at once.
    self->fetchLater();
    co_return;
  }
  // A success makes the pauses start again at 2000 ms should a later load fail.
  self->failures_ = 0;
  self->redraw();
}

// The key is copied into the coroutine's own parameter, since the caller's reference may end
// before the answer has been sent.
void EventCard::answer(const QString& key) { launch(_answer(key)); }

// Sends the answer with the party size read from the cached record, or 1 when there is no record.
// An ApiException is told to the user only while the card still exists. The redraw follows success
// and ApiException alike, so the marked button is the one the cache holds; other exceptions pass
// on to launch.
QCoro::Task<> EventCard::_answer(QString key) {
  QPointer<EventCard> self(this);
  const Json* record = EventsCache::instance().find(id_);
  const qint64 people = record ? partySize(*record) : 1;
  try {
    co_await eventRsvp(this, core_, id_, key, people);
  } catch (const ApiException& failure) {
    if (self) _say(self.data(), failure);
  }
  if (self) self->redraw();
}

// The id is read again at the click, because the record may have changed since the button was
// drawn. With no record, or no id in it, nothing happens.
void EventCard::contribute() {
  const Json* record = EventsCache::instance().find(id_);
  if (!record) return;
  const std::optional<QString> michango = valueText(*record, "michango_id");
  if (michango && !michango->isEmpty()) launch(_contribute(*michango));
}

// The contribution is requested before its screen opens, so a failure is told on the card and no
// screen appears. The reply itself is not used here; the screen gets just the id.
QCoro::Task<> EventCard::_contribute(QString michangoId) {
  QPointer<EventCard> self(this);
  std::shared_ptr<ChatCore> core = core_;
  try {
    co_await core->michangoGet(michangoId);
  } catch (const ApiException& failure) {
    if (self) _say(self.data(), failure);
    co_return;
  }
  if (!self) co_return;
  co_await openContributeScreen(self.data(), core, michangoId);
}

void EventCard::_open(bool ticket) {
  launch(_openScreen(ticket));
}

// Waits until the event screen's coroutine ends, then redraws so that the card shows what the
// cache holds by then. The ticket button passes true and the details button false.
QCoro::Task<> EventCard::_openScreen(bool ticket) {
  QPointer<EventCard> self(this);
  co_await openEventScreen(this, core_, id_, ticket);
  if (self) self->redraw();
}

void registerEventCard() {
  registerMessageCard(QStringLiteral("event"), [](const CardArgs& args, QWidget* parent) -> QWidget* {
    const QString id = valueText(args.message.data, "id").value_or(QString());
    // Without an id there is nothing to look up, and without a core nothing to load it with, so
    // the caller gets null instead of a card.
    if (id.isEmpty() || !args.core) return nullptr;
    return new EventCard(args.core, id, args.mine, parent);
  });
}

}  // namespace zv
