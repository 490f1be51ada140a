/*
 * Fetches the guests of one event and shows them as tallies, a search field and a painted list.
 * The data passes through three stages: guests_ keeps the raw JSON, rows_ the texts ready to show,
 * and shown_ the indexes of rows that match the search. Each stage is made from the one before, so
 * a change must be followed by remaking the later ones in that order. The list view borrows
 * pointers to the last two and has to be refreshed after they change.
 */
#include "ui/community/event_guests.h"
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

// ---- the guest list ----

QString eventGuestStatus(const Json& guest) {
  // Having checked in outranks any answer given earlier, so a guest who said no but came is shown
  // as inside. A null time counts as not checked in.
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
  // The size of the party is added from two people up: a yes for 3 reads "Will come · 3", a yes
  // for 1 just "Will come". An answer other than yes, maybe or no leaves the status empty.
  if (rsvp == QLatin1String("yes") && people >= 2) label += QStringLiteral(" · ") + QString::number(people);
  return label;
}

// Prepares all texts once, so that painting and searching need not read JSON. Anything but an
// array gives no rows, and entries that are not objects are skipped, so a row's index can differ
// from its place in the JSON.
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
    // Name and phone are joined in lower case for searching; the status and the link mark are left
    // out, so typing "link" does not find guests by how they came.
    row.haystack = (row.name + u' ' + phone).toLower();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Returns indexes into rows, in their original order, and an empty search matches them all. The
// search must already be in lower case, as the haystack is; EventGuestsScreen::search() sees to
// that.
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
  // One fixed height for all rows lets the view work out positions by plain division instead of
  // measuring the rows.
  static constexpr int kRow = 58;
  // The vectors belong to the screen and must outlive the view. They are changed in place, so
  // whoever changes them calls refresh() afterwards.
  GuestRowsView(const std::vector<EventGuestRow>* rows, const std::vector<int>* shown, QWidget* parent)
      : QAbstractScrollArea(parent), rows_(rows), shown_(shown) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    refresh();
  }
  void refresh() {
    // 100 guests make 5800 pixels; in a viewport 500 high the bar runs from 0 to 5300. A list
    // shorter than the viewport gives 0. When a search shortens the list, Qt pulls the scroll
    // position back into the new range.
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
  // The rows are painted, not child widgets that could be moved, so scrolling simply paints the
  // viewport again.
  void scrollContentsBy(int, int) override { viewport()->update(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int top = verticalScrollBar()->value();
    const int first = top / kRow;
    // The end is exclusive and includes a partly visible last row. Scrolled to 130 with a height
    // of 500, first is 2 and last is 630 / 58 + 1 = 11, so rows 2 to 10 are drawn, row 2 starting
    // at y = -14. The min() stops at the end of the list.
    const int last = std::min(int(shown_->size()), (top + viewport()->height()) / kRow + 1);
    const qreal width = viewport()->width();
    const QFont nameFont = zvFont(14.5, QFont::DemiBold), smallFont = zvFont(12.5),
                endFont = zvFont(12.5, QFont::DemiBold);
    const QFontMetricsF endMetrics(endFont), nameMetrics(nameFont), smallMetrics(smallFont);
    for (int i = first; i < last; ++i) {
      // i is a place in the filtered list; shown_ turns it into an index of rows_.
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
      // The status is measured first and name and phone get what is left: in a width of 400 with a
      // status of 80, 400 - 16 - 80 - 12 - 66 = 226. The floor of 10 keeps the width positive in a
      // very narrow window, and longer texts end in an ellipsis.
      const qreal textLeft = 66, textWidth = std::max<qreal>(10, width - 16 - endWidth - 12 - textLeft);
      p.setFont(nameFont);
      p.setPen(Zv::screenText());
      p.drawText(QRectF(textLeft, y + 9, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 nameMetrics.elidedText(oneLine(row.name), Qt::ElideRight, textWidth));
      p.setFont(smallFont);
      p.setPen(Zv::muted());
      p.drawText(QRectF(textLeft, y + 30, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 smallMetrics.elidedText(oneLine(row.second), Qt::ElideRight, textWidth));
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
  // A screen can be shown many times, but the list is asked for on the first showing only.
  if (asked_) return;
  asked_ = true;
  launch(_fetch());
}

// Both kinds of exception end as a message on the screen in place of the list, so nothing is
// thrown on to the caller.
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
  // The screen may have been closed while the request ran; the reply is then dropped.
  if (!self || self->isFinished()) co_return;
  if (failed) {
    self->pending_ = false;
    self->failure_ = failure;
    self->build();
    co_return;
  }
  self->take(reply);
}

// Clears the waiting and failure states before drawing, since build() looks at those first. The
// present search is applied to the new rows, so a filter stays in force.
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

// The status texts are translated when the rows are made, so the rows are made again from the raw
// JSON; a new drawing alone would keep the old language.
void EventGuestsScreen::rebuild() {
  // The labels follow the language.
  rows_ = eventGuestRows(guests_);
  shown_ = matchingGuests(rows_, search_);
  build();
}

// Refreshes the list alone. A call to build() here would replace the field being typed in, and the
// user would lose focus and cursor after each letter.
void EventGuestsScreen::search(const QString& typed) {
  search_ = typed.trimmed().toLower();
  shown_ = matchingGuests(rows_, search_);
  if (view_) view_->refresh();
}

// Draws one of three states: waiting, failed, or the list with its tallies and search.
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
  // The numbers come from the counts in the reply, not from the rows, so searching does not change
  // them.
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
  noDraft(field);
  field->setFrame(false);
  field->setPlaceholderText(zv::tr("Search guests...", "Tafuta wageni..."));
  // Puts the present search back after a new drawing. The signal is connected below, so this does
  // not start another search.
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
  // The view gets the addresses of the members, so search() can change shown_ and just refresh it.
  // view_ is unset until a list has been drawn, which is why search() tests it.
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

}  // namespace zv
