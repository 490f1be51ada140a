/*
 * Lets the user set a reminder on a message and shows the list of open reminders. askRemind()
 * walks through up to three windows (quick choices, day, time), checks the chosen moment against
 * the clock and only then records it. RemindersScreen loads its records once, keeps them in
 * records_ and draws its state from records_ and error_ alone. Tapping a row whose chat is known
 * finishes the screen with that chat's id. useReminders() registers both under neighbour names,
 * and coroutines here check that their widget still exists before they use it after a wait.
 */
#include "ui/tools/reminders_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "base/dates.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "chat/previews.h"
#include "tools/reminders.h"
#include "tools/tools.h"
#include "ui/kit/controls.h"
#include "ui/kit/day_pickers.h"
#include "ui/kit/layouts.h"
#include "ui/kit/icons.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/windows.h"
#include "ui/tools/tool_lists.h"

namespace zv {
namespace {

// 365 days of 86,400 seconds.
constexpr qint64 kRemindYearSeconds = 31536000;

// False once the widget was destroyed, as the QPointer is then null, and also while it is hidden.
// askRemind() asks this after its waits, so that no further window or message appears over a
// screen the user has left.
bool remindShown(const QPointer<QWidget>& screen) { return screen && screen->isVisible(); }

// A reminder's row: the bell, the chat's name, the message's preview, the time, and Remove.
class ReminderRow : public ZvPressable {
 public:
  // due is fixed when the row is made; a reminder that falls due later turns gold at the next
  // rebuild.
  ReminderRow(Action open, bool due, QWidget* parent) : ZvPressable(std::move(open), parent), due_(due) {
    setObjectName("zvReminderRow");
    setMinimumHeight(64);
  }

 protected:
  // Paints only the hover wash and the bell. The texts and the bin are child widgets laid over it
  // by fillReminders().
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() && isEnabled()) p.fillRect(rect(), Zv::hover());
    // The circle spans 14 to 52 pixels from the left, so it stays clear of the 64-pixel left
    // margin the row's layout has.
    const QRectF circle(14, (height() - 38) / 2.0, 38, 38);
    p.setPen(Qt::NoPen);
    p.setBrush(due_ ? Zv::gold() : Zv::surface2());
    p.drawEllipse(circle);
    paintIcon(p, circle, icons::bell, 15, due_ ? QColor(Qt::black) : Zv::muted());
  }

 private:
  bool due_;
};

}  // namespace

// The first window answers in one of three ways, told apart by type: a date and time for a quick
// choice, the string "pick" for the date and time pickers, or nothing when it was cancelled.
QCoro::Task<> askRemind(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr conversation,
                        ChatMessage message) {
  QPointer<QWidget> screen(context);
  if (!context || !core || !conversation || message.id.isEmpty()) co_return;
  // Taken once, so that the quick choices and the calendar's range start from the same moment.
  const QDateTime now = core->clock().toLocalTime();
  const std::vector<RemindChoice> choices = remindChoices(now);
  auto* body = new QWidget;
  auto* column = flushColumn(body, 8);
  column->addWidget(zvTextLabel(zv::tr("Zelvoran will remind you about this message. The alert does not show its words.",
                                       "Zelvoran itakukumbusha kuhusu ujumbe huu. Taarifa haionyeshi maneno yake."),
                                zvFont(14), Zv::muted(), body));
  for (const RemindChoice& choice : choices) {
    auto* button = new ZvWindowButton(choice.label, nullptr, ZvWindowButton::Kind::Plain, kTimePickIcon, body);
    button->setObjectName("zvRemindChoice");
    const QDateTime at = choice.at;
    // The action is set after construction because it needs the button itself to find the window
    // to close. The moment is captured by value and travels as the window's result.
    button->setAction([button, at] { closeZvWindow(button, at); });
    column->addWidget(button);
  }
  auto* pick = new ZvWindowButton(zv::tr("Choose a date and time", "Chagua tarehe na saa"), nullptr,
                                  ZvWindowButton::Kind::Plain, kDayPickIcon, body);
  pick->setObjectName("zvRemindPick");
  pick->setAction([pick] { closeZvWindow(pick, QStringLiteral("pick")); });
  column->addWidget(pick);
  auto* cancel = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), nullptr, ZvWindowButton::Kind::Plain, {}, body);
  cancel->setObjectName("zvRemindCancel");
  // Closes without a value, so the answer is invalid and the coroutine ends below without a word.
  cancel->setAction([cancel] { closeZvWindow(cancel); });
  column->addWidget(cancel);
  const QVariant answer =
      co_await showZvWindow(context, trTitle("Remind me", "Nikumbushe"), icons::bell, Zv::brand(), body);
  if (!answer.isValid() || !remindShown(screen)) co_return;
  QDateTime chosen;
  if (answer.typeId() == QMetaType::QString) {
    if (answer.toString() != QLatin1String("pick")) co_return;
    const DayPick pick{.first = now.date(),
                       .last = now.addSecs(kRemindYearSeconds).date(),
                       .selected = now.date(),
                       .calendarName = "zvRemindCalendar",
                       .doneName = "zvRemindDayDone"};
    const std::optional<QDate> day = co_await pickDay(screen, pick, Zv::brand());
    if (!day || !remindShown(screen)) co_return;
    // The clock opens an hour ahead with the seconds dropped: at 14:20:45 it proposes 15:20.
    const QTime start = now.addSecs(3600).time();
    const std::optional<QTime> time =
        co_await pickTime(screen, QTime(start.hour(), start.minute()), Zv::brand(), "zvRemindClock", "zvRemindTimeDone", true);
    if (!time || !remindShown(screen)) co_return;
    chosen = QDateTime(*day, QTime(time->hour(), time->minute()), Qt::LocalTime);
  } else {
    chosen = answer.toDateTime();
  }
  // Read anew, because the windows may have stood open long enough for a choice to pass into the
  // past.
  const QDateTime later = core->clock();
  // Within a year as well: the date picker keeps to that, and a quick choice is never further.
  if (!chosen.isValid() || chosen <= later || chosen > later.addSecs(kRemindYearSeconds + 86400)) {
    _say(screen, zv::tr("Choose a time in the future, within a year.", "Chagua muda ujao, ndani ya mwaka mmoja."));
    co_return;
  }
  // The failure is kept until after the visibility check, so that one check covers both the
  // success and the failure message.
  std::exception_ptr failure;
  try {
    co_await addReminder(core, conversation->id(), message.id, chosen);
  } catch (const ApiException&) {
    failure = std::current_exception();
  }
  if (!remindShown(screen)) co_return;
  _say(screen, failure ? toolFailure(failure) : zv::tr("Reminder saved", "Kikumbusho kimehifadhiwa"));
}

// Both handlers are coroutines without captures. They use only their parameters, which live in the
// coroutine's frame, whereas captures would live in the lambda object and could be gone after a
// wait.
void useReminders() {
  setNeighbour(neighbour::askRemind, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    // Incomplete arguments open nothing and still give an empty result.
    if (args.core && args.thread && args.message)
      co_await askRemind(context, std::move(args.core), std::move(args.thread), *args.message);
    co_return QVariant();
  });
  setNeighbour(neighbour::reminders, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    co_return co_await openSubScreen(context, new RemindersScreen(std::move(args.core)));
  });
}

RemindersScreen::RemindersScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvRemindersScreen");
  fillPanel(this);
  auto* column = flushColumn(this);
  const PageBarLook look = PageBarLook::tool().withSpacing(-1);
  column->addWidget(new PageBar(zv::tr("Reminders", "Vikumbusho"), this, look));
  body_ = new ToolListBody(this);
  column->addWidget(body_, 1);
  // body_ must exist by now. With neither records nor an error yet, this shows the loading state
  // until _load() has an answer.
  rebuild();
  launch(_load());
}

// Ends with either records or an error text set, never both, and lets rebuild() choose what to
// show. The profile core is held locally because the screen can be closed during the wait.
QCoro::Task<> RemindersScreen::_load() {
  QPointer<RemindersScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  std::optional<std::vector<Json>> records;
  QString error;
  try {
    const Json boot = co_await Tools::boot(core, true);
    records = sortedReminders(boot);
  } catch (const ApiException& failure) {
    error = failure.message();
  }
  if (!self) co_return;
  self->records_ = std::move(records);
  self->error_ = error;
  self->rebuild();
}

// Takes the row off the list before the server has answered; a failure is told in a message and
// the row does not come back. The record is passed by value because rebuild() replaces the rows,
// including the button whose handler started this.
QCoro::Task<> RemindersScreen::_remove(Json record) {
  QPointer<RemindersScreen> self(this);
  if (!records_) co_return;
  const QString id = valueText(record, "id").value_or(QString());
  // Compares whole records, so entries equal in every field leave together.
  std::erase_if(*records_, [&](const Json& held) { return held == record; });
  rebuild();
  std::shared_ptr<ChatCore> core = core_;
  try {
    co_await removeReminder(core, id);
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) _say(self, failure.message());
  }
}

// The order of the tests matters: no records and no error means loading, no records with an error
// means failed, and only after these two may records_ be read.
void RemindersScreen::rebuild() {
  if (!records_ && error_.isEmpty()) return body_->showLoading("zvRemindersLoading");
  if (!records_) return body_->showNote(error_, "zvRemindersError");
  if (records_->empty())
    return body_->showNote(zv::tr("No reminders. Hold a message and choose Remind me.",
                                  "Hakuna vikumbusho. Bonyeza ujumbe kwa muda, kisha chagua Nikumbushe."),
                           "zvNoReminders");
  body_->showList({0, 6, 0, 6}, 0, [this](QVBoxLayout* rows, QWidget* content) { fillReminders(rows, content); });
}

void RemindersScreen::fillReminders(QVBoxLayout* rows, QWidget* content) {
  QPointer<RemindersScreen> self(this);
  const QDateTime now = core_->clock();
  for (const Json& record : *records_) {
    const ThreadPtr thread = core_->thread(valueText(record, "conv").value_or(QString()));
    const QString messageId = valueText(record, "message").value_or(QString());
    // Points into the thread's own message list, so it is used only within this pass of the loop
    // and not captured by a handler.
    const ChatMessage* message = nullptr;
    if (thread)
      for (const ChatMessage& held : thread->messages)
        if (held.id == messageId) {
          message = &held;
          break;
        }
    const std::optional<QDateTime> at = reminderTime(record);
    // A record without a readable time is never due and gets no time line below.
    const bool due = at && *at <= now;
    const QString threadId = thread ? thread->id() : QString();
    // If the chat isn't found, the row gets an empty action and the title "Chat", but it can still
    // be removed.
    auto* row = new ReminderRow(thread ? Action([self, threadId] {
      if (self) self->finish(threadId);
    }) : Action(), due, content);
    if (thread) row->setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(64, 8, 8, 8);
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    QLabel* title = zvTextLabel(thread ? thread->name() : QStringLiteral("Chat"), zvFont(15, QFont::DemiBold),
                                Zv::text(), row, false);
    title->setObjectName("zvReminderTitle");
    // Lets the layout squeeze a long title; otherwise a label asks for the full width of its text
    // and pushes the bin aside.
    title->setMinimumWidth(1);
    words->addWidget(title);
    const QString preview = message ? listPreviewOf(*message) : QString();
    QLabel* shown = zvTextLabel(preview.isEmpty() ? zv::tr("Message", "Ujumbe") : preview, zvFont(13.5), Zv::muted(),
                                row, false);
    shown->setObjectName("zvReminderPreview");
    shown->setMinimumWidth(1);
    words->addWidget(shown);
    if (at) {
      // Day and month have no leading zeros: 7 March begins with 7/3.
      const QString when = QStringLiteral("%1/%2/%3 ").arg(at->date().day()).arg(at->date().month()).arg(at->date().year()) +
                           zv::clock(*at);
      QLabel* time = zvTextLabel(when, zvFont(12), due ? Zv::gold() : Zv::dim(), row, false);
      time->setObjectName("zvReminderTime");
      words->addWidget(time);
    }
    line->addLayout(words, 1);
    // The handler owns a copy of the record, as _remove() erases the one in records_.
    auto* remove = new ToolButton(icons::trash, zv::tr("Remove", "Ondoa"), [self, record] {
      if (self) launch(self->_remove(record));
    }, 14, std::nullopt, row);
    remove->setObjectName("zvReminderRemove");
    line->addWidget(remove);
    rows->addWidget(row);
  }
  // Takes up the spare height so that a few rows stay together at the top.
  rows->addStretch();
}

}  // namespace zv
