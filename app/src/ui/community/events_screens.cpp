#include "ui/community/events_screens.h"
#include "base/text_cut.h"
#include "ui/kit/text_fields.h"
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
#include "ui/community/event_card.h"
#include "ui/community/invite_save.h"
#include "ui/kit/controls.h"
#include "ui/community/event_album.h"
#include "ui/money/michango_screens.h"
#include "ui/settings/settings_parts.h"
#include "ui/kit/windows.h"
#include "base/work_pool.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

constexpr int kEvColumn = 620;
constexpr qint64 kEvCoverFileLargest = 40 * 1024 * 1024;
constexpr int kEvCoverSide = 1200;

QLabel* evText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
               const char* name = nullptr, bool wrap = true) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  if (name) label->setObjectName(name);
  return label;
}

QFont evDisplayFont(qreal size, QFont::Weight weight) {
  QFont font(QStringLiteral("PlusJakartaSans"));
  font.setPixelSize(qRound(size));
  font.setWeight(weight);
  return font;
}

QLabel* evIconLabel(ZvIcon icon, qreal size, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(icon.text(), parent);
  label->setFont(iconFont(icon, size));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->setFixedWidth(qRound(size * 1.5));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// A rounded box in a colour, holding a column.
class EvBox : public QWidget {
 public:
  EvBox(QColor fill, qreal radius, QWidget* parent, QColor border = Qt::transparent)
      : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(border_.alpha() ? QPen(border_, 1) : Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }

 private:
  QColor fill_, border_;
  qreal radius_;
};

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
    setFixedHeight(second_.isEmpty() ? 46 : 60);
  }
  QSize sizeHint() const override { return {320, second_.isEmpty() ? 46 : 60}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(Zv::hover());
      p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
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
  void enterEvent(QEnterEvent* event) override {
    update();
    ZvPressable::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    update();
    ZvPressable::leaveEvent(event);
  }

 private:
  ZvIcon icon_;
  QString title_, second_;
  bool danger_;
};

// The ticket's QR code on a white rounded box.
class EvQr : public QWidget {
 public:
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
    if (modules_.empty()) return;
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

// Children in rows from the left, wrapping to the width.
class EvFlow : public QWidget {
 public:
  explicit EvFlow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void add(QWidget* child) {
    child->setParent(this);
    items_.push_back(child);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override { return {320, place(320, false)}; }
  QSize minimumSizeHint() const override { return {120, place(120, false)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  int place(int width, bool move) const {
    int x = 0, y = 0, line = 0;
    for (QWidget* child : items_) {
      const QSize size = child->sizeHint();
      if (x > 0 && x + size.width() > width) {
        x = 0;
        y += line + kGap;
        line = 0;
      }
      if (move) child->setGeometry(x, y, size.width(), size.height());
      x += size.width() + kGap;
      line = std::max(line, size.height());
    }
    return y + line;
  }
  static constexpr int kGap = 6;
  std::vector<QWidget*> items_;
};

// A centred gold spinner.
QWidget* evSpinner(QWidget* parent) {
  auto* spinner = new ZvSpinner(40, 30, 3, parent);
  spinner->setObjectName("zvEventsSpinner");
  return spinner;
}

QString evString(const Json& record, std::string_view key) { return text(record, key).value_or(QString()); }

// Pushes a page over the navigator of `context`, or shows it as a window where there is none.
QCoro::Task<QVariant> pushEventsPage(QWidget* context, ZvPage* page, ZvWindowTitle title) {
  if (Navigator* navigator = Navigator::of(context)) return navigator->push(page);
  return showZvWindow(context, std::move(title), icons::info, Zv::avatar(1), page);
}

}  // namespace

// ---- shared pieces ----

namespace {
// The map service's origin: ZV_MAP_ORIGIN when set, else Google Maps.
QString& evMapOrigin() {
  static QString origin = [] {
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
  evMapOrigin() = origin.isEmpty() ? QStringLiteral("https://www.google.com") : origin;
}

QUrl mapSearchLink(const QString& place) {
  return QUrl(mapSearchBase() + QStringLiteral("/maps/search/?api=1&query=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(place)),
              QUrl::StrictMode);
}

qint64 steppedParty(std::optional<qint64> size, int step) { return std::clamp<qint64>(size.value_or(1) + step, 1, 10); }

QCoro::Task<> openEventScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString id, bool ticket) {
  if (!context || !core) co_return;
  auto* screen = new EventScreen(std::move(core), std::move(id), ticket);
  const QVariant closed = co_await pushEventsPage(context, screen, trTitle("Event", "Tukio"));
}

QCoro::Task<> openMichangoStandIn(QWidget* context, std::shared_ptr<ChatCore> core, QString michangoId) {
  co_await openMichangoScreen(context, std::move(core), std::move(michangoId));
}


// ---- EventsPage ----

EventsPage::EventsPage(QWidget* parent) : ZvPage(parent) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Zv::bg());
  setPalette(palette);
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 8, 12, 8);
  row->setSpacing(6);
  auto* back = new ToolButton(
      icons::arrowLeft, zv::tr("Back", "Rudi"), [this] { finish(); }, 17, Zv::text(), bar);
  back->setObjectName("zvBack");
  row->addWidget(back);
  title_ = evText(QString(), Zv::titleFont(18), Zv::text(), bar, "zvPageTitle", false);
  row->addWidget(title_, 1);
  outer->addWidget(bar);
  holder_ = new QVBoxLayout;
  holder_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(holder_, 1);
}

QString EventsPage::title() const { return title_->text(); }
void EventsPage::setTitle(const QString& text) { title_->setText(text); }

void EventsPage::setBody(QWidget* content, bool scrolls) {
  int keep = -1;
  if (scroll_) keep = scroll_->verticalScrollBar()->value();
  QWidget* old = body_;
  if (scrolls) {
    auto* inner = new QWidget;
    auto* centring = new QHBoxLayout(inner);
    centring->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(kEvColumn);
    centring->addWidget(content);
    scroll_ = zvScrollArea(inner, this);
    body_ = scroll_;
  } else {
    scroll_ = nullptr;
    body_ = content;
  }
  holder_->addWidget(body_, 1);
  if (old) {
    // Out of the page at once; deleted once the event that may be running on it has ended.
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  if (scroll_ && keep > 0) {
    QPointer<QScrollArea> area(scroll_);
    // The scroll range exists once the new body is laid out.
    QTimer::singleShot(0, this, [area, keep] {
      if (area) area->verticalScrollBar()->setValue(keep);
    });
  }
}

QWidget* EventsPage::centred(QWidget* inner) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 24, 24, 24);
  column->addStretch();
  inner->setParent(box);
  column->addWidget(inner, 0, Qt::AlignCenter);
  column->addStretch();
  return box;
}

QWidget* EventsPage::centredText(const QString& text, const char* name) {
  auto* label = evText(text, zvFont(14), Zv::muted(), nullptr, name);
  label->setAlignment(Qt::AlignCenter);
  label->setMaximumWidth(420);
  return centred(label);
}

void EventsPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    reload();
    return;
  }
  ZvPage::keyPressEvent(event);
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
  redraw();
  launch(_load());
}

void EventScreen::reload() { launch(_load()); }

QWidget* EventScreen::part(QWidget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  parts_ << QString::fromLatin1(name);
  return widget;
}

void EventScreen::redraw() {
  ++draws_;
  parts_.clear();
  ticketBox_ = nullptr;
  build();
}

void EventScreen::build() {
  const Json* found = EventsCache::instance().find(id_);
  if (!found) {
    setTitle(zv::tr("Event", "Tukio"));
    setBody(error_.isEmpty() ? centred(evSpinner(nullptr)) : centredText(error_, "zvEventError"), false);
    return;
  }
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
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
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
    auto* box = new QVBoxLayout(answers);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    auto* heading = evText(zv::tr("Will you come?", "Utakuja?"), zvFont(14, QFont::Bold), Zv::muted(), answers);
    heading->setContentsMargins(0, 10, 0, 0);
    box->addWidget(heading);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const QString held = evString(mine, "rsvp");
    for (const EventAnswer& option : eventAnswers()) {
      const QString key = QString::fromLatin1(option.key);
      auto* chip = new FilterChipZv(
          option.label(), key == held, [this, key] { launch(_answer(key)); }, answers);
      chip->setObjectName(QStringLiteral("zvEventAnswer_") + key);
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

QCoro::Task<> EventScreen::_fetch() {
  QPointer<EventScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const Json record = co_await loadEvent(core, id_);
  const std::optional<QString> michangoId = valueText(record, "michango_id");
  if (self && michangoId && !michangoId->isEmpty()) launch(self->_michango(*michangoId));
  if (!self || self->isFinished()) co_return;
  self->error_.clear();
  if (!self->party_) self->party_ = std::max<qint64>(1, _i(_m(record, "mine"), "people"));
  self->redraw();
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
  const qint64 people = party_.value_or(1);
  try {
    co_await eventRsvp(this, core_, id_, answer, people);
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) _say(self.data(), failure);
  }
  if (self && !self->isFinished()) self->redraw();
}

void EventScreen::stepParty(int step) {
  party_ = steppedParty(party_, step);
  redraw();
  const Json* record = EventsCache::instance().find(id_);
  if (!record) return;
  const std::optional<QString> held = text(_m(*record, "mine"), "rsvp");
  if (held && !held->isEmpty()) launch(_answer(*held));
}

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
  if (!opener || !opener->open(url))
    _say(this, zv::tr("The map could not be opened.", "Ramani haikuweza kufunguliwa."));
}

// ---- the guest list ----

QString eventGuestStatus(const Json& guest) {
  if (const Json* inside = member(guest, "checked_in_at"); inside && !inside->is_null())
    return zv::tr("Inside", "Ameingia");
  const QString rsvp = evString(guest, "rsvp");
  QString label;
  if (rsvp == QLatin1String("yes"))
    label = zv::tr("Will come", "Atakuja");
  else if (rsvp == QLatin1String("maybe"))
    label = zv::tr("Maybe", "Labda");
  else if (rsvp == QLatin1String("no"))
    label = zv::tr("Will not come", "Hatakuja");
  const qint64 people = _i(guest, "people");
  if (rsvp == QLatin1String("yes") && people >= 2) label += QStringLiteral(" · ") + QString::number(people);
  return label;
}

std::vector<EventGuestRow> eventGuestRows(const Json& guests) {
  std::vector<EventGuestRow> rows;
  if (!guests.is_array()) return rows;
  rows.reserve(guests.size());
  for (const Json& guest : guests) {
    if (!guest.is_object()) continue;
    EventGuestRow row;
    row.id = valueText(guest, "id").value_or(QString());
    row.name = evString(guest, "name");
    const QString phone = evString(guest, "phone");
    row.second = phone;
    if (evString(guest, "via") == QLatin1String("link")) row.second += QStringLiteral(" · link");
    const Json* inside = member(guest, "checked_in_at");
    row.inside = inside && !inside->is_null();
    row.status = eventGuestStatus(guest);
    row.haystack = (row.name + u' ' + phone).toLower();
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<int> matchingGuests(const std::vector<EventGuestRow>& rows, const QString& search) {
  std::vector<int> out;
  out.reserve(rows.size());
  for (int i = 0; i < int(rows.size()); ++i)
    if (search.isEmpty() || rows[std::size_t(i)].haystack.contains(search)) out.push_back(i);
  return out;
}

// The guests, painted: only the rows in view are drawn.
class GuestRowsView : public QAbstractScrollArea {
 public:
  static constexpr int kRow = 58;
  GuestRowsView(const std::vector<EventGuestRow>* rows, const std::vector<int>* shown, QWidget* parent)
      : QAbstractScrollArea(parent), rows_(rows), shown_(shown) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    refresh();
  }
  void refresh() {
    verticalScrollBar()->setRange(0, std::max(0, int(shown_->size()) * kRow - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(kRow / 2);
    viewport()->update();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    refresh();
  }
  void scrollContentsBy(int, int) override { viewport()->update(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int top = verticalScrollBar()->value();
    const int first = top / kRow;
    const int last = std::min(int(shown_->size()), (top + viewport()->height()) / kRow + 1);
    const qreal width = viewport()->width();
    const QFont nameFont = zvFont(14.5, QFont::DemiBold), smallFont = zvFont(12.5),
                endFont = zvFont(12.5, QFont::DemiBold);
    const QFontMetricsF endMetrics(endFont), nameMetrics(nameFont), smallMetrics(smallFont);
    for (int i = first; i < last; ++i) {
      const EventGuestRow& row = (*rows_)[std::size_t((*shown_)[std::size_t(i)])];
      const qreal y = i * kRow - top;
      AvatarInfo avatar;
      avatar.id = row.id;
      avatar.name = row.name;
      avatar.size = 38;
      paintAvatar(p, QPointF(16, y + (kRow - 38) / 2.0), avatar, QImage());
      const qreal endWidth = endMetrics.horizontalAdvance(row.status) + 2;
      p.setFont(endFont);
      p.setPen(row.inside ? Zv::ok() : Zv::muted());
      p.drawText(QRectF(width - 16 - endWidth, y, endWidth, kRow), Qt::AlignVCenter | Qt::AlignRight, row.status);
      const qreal textLeft = 66, textWidth = std::max<qreal>(10, width - 16 - endWidth - 12 - textLeft);
      p.setFont(nameFont);
      p.setPen(Zv::screenText());
      p.drawText(QRectF(textLeft, y + 9, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 nameMetrics.elidedText(row.name, Qt::ElideRight, textWidth));
      p.setFont(smallFont);
      p.setPen(Zv::muted());
      p.drawText(QRectF(textLeft, y + 30, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                 smallMetrics.elidedText(row.second, Qt::ElideRight, textWidth));
    }
  }

 private:
  const std::vector<EventGuestRow>* rows_;
  const std::vector<int>* shown_;
};

EventGuestsScreen::EventGuestsScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent)
    : EventsPage(parent), core_(std::move(core)), id_(std::move(id)) {
  setObjectName("zvEventGuestsScreen");
  build();
}

void EventGuestsScreen::showEvent(QShowEvent* event) {
  EventsPage::showEvent(event);
  if (asked_) return;
  asked_ = true;
  launch(_fetch());
}

QCoro::Task<> EventGuestsScreen::_fetch() {
  QPointer<EventGuestsScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  ApiQuery query{{QStringLiteral("id"), id_}};
  Json reply;
  QString failure;
  bool failed = false;
  try {
    reply = co_await core->api().get(QStringLiteral("event_guests"), query);
  } catch (const ApiException& error) {
    failed = true;
    failure = error.message();
  } catch (const std::exception& error) {
    failed = true;
    failure = QString::fromUtf8(error.what());
  }
  if (!self || self->isFinished()) co_return;
  if (failed) {
    self->pending_ = false;
    self->failure_ = failure;
    self->build();
    co_return;
  }
  self->take(reply);
}

void EventGuestsScreen::take(const Json& reply) {
  pending_ = false;
  failure_.clear();
  const Json& event = _m(reply, "event");
  counts_ = _m(event, "counts");
  // A reply without the list keeps the guests shown.
  if (const Json* guests = member(reply, "guests"); guests && guests->is_array()) guests_ = *guests;
  rows_ = eventGuestRows(guests_);
  shown_ = matchingGuests(rows_, search_);
  build();
}

void EventGuestsScreen::rebuild() {
  // The labels follow the language.
  rows_ = eventGuestRows(guests_);
  shown_ = matchingGuests(rows_, search_);
  build();
}

void EventGuestsScreen::search(const QString& typed) {
  search_ = typed.trimmed().toLower();
  shown_ = matchingGuests(rows_, search_);
  if (view_) view_->refresh();
}

void EventGuestsScreen::build() {
  setTitle(zv::tr("Guest list", "Orodha ya wageni"));
  if (pending_) {
    setBody(centred(evSpinner(nullptr)), false);
    return;
  }
  if (!failure_.isEmpty()) {
    setBody(centredText(failure_, "zvGuestsError"), false);
    return;
  }
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(10);
  auto* tallies = new QHBoxLayout;
  tallies->setContentsMargins(16, 0, 16, 0);
  tallies->setSpacing(8);
  const struct {
    const char* key;
    const char* english;
    const char* swahili;
  } kinds[] = {{"people", "People coming", "Watakaokuja"},
               {"inside", "Inside", "Wameingia"},
               {"maybe", "Maybe", "Labda"},
               {"no", "Said no", "Walikataa"}};
  for (const auto& kind : kinds) {
    auto* box = new EvBox(Zv::surface(), 12, content, Zv::border());
    box->setObjectName(QStringLiteral("zvTally_") + QLatin1String(kind.key));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(6, 10, 6, 10);
    inner->setSpacing(2);
    auto* number = evText(QString::number(_i(counts_, kind.key)), evDisplayFont(20, QFont::ExtraBold), Zv::screenText(),
                          box, "zvTallyNumber", false);
    number->setAlignment(Qt::AlignCenter);
    auto* label = evText(zv::tr(kind.english, kind.swahili), zvFont(12), Zv::muted(), box, "zvTallyLabel");
    label->setAlignment(Qt::AlignCenter);
    inner->addWidget(number);
    inner->addWidget(label);
    tallies->addWidget(box, 1);
  }
  column->addLayout(tallies);
  auto* searchRow = new EvBox(Zv::surface(), 12, content, Zv::border());
  auto* searchLine = new QHBoxLayout(searchRow);
  searchLine->setContentsMargins(10, 4, 10, 4);
  searchLine->addWidget(evIconLabel(icons::search, 14, Zv::muted(), searchRow));
  auto* field = new QLineEdit(searchRow);
  field->setObjectName("zvGuestSearch");
  field->setFrame(false);
  field->setPlaceholderText(zv::tr("Search guests...", "Tafuta wageni..."));
  field->setText(search_);
  field->setStyleSheet(
      QStringLiteral("QLineEdit { background: transparent; border: none; color: %1 }").arg(Zv::screenText().name()));
  QPointer<EventGuestsScreen> self(this);
  connect(field, &QLineEdit::textChanged, this, [self](const QString& typed) {
    if (self) self->search(typed);
  });
  searchLine->addWidget(field, 1);
  auto* searchHolder = new QHBoxLayout;
  searchHolder->setContentsMargins(16, 0, 16, 0);
  searchHolder->addWidget(searchRow);
  column->addLayout(searchHolder);
  auto* view = new GuestRowsView(&rows_, &shown_, content);
  view->setObjectName("zvGuestRows");
  view_ = view;
  column->addWidget(view, 1);
  // On a wide window the list keeps to the column's width, centred.
  content->setMaximumWidth(kEvColumn);
  auto* holder = new QWidget;
  auto* centring = new QHBoxLayout(holder);
  centring->setContentsMargins(0, 0, 0, 0);
  centring->addWidget(content);
  setBody(holder, false);
}

// ---- the events list ----

namespace {

// A row of the events list: an icon square, a title, a second line and an optional end text.
class EvListRow : public ZvPressable {
 public:
  EvListRow(ZvIcon icon, bool brand, QString title, QString second, QString end, QColor endColour, Action tap,
            QWidget* parent)
      : ZvPressable(std::move(tap), parent),
        icon_(icon),
        brand_(brand),
        title_(std::move(title)),
        second_(std::move(second)),
        end_(std::move(end)),
        endColour_(endColour) {
    setProperty("title", title_);
    setProperty("second", second_);
    setProperty("end", end_);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(68);
  }
  QSize sizeHint() const override { return {360, 68}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(Zv::hover());
      p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    const QRectF square(12, (height() - 44) / 2.0, 44, 44);
    p.setPen(Qt::NoPen);
    if (brand_) {
      QLinearGradient fill(square.topLeft(), square.bottomRight());
      fill.setColorAt(0, QColor(0xF0, 0x5A, 0x9A));
      fill.setColorAt(1, QColor(0xC0, 0x3B, 0x8C));
      p.setBrush(fill);
    } else {
      p.setBrush(Zv::surface2());
    }
    p.drawRoundedRect(square, 12, 12);
    paintIcon(p, square, icon_, 18, brand_ ? QColor(Qt::white) : Zv::gold());
    qreal right = width() - 12;
    if (!end_.isEmpty()) {
      p.setFont(zvFont(12.5, QFont::DemiBold));
      const qreal w = QFontMetricsF(p.font()).horizontalAdvance(end_) + 2;
      p.setPen(endColour_);
      p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, end_);
      right -= w + 10;
    }
    const QRectF text(68, 0, std::max<qreal>(10, right - 68), height());
    p.setFont(zvFont(15, QFont::DemiBold));
    p.setPen(Zv::screenText());
    p.drawText(QRectF(text.left(), 13, text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(title_, Qt::ElideRight, text.width()));
    p.setFont(zvFont(12.5));
    p.setPen(Zv::muted());
    p.drawText(QRectF(text.left(), 36, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(second_, Qt::ElideRight, text.width()));
  }
  void enterEvent(QEnterEvent* event) override {
    update();
    ZvPressable::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    update();
    ZvPressable::leaveEvent(event);
  }

 private:
  ZvIcon icon_;
  bool brand_;
  QString title_, second_, end_;
  QColor endColour_;
};

}  // namespace

EventsScreen::EventsScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : EventsPage(parent), core_(std::move(core)) {
  setObjectName("zvEventsScreen");
  redraw();
  launch(_load());
}

void EventsScreen::reload() { launch(_load()); }

QCoro::Task<> EventsScreen::_load() {
  QPointer<EventsScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  ++loads_;
  try {
    const Json reply = co_await core->api().get(QStringLiteral("events"));
    std::vector<Json> list;
    if (const Json* events = member(reply, "events"); events && events->is_array()) {
      for (const Json& record : *events) {
        if (!record.is_object()) continue;
        const std::optional<QString> id = valueText(record, "id");
        if (id && !id->isEmpty()) EventsCache::instance().put(*id, record);
        list.push_back(record);
      }
    }
    if (!self || self->isFinished()) co_return;
    self->events_ = std::move(list);
    self->redraw();
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) {
      self->error_ = failure.message();
      self->redraw();
    }
  }
}

void EventsScreen::redraw() {
  setTitle(zv::tr("Events", "Matukio"));
  if (!events_) {
    setBody(error_.isEmpty() ? centred(evSpinner(nullptr)) : centredText(error_, "zvEventsError"), false);
    return;
  }
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 8, 8, 24);
  column->setSpacing(2);
  auto* make = new EvListRow(
      icons::plus, true, zv::tr("Make an event card", "Tengeneza kadi ya tukio"),
      zv::tr("Choose the group to post it in", "Chagua group la kuiweka"), QString(), QColor(),
      [this] { launch(_make()); }, content);
  make->setObjectName("zvMakeEvent");
  column->addWidget(make);
  if (events_->empty()) {
    auto* none =
        evText(zv::tr("No events yet.", "Bado hakuna matukio."), zvFont(14), Zv::muted(), content, "zvNoEvents");
    none->setAlignment(Qt::AlignCenter);
    none->setContentsMargins(0, 24, 0, 0);
    column->addWidget(none);
  }
  for (const Json& record : *events_) {
    const EventKindShown kind = eventKindOf(record);
    const Json& mine = _m(record, "mine");
    QString end;
    QColor endColour = Zv::muted();
    if (isTrue(mine, "checked_in")) {
      end = zv::tr("Inside", "Umeingia");
      endColour = Zv::ok();
    } else {
      const QString rsvp = evString(mine, "rsvp");
      for (const EventAnswer& answer : eventAnswers())
        if (rsvp == QLatin1String(answer.key)) end = answer.label();
    }
    const QString id = valueText(record, "id").value_or(QString());
    auto* row = new EvListRow(
        ZvIcon{kind.glyph, kind.regular}, false, evString(record, "title"),
        eventWhen(text(record, "starts_at")) + QStringLiteral(" · ") + kind.label, end, endColour,
        [this, id] { launch(_openEvent(id)); }, content);
    row->setObjectName(QStringLiteral("zvEventRow"));
    row->setProperty("eventId", id);
    column->addWidget(row);
  }
  column->addStretch();
  setBody(content, true);
}

QCoro::Task<> EventsScreen::_openEvent(QString id) {
  QPointer<EventsScreen> self(this);
  co_await openEventScreen(this, core_, id, false);
  if (self && !self->isFinished()) co_await self->_load();
}

QCoro::Task<> EventsScreen::_make() {
  QPointer<EventsScreen> self(this);
  co_await pushEventsPage(this, new CreateEventScreen(core_), trTitle("Event card", "Kadi ya tukio"));
  if (self && !self->isFinished()) co_await self->_load();
}

// ---- the creation form ----

namespace {

const struct {
  const char* key;
  const char* label;
} kEvNetworks[] = {{"mpesa", "M-Pesa"}, {"mixx", "Mixx by Yas"}, {"airtel", "Airtel Money"}, {"halopesa", "HaloPesa"}};

QCoro::Task<std::optional<QString>> evPickCoverFromHost() {
  const auto files = hostPlugin<FileSelectionPlugin>();
  if (!files) throw std::runtime_error("no file selection is available");
  const QStringList filters{zv::tr("Pictures", "Picha") + QLatin1String(" (*.jpg *.jpeg *.png *.webp *.bmp *.gif)")};
  const QStringList chosen = co_await files->openFiles(zv::tr("Choose a picture", "Chagua picha"), filters, false);
  if (chosen.isEmpty()) co_return std::nullopt;
  co_return chosen.first();
}

QLineEdit* evFormField(const char* name, int limit) {
  auto* field = new QLineEdit;
  field->setObjectName(QString::fromLatin1(name));
  if (limit > 0) limitField(field, limit);
  field->setMinimumHeight(40);
  return field;
}

// The cover preview: the picture cropped to fill, 160 high, rounded.
class EvCoverPreview : public QWidget {
 public:
  EvCoverPreview(QImage picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
    setFixedHeight(160);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    p.setClipPath(clip);
    if (picture_.isNull()) {
      p.fillRect(rect(), Zv::surface2());
      return;
    }
    const QSize fill = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRect(QPoint((width() - fill.width()) / 2, (height() - fill.height()) / 2), fill), picture_);
  }

 private:
  QImage picture_;
};

}  // namespace

QString eventCoverUri(const QByteArray& bytes) {
  const bool png = bytes.size() >= 4 && quint8(bytes[0]) == 0x89 && quint8(bytes[1]) == 0x50;
  return QStringLiteral("data:image/") + (png ? QStringLiteral("png") : QStringLiteral("jpeg")) +
         QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> prepareEventCover(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kEvCoverFileLargest) return std::nullopt;
  const QByteArray bytes = file.readAll();
  QBuffer source;
  source.setData(bytes);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  reader.setAutoTransform(true);
  const bool png = reader.format() == "png";
  const QSize size = reader.size();
  if (size.isValid() && (qint64(size.width()) * size.height() > 100'000'000LL)) return std::nullopt;
  QImage picture = reader.read();
  if (picture.isNull()) return std::nullopt;
  if (picture.width() > kEvCoverSide || picture.height() > kEvCoverSide)
    picture = picture.scaled(kEvCoverSide, kEvCoverSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QByteArray out;
  QBuffer sink(&out);
  sink.open(QIODevice::WriteOnly);
  if (!png && picture.hasAlphaChannel()) picture = picture.convertToFormat(QImage::Format_RGB32);
  if (!picture.save(&sink, png ? "PNG" : "JPEG", png ? -1 : 80) || out.isEmpty()) return std::nullopt;
  return out;
}

QString eventStartText(QDate day, QTime time) {
  return QString::number(day.year()) + u'-' + QStringLiteral("%1").arg(day.month(), 2, 10, QLatin1Char('0')) + u'-' +
         QStringLiteral("%1").arg(day.day(), 2, 10, QLatin1Char('0')) + u' ' +
         QStringLiteral("%1").arg(time.hour(), 2, 10, QLatin1Char('0')) + u':' +
         QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0'));
}

CreateEventScreen::CreateEventScreen(std::shared_ptr<ChatCore> core, ThreadPtr conversation, EventCoverPicker picker,
                                     QWidget* parent)
    : EventsPage(parent),
      core_(std::move(core)),
      fromConversation_(conversation != nullptr),
      picker_(picker ? std::move(picker) : EventCoverPicker(evPickCoverFromHost)),
      label_(evFormField("zvEventKindLabel", 40)),
      title_(evFormField("zvEventTitleField", 80)),
      venue_(evFormField("zvEventVenueField", 160)),
      details_(new QPlainTextEdit),
      target_(evFormField("zvEventTarget", 0)),
      perPerson_(evFormField("zvEventPerPerson", 0)),
      number_(evFormField("zvEventNumber", 0)) {
  setObjectName("zvCreateEventScreen");
  for (const ThreadPtr& thread : core_->list())
    if (thread && thread->type() == QLatin1String("group") && thread->e2e()) groups_.push_back(thread);
  if (conversation)
    conv_ = conversation->id();
  else if (!groups_.empty())
    conv_ = groups_.front()->id();
  day_ = core_->clock().addSecs(604800).date();
  details_->setObjectName("zvEventDetailsField");
  QPointer<CreateEventScreen> self(this);
  // The details keep to 600 characters.
  limitField(details_, 600);
  target_->setInputMethodHints(Qt::ImhDigitsOnly);
  perPerson_->setInputMethodHints(Qt::ImhDigitsOnly);
  number_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  number_->setText(evString(core_->me(), "phone"));
  build();
}

void CreateEventScreen::rebuild() { build(); }

void CreateEventScreen::build() {
  setTitle(zv::tr("Event card", "Kadi ya tukio"));
  // The fields outlive the drawing they sit in.
  for (QWidget* field :
       std::initializer_list<QWidget*>{label_, title_, venue_, details_, target_, perPerson_, number_}) {
    field->hide();
    field->setParent(this);
  }
  if (groups_.empty()) {
    setBody(centredText(zv::tr("Event cards are made in groups. Create a group first.",
                               "Kadi za matukio zinatengenezwa kwenye groups. Unda group kwanza."),
                        "zvNoGroups"),
            false);
    return;
  }
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 24);
  column->setSpacing(8);
  auto heading = [&](const QString& words) {
    auto* label = evText(words, zvFont(13.5, QFont::DemiBold), Zv::muted(), content);
    label->setContentsMargins(0, 6, 0, 0);
    column->addWidget(label);
  };
  auto place = [&](QWidget* field, const QString& hint) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->setPlaceholderText(hint);
    if (auto* box = qobject_cast<QPlainTextEdit*>(field)) box->setPlaceholderText(hint);
    field->setParent(content);
    field->show();
    column->addWidget(field);
  };

  if (!fromConversation_) {
    heading(zv::tr("Post in", "Weka kwenye"));
    auto* groups = new QComboBox(content);
    groups->setObjectName("zvEventGroup");
    for (const ThreadPtr& thread : groups_) groups->addItem(thread->name(), thread->id());
    groups->setCurrentIndex(std::max(0, groups->findData(conv_)));
    QPointer<CreateEventScreen> self(this);
    connect(groups, &QComboBox::currentIndexChanged, this, [self, groups](int) {
      if (self) self->conv_ = groups->currentData().toString();
    });
    column->addWidget(groups);
  }

  heading(zv::tr("Kind of event", "Aina ya tukio"));
  auto* chips = new EvFlow(content);
  for (const EventKindRow& row : eventKinds()) {
    const QString key = QString::fromLatin1(row.key);
    const QString label = key == QLatin1String("other") ? zv::tr("Other (write it)", "Nyingine (iandike)")
                                                        : zv::tr(row.english, row.swahili);
    auto* chip = new FilterChipZv(
        label, key == kind_, [this, key] { setKind(key); }, chips);
    chip->setObjectName(QStringLiteral("zvKind_") + key);
    chips->add(chip);
  }
  column->addWidget(chips);
  if (kind_ == QLatin1String("other")) {
    heading(zv::tr("What kind of event?", "Ni tukio la aina gani?"));
    place(label_, zv::tr("e.g. Ubarikio, Jubilei, Sikukuu ya familia", "mfano Ubarikio, Jubilei, Sikukuu ya familia"));
  }
  heading(zv::tr("Name of the event", "Jina la tukio"));
  place(title_, zv::tr("e.g. Harusi ya Amani na Tumaini", "mfano Harusi ya Amani na Tumaini"));

  auto* when = new QHBoxLayout;
  when->setSpacing(10);
  auto* dayButton = new ZvWindowButton(
      QString::number(day_.day()) + u'/' + QString::number(day_.month()) + u'/' + QString::number(day_.year()),
      [this] { launch(_pickDay()); }, ZvWindowButton::Kind::Plain, ZvIcon{0xf133, true}, content);
  dayButton->setObjectName("zvEventDay");
  auto* timeButton = new ZvWindowButton(
      time_.toString(QStringLiteral("HH:mm")), [this] { launch(_pickTime()); }, ZvWindowButton::Kind::Plain,
      ZvIcon{0xf017, true}, content);
  timeButton->setObjectName("zvEventTime");
  when->addWidget(dayButton, 1);
  when->addWidget(timeButton, 1);
  column->addLayout(when);

  heading(zv::tr("Where (optional)", "Wapi (si lazima)"));
  place(venue_, zv::tr("e.g. Ukumbi wa Jamii, Dar es Salaam", "mfano Ukumbi wa Jamii, Dar es Salaam"));
  heading(zv::tr("Details (optional)", "Maelezo (si lazima)"));
  const int line = QFontMetrics(details_->font()).lineSpacing();
  details_->setMinimumHeight(line * 2 + 16);
  details_->setMaximumHeight(line * 5 + 16);
  place(details_, zv::tr("Dress code, programme, parking...", "Mavazi, ratiba, maegesho..."));

  if (!cover_.isEmpty()) {
    const QByteArray bytes = QByteArray::fromBase64(cover_.mid(cover_.lastIndexOf(u',') + 1).toLatin1());
    auto* preview = new EvCoverPreview(QImage::fromData(bytes), content);
    preview->setObjectName("zvEventCoverPreview");
    column->addWidget(preview);
  }
  auto* pick = new SettingsTextButton(
      icons::image,
      cover_.isEmpty() ? zv::tr("Add a card picture", "Weka picha ya kadi")
                       : zv::tr("Change the picture", "Badilisha picha"),
      Zv::gold(), [this] { launch(_pickCover()); }, content);
  pick->setObjectName("zvEventPickCover");
  column->addWidget(pick, 0, Qt::AlignLeft);

  auto* collectRow = new QHBoxLayout;
  auto* collectText = new QVBoxLayout;
  collectText->addWidget(evText(zv::tr("Collect contributions", "Kusanya michango"), zvFont(14.5, QFont::DemiBold),
                                Zv::screenText(), content));
  collectText->addWidget(evText(
      zv::tr(
          "Guests contribute from the card, by prompt or from their wallet. It goes straight into your wallet.",
          "Wageni wanachangia kupitia kadi, kwa ombi au kutoka wallet yao. Inaingia moja kwa moja kwenye wallet yako."),
      zvFont(12.5), Zv::muted(), content));
  collectRow->addLayout(collectText, 1);
  auto* toggle = new SettingsSwitch(collect_, content);
  toggle->setObjectName("zvEventCollect");
  QPointer<CreateEventScreen> self(this);
  connect(toggle, &QAbstractButton::toggled, this, [self](bool on) {
    if (self)
      QTimer::singleShot(0, self.data(), [self, on] {
        if (self) self->setCollect(on);
      });
  });
  collectRow->addWidget(toggle, 0, Qt::AlignVCenter);
  column->addLayout(collectRow);

  if (collect_) {
    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(10);
    for (const auto& [field, english, swahili, hint] :
         {std::tuple{target_, "Target", "Lengo", "5,000,000"},
          std::tuple{perPerson_, "Per person (optional)", "Kwa mtu (si lazima)", "50,000"}}) {
      auto* box = new QVBoxLayout;
      box->addWidget(evText(zv::tr(english, swahili), zvFont(13.5, QFont::DemiBold), Zv::muted(), content));
      field->setPlaceholderText(QString::fromLatin1(hint));
      field->setParent(content);
      field->show();
      box->addWidget(field);
      amounts->addLayout(box, 1);
    }
    column->addLayout(amounts);
    auto* networks = new QHBoxLayout;
    networks->setSpacing(6);
    for (const auto& network : kEvNetworks) {
      const QString key = QString::fromLatin1(network.key);
      auto* chip = new FilterChipZv(
          QString::fromLatin1(network.label), key == network_, [this, key] { setNetwork(key); }, content);
      chip->setObjectName(QStringLiteral("zvNetwork_") + key);
      networks->addWidget(chip);
    }
    networks->addStretch();
    column->addLayout(networks);
    heading(zv::tr("Number", "Namba"));
    place(number_, QString());
  }

  column->addWidget(evText(zv::tr("The card goes to the group you choose. To invite people outside it, open the card "
                                  "after posting and tap Share a link.",
                                  "Kadi inakwenda kwenye group utakalochagua. Kualika watu wasio kwenye group, fungua "
                                  "kadi baada ya kuiweka na ubonyeze Tuma link."),
                           zvFont(12.5), Zv::muted(), content));
  if (!error_.isEmpty())
    column->addWidget(evText(error_, zvFont(13.5, QFont::DemiBold), Zv::bad(), content, "zvEventFormError"));
  auto* post = new BrandButton(
      zv::tr("Post the card", "Tuma kadi"), [this] { launch(_post()); }, content);
  post->setObjectName("zvEventPost");
  post->setBusy(busy_);
  post_ = post;
  column->addWidget(post);
  column->addStretch();
  setBody(content, true);
}

void CreateEventScreen::refresh() { build(); }

void CreateEventScreen::setError(const QString& text) {
  error_ = text;
  refresh();
}

void CreateEventScreen::setKind(const QString& key) {
  kind_ = key;
  refresh();
}

void CreateEventScreen::setConversation(const QString& id) {
  for (const ThreadPtr& thread : groups_)
    if (thread->id() == id) conv_ = id;
  refresh();
}

void CreateEventScreen::setDay(QDate day) {
  if (!day.isValid()) return;
  day_ = day;
  refresh();
}

void CreateEventScreen::setTime(QTime time) {
  if (!time.isValid()) return;
  time_ = QTime(time.hour(), time.minute());
  refresh();
}

void CreateEventScreen::setCollect(bool on) {
  if (collect_ == on) return;
  collect_ = on;
  refresh();
}

void CreateEventScreen::setNetwork(const QString& key) {
  network_ = key;
  refresh();
}

Json CreateEventScreen::body() const {
  Json body = Json::object();
  body["conv"] = conv_.toStdString();
  body["kind"] = kind_.toStdString();
  body["kind_label"] = kind_ == QLatin1String("other") ? label_->text().trimmed().toStdString() : std::string();
  body["title"] = title_->text().trimmed().toStdString();
  body["venue"] = venue_->text().trimmed().toStdString();
  body["description"] = cutCodePoints(details_->toPlainText().trimmed(), 600).toStdString();
  body["starts_at"] = eventStartText(day_, time_).toStdString();
  body["cover"] = cover_.toStdString();
  if (collect_) {
    Json money = Json::object();
    money["target"] = parseAmount(target_->text()).value_or(0);
    if (const std::optional<qint64> each = parseAmount(perPerson_->text()))
      money["suggested"] = *each;
    else
      money["suggested"] = "";
    money["network"] = network_.toStdString();
    money["number"] = number_->text().toStdString();
    body["michango"] = money;
  }
  return body;
}

std::optional<QString> CreateEventScreen::check() const {
  if (conv_.isEmpty())
    return zv::tr("Event cards are made in groups. Create a group first.",
                  "Kadi za matukio zinatengenezwa kwenye groups. Unda group kwanza.");
  if (title_->text().trimmed().isEmpty()) return zv::tr("Give the event a name.", "Lipe tukio jina.");
  if (collect_ && !parseAmount(target_->text()))
    return zv::tr("Enter the contributions target.", "Andika lengo la michango.");
  return std::nullopt;
}

QCoro::Task<> CreateEventScreen::_post() {
  if (busy_) co_return;
  if (const std::optional<QString> failed = check()) {
    setError(*failed);
    co_return;
  }
  QPointer<CreateEventScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const Json request = body();
  busy_ = true;
  error_.clear();
  refresh();
  QString failure;
  std::exception_ptr unexpected;
  bool created = false;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("event_create"), request);
    const Json* event = member(reply, "event");
    if (event && event->is_object()) {
      const std::optional<QString> id = valueText(*event, "id");
      if (id && !id->isEmpty()) EventsCache::instance().put(*id, *event);
    }
    created = true;
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (created) {
    // The event exists now: a failed sync only delays the card, and posting again would make a second event.
    try {
      co_await core->check();
    } catch (const std::exception& error) {
      qWarning().noquote() << "Zelvoran: the sync after making an event failed:" << error.what();
    }
  }
  if (!self || self->isFinished()) co_return;
  self->busy_ = false;
  if (unexpected) {
    // Not a refusal of the server: the form stays usable and the failure is logged where it is caught.
    self->refresh();
    std::rethrow_exception(unexpected);
  }
  if (created) {
    _say(self->window(), zv::tr("Event card posted", "Kadi ya tukio imewekwa"));
    self->finish(true);
    co_return;
  }
  self->error_ = failure;
  self->refresh();
}

QCoro::Task<> CreateEventScreen::_pickCover() {
  QPointer<CreateEventScreen> self(this);
  const QString unusable = zv::tr("This picture could not be used.", "Picha hii haikuweza kutumika.");
  std::optional<QString> path;
  try {
    path = co_await picker_();
  } catch (const std::exception&) {
    if (self) self->setError(unusable);
    co_return;
  }
  if (!self || !path || path->isEmpty()) co_return;
  const std::optional<QByteArray> bytes = co_await QtConcurrent::run(&workPool(), prepareEventCover, *path);
  if (!self || self->isFinished()) co_return;
  if (!bytes) {
    self->setError(unusable);
    co_return;
  }
  self->cover_ = eventCoverUri(*bytes);
  self->refresh();
}

QCoro::Task<> CreateEventScreen::_pickDay() {
  QPointer<CreateEventScreen> self(this);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  auto* calendar = new QCalendarWidget(body);
  calendar->setObjectName("zvEventCalendar");
  const QDate today = core_->clock().date();
  calendar->setDateRange(today, today.addDays(730));
  calendar->setSelectedDate(day_);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  column->addWidget(calendar);
  auto* done = new ZvWindowButton(
      zv::tr("Done", "Sawa"), [calendar] { closeZvWindow(calendar, calendar->selectedDate()); },
      ZvWindowButton::Kind::Primary, {}, body);
  column->addWidget(done);
  QObject::connect(calendar, &QCalendarWidget::activated, calendar,
                   [calendar](QDate chosen) { closeZvWindow(calendar, chosen); });
  const QVariant chosen =
      co_await showZvWindow(this, trTitle("Date", "Tarehe"), ZvIcon{0xf133, true}, Zv::avatar(1), body);
  if (!self || self->isFinished() || !chosen.isValid()) co_return;
  self->setDay(chosen.toDate());
}

QCoro::Task<> CreateEventScreen::_pickTime() {
  QPointer<CreateEventScreen> self(this);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  auto* clock = new QTimeEdit(time_, body);
  clock->setObjectName("zvEventClock");
  clock->setDisplayFormat(QStringLiteral("HH:mm"));
  clock->setMinimumHeight(44);
  column->addWidget(clock);
  auto* done = new ZvWindowButton(
      zv::tr("Done", "Sawa"), [clock] { closeZvWindow(clock, clock->time()); }, ZvWindowButton::Kind::Primary, {},
      body);
  column->addWidget(done);
  const QVariant chosen =
      co_await showZvWindow(this, trTitle("Time", "Saa"), ZvIcon{0xf017, true}, Zv::avatar(1), body);
  if (!self || self->isFinished() || !chosen.isValid()) co_return;
  self->setTime(chosen.toTime());
}

}  // namespace zv
