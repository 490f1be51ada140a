/*
 * Shows one event with what the user may do about it, and holds the map link helpers. The page
 * draws from the record in the shared events cache: build reads it and composes a whole new body,
 * and redraw is the way in after a change. _load and _fetch bring a newer record, the cache's
 * changed signal covers updates made elsewhere, and answers, link changes and scanning lead to a
 * redraw or a new fetch. Since these wait on replies or other pages, they hold a guarded pointer
 * and check it before touching the page again.
 */
#include "ui/community/events_screens.h"
#include "base/text_cut.h"
#include "ui/money/michango_page_screens.h"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "base/async.h"
#include "community/events.h"
#include "community/invite_card.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "ui/account/scan_screens.h"
#include "ui/community/event_cover.h"
#include "ui/community/invite_save.h"
#include "ui/community/event_album.h"
#include "ui/money/michango_screens.h"
#include "ui/settings/settings_parts.h"
#include "base/work_pool.h"
#include "zv/platform/plugins.h"

#include "ui/community/event_guests.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

// The `_row` of the event screen: an icon, a title and an optional second line; red when dangerous.
class EvRow : public ZvPressable {
 public:
  EvRow(ZvIcon icon, QString title, QString second, Action tap, bool danger, QWidget* parent)
      : ZvPressable(std::move(tap), parent),
        icon_(icon),
        title_(std::move(title)),
        second_(std::move(second)),
        danger_(danger) {
    setProperty("title", title_);
    setProperty("second", second_);
    setCursor(Qt::PointingHandCursor);
    // Without a second line the row is 46 high and the title is centred; with one it is 60 and
    // both lines have fixed tops. sizeHint repeats the same test and must agree with it.
    setFixedHeight(second_.isEmpty() ? 46 : 60);
  }
  QSize sizeHint() const override { return {320, second_.isEmpty() ? 46 : 60}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHover(p, QRectF(rect()), 10);
    const QColor main = danger_ ? Zv::bad() : Zv::screenText();
    paintIcon(p, QRectF(6, 0, 30, height()), icon_, 17, danger_ ? Zv::bad() : Zv::gold());
    const QRectF text(46, 0, width() - 52, height());
    p.setFont(zvFont(14.5, QFont::DemiBold));
    p.setPen(main);
    const QFontMetricsF big(p.font());
    if (second_.isEmpty()) {
      p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, big.elidedText(title_, Qt::ElideRight, text.width()));
      return;
    }
    p.drawText(QRectF(text.left(), 10, text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
               big.elidedText(title_, Qt::ElideRight, text.width()));
    p.setFont(zvFont(12.5));
    p.setPen(Zv::muted());
    const QFontMetricsF small(p.font());
    p.drawText(QRectF(text.left(), 31, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
               small.elidedText(second_, Qt::ElideRight, text.width()));
  }

 private:
  ZvIcon icon_;
  QString title_, second_;
  bool danger_;
};

// The ticket's QR code on a white rounded box.
class EvQr : public QWidget {
 public:
  // The code is turned into modules once, here; painting only reads them. The extra 24 makes a
  // white margin of 12 on each side, so a side of 210 gives a widget of 234.
  EvQr(const QString& code, int side, QWidget* parent) : QWidget(parent), modules_(qrModules(code)), side_(side) {
    setProperty("code", code);
    setFixedSize(side + 24, side + 24);
  }
  int modules() const { return int(modules_.size()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    // No modules leaves the blank white box, and the return also keeps their number from being a
    // zero divisor below.
    if (modules_.empty()) return;
    // Edges are drawn hard and each square grows by 0.02 so that neighbours meet without pale
    // seams. A code of 25 modules on a side of 210 has a unit of 8.4, so squares can start between
    // whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    const qreal unit = qreal(side_) / qreal(modules_.size());
    p.setBrush(Qt::black);
    for (std::size_t y = 0; y < modules_.size(); ++y)
      for (std::size_t x = 0; x < modules_[y].size(); ++x)
        if (modules_[y][x]) p.drawRect(QRectF(12 + x * unit, 12 + y * unit, unit + 0.02, unit + 0.02));
  }

 private:
  std::vector<std::vector<bool>> modules_;
  int side_;
};

// A 6-pixel progress bar.
class EvProgress : public QWidget {
 public:
  // Clamped so that the fill stays within the track: 150 collected of 100 gives 1.5 and is kept as
  // 1.
  EvProgress(double value, QWidget* parent) : QWidget(parent), value_(std::clamp(value, 0.0, 1.0)) {
    setProperty("value", value_);
    setFixedHeight(6);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::surface2());
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    if (value_ <= 0) return;
    p.setBrush(Zv::gold());
    p.drawRoundedRect(QRectF(0, 0, width() * value_, height()), 3, 3);
  }

 private:
  double value_;
};


}  // namespace

// ---- shared pieces ----

namespace {
// The map service's origin: ZV_MAP_ORIGIN when set, else Google Maps.
QString& evMapOrigin() {
  // Set up on the first call and kept for the whole run, so the environment is read once. The
  // reference is handed out so that setMapSearchBase can overwrite the value.
  static QString origin = [] {
    // Trailing slashes go, because mapSearchLink adds a path that begins with one.
    QString set = qEnvironmentVariable("ZV_MAP_ORIGIN");
    while (set.endsWith(u'/')) set.chop(1);
    return set.isEmpty() ? QStringLiteral("https://www.google.com") : set;
  }();
  return origin;
}
}  // namespace

QString mapSearchBase() { return evMapOrigin(); }
void setMapSearchBase(QString origin) {
  while (origin.endsWith(u'/')) origin.chop(1);
  // An empty origin, or one of slashes only, restores the Google address and not the value from
  // the environment.
  evMapOrigin() = origin.isEmpty() ? QStringLiteral("https://www.google.com") : origin;
}

QUrl mapSearchLink(const QString& place) {
  // The place is percent-encoded so that its characters can't end the query: Hall A & B becomes
  // Hall%20A%20%26%20B, where a bare & would start a new parameter. StrictMode takes the string as
  // already encoded and does not repair a malformed origin, which gives an invalid link.
  return QUrl(mapSearchBase() + QStringLiteral("/maps/search/?api=1&query=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(place)),
              QUrl::StrictMode);
}

// An unset size counts as 1, so a step of +1 gives 2 and a step of -1 gives 0, raised to 1. At 10
// another +1 is held at 10.
qint64 steppedParty(std::optional<qint64> size, int step) { return std::clamp<qint64>(size.value_or(1) + step, 1, 10); }

QCoro::Task<> openEventScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString id, bool ticket) {
  if (!context || !core) co_return;
  // ticket makes the page scroll to the ticket box after a fetch; the box itself appears whenever
  // the record has a ticket.
  auto* screen = new EventScreen(std::move(core), std::move(id), ticket);
  const QVariant closed = co_await pushEventsPage(context, screen, trTitle("Event", "Tukio"));
}

QCoro::Task<> openMichangoStandIn(QWidget* context, std::shared_ptr<ChatCore> core, QString michangoId) {
  co_await openMichangoScreen(context, std::move(core), std::move(michangoId));
}


// ---- EventScreen ----

EventScreen::EventScreen(std::shared_ptr<ChatCore> core, QString id, bool ticket, QWidget* parent)
    : EventsPage(parent), core_(std::move(core)), id_(std::move(id)), ticket_(ticket) {
  setObjectName("zvEventScreen");
  setProperty("screen", QStringLiteral("EventScreen"));
  setProperty("ticket", ticket_);
  QPointer<EventScreen> self(this);
  // Another screen or card that stores a newer record of this event shows here too.
  connect(&EventsCache::instance(), &EventsCache::changed, this, [self](const QString& changed) {
    if (self && changed == self->id_ && !self->isFinished()) self->redraw();
  });
  // A record already cached is on screen at once and the spinner shows only when there is none;
  // the load then brings the newer record.
  redraw();
  launch(_load());
}

void EventScreen::reload() { launch(_load()); }

// Names the widget and notes the name in parts_, which thus lists the blocks of the present
// drawing from top to bottom. A block added without it is missing from that list unless its name
// is added by hand.
QWidget* EventScreen::part(QWidget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  parts_ << QString::fromLatin1(name);
  return widget;
}

// Clears what the last drawing left before building: parts_ would otherwise grow with each
// drawing, and ticketBox_ would still name a box of the old body when the new one has no ticket.
void EventScreen::redraw() {
  ++draws_;
  parts_.clear();
  ticketBox_ = nullptr;
  build();
}

// Composes the body from top to bottom out of one record. Three flags decide much of it: a
// cancelled event loses its answers, contributions, invitation card, scanning, link and cancel
// rows; can_scan opens the guest list and the door scanner; is_organiser opens the link and cancel
// actions. The ticket box and the photos depend on none of them.
void EventScreen::build() {
  const Json* found = EventsCache::instance().find(id_);
  if (!found) {
    setTitle(zv::tr("Event", "Tukio"));
    // An error is shown only while no record is cached; with one, the event stays on screen.
    setBody(error_.isEmpty() ? centred(evSpinner(nullptr)) : centredText(error_, "zvEventError"), false);
    return;
  }
  // One copy serves the whole drawing and is copied again into handlers, which run later when the
  // cache may hold another record.
  const Json record = *found;
  const bool cancelled = isCancelled(record);
  const bool organiser = isTrue(record, "is_organiser");
  const bool scans = isTrue(record, "can_scan");
  const EventKindShown kind = eventKindOf(record);
  setTitle(kind.label);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 24);
  column->setSpacing(10);

  column->addWidget(part(new EventCover(core_, record, 190, 18, content), "zvEventCover"));
  column->addWidget(
      part(evText(evString(record, "title"), evDisplayFont(22, QFont::ExtraBold), Zv::screenText(), content),
           "zvEventTitle"));
  if (cancelled) {
    auto* notice = new EvBox(QColor(Zv::bad().red(), Zv::bad().green(), Zv::bad().blue(), 28), 10, content);
    auto* line = new QVBoxLayout(notice);
    line->setContentsMargins(12, 10, 12, 10);
    line->addWidget(evText(zv::tr("This event was cancelled.", "Tukio hili limeghairiwa."), zvFont(14, QFont::DemiBold),
                           Zv::bad(), notice));
    column->addWidget(part(notice, "zvEventCancelled"));
  }

  // The fact lines.
  auto fact = [&](const char* name, ZvIcon icon, const QString& words, QWidget* action) {
    auto* row = new QWidget(content);
    auto* line = flushRow(row, 8);
    line->addWidget(evIconLabel(icon, 14, Zv::muted(), row), 0, Qt::AlignVCenter);
    auto* label = evText(words, zvFont(14), Zv::screenText(), row, "zvFactText");
    line->addWidget(label, 1);
    if (action) {
      action->setParent(row);
      line->addWidget(action, 0, Qt::AlignVCenter);
    }
    row->setProperty("text", words);
    column->addWidget(part(row, name));
  };
  fact("zvEventWhen", ZvIcon{0xf133, true}, eventWhen(text(record, "starts_at")), nullptr);
  const QString venue = evString(record, "venue");
  if (!venue.isEmpty()) {
    auto* map =
        new SettingsTextButton(ZvIcon{0xf279}, zv::tr("Map", "Ramani"), Zv::gold(), [this, venue] { openMap(venue); });
    map->setObjectName("zvEventMap");
    map->setFixedHeight(24);
    fact("zvEventVenue", ZvIcon{0xf3c5}, venue, map);
  }
  const QString organiserName = evString(_m(record, "organiser"), "name");
  fact("zvEventOrganiserName", icons::user,
       zv::tr(QStringLiteral("Organised by ") + organiserName, QStringLiteral("Imeandaliwa na ") + organiserName),
       nullptr);
  const Json& counts = _m(record, "counts");
  const QString people = QString::number(_i(counts, "people")), maybe = QString::number(_i(counts, "maybe")),
                no = QString::number(_i(counts, "no")), inside = QString::number(_i(counts, "inside"));
  QString countsEn =
      people + QStringLiteral(" coming · ") + maybe + QStringLiteral(" maybe · ") + no + QStringLiteral(" not coming");
  QString countsSw = people + QStringLiteral(" watakuja · ") + maybe + QStringLiteral(" labda · ") + no +
                     QStringLiteral(" hawatakuja");
  if (scans) {
    countsEn += QStringLiteral(" · ") + inside + QStringLiteral(" inside");
    countsSw += QStringLiteral(" · ") + inside + QStringLiteral(" wameingia");
  }
  fact("zvEventCounts", icons::users, zv::tr(countsEn, countsSw), nullptr);

  const QString description = evString(record, "description");
  if (!description.isEmpty()) {
    auto* details = evText(description, zvFont(14.5), Zv::screenText(), content);
    details->setTextFormat(Qt::PlainText);
    column->addWidget(part(details, "zvEventDescription"));
  }

  auto head = [&](const QString& words, const char* name) {
    auto* label = evText(words, zvFont(14, QFont::Bold), Zv::muted(), content, name);
    label->setContentsMargins(0, 10, 0, 0);
    column->addWidget(label);
  };

  const Json& mine = _m(record, "mine");
  if (!cancelled) {
    auto* answers = new QWidget(content);
    auto* box = flushColumn(answers, 8);
    auto* heading = evText(zv::tr("Will you come?", "Utakuja?"), zvFont(14, QFont::Bold), Zv::muted(), answers);
    heading->setContentsMargins(0, 10, 0, 0);
    box->addWidget(heading);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Empty when there is no answer yet; a chip is selected only if its key equals this.
    const QString held = evString(mine, "rsvp");
    for (const EventAnswer& option : eventAnswers()) {
      const QString key = QString::fromLatin1(option.key);
      auto* chip = new FilterChipZv(
          option.label(), key == held, [this, key] { launch(_answer(key)); }, answers);
      chip->setObjectName(QStringLiteral("zvEventAnswer_") + key);
      noDraft(chip);  // the answer is sent at once
      chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      chips->addWidget(chip, 1);
    }
    box->addLayout(chips);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(8);
    sizeRow->addWidget(evText(zv::tr("People with me (me included)", "Watu nitakaokuja nao (pamoja nami)"),
                              zvFont(13.5), Zv::muted(), answers),
                       1);
    auto* minus = new ZvIconButton(
        ZvIcon{0xf068}, zv::tr("One less", "Mmoja pungufu"), [this] { stepParty(-1); }, Zv::gold(), true, answers);
    minus->setObjectName("zvEventPartyMinus");
    // party_ is unset until the first fetch, and 1 is shown then, the same value _answer and
    // steppedParty assume.
    auto* size = evText(QString::number(party_.value_or(1)), evDisplayFont(17, QFont::ExtraBold), Zv::screenText(),
                        answers, "zvEventParty", false);
    size->setAlignment(Qt::AlignCenter);
    size->setMinimumWidth(32);
    auto* plus = new ZvIconButton(
        icons::plus, zv::tr("One more", "Mmoja zaidi"), [this] { stepParty(1); }, Zv::gold(), true, answers);
    plus->setObjectName("zvEventPartyPlus");
    sizeRow->addWidget(minus);
    sizeRow->addWidget(size);
    sizeRow->addWidget(plus);
    box->addLayout(sizeRow);
    column->addWidget(part(answers, "zvEventAnswers"));
  }

  const std::optional<QString> ticket = valueText(record, "ticket");
  const Json* ticketValue = member(record, "ticket");
  // Any ticket value other than null brings the box. Where valueText yields no text, the value's
  // JSON form becomes the code, so the box isn't left without one.
  if (ticketValue && !ticketValue->is_null()) {
    const QString code = ticket.value_or(QString::fromStdString(ticketValue->dump()));
    auto* box = new QWidget(content);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 10, 0, 0);
    inner->setSpacing(10);
    inner->addWidget(evText(zv::tr("My ticket", "Tiketi yangu"), zvFont(15, QFont::Bold), Zv::screenText(), box));
    auto* qr = new EvQr(code, 210, box);
    qr->setObjectName("zvEventTicketQr");
    inner->addWidget(qr, 0, Qt::AlignHCenter);
    // The count comes from the user's own part of the record, so a party of 3 reads "3 people" and
    // a party of 1 reads "1 person". Once checked in, the note is a welcome instead.
    const qint64 n = _i(mine, "people");
    const QString count = QString::number(n);
    const QString note =
        isTrue(mine, "checked_in")
            ? zv::tr("You are inside. Karibu!", "Umeingia. Karibu!")
            : zv::tr(QStringLiteral("Show this code at the door. It lets ") + count + u' ' +
                         (n == 1 ? QStringLiteral("person") : QStringLiteral("people")) + QStringLiteral(" in."),
                     QStringLiteral("Onyesha code hii mlangoni. Inaingiza watu ") + count + u'.');
    auto* noteLabel = evText(note, zvFont(13.5), Zv::muted(), box, "zvEventTicketNote");
    noteLabel->setAlignment(Qt::AlignCenter);
    inner->addWidget(noteLabel);
    column->addWidget(part(box, "zvEventTicketBox"));
    ticketBox_ = box;
  }

  const std::optional<QString> michangoId = valueText(record, "michango_id");
  // The box needs the contribution record to be in the core already; until then the block is left
  // out, and the redraw at the end of _michango can add it. Testing contains first means the
  // lookup below finds an entry.
  if (michangoId && !michangoId->isEmpty() && !cancelled && core_->michango().contains(*michangoId)) {
    const Json& michango = core_->michango()[*michangoId];
    const qint64 collected = _i(michango, "collected"), target = _i(michango, "target");
    auto* box = new EvBox(Zv::surface(), 14, content, Zv::border());
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(14, 12, 14, 14);
    inner->setSpacing(6);
    inner->addWidget(evText(zv::tr("Contributions", "Michango"), zvFont(14, QFont::Bold), Zv::muted(), box));
    inner->addWidget(
        evText(tsh(collected), evDisplayFont(20, QFont::ExtraBold), Zv::screenText(), box, "zvEventCollected"));
    // With no target there is nothing to measure against, so the line and bar are left out and the
    // division is never by zero. 30,000 of 120,000 fills a quarter.
    if (target > 0) {
      inner->addWidget(evText(zv::tr(QStringLiteral("of ") + tsh(target), QStringLiteral("kati ya ") + tsh(target)),
                              zvFont(13), Zv::muted(), box, "zvEventTarget"));
      auto* bar = new EvProgress(double(collected) / double(target), box);
      bar->setObjectName("zvEventProgress");
      inner->addWidget(bar);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    const QString mid = *michangoId;
    auto* give = new BrandButton(
        zv::tr("Contribute", "Changia"), [this, mid] { launch(_contribute(mid)); }, box);
    give->setObjectName("zvEventContribute");
    QPointer<EventScreen> self(this);
    std::shared_ptr<ChatCore> core = core_;
    auto* more = new ZvWindowButton(
        zv::tr("Details", "Maelezo"),
        [self, core, mid] {
          if (self) launch(openMichangoStandIn(self.data(), core, mid));
        },
        ZvWindowButton::Kind::Plain, {}, box);
    more->setObjectName("zvEventMichangoDetails");
    buttons->addWidget(give, 1, Qt::AlignBottom);
    buttons->addWidget(more, 1, Qt::AlignBottom);
    inner->addLayout(buttons);
    column->addWidget(part(box, "zvEventMichango"));
  }

  // Used twice: it picks the wording of the invitation row, and for the organiser it decides
  // between offering a link and showing the one there is.
  const std::optional<QString> link = eventInviteLink(core_->api().base(), record);
  if (!cancelled) {
    std::shared_ptr<ChatCore> core = core_;
    QPointer<EventScreen> self(this);
    const Json event = record;
    column->addWidget(part(
        new EvRow(
            ZvIcon{0xf03e, true}, zv::tr("Save as an invitation card", "Hifadhi kama kadi ya mwaliko"),
            link ? zv::tr("A picture with a QR code to answer, for WhatsApp, a status or printing",
                          "Picha yenye QR code ya kujibu, kwa WhatsApp, status au kuchapisha")
                 : zv::tr("A picture for WhatsApp, a status or printing", "Picha kwa WhatsApp, status au kuchapisha"),
            [self, core, event] {
              if (self) launch(saveInviteCard(self.data(), core, event));
            },
            false, content),
        "zvSaveInviteCard"));
  }

  // Either flag opens the section. A user with both reads Organiser; Group admin is left to those
  // who can scan without being the organiser.
  if (scans || organiser) {
    head(organiser ? zv::tr("Organiser", "Mwandaaji") : zv::tr("Group admin", "Msimamizi wa group"), "zvEventSection");
    parts_ << QStringLiteral("zvEventSection");
    if (scans) {
      std::shared_ptr<ChatCore> core = core_;
      QPointer<EventScreen> self(this);
      const QString id = id_;
      column->addWidget(
          part(new EvRow(
                   icons::users, zv::tr("Guest list", "Orodha ya wageni"),
                   zv::tr("Who answered, how many, who is inside", "Nani alijibu, wangapi, nani ameingia"),
                   [self, core, id] {
                     if (self)
                       launch(pushEventsPage(self.data(), new EventGuestsScreen(core, id),
                                             trTitle("Guest list", "Orodha ya wageni")));
                   },
                   false, content),
               "zvEventGuestList"));
    }
    if (scans && !cancelled)
      column->addWidget(part(new EvRow(
                                 ZvIcon{0xf029}, zv::tr("Scan tickets at the door", "Scan tiketi mlangoni"),
                                 zv::tr("Each ticket gets in once", "Kila tiketi inaingia mara moja"),
                                 [this] { launch(_scanTickets()); }, false, content),
                             "zvScanTickets"));
    if (organiser && !cancelled) {
      // Only one of the two is shown. After "make" or "off", _act fetches the record again, and
      // the redraw changes the row for the box or back as the record then has it.
      if (!link) {
        column->addWidget(part(new EvRow(
                                   ZvIcon{0xf0c1}, zv::tr("Share a link", "Tuma link"),
                                   zv::tr("For guests who are not in the group", "Kwa wageni wasio kwenye group"),
                                   [this] {
                                     Json fields = Json::object();
                                     fields["do"] = "make";
                                     launch(_act(QStringLiteral("event_link"), fields));
                                   },
                                   false, content),
                               "zvEventShareLink"));
      } else {
        auto* box = new QWidget(content);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(0, 4, 0, 4);
        inner->setSpacing(6);
        auto* linkBox = new EvBox(Zv::surface2(), 10, box);
        auto* linkLine = new QVBoxLayout(linkBox);
        linkLine->setContentsMargins(12, 10, 12, 10);
        auto* linkText = evText(*link, zvFont(12.5), Zv::screenText(), linkBox, "zvEventLink");
        linkText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        linkLine->addWidget(linkText);
        inner->addWidget(linkBox);
        inner->addWidget(evText(
            zv::tr("Anyone on Zelvoran with this link can answer and get a ticket, without joining the group.",
                   "Yeyote kwenye Zelvoran mwenye link hii anaweza kujibu na kupata tiketi, bila kujiunga na group."),
            zvFont(12.5), Zv::muted(), box));
        auto* buttons = new QHBoxLayout;
        auto* copy = new SettingsTextButton(
            icons::copy, zv::tr("Copy", "Kopi"), Zv::gold(), [this] { copyLink(); }, box);
        copy->setObjectName("zvEventCopyLink");
        auto* off = new SettingsTextButton(
            ZvIcon{0xf127}, zv::tr("Turn the link off", "Zima link"), Zv::bad(),
            [this] {
              Json fields = Json::object();
              fields["do"] = "off";
              launch(_act(QStringLiteral("event_link"), fields));
            },
            box);
        off->setObjectName("zvEventLinkOff");
        buttons->addWidget(copy);
        buttons->addWidget(off);
        buttons->addStretch();
        inner->addLayout(buttons);
        column->addWidget(part(box, "zvEventLinkBox"));
      }
      column->addWidget(part(new EvRow(
                                 ZvIcon{0xf05e}, zv::tr("Cancel the event", "Ghairi tukio"), QString(),
                                 [this] { launch(_cancelEvent()); }, true, content),
                             "zvEventCancel"));
    }
  }

  {
    std::shared_ptr<ChatCore> core = core_;
    QPointer<EventScreen> self(this);
    const Json event = record;
    // The album page is built elsewhere; until then a small window names it.
    column->addWidget(part(
        new EvRow(
            icons::images, zv::tr("Photos", "Picha"), zv::tr("Everyone invited sees them", "Kila aliyealikwa anaziona"),
            [self, core, event] {
              if (self) launch(openEventAlbum(self.data(), core, event));
            },
            false, content),
        "zvEventPhotos"));
  }
  column->addStretch();
  setBody(content, true);
}

// Works only after redraw, which sets ticketBox_ and the scroll area. In a view 600 high, a box
// 300 high leaves 300 spare, so with its top at 500 the scroll goes to 380 and 120 lie above it. A
// box taller than the view gives a negative spare, and its top ends above the edge. The scroll bar
// limits values beyond its range.
void EventScreen::showTicket() {
  QPointer<EventScreen> self(this);
  // After the drawing is laid out: the box's top sits so that 40 % of the spare height is above it.
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->ticketBox_ || !self->scroller()) return;
    QScrollArea* area = self->scroller();
    area->widget()->adjustSize();
    const int top = self->ticketBox_->mapTo(area->widget(), QPoint(0, 0)).y();
    const int spare = area->viewport()->height() - self->ticketBox_->height();
    area->verticalScrollBar()->setValue(top - qRound(spare * 0.4));
  });
}

// Failures pass through to the caller, so _load can store them as the page's error and _act can
// show them as a message. What follows the wait checks self before using the page.
QCoro::Task<> EventScreen::_fetch() {
  QPointer<EventScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const Json record = co_await loadEvent(core, id_);
  const std::optional<QString> michangoId = valueText(record, "michango_id");
  // Started apart and not awaited, so the event is drawn without waiting for its contributions;
  // _michango redraws when they come.
  if (self && michangoId && !michangoId->isEmpty()) launch(self->_michango(*michangoId));
  if (!self || self->isFinished()) co_return;
  self->error_.clear();
  // Taken from the record once only, so a later reload does not undo the user's steps. A count of
  // 0, as for someone who has not answered, is raised to 1.
  if (!self->party_) self->party_ = std::max<qint64>(1, _i(_m(record, "mine"), "people"));
  self->redraw();
  // Runs after each fetch while ticket_ is set, so a reload brings the ticket into view again.
  if (self->ticket_) self->showTicket();
}

QCoro::Task<> EventScreen::_load() {
  QPointer<EventScreen> self(this);
  try {
    co_await _fetch();
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) {
      self->error_ = failure.message();
      self->redraw();
    }
  }
}

// The reply itself isn't used here: build reads the contributions from the core, so a redraw is
// all that follows.
QCoro::Task<> EventScreen::_michango(QString michangoId) {
  QPointer<EventScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  try {
    co_await core->michangoGet(michangoId);
  } catch (...) {
    // The contributions box stays out, or as it was.
    co_return;
  }
  if (self && !self->isFinished()) self->redraw();
}

QCoro::Task<> EventScreen::_answer(QString answer) {
  QPointer<EventScreen> self(this);
  // Read before the wait, so the number sent is the one shown when the answer was chosen.
  const qint64 people = party_.value_or(1);
  try {
    co_await eventRsvp(this, core_, id_, answer, people);
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) _say(self.data(), failure);
  }
  // Done after a failure too, so the chips show the answer the cache still holds.
  if (self && !self->isFinished()) self->redraw();
}

// Changes the number on screen first and sends it only if an answer is already held: going from 1
// to 2 with yes held sends yes for 2 people, while without an answer the number waits for the
// first chip. At a limit the number stays, but the held answer is sent again. The button pressed
// belongs to the body that redraw replaces, which works because setBody defers the deletion.
void EventScreen::stepParty(int step) {
  party_ = steppedParty(party_, step);
  redraw();
  const Json* record = EventsCache::instance().find(id_);
  if (!record) return;
  const std::optional<QString> held = text(_m(*record, "mine"), "rsvp");
  if (held && !held->isEmpty()) launch(_answer(*held));
}

// Posts one action for this event and fetches the record again, which redraws the page. The id is
// added here, so callers fill in only the other fields. One handler covers both requests: a
// failure of either is shown as a message and the drawing stays.
QCoro::Task<> EventScreen::_act(QString action, Json fields) {
  QPointer<EventScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  fields["id"] = id_.toStdString();
  try {
    co_await core->api().post(action, fields);
    if (self) co_await self->_fetch();
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) _say(self.data(), failure);
  }
}

QCoro::Task<> EventScreen::_cancelEvent() {
  QPointer<EventScreen> self(this);
  const bool sure =
      co_await zvConfirm(this, ZvIcon{0xf05e}, trTitle("Cancel the event?", "Ghairi tukio?"),
                         zv::tr("Everyone sees on the card that it was cancelled. Tickets stop working.",
                                "Kila mtu ataona kwenye kadi kwamba limeghairiwa. Tiketi zitaacha kufanya kazi."),
                         zv::tr("Cancel the event", "Ghairi tukio"), true);
  // The page may have closed while the question stood; then nothing is posted, just as after a no.
  if (!self || !sure) co_return;
  co_await self->_act(QStringLiteral("event_cancel"), Json::object());
}

QCoro::Task<> EventScreen::_scanTickets() {
  QPointer<EventScreen> self(this);
  const Json* record = EventsCache::instance().find(id_);
  const QString id = record ? valueText(*record, "id").value_or(id_) : id_;
  co_await pushEventsPage(this, new EventScanScreen(core_, id), trTitle("Scan tickets", "Scan tiketi"));
  if (self && !self->isFinished()) co_await self->_load();
}

QCoro::Task<> EventScreen::_contribute(QString michangoId) {
  QPointer<EventScreen> self(this);
  co_await openContributeScreen(this, core_, michangoId);
  if (self && !self->isFinished()) co_await self->_load();
}

// Builds the link afresh from the cached record and not from the text on screen, so if the record
// gives no link by now, nothing is copied and nothing is said.
void EventScreen::copyLink() {
  const Json* record = EventsCache::instance().find(id_);
  if (!record) return;
  const std::optional<QString> link = eventInviteLink(core_->api().base(), *record);
  if (!link) return;
  QGuiApplication::clipboard()->setText(*link);
  _say(this, zv::tr("Event link copied", "Link ya tukio imekopiwa"));
}

void EventScreen::openMap(const QString& venue) {
  const QUrl url = mapSearchLink(venue);
  const auto opener = hostPlugin<UrlOpenerPlugin>();
  // One message covers both a platform without an opener and an opener that reports failure; the
  // order of the test keeps open from being called on null.
  if (!opener || !opener->open(url))
    _say(this, zv::tr("The map could not be opened.", "Ramani haikuweza kufunguliwa."));
}


}  // namespace zv
