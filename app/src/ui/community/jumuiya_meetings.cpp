/*
 * Shows a community's attendance lists, saves the records as a CSV file, and lets a manager take,
 * edit or delete one list. JumuiyaMeetingsScreen holds the fetched meetings and opens
 * JumuiyaTakeScreen for a new or existing one, then fetches them again when it closes. The take
 * screen owns the ticks, and its JumuiyaTickList only paints the members and reports taps, asking
 * back through two callbacks. The form appears only after members and earlier ticks have both
 * arrived, because a save sends the complete list of those present. Both screens test a QPointer
 * after a wait, since they may be closed meanwhile.
 */
#include "ui/community/jumuiya_meetings.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "community/jumuiya.h"
#include "community/jumuiya_meetings.h"
#include "base/guard.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/user_files.h"
#include "ui/community/jumuiya_parts.h"
#include "ui/kit/controls.h"
#include "ui/kit/day_pickers.h"
#include "ui/kit/layouts.h"
#include "base/text_lines.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

constexpr ZvIcon kMeetPlus{0x2b};
constexpr ZvIcon kMeetClipboard{0xf46d};
constexpr ZvIcon kMeetCsv{0xf6dd};
constexpr ZvIcon kMeetTrash{0xf1f8};
constexpr ZvIcon kMeetCalendar{0xf133, true};
constexpr ZvIcon kMeetCheck{0xf00c};

// rowHeight and paintEvent both work from these sizes, so a change here moves the row boundaries
// and the drawing together.
constexpr int kTickBox = 22;
constexpr int kTickNameLine = 22;
constexpr int kTickTitleLine = 18;
constexpr int kTickPad = 10;

// A missing id becomes a JSON null, so the request still carries the key.
Json meetCommunityId(const Json& community) {
  const Json* id = member(community, "id");
  return id ? *id : Json();
}

// Stands in for failures whose own text is not meant for the user, such as a missing save dialog
// or a failed write.
QString meetSaveFailed() { return zv::tr("The file could not be saved.", "Faili halikuweza kuhifadhiwa."); }

QLabel* meetLabel(const QString& text, QWidget* parent) {
  return zvTextLabel(text, zvFont(13, QFont::DemiBold), Zv::text(), parent);
}

}  // namespace

// ---- The painted checkbox rows

JumuiyaTickList::JumuiyaTickList(std::function<bool(const QString&)> isTicked,
                                 std::function<void(const QString&, bool)> onTick, QWidget* parent)
    : JumuiyaRowList(parent), isTicked_(std::move(isTicked)), onTick_(std::move(onTick)) {
  // No ticks are stored in the list. isTicked_ is asked at each paint and flip, and onTick_ passes
  // a change to the owner, so the two cannot disagree.
  setObjectName("zvMeetingTickList");
  setCursor(Qt::PointingHandCursor);
  // Without a focus policy the widget would not receive the arrow and space keys handled below.
  setFocusPolicy(Qt::StrongFocus);
}

// Replaces all rows. Entries that are not objects are skipped, and anything but an array leaves
// the list empty. The lower-case name is made once here so that searching does not convert every
// name on each keystroke. layoutRows has to come last, since the heights and the shown rows depend
// on rows_.
void JumuiyaTickList::setMembers(const Json& members) {
  rows_.clear();
  if (members.is_array()) {
    rows_.reserve(members.size());
    for (const Json& entry : members) {
      if (!entry.is_object()) continue;
      Row row;
      row.id = jumuiya::_s(member(entry, "id"));
      row.name = jumuiya::_s(member(entry, "name"));
      row.title = jumuiya::_s(member(entry, "title"));
      row.lowered = row.name.toLower();
      rows_.push_back(std::move(row));
    }
  }
  layoutRows();
}

// The search has to arrive in lower case, because it is compared with the lowered name. It may
// match anywhere in the name, an empty search matches every row, and the title is not searched.
bool JumuiyaTickList::rowMatches(int row, const QString& search) const {
  return rows_[size_t(row)].lowered.contains(search);
}

// Takes a position in rows_, not among the shown rows. A name alone makes 22 + 20 = 42 pixels;
// with a title it is 22 + 18 + 20 = 60.
int JumuiyaTickList::rowHeight(int row) const {
  return kTickNameLine + (rows_[size_t(row)].title.isEmpty() ? 0 : kTickTitleLine) + 2 * kTickPad;
}

// Keeps the current row within the rows left after a search: with three shown, 5 becomes 2. With
// none shown it becomes -1, which the space key takes as no row.
void JumuiyaTickList::rowsPlaced() { current_ = std::min(current_, shownCount() - 1); }

// Counts among the shown rows, and rowOf turns that into a position in rows_. Outside the range it
// gives an empty id.
QString JumuiyaTickList::idAt(int index) const {
  if (index < 0 || index >= shownCount()) return {};
  return rows_[size_t(rowOf(index))].id;
}

// Only shown rows are looked at, so a member hidden by the search is not changed and the answer is
// false. The new state is the opposite of what isTicked_ says now; the owner stores it before the
// row is painted again.
bool JumuiyaTickList::flip(const QString& id) {
  for (int i = 0; i < shownCount(); ++i) {
    if (rows_[size_t(rowOf(i))].id != id) continue;
    const bool on = !(isTicked_ && isTicked_(id));
    if (onTick_) onTick_(id, on);
    update(rowRect(i));
    return true;
  }
  return false;
}

void JumuiyaTickList::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Only the rows touching the area to repaint are drawn, which keeps scrolling cheap in a large
  // community.
  const auto [first, end] = shownIn(event->rect());
  const QFont nameFont = zvFont(14.5, QFont::DemiBold);
  const QFont titleFont = zvFont(12.5);
  const QFontMetrics nameMetrics(nameFont), titleMetrics(titleFont);
  // The text starts at 16 + 22 + 14 = 52. In a list 360 wide that leaves 360 - 52 - 12 = 296
  // pixels; the max keeps a very narrow list from giving a negative width.
  const int left = 16 + kTickBox + 14;
  const int room = std::max(0, width() - left - 12);
  for (int i = first; i < end; ++i) {
    const Row& row = rows_[size_t(rowOf(i))];
    const QRect place = rowRect(i);
    const int top = place.top();
    const int height = place.height();
    if (hasFocus() && i == current_) p.fillRect(place, Zv::hover());
    const bool ticked = isTicked_ && isTicked_(row.id);
    // Centred in the row: 10 pixels from the top of a 42-pixel row, 19 in a 60-pixel one.
    const QRectF box(16, top + (height - kTickBox) / 2.0, kTickBox, kTickBox);
    if (ticked) {
      p.setPen(Qt::NoPen);
      p.setBrush(Zv::gold());
      p.drawRoundedRect(box, 6, 6);
      paintIcon(p, box, kMeetCheck, 12, Zv::onBrand());
    } else {
      p.setPen(QPen(Zv::borderStrong(), 1.6));
      p.setBrush(Qt::NoBrush);
      // Moved in by half the 1.6 pen, so that the outline's outer edge falls on the same 22-pixel
      // box as the filled one.
      p.drawRoundedRect(box.adjusted(0.8, 0.8, -0.8, -0.8), 6, 6);
    }
    int y = top + kTickPad;
    p.setFont(nameFont);
    p.setPen(Zv::text());
    p.drawText(QRect(left, y, room, kTickNameLine), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               nameMetrics.elidedText(oneLine(row.name), Qt::ElideRight, room));
    // The same condition as in rowHeight. If they differed, a title would run into the next row or
    // leave a gap.
    if (!row.title.isEmpty()) {
      y += kTickNameLine;
      p.setFont(titleFont);
      p.setPen(Zv::muted());
      p.drawText(QRect(left, y, room, kTickTitleLine), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                 titleMetrics.elidedText(oneLine(row.title), Qt::ElideRight, room));
    }
  }
}

void JumuiyaTickList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A release below or between the rows gives a negative index and changes nothing. A hit also
  // becomes the current row, so the arrow keys go on from there.
  const int index = rowAt(int(event->position().y()));
  if (index < 0) return;
  current_ = index;
  flip(idAt(index));
}

void JumuiyaTickList::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // The count is tested first because std::clamp needs its lower bound not above the upper one,
  // and an empty list would give 0 and -1. From -1, Down goes to the first row; at the last row,
  // Down stays there.
  if ((key == Qt::Key_Down || key == Qt::Key_Up) && shownCount() > 0) {
    current_ = std::clamp(current_ + (key == Qt::Key_Down ? 1 : -1), 0, shownCount() - 1);
    update();
    return;
  }
  if ((key == Qt::Key_Space || key == Qt::Key_Select) && current_ >= 0) {
    flip(idAt(current_));
    return;
  }
  // Keys not used here go on to the base class, so the page around the list can still receive
  // them.
  QWidget::keyPressEvent(event);
}

// ---- The meetings

JumuiyaMeetingsScreen::JumuiyaMeetingsScreen(std::shared_ptr<ChatCore> core, Json community, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), community_(std::move(community)) {
  setObjectName("zvJumuiyaMeetingsScreen");
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  QPointer<JumuiyaMeetingsScreen> self(this);
  // Refresh works only once a list has arrived. _scrollPage also supplies title_, which the
  // _redraw that follows needs.
  body_ = jumuiya::_scrollPage(this, title_, [self] {
    if (self && self->meetings_) launch(self->_load());
  }, QMargins(16, 4, 16, 24), 4);
  _redraw();
  launch(_load());
}

void JumuiyaMeetingsScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    if (meetings_) launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

// A failure keeps the meetings already fetched. _redraw then puts the error under them, or in the
// loading area when nothing has arrived yet.
QCoro::Task<> JumuiyaMeetingsScreen::_load() {
  QPointer<JumuiyaMeetingsScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["id"] = meetCommunityId(community_);
  ++loads_;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("jumuiya_meetings"), body);
    if (!self || self->isFinished()) co_return;
    takeObjects(self->meetings_, reply, "meetings");
    self->error_.clear();
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    self->error_ = failure.message();
  }
  self->_redraw();
}

void JumuiyaMeetingsScreen::_redraw() {
  title_->setText(zv::tr("Attendance", "Mahudhurio"));
  clearLayout(body_);
  QWidget* content = body_->parentWidget();
  if (QWidget* refresh = findChild<QWidget*>(QStringLiteral("zvJumuiyaRefresh"))) refresh->setVisible(meetings_.has_value());
  if (!meetings_) {
    body_->addWidget(jumuiya::_loading(error_, content), 1);
    return;
  }
  QPointer<JumuiyaMeetingsScreen> self(this);
  QWidget* take = jumuiya::_row(jumuiya::_icon(kMeetPlus, &jumuiya::violet(), nullptr),
                                zv::tr("Take attendance", "Chukua mahudhurio"), QString(), [self] {
                                  // No meeting is passed, which makes the take screen start a new
                                  // list; the rows below pass their own.
                                  if (self) launch(self->_take(std::nullopt));
                                }, content);
  take->setObjectName("zvMeetingTake");
  body_->addWidget(take);
  if (meetings_->empty()) {
    QLabel* none = jumuiya::_hint(zv::tr("None yet.", "Bado hakuna."), content);
    none->setObjectName("zvMeetingNone");
    body_->addWidget(none);
  }
  for (const Json& meeting : *meetings_) {
    // The handler holds its own copy of the meeting, because a reload replaces meetings_ and the
    // loop's reference would not outlive it.
    QWidget* row = jumuiya::_row(jumuiya::_icon(kMeetClipboard, nullptr, nullptr), jumuiya::_s(member(meeting, "title")),
                                 jumuiyaMeetingLine(meeting), [self, meeting] {
                                   if (self) launch(self->_take(meeting));
                                 }, content);
    row->setObjectName("zvMeetingRow");
    body_->addWidget(row);
  }
  // With no meetings there is nothing to export, so the row is left out. While an export runs, the
  // row is drawn as busy and its tap is ignored.
  if (!meetings_->empty()) {
    QWidget* download = jumuiya::_chatRow(
        kMeetCsv, zv::tr("Download the records", "Pakua kumbukumbu"),
        zv::tr("A CSV file for Excel or Google Sheets.", "Faili la CSV kwa Excel au Google Sheets."), [self] {
          if (self && !self->exporting_) launch(self->_export());
        }, content, {}, exporting_);
    download->setObjectName("zvMeetingDownload");
    body_->addWidget(download);
  }
  if (!error_.isEmpty()) {
    QLabel* failed = zvTextLabel(error_, zvFont(13.5), Zv::bad(), content);
    failed->setObjectName("zvJumuiyaError");
    body_->addWidget(failed);
  }
  body_->addStretch();
}

// Reloads without looking at a result, because the take screen closes with no value after a save
// and after a delete alike.
QCoro::Task<> JumuiyaMeetingsScreen::_take(std::optional<Json> meeting) {
  QPointer<JumuiyaMeetingsScreen> self(this);
  co_await openSubScreen(this, new JumuiyaTakeScreen(core_, community_, std::move(meeting)));
  if (self && !self->isFinished()) co_await self->_load();
}

QCoro::Task<> JumuiyaMeetingsScreen::_export() {
  if (exporting_) co_return;
  QPointer<JumuiyaMeetingsScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  // Set before the first wait, so that a second tap finds it and stops at the test above.
  exporting_ = true;
  _redraw();
  Json body = Json::object();
  body["id"] = meetCommunityId(community_);
  // The suggested file name and the request are put together before the first wait, while the
  // screen is certain to exist.
  const QString name = jumuiyaCsvName(jumuiya::_s(member(community_, "name")));
  std::optional<QString> said;
  try {
    // The file is made from a fresh members reply and not from meetings_, so it does not depend on
    // how old the list on the page is.
    const Json reply = co_await core->api().post(QStringLiteral("jumuiya_members"), body);
    if (!self || self->isFinished()) co_return;
    QByteArray bytes = jumuiyaAttendanceCsv(reply);
    const auto files = hostPlugin<FileSelectionPlugin>();
    // Thrown so that a missing dialog takes the same way as a failed write: logged, then told to
    // the user in general words.
    if (!files) throw std::runtime_error("no save dialog is available");
    const std::optional<QString> place =
        co_await files->saveFile(zv::tr("Download the records", "Pakua kumbukumbu"), name);
    if (!self || self->isFinished()) co_return;
    // A cancelled dialog gives no place. said then stays empty, so the export ends without a
    // message.
    if (place && !place->isEmpty()) {
      // Through a temporary file beside the chosen one: a failed write leaves that file as it was.
      co_await writeWholeFile(*place, std::move(bytes));
      said = zv::tr("Records saved", "Kumbukumbu zimehifadhiwa");
    }
  } catch (const ApiException& failure) {
    // The server's own message is fit to show. Other exceptions are logged with their detail, and
    // the user sees the general sentence.
    said = failure.message();
  } catch (const std::exception& failure) {
    logError(std::string("the attendance records were not saved: ") + failure.what());
    said = meetSaveFailed();
  } catch (...) {
    said = meetSaveFailed();
  }
  if (!self || self->isFinished()) co_return;
  if (said) _say(self, *said);
  // Success, cancelling and failure all arrive here, so the download row can be used again after
  // each of them.
  self->exporting_ = false;
  self->_redraw();
}

// ---- Taking attendance

JumuiyaTakeScreen::JumuiyaTakeScreen(std::shared_ptr<ChatCore> core, Json community, std::optional<Json> meeting,
                                     QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), community_(std::move(community)), meeting_(std::move(meeting)) {
  setObjectName("zvJumuiyaTakeScreen");
  setAutoFillBackground(true);
  const QDate today = appTime().wallNow().date();
  day_ = today;
  if (meeting_) {
    // An existing list opens on its own day. When that text cannot be read as a day, today stays.
    if (const std::optional<QDate> held = jumuiyaMeetingDay(jumuiya::_s(member(*meeting_, "held_on")))) day_ = *held;
  }
  auto* column = flushColumn(this);
  column->addWidget(jumuiya::_bar(this, title_, {}));
  // The loading area and the scrolled form share the column, and _redraw shows one or the other
  // according to ready_.
  loading_ = new QWidget(this);
  auto* loadingColumn = new QVBoxLayout(loading_);
  loadingColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(loading_, 1);

  // The form is built once, and later redraws only change its texts, so what the user has typed
  // and ticked survives them.
  auto* content = new QWidget;
  auto* form = new QVBoxLayout(content);
  form->setContentsMargins(16, 8, 16, 24);
  form->setSpacing(6);
  QPointer<JumuiyaTakeScreen> self(this);
  nameLabel_ = meetLabel(QString(), content);
  form->addWidget(nameLabel_);
  name_ = new QLineEdit(meeting_ ? jumuiya::_s(member(*meeting_, "title")) : QString(), content);
  name_->setObjectName("zvMeetingName");
  limitField(name_, kNameMax);
  name_->setMinimumHeight(40);
  form->addWidget(name_);
  dayLabel_ = meetLabel(QString(), content);
  form->addWidget(dayLabel_);
  dayButton_ = new ZvWindowButton(QString(), [self] {
    if (self) launch(self->_pickDay());
  }, ZvWindowButton::Kind::Plain, kMeetCalendar, content);
  dayButton_->setObjectName("zvMeetingDay");
  form->addWidget(dayButton_);
  search_ = jumuiya::_search(content);
  search_->setObjectName("zvMeetingSearch");
  noDraft(search_);
  // The handler uses list_, which is created further down. Nothing may set the text of search_
  // before that.
  QObject::connect(search_, &QLineEdit::textChanged, this, [self](const QString& text) {
    if (self) self->list_->setSearch(text);
  });
  form->addSpacing(8);
  form->addWidget(search_);
  count_ = zvTextLabel(QString(), zvFont(13.5, QFont::Bold), Zv::gold(), content);
  count_->setObjectName("zvMeetingCount");
  form->addWidget(count_);
  // The first callback answers from presentSet_, and the second goes through tick, so each tap
  // ends in the same place as the ticks loaded from the server.
  list_ = new JumuiyaTickList(
      [self](const QString& id) { return self && self->presentSet_.contains(id); },
      [self](const QString& id, bool on) {
        if (self) self->tick(id, on);
      },
      content);
  form->addWidget(list_);
  errorLabel_ = zvTextLabel(QString(), zvFont(13.5), Zv::bad(), content);
  errorLabel_->setObjectName("zvJumuiyaError");
  form->addWidget(errorLabel_);
  save_ = new BrandButton(QString(), [self] {
    if (self) launch(self->_save());
  }, content);
  save_->setObjectName("zvMeetingSave");
  form->addWidget(save_);
  // Only a list that already exists can be deleted, so deleteRow_ is not created for a new one.
  if (meeting_) {
    deleteRow_ = jumuiya::_row(jumuiya::_icon(kMeetTrash, nullptr, nullptr),
                               zv::tr("Delete this list", "Futa orodha hii"), QString(), [self] {
                                 if (self) launch(self->_delete());
                               }, content, true);
    deleteRow_->setObjectName("zvMeetingDelete");
    form->addWidget(deleteRow_);
  }
  form->addStretch();
  auto* scroll = zvScrollArea(content, this);
  scroll_ = scroll;
  column->addWidget(scroll, 1);
  // Comes after all the widgets are made, because it writes to nearly every one of them.
  _redraw();
  launch(_load());
}

// Fetches the members and, for an existing list, who was present. The form is opened only when
// both have arrived: with the members alone, a save would overwrite the earlier ticks with an
// empty list.
QCoro::Task<> JumuiyaTakeScreen::_load() {
  QPointer<JumuiyaTakeScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["id"] = meetCommunityId(community_);
  try {
    const Json reply = co_await core->api().post(QStringLiteral("jumuiya_members"), body);
    if (!self || self->isFinished()) co_return;
    const Json* given = member(reply, "members");
    Json members = given && given->is_array() ? *given : Json::array();
    QStringList present;
    if (self->meeting_) {
      Json ask = body;
      const Json* meetingId = member(*self->meeting_, "id");
      ask["meeting"] = meetingId ? *meetingId : Json();
      const Json got = co_await core->api().post(QStringLiteral("jumuiya_meeting_get"), ask);
      if (!self || self->isFinished()) co_return;
      present = jumuiyaPresentIds(member(got, "present"));
    }
    self->showMembers(members, present);
    // showMembers has already redrawn the screen, so only the failure path goes on to the _redraw
    // below.
    co_return;
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    self->error_ = failure.message();
  }
  self->_redraw();
}

// Ids are ticked without comparing them with the members. One that is no longer among them has no
// row, yet it is still counted and sent with the next save.
void JumuiyaTakeScreen::showMembers(const Json& members, const QStringList& present) {
  for (const QString& id : present) tick(id, true);
  list_->setMembers(members);
  ready_ = true;
  _redraw();
}

// presentSet_ answers quickly whether an id is ticked, and present_ keeps the order of ticking
// that _save sends; the two must always hold the same ids. Returning early when nothing changes
// keeps repeats out: ticking "7" twice leaves one entry, so removeOne is enough to take it out.
void JumuiyaTakeScreen::tick(const QString& id, bool on) {
  if (on == presentSet_.contains(id)) return;
  if (on) {
    presentSet_.insert(id);
    present_.push_back(id);
  } else {
    presentSet_.remove(id);
    present_.removeOne(id);
  }
  _count();
  if (list_) list_->update();
}

// An invalid day is ignored and the old one kept. The range is not tested here; _pickDay limits
// its own choice before calling.
void JumuiyaTakeScreen::setDay(QDate day) {
  if (!day.isValid()) return;
  day_ = day;
  _redraw();
}

// Used for the button and also for held_on in _save, so changing the format for display changes
// what the server receives.
QString JumuiyaTakeScreen::_dayText() const { return jumuiyaDayText(day_); }

// Counts all ticks, including those of members the search is hiding.
void JumuiyaTakeScreen::_count() {
  const QString n = QString::number(present_.size());
  count_->setText(zv::tr(n + " present", "Waliopo " + n));
}

void JumuiyaTakeScreen::_redraw() {
  title_->setText(meeting_ ? zv::tr("Edit attendance", "Badilisha mahudhurio")
                           : zv::tr("Take attendance", "Chukua mahudhurio"));
  // Until the members are there, the loading area is rebuilt on each call so that it shows the
  // current error_. After that it is only hidden.
  if (!ready_) {
    clearLayout(static_cast<QVBoxLayout*>(loading_->layout()));
    loading_->layout()->addWidget(jumuiya::_loading(error_, loading_));
  }
  loading_->setVisible(!ready_);
  scroll_->setVisible(ready_);
  nameLabel_->setText(zv::tr("Name", "Jina"));
  name_->setPlaceholderText(zv::tr("e.g. Ibada ya Jumapili", "mfano: Ibada ya Jumapili"));
  dayLabel_->setText(zv::tr("Date", "Tarehe"));
  dayButton_->setText(_dayText());
  // The new day may be wider or narrower than the old one, so the layout is told to ask for the
  // button's size again.
  dayButton_->updateGeometry();
  dayButton_->update();
  search_->setPlaceholderText(zv::tr("Search", "Tafuta"));
  _count();
  errorLabel_->setText(error_);
  // Before the form is ready, the loading area shows the error, so this label stays hidden and the
  // text does not appear twice.
  errorLabel_->setVisible(ready_ && !error_.isEmpty());
  save_->setText(zv::tr("Save", "Hifadhi"));
  save_->setBusy(busy_);
  save_->setEnabled(!busy_);
}

QCoro::Task<> JumuiyaTakeScreen::_pickDay() {
  QPointer<JumuiyaTakeScreen> self(this);
  const QDate now = appTime().wallNow().date();
  const QDate first(2000, 1, 1);
  const DayPick pick{.first = first,
                     .last = now,
                     .selected = day_ > now ? now : day_,
                     .calendarName = "zvMeetingCalendar",
                     .doneName = "zvMeetingCalendarDone"};
  const std::optional<QDate> picked = co_await pickDay(this, pick, Zv::avatar(1));
  // No picked day means the calendar was closed without a choice, and day_ stays as it was.
  if (!self || self->isFinished() || !picked) co_return;
  self->setDay(std::clamp(*picked, first, now));
}

QCoro::Task<> JumuiyaTakeScreen::_save() {
  // A second tap during a save is dropped. So is a save before the ticks have loaded, which would
  // send nobody as present.
  if (busy_ || !ready_) co_return;
  QPointer<JumuiyaTakeScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const QString title = name_->text().trimmed();
  const bool started = jumuiya::_startNamedSave(title, busy_, error_);
  // Drawn whether or not the save started, so the user sees either the busy button or the reason
  // it was refused.
  _redraw();
  if (!started) co_return;
  // Lives in the coroutine's frame, so it lasts over the request and ends on each way out.
  LayerSend sending(this);
  Json body = Json::object();
  body["id"] = meetCommunityId(community_);
  if (meeting_) {
    const Json* meetingId = member(*meeting_, "id");
    body["meeting"] = meetingId ? *meetingId : Json("");
  } else {
    // Empty text in place of a meeting id marks a new list; an existing one sends its own id.
    body["meeting"] = "";
  }
  body["title"] = title.toStdString();
  body["held_on"] = _dayText().toStdString();
  Json present = Json::array();
  // Sends everyone present and not just the changes, in the order they were ticked.
  for (const QString& id : present_) present.push_back(id.toStdString());
  body["present"] = std::move(present);
  try {
    co_await core->api().post(QStringLiteral("jumuiya_meeting_save"), body);
    if (!self || self->isFinished()) co_return;
    _say(self, zv::tr("Attendance saved", "Mahudhurio yamehifadhiwa"));
    self->busy_ = false;
    self->finish();
    co_return;
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    self->error_ = failure.message();
  }
  // After a refusal the form stays open with its name, day and ticks, so the user can press Save
  // again.
  self->busy_ = false;
  self->_redraw();
}

QCoro::Task<> JumuiyaTakeScreen::_delete() {
  if (!meeting_ || busy_) co_return;
  QPointer<JumuiyaTakeScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  // The request is prepared before the question, since the screen may be gone when the answer
  // comes. The question shows the list's stored title, not what has been typed in the name field.
  Json body = Json::object();
  body["id"] = meetCommunityId(community_);
  const Json* meetingId = member(*meeting_, "id");
  body["meeting"] = meetingId ? *meetingId : Json();
  const bool sure = co_await zvConfirm(this, kMeetTrash, trTitle("Delete this list?", "Futa orodha hii?"),
                                       jumuiya::_s(member(*meeting_, "title")), zv::tr("Delete", "Futa"), true);
  if (!sure || !self || self->isFinished()) co_return;
  LayerSend sending(this);
  try {
    co_await core->api().post(QStringLiteral("jumuiya_meeting_delete"), body);
    if (!self || self->isFinished()) co_return;
    // Closing takes the user back to the meetings, where _take reloads them and the deleted list
    // drops out.
    self->finish();
    co_return;
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    self->error_ = failure.message();
  }
  self->_redraw();
}

}  // namespace zv
