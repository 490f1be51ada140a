/*
 * Fetches the user's events and lists them as tappable rows under one row that makes a new event.
 * _load brings the reply in, stores each record that has an id in the shared events cache and
 * keeps the list in events_; redraw then builds a whole new body from events_ or, before the first
 * list arrives, a spinner or the error text. Tapping a row opens another page, and when it closes
 * the list is loaded again, so changes made there show up. After a wait the page is checked to be
 * alive before it is touched.
 */
#include "ui/community/events_list.h"

#include "ui/community/event_create.h"
#include "ui/community/events_screens.h"
#include "base/text_lines.h"
#include "base/text_cut.h"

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
#include "base/work_pool.h"
#include "zv/platform/plugins.h"


namespace zv {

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
    paintHover(p, QRectF(rect()), 12);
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
    // right is the edge still free. With a width of 360 and an end text taking 50, that text fills
    // 298 to 348 and right drops to 288, which leaves 220 for the title and second line.
    qreal right = width() - 12;
    if (!end_.isEmpty()) {
      p.setFont(zvFont(12.5, QFont::DemiBold));
      const qreal w = QFontMetricsF(p.font()).horizontalAdvance(end_) + 2;
      p.setPen(endColour_);
      p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, end_);
      right -= w + 10;
    }
    // The floor of 10 keeps the width positive when a narrow row or a long end text uses up the
    // space.
    const QRectF text(68, 0, std::max<qreal>(10, right - 68), height());
    p.setFont(zvFont(15, QFont::DemiBold));
    p.setPen(Zv::screenText());
    p.drawText(QRectF(text.left(), 13, text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(p.font()).elidedText(oneLine(title_), Qt::ElideRight, text.width()));
    p.setFont(zvFont(12.5));
    p.setPen(Zv::muted());
    p.drawText(QRectF(text.left(), 36, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(p.font()).elidedText(oneLine(second_), Qt::ElideRight, text.width()));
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
  // events_ is still unset here, so this shows the spinner until the load started next finishes.
  redraw();
  launch(_load());
}

void EventsScreen::reload() { launch(_load()); }

QCoro::Task<> EventsScreen::_load() {
  // The page can be closed and deleted during the request; self tells so afterwards, and the local
  // core outlives the page's member.
  QPointer<EventsScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  ++loads_;
  try {
    const Json reply = co_await core->api().get(QStringLiteral("events"));
    // Built apart from events_, so the rows on screen stay until a whole reply has been read. A
    // reply without an events array gives an empty list, which shows as no events and not as the
    // spinner.
    std::vector<Json> list;
    if (const Json* events = member(reply, "events"); events && events->is_array()) {
      for (const Json& record : *events) {
        if (!record.is_object()) continue;
        const std::optional<QString> id = valueText(record, "id");
        // A record without an id is still listed but not cached. The cache is filled before the
        // page is checked, so other screens gain the records even if this one has closed.
        if (id && !id->isEmpty()) EventsCache::instance().put(*id, record);
        list.push_back(record);
      }
    }
    if (!self || self->isFinished()) co_return;
    self->events_ = std::move(list);
    self->redraw();
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) {
      // events_ is left as it was, so after a failed reload the older list stays and this text
      // shows only while no list has arrived.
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
    // Being checked in outranks the answer, so a guest at the event reads Inside and not the
    // answer given before.
    if (isTrue(mine, "checked_in")) {
      end = zv::tr("Inside", "Umeingia");
      endColour = Zv::ok();
    } else {
      const QString rsvp = evString(mine, "rsvp");
      // An answer matching no known key leaves end empty, and the row gives that space to the
      // title.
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

// Takes the id by value, since a reload may delete the row whose handler passed it while the event
// page is open.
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

}  // namespace zv
