/*
 * Lets the user write a message, choose the day and minute it should go, and see or cancel what is
 * already waiting. showScheduleWindow() refreshes the chat's items and opens _ScheduleBody, which
 * submits through Scheduled and lists the waiting items in a _WaitingList, painted by hand.
 * ScheduledBar shows the count for one chat and opens that window when pressed. Scheduled's cache,
 * keyed by thread id, is the state they share: both read it when they redraw, and the bar also
 * reloads on its change signal and on a timer. After a wait, the coroutines check that their
 * widget still exists before touching it.
 */
#include "ui/tools/schedule_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "net/api.h"
#include "base/async.h"
#include "base/lang.h"
#include "ui/kit/day_pickers.h"
#include "ui/kit/layouts.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/frame.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/windows.h"
#include "ui/tools/tool_lists.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

constexpr ZvIcon kClockIcon{0xf017, true};
constexpr ZvIcon kCalendarIcon{0xf133, true};
constexpr ZvIcon kLockIcon{0xf023};
constexpr ZvIcon kCrossIcon{0xf00d};
constexpr ZvIcon kChevronIcon{0xf054};
const Gradient kSlateGradient{QColor(0x64, 0x74, 0x8B), QColor(0x33, 0x41, 0x55)};
// 60 days, or 5,184,000 seconds. _pickDay() ends its calendar there and _submit() checks the exact
// moment against it.
constexpr qint64 kLatestSeconds = 60LL * 24 * 3600;

QLabel* schedText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text, so that characters such as < in a text are shown and not read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// A framed box that opens a picker: the label, a small muted icon and the value.
class SchedulePickField : public ZvPressable {
 public:
  SchedulePickField(QString label, ZvIcon icon, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), label_(std::move(label)), icon_(icon) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // The value is stored as the pressable's own text and drawn from there in paintEvent().
  void setValue(const QString& value) {
    setText(value);
    update();
  }
  void setLabel(const QString& label) {
    label_ = label;
    update();
  }
  // The fixed height of 58 matches the painting: the label takes 8 to 24 and the value 28 to 50.
  QSize sizeHint() const override { return {150, 58}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the one-pixel outline falls on whole pixels and is not cut
    // at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() ? Zv::gold() : Zv::border(), 1));
    p.setBrush(Zv::surface());
    p.drawRoundedRect(box, 14, 14);
    // Set after the frame is drawn, so a disabled field fades its label, icon and value but keeps
    // its outline.
    if (!isEnabled()) p.setOpacity(0.55);
    p.setFont(zvFont(11.5));
    p.setPen(Zv::muted());
    p.drawText(QRectF(14, 8, width() - 28, 16), Qt::AlignLeft | Qt::AlignVCenter, label_);
    paintIcon(p, QRectF(14, 30, 16, 18), icon_, 13, Zv::muted());
    p.setFont(zvFont(15, QFont::DemiBold));
    p.setPen(Zv::screenText());
    p.drawText(QRectF(36, 28, width() - 50, 22), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  QString label_;
  ZvIcon icon_;
};

}  // namespace

// The icon stays at the top while the text takes the remaining width and wraps beside it.
QWidget* chat_tools::_hint(ZvIcon icon, const QString& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("zvHint"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 10, 0, 0);
  line->setSpacing(8);
  auto* mark = new QLabel(icon.text(), row);
  mark->setFont(iconFont(icon, 12));
  mark->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(Zv::muted().name(QColor::HexArgb)));
  line->addWidget(mark, 0, Qt::AlignTop | Qt::AlignLeft);
  auto* words = schedText(text, zvFont(12.5), Zv::muted(), row);
  words->setObjectName(QStringLiteral("zvHintText"));
  words->setWordWrap(true);
  line->addWidget(words, 1);
  return row;
}

// The window's body.

_ScheduleBody::_ScheduleBody(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString text, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)) {
  setObjectName(QStringLiteral("zvScheduleBody"));
  // Proposes one hour from now. Day and time come from the same moment, so at 23:30 the proposal
  // is 00:30 on the next day. Seconds are dropped, as a message is planned to the minute.
  const QDateTime start = core_->clock().addSecs(3600);
  day_ = start.date();
  time_ = QTime(start.time().hour(), start.time().minute());

  auto* column = flushColumn(this, 6);
  column->addWidget(schedText(zv::tr("Message", "Ujumbe"), zvFont(12.5, QFont::DemiBold), Zv::muted(), this));
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("zvScheduleMessage"));
  text_->setFont(zvFont(15));
  text_->setPlaceholderText(zv::tr("e.g. Heri ya siku ya kuzaliwa!", "mfano: Heri ya siku ya kuzaliwa!"));
  text_->setPlainText(text);
  // Between three and six text lines high plus 18 pixels: 78 to 138 with 20-pixel lines.
  const int line = QFontMetrics(text_->font()).lineSpacing();
  text_->setMinimumHeight(3 * line + 18);
  text_->setMaximumHeight(6 * line + 18);
  limitField(text_, kMessageMax);
  column->addWidget(text_);

  auto* pickers = new QHBoxLayout;
  pickers->setSpacing(10);
  dayField_ = new SchedulePickField(zv::tr("Date", "Tarehe"), kCalendarIcon, [this] { launch(_pickDay()); }, this);
  dayField_->setObjectName(QStringLiteral("zvScheduleDay"));
  timeField_ = new SchedulePickField(zv::tr("Time", "Saa"), kClockIcon, [this] { launch(_pickTime()); }, this);
  timeField_->setObjectName(QStringLiteral("zvScheduleTime"));
  pickers->addWidget(dayField_, 1);
  pickers->addWidget(timeField_, 1);
  column->addSpacing(4);
  column->addLayout(pickers);

  column->addWidget(chat_tools::_hint(kLockIcon,
                          zv::tr("Encrypted now, on this phone. Zelvoran sends it at that time, even if your phone is off.",
                                 "Unafungwa sasa, kwenye simu hii. Zelvoran inautuma saa hiyo, hata kama simu yako "
                                 "imezimwa."),
                          this));
  errorLine_ = new ErrorLine(this);
  column->addWidget(errorLine_);
  errors_.watch({text_});

  actionSlot_ = new QWidget(this);
  // The reserved height keeps the parts below in place when redraw() swaps the button for the
  // 46-pixel spinner.
  actionSlot_->setMinimumHeight(54);
  actionColumn_ = new QVBoxLayout(actionSlot_);
  actionColumn_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(actionSlot_);

  list_ = new QWidget(this);
  list_->setObjectName(QStringLiteral("zvScheduledList"));
  auto* listColumn = new QVBoxLayout(list_);
  listColumn->setContentsMargins(0, 14, 0, 0);
  listColumn->setSpacing(8);
  auto* headLine = new QHBoxLayout;
  headLine->setSpacing(8);
  headLine->addWidget(schedText(zv::tr("Waiting to go", "Unasubiri kutumwa"), zvFont(14.5, QFont::Bold),
                                Zv::screenText(), list_));
  count_ = new CountBadge(0, true, true, list_);
  count_->setObjectName(QStringLiteral("zvScheduledCount"));
  headLine->addWidget(count_);
  headLine->addStretch(1);
  listColumn->addLayout(headLine);
  // The list is a child of this body and can't outlive it, so its handler may hold a bare this.
  rows_ = new _WaitingList([this](QString id) { launch(_cancel(std::move(id))); }, list_);
  rows_->setObjectName(QStringLiteral("zvScheduledRows"));
  listColumn->addWidget(rows_);
  column->addWidget(list_);
  // Comes last because it touches every widget made above.
  redraw();
}

// An invalid day is ignored and the earlier one stays. The range is not checked here but in
// _submit().
void _ScheduleBody::setDay(QDate day) {
  if (!day.isValid()) return;
  day_ = day;
  // The member's address tells errors_ which input changed; redraw() then shows whatever error it
  // still holds.
  errors_.changed(&day_);
  redraw();
}

void _ScheduleBody::setTime(QTime time) {
  if (!time.isValid()) return;
  // Keeps hours and minutes only, so time_ never carries seconds.
  time_ = QTime(time.hour(), time.minute());
  errors_.changed(&time_);
  redraw();
}

void _ScheduleBody::setError(const QString& text, FormSend::Cause cause) {
  errors_.setError(text, cause);
  _showError();
}

void _ScheduleBody::_showError() { errorLine_->setError(errors_.error()); }

// isHidden() looks at the list's own flag. isVisible() would also be false while the window around
// it isn't shown.
QStringList _ScheduleBody::shownIds() const { return list_->isHidden() ? QStringList() : rows_->ids(); }

void _ScheduleBody::redraw() {
  text_->setReadOnly(busy_);
  text_->setEnabled(!busy_);
  // The casts hold because the constructor makes both fields as SchedulePickField, a type that
  // exists only in this source.
  static_cast<SchedulePickField*>(dayField_)
      ->setValue(QStringLiteral("%1/%2/%3").arg(day_.day()).arg(day_.month()).arg(day_.year()));
  static_cast<SchedulePickField*>(timeField_)->setValue(_pad(time_.hour()) + u':' + _pad(time_.minute()));
  dayField_->setEnabled(!busy_);
  timeField_->setEnabled(!busy_);
  errorLine_->setError(errors_.error());

  // The button is taken away while a send runs, so it can't be pressed twice; _submit() checks
  // busy_ as well.
  clearLayout(actionColumn_);
  if (busy_) {
    auto* spinner = new ZvSpinner(46, 22, 2.5, actionSlot_);
    spinner->setObjectName(QStringLiteral("zvScheduleBusy"));
    actionColumn_->addWidget(spinner, 0, Qt::AlignHCenter);
  } else {
    auto* button = new ZvWindowButton(zv::tr("Schedule", "Panga"), [this] { launch(_submit()); },
                                      ZvWindowButton::Kind::Primary, kClockIcon, actionSlot_);
    button->setObjectName(QStringLiteral("zvScheduleSubmit"));
    actionColumn_->addWidget(button);
  }
  drawList();
}

// Draws from the cache each time, so a message that left the cache also leaves the list. No entry
// for the chat and an empty entry look the same: the block is hidden.
void _ScheduleBody::drawList() {
  const auto found = Scheduled::cache().constFind(thread_->id());
  if (found == Scheduled::cache().constEnd() || found->empty()) {
    list_->hide();
    // Emptying the rows also stops the spinner's timer, which would otherwise run on unseen.
    rows_->setItems({}, {});
    return;
  }
  count_->setCount(static_cast<qint64>(found->size()));
  rows_->setItems(*found, cancelling_);
  list_->show();
}

// Checks the text, then the time, then sends. The first failing check ends it before busy_ is set,
// so the form stays open for changes.
QCoro::Task<> _ScheduleBody::_submit() {
  if (busy_) co_return;
  QPointer<_ScheduleBody> self(this);
  const QString text = text_->toPlainText().trimmed();
  if (text.isEmpty()) {
    setError(zv::tr("Write the message.", "Andika ujumbe."), text_);
    co_return;
  }
  const QDateTime moment(day_, QTime(time_.hour(), time_.minute(), 0));
  const QDateTime now = core_->clock();
  // The moment must be a full minute away. At 14:30:20, 14:31 is only 40 seconds ahead and
  // refused, while 14:32 is 100 seconds ahead and accepted.
  if (moment < now.addSecs(60) || moment > now.addSecs(kLatestSeconds)) {
    setError(zv::tr("Choose a time from now up to 60 days ahead.", "Chagua saa kuanzia sasa hadi siku 60 zijazo."));
    co_return;
  }
  // Set before the first wait, so a second call meets the test at the top and returns.
  busy_ = true;
  errors_.setError({});
  redraw();
  LayerSend sending(this);
  std::exception_ptr failure;
  try {
    co_await Scheduled::schedule(core_, thread_, text, moment);
  } catch (...) {
    failure = std::current_exception();
  }
  // Checked before the failure is handled, since both paths below use the body.
  if (!self) co_return;
  // A failure gives the form back with text, day and time as they were, so the user can try again.
  if (failure) {
    self->busy_ = false;
    self->errors_.setError(toolFailure(failure));
    self->redraw();
    co_return;
  }
  // The note goes out before the window is closed, while the body is still there to say it from.
  // The text then becomes the window's result, which showScheduleWindow() returns.
  _say(self, zv::tr("Scheduled for ", "Umepangwa ") + scheduledWhen(moment));
  closeZvWindow(self, text);
}

// Each message has its own mark in cancelling_, so several can be cancelled at once but none
// twice. The mark turns the row's button into a spinner.
QCoro::Task<> _ScheduleBody::_cancel(QString id) {
  if (cancelling_.contains(id)) co_return;
  QPointer<_ScheduleBody> self(this);
  cancelling_.insert(id);
  drawList();
  std::exception_ptr failure;
  try {
    co_await Scheduled::cancel(core_, thread_, id);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    _say(self, toolFailure(failure));
  } else {
    _say(self, zv::tr("Scheduled message cancelled", "Ujumbe uliopangwa umeghairiwa"));
  }
  // Removed after a failure too: the message is then still cached and its row gets the Cancel
  // button back.
  self->cancelling_.remove(id);
  self->drawList();
}

QCoro::Task<> _ScheduleBody::_pickDay() {
  if (busy_) co_return;
  QPointer<_ScheduleBody> self(this);
  const QDateTime now = core_->clock();
  const QDate today = now.date();
  // If the window stayed open past midnight, day_ may be yesterday, which lies before the first
  // day offered; today is selected instead.
  const DayPick pick{.first = today,
                     .last = now.addSecs(kLatestSeconds).date(),
                     .selected = day_ < today ? today : day_,
                     .calendarName = "zvScheduleCalendar",
                     .doneName = "zvScheduleDayDone"};
  const std::optional<QDate> chosen = co_await pickDay(this, pick, kSlateGradient);
  if (!self || !chosen) co_return;
  self->setDay(*chosen);
}

// Any time of day can be chosen here. Whether it fits the day is decided in _submit(), since the
// day may still change.
QCoro::Task<> _ScheduleBody::_pickTime() {
  if (busy_) co_return;
  QPointer<_ScheduleBody> self(this);
  const std::optional<QTime> chosen =
      co_await pickTime(this, time_, kSlateGradient, "zvScheduleClock", "zvScheduleTimeDone");
  if (!self || !chosen) co_return;
  self->setTime(*chosen);
}

// The painted list of waiting items.

namespace {
constexpr int kRowGap = 8;
constexpr int kRowPadX = 12;
constexpr int kRowPadY = 10;
constexpr int kCancelWidth = 96;
constexpr int kTextLines = 3;
QFont waitingTextFont() { return zvFont(14); }
QFont waitingWhenFont() { return zvFont(12); }
QFont waitingCancelFont() { return zvFont(13, QFont::DemiBold); }

// The text laid out in `width`, three lines at most; the last one ends in an ellipsis when text is left.
QStringList clampedLines(const QString& text, const QFont& font, int width) {
  // Collects lines across all paragraphs, so the limit of three holds for the whole text and not
  // for each paragraph.
  QStringList out;
  const QFontMetrics metrics(font);
  const QStringList paragraphs = text.split(u'\n');
  for (qsizetype p = 0; p < paragraphs.size() && out.size() < kTextLines; ++p) {
    QTextLayout layout(paragraphs[p], font);
    layout.beginLayout();
    while (out.size() < kTextLines) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      // The width must be set before the line's start and length are read, because setting it is
      // what breaks the text.
      line.setLineWidth(width);
      const QString rest = paragraphs[p].mid(line.textStart());
      if (out.size() == kTextLines - 1) {
        const bool more = line.textStart() + line.textLength() < paragraphs[p].size() || p + 1 < paragraphs.size();
        // The ellipsis is added by hand because the rest of this paragraph may fit while others
        // follow: "a\nb\nc\nd" gives "a", "b" and "c…". Where the rest is too wide, elidedText()
        // cuts it to the width.
        const QString last = more ? metrics.elidedText(rest + QStringLiteral("…"), Qt::ElideRight, width)
                                  : paragraphs[p].mid(line.textStart(), line.textLength());
        out << last.trimmed();
        break;
      }
      out << paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
  }
  return out;
}
}  // namespace

_WaitingList::_WaitingList(std::function<void(QString)> onCancel, QWidget* parent)
    : QWidget(parent), onCancel_(std::move(onCancel)) {
  // Without tracking, move events come only while a button is held, and the hover on Cancel would
  // not follow the pointer.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  spin_ = new QTimer(this);
  spin_->setInterval(40);
  connect(spin_, &QTimer::timeout, this, [this] {
    // 24 degrees every 40 milliseconds makes a full turn in 15 steps, or 0.6 seconds.
    angle_ = (angle_ + 24) % 360;
    update();
  });
}

// Replaces all rows, lays them out for the present width and runs the spinner's timer only if a
// row is being cancelled.
void _WaitingList::setItems(const std::vector<ScheduledMessage>& items, const QSet<QString>& cancelling) {
  rows_.clear();
  rows_.reserve(items.size());
  bool anySpinning = false;
  for (const ScheduledMessage& item : items) {
    Row row;
    row.item = item;
    row.cancelling = cancelling.contains(item.id);
    // The width of a one-line text, measured once: most texts fit and need no layout.
    const QString shown = item.text.isEmpty() ? QStringLiteral("...") : item.text;
    // A text with line breaks is not measured; layOut() then sends it through the full layout.
    if (!shown.contains(u'\n')) row.advance = QFontMetrics(waitingTextFont()).horizontalAdvance(shown);
    anySpinning = anySpinning || row.cancelling;
    rows_.push_back(std::move(row));
  }
  if (anySpinning && !spin_->isActive()) spin_->start();
  if (!anySpinning) spin_->stop();
  // Both remembered widths belong to the old rows. Left as they were, heightForWidth() could
  // answer with a height of the earlier list.
  laidFor_ = -1;
  hintFor_ = -1;
  // Before the widget has a width nothing is laid out; resizeEvent() does it once there is one.
  if (width() > 0) {
    layOut(width(), &rows_);
    laidFor_ = width();
  }
  updateGeometry();
  update();
}

QStringList _WaitingList::ids() const {
  QStringList out;
  for (const Row& row : rows_) out << row.item.id;
  return out;
}

QStringList _WaitingList::shownTexts() const {
  QStringList out;
  for (const Row& row : rows_) out << row.lines.join(u'\n');
  return out;
}

// Fills in lines, top and height of the given rows and returns the total height. It works on a
// passed list so that heightForWidth() can try a width on a copy. Tops rise from row to row, which
// the binary searches in painting and clicking need.
int _WaitingList::layOut(int width, std::vector<Row>* rows) const {
  // At a width of 400 the text gets 400 - 24 - 96 = 280 pixels. However narrow the widget is, it
  // gets at least 60.
  const int textWidth = std::max(60, width - 2 * kRowPadX - kCancelWidth);
  const QFontMetrics text(waitingTextFont()), when(waitingWhenFont());
  int top = 0;
  for (Row& row : *rows) {
    const QString shown = row.item.text.isEmpty() ? QStringLiteral("...") : row.item.text;
    if (row.advance >= 0 && row.advance <= textWidth)
      row.lines = QStringList{shown.trimmed()};
    else
      row.lines = clampedLines(shown, waitingTextFont(), textWidth);
    if (row.lines.isEmpty()) row.lines << QString();
    row.top = top;
    // With 17-pixel text lines and a 15-pixel time line, a two-line row is 20 + 34 + 3 + 15 = 72
    // high, and the next one starts at 80.
    row.height = 2 * kRowPadY + static_cast<int>(row.lines.size()) * text.lineSpacing() + 3 + when.lineSpacing();
    top += row.height + kRowGap;
  }
  // The gap after the last row is taken off again.
  return rows->empty() ? 0 : top - kRowGap;
}

// Layouts may ask for widths the widget doesn't have. The current width is answered from the rows
// themselves; another is laid out on a copy, so the painted rows stay as they are, and its result
// is kept for repeated questions.
int _WaitingList::heightForWidth(int width) const {
  if (rows_.empty()) return 0;
  if (width == laidFor_) return rows_.back().top + rows_.back().height;
  if (width != hintFor_) {
    std::vector<Row> copy = rows_;
    hintHeight_ = layOut(width, &copy);
    hintFor_ = width;
  }
  return hintHeight_;
}

QSize _WaitingList::sizeHint() const {
  const int w = width() > 0 ? width() : 400;
  return {w, heightForWidth(w)};
}

void _WaitingList::resizeEvent(QResizeEvent*) {
  // A change of height alone leaves the line breaks as they are.
  if (width() == laidFor_) return;
  layOut(width(), &rows_);
  laidFor_ = width();
  updateGeometry();
}

// Empty for an index out of range and for a row being cancelled. An empty rectangle contains no
// point, so hover and click need no test of their own. In a row at top 80 with height 72, the
// button starts at 80 + 19 = 99.
QRect _WaitingList::cancelRect(int index) const {
  if (index < 0 || index >= static_cast<int>(rows_.size()) || rows_[std::size_t(index)].cancelling) return {};
  const Row& row = rows_[std::size_t(index)];
  return QRect(width() - kCancelWidth, row.top + (row.height - 34) / 2, kCancelWidth - 8, 34);
}

bool _WaitingList::spinning(int index) const {
  return index >= 0 && index < static_cast<int>(rows_.size()) && rows_[std::size_t(index)].cancelling;
}

void _WaitingList::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect exposed = event->rect();
  const QFontMetrics text(waitingTextFont()), when(waitingWhenFont());
  // Rows are in order of their tops: start at the first that reaches the exposed area.
  auto it = std::lower_bound(rows_.begin(), rows_.end(), exposed.top(),
                             [](const Row& row, int y) { return row.top + row.height < y; });
  // Stops at the first row below the exposed area, so the cost depends on the rows in view and not
  // on the length of the list.
  for (; it != rows_.end() && it->top <= exposed.bottom(); ++it) {
    const Row& row = *it;
    const QRectF frame(0.5, row.top + 0.5, width() - 1, row.height - 1);
    p.setPen(QPen(Zv::border(), 1));
    p.setBrush(Zv::surface());
    p.drawRoundedRect(frame, 14, 14);
    int y = row.top + kRowPadY;
    p.setFont(waitingTextFont());
    p.setPen(Zv::screenText());
    for (const QString& line : row.lines) {
      p.drawText(QPointF(kRowPadX, y + text.ascent()), line);
      y += text.lineSpacing();
    }
    p.setFont(waitingWhenFont());
    p.setPen(Zv::dim());
    p.drawText(QPointF(kRowPadX, y + 3 + when.ascent()), scheduledWhen(row.item.at));
    const int index = static_cast<int>(it - rows_.begin());
    if (row.cancelling) {
      const QPointF centre(width() - kCancelWidth / 2.0, row.top + row.height / 2.0);
      QPen pen(Zv::gold(), 2);
      pen.setCapStyle(Qt::RoundCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // Qt counts arcs in sixteenths of a degree and counter-clockwise. The negative start makes
      // the three-quarter arc turn clockwise as angle_ grows.
      p.drawArc(QRectF(centre.x() - 8, centre.y() - 8, 16, 16), -angle_ * 16, 270 * 16);
      continue;
    }
    const QRect cancel = cancelRect(index);
    if (index == hovered_) {
      QColor wash = Zv::bad();
      wash.setAlphaF(0.10);
      p.setPen(Qt::NoPen);
      p.setBrush(wash);
      p.drawRoundedRect(QRectF(cancel), 10, 10);
    }
    paintIcon(p, QRectF(cancel.left() + 8, cancel.top(), 14, cancel.height()), kCrossIcon, 12, Zv::bad());
    p.setFont(waitingCancelFont());
    p.setPen(Zv::bad());
    p.drawText(QRectF(cancel.left() + 28, cancel.top(), cancel.width() - 30, cancel.height()),
               Qt::AlignLeft | Qt::AlignVCenter, zv::tr("Cancel", "Ghairi"));
  }
}

// Repaints only when the pointer enters or leaves a button, not on every move.
void _WaitingList::mouseMoveEvent(QMouseEvent* event) {
  int over = -1;
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
    if (cancelRect(i).contains(event->position().toPoint())) over = i;
  setCursor(over >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (over != hovered_) {
    hovered_ = over;
    update();
  }
}

void _WaitingList::leaveEvent(QEvent*) {
  hovered_ = -1;
  update();
}

void _WaitingList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  // Finds the first row that ends at or below the pointer. In the gap between two rows that is the
  // lower one, whose button doesn't contain the point, so nothing happens.
  auto it = std::lower_bound(rows_.begin(), rows_.end(), at.y(),
                             [](const Row& row, int y) { return row.top + row.height < y; });
  if (it == rows_.end()) return;
  const int index = static_cast<int>(it - rows_.begin());
  // The handler takes the id by value. That matters because _cancel() redraws the list at once,
  // which clears rows_ and the item the id came from.
  if (cancelRect(index).contains(at) && onCancel_) onCancel_(it->item.id);
}

// Returns the text that was scheduled, or none when the chat can't schedule, the screen went away
// or the window was closed without sending.
QCoro::Task<std::optional<QString>> showScheduleWindow(QWidget* context, std::shared_ptr<ChatCore> core,
                                                       ThreadPtr thread, QString text) {
  QPointer<QWidget> screen(context);
  if (!context || !core || !thread) co_return std::nullopt;
  if (!canSchedule(*thread)) {
    _say(context, zv::tr("Messages can be scheduled in personal chats and groups",
                         "Ujumbe unaweza kupangwa kwenye chats binafsi na groups"));
    co_return std::nullopt;
  }
  try {
    co_await Scheduled::load(core, thread);
  } catch (...) {
    // The window shows what was cached before.
  }
  // Loading takes time: the screen may be gone or its window hidden by now, and then no window
  // should open.
  if (!screen || !screen->window() || !screen->window()->isVisible()) co_return std::nullopt;
  auto* body = new _ScheduleBody(core, thread, text);
  const QVariant result =
      co_await showZvWindow(screen, trTitle("Schedule a message", "Panga ujumbe"), kClockIcon, kSlateGradient, body);
  if (result.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return result.toString();
}

// The bar.

ScheduledBar::ScheduledBar(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : ZvPressable(nullptr, parent), core_(std::move(core)), thread_(std::move(thread)) {
  setObjectName(QStringLiteral("zvScheduledBar"));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAction([this] { launch(showScheduleWindow(this, core_, thread_)); });
  refresh_ = new QTimer(this);
  refresh_->setSingleShot(true);
  connect(refresh_, &QTimer::timeout, this, [this] { launch(_load()); });
  // A message scheduled or cancelled elsewhere reaches the bar through this signal, so callers
  // need not tell it.
  connect(&Scheduled::changes(), &ScheduledChanges::changed, this, [this] { launch(_load()); });
  // Stays hidden until the first load or redraw finds something to count.
  hide();
  launch(_load());
}

ScheduledBar::~ScheduledBar() { refresh_->stop(); }

// A new pointer to the same chat is taken over without a reload; only another id starts one.
void ScheduledBar::setThread(ThreadPtr thread) {
  if (!thread) return;
  const bool other = !thread_ || thread->id() != thread_->id();
  thread_ = std::move(thread);
  if (other) launch(_load());
}

// An empty text stands for nothing to show, and redraw() hides the bar on it.
QString ScheduledBar::countText() const {
  if (!thread_ || !canSchedule(*thread_)) return QString();
  const auto found = Scheduled::cache().constFind(thread_->id());
  if (found == Scheduled::cache().constEnd() || found->empty()) return QString();
  const auto n = static_cast<qint64>(found->size());
  if (n == 1) return zv::tr("1 scheduled message", "Ujumbe 1 uliopangwa");
  return zv::tr(QString::number(n) + QStringLiteral(" scheduled messages"),
                QStringLiteral("Jumbe ") + QString::number(n) + QStringLiteral(" zilizopangwa"));
}

std::optional<int> ScheduledBar::refreshDelay() const {
  if (!refresh_->isActive()) return std::nullopt;
  // The delay the timer was started with, not the time left.
  return refresh_->interval();
}

// Does at once what the timer would do later, but only if a refresh is pending.
void ScheduledBar::_fireRefresh() {
  if (!refresh_->isActive()) return;
  refresh_->stop();
  launch(_load());
}

void ScheduledBar::redraw() {
  ++redraws_;
  const bool shown = !countText().isEmpty();
  setVisible(shown);
  updateGeometry();
  update();
  // Called on every redraw, also when the visibility is unchanged.
  if (onShown) onShown(shown);
}

// Refreshes the cached items, redraws the count and plans the next look for shortly after the
// earliest message is due.
QCoro::Task<> ScheduledBar::_load() {
  QPointer<ScheduledBar> self(this);
  // Each load plans its own next refresh, so the earlier plan is dropped first.
  refresh_->stop();
  if (!thread_ || !canSchedule(*thread_)) {
    redraw();
    co_return;
  }
  // Loads can overlap. If number 4 returns after number 5 has started, it no longer matches
  // sequence_ and is dropped.
  const int mine = ++sequence_;
  const ThreadPtr thread = thread_;
  const QString conversationId = thread->id();
  std::vector<ScheduledMessage> items;
  try {
    items = co_await Scheduled::load(core_, thread);
  } catch (...) {
    co_return;  // the previous count stays; the next change loads again
  }
  // The id is compared as well because a change to a chat that can't schedule returns above
  // without raising sequence_. An answer for the former chat would otherwise pass.
  if (!self || self->sequence_ != mine || !self->thread_ || self->thread_->id() != conversationId) co_return;
  // The count is drawn from the cache; items only serves to plan the timer.
  self->redraw();
  if (items.empty()) co_return;
  const auto earliest = std::min_element(items.begin(), items.end(), [](const ScheduledMessage& a,
                                                                         const ScheduledMessage& b) { return a.at < b.at; });
  const qint64 due = self->core_->clock().msecsTo(earliest->at);
  // Looks again 40 seconds after the due time, but not sooner than 15 seconds from now. Due in two
  // minutes gives 160,000 ms; 90 seconds overdue would give -50,000 and becomes 15,000.
  const qint64 delay = std::max<qint64>(due + 40000, 15000);
  // Timers take an int: items further than three weeks ahead are looked at again then.
  self->refresh_->start(static_cast<int>(std::min<qint64>(delay, std::numeric_limits<int>::max() / 2)));
}

QSize ScheduledBar::sizeHint() const { return {200, 40}; }

void ScheduledBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), Zv::surface2());
  p.fillRect(QRectF(0, 0, width(), 1), Zv::border());
  if (underMouse()) p.fillRect(rect(), stateWash(!isLight()));
  paintIcon(p, QRectF(14, 0, 18, height()), kClockIcon, 14, Zv::gold());
  p.setFont(zvFont(13.5, QFont::DemiBold));
  p.setPen(Zv::screenText());
  // The text ends 38 pixels from the right edge, 8 short of the chevron.
  p.drawText(QRectF(42, 0, width() - 80, height()), Qt::AlignLeft | Qt::AlignVCenter, countText());
  paintIcon(p, QRectF(width() - 30, 0, 16, height()), kChevronIcon, 11, Zv::muted());
}

}  // namespace zv
