/*
 * Builds the body of a day or a time window, opens it with showZvWindow and waits for the QVariant
 * it closes with. Done, or a day activated on the calendar, closes the window with a QDate or a
 * QTime; a result that does not convert to a valid one becomes nullopt. A value unlike the one the
 * picker was given is passed on to ZvLayer::chosen, so that a window holding the form knows of the
 * change.
 */
#include "ui/kit/day_pickers.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"

namespace zv {
namespace {

QCoro::Task<std::optional<QDate>> dayWindow(QWidget* over, QDate first, QDate last, QDate selected,
                                            QString calendarName, QString doneName, ZvWindowTitle title,
                                            QString doneLabel, ZvIcon doneIcon, Gradient badge) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  auto* calendar = new QCalendarWidget(body);
  calendar->setObjectName(calendarName);
  // A selected day outside the range is marked at its nearer end: with `first` on 10 May, 3 May
  // becomes 10 May.
  calendar->setDateRange(first, last);
  calendar->setSelectedDate(selected);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  column->addWidget(calendar);
  if (doneLabel.isEmpty()) doneLabel = zv::tr("Done", "Sawa");
  auto* done = new ZvWindowButton(
      doneLabel, [calendar] { closeZvWindow(calendar, calendar->selectedDate()); }, ZvWindowButton::Kind::Primary,
      doneIcon, body);
  if (!doneName.isEmpty()) done->setObjectName(doneName);
  column->addWidget(done);
  // activated comes from Return on the marked day as well as from a double-click.
  QObject::connect(calendar, &QCalendarWidget::activated, calendar,
                   [calendar](QDate chosen) { closeZvWindow(calendar, chosen); });
  // The form can go while the window is open; the pick is then still returned, only not reported.
  QPointer<QWidget> form(over);
  const QVariant chosen = co_await showZvWindow(over, std::move(title), kDayPickIcon, std::move(badge), body);
  if (!chosen.isValid() || !chosen.toDate().isValid()) co_return std::nullopt;
  // Another day is a choice of the form the picker was opened from.
  if (form && chosen.toDate() != selected) ZvLayer::chosen(form);
  co_return chosen.toDate();
}

}  // namespace

// The window's coroutine gets copies of the pick's parts. Callers name their DayPick before they await:
// GCC 12 destroys a braced aggregate written inside a co_await expression twice.
QCoro::Task<std::optional<QDate>> pickDay(QWidget* over, const DayPick& pick, const Gradient& badge) {
  return dayWindow(over, pick.first, pick.last, pick.selected, pick.calendarName, pick.doneName, pick.title,
                   pick.doneLabel, pick.doneIcon, badge);
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* over, QTime start, Gradient badge, QString clockName,
                                           QString doneName, bool afterADay) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  auto* clock = new QTimeEdit(start, body);
  clock->setObjectName(clockName);
  clock->setDisplayFormat(QStringLiteral("HH:mm"));
  clock->setMinimumHeight(44);
  column->addWidget(clock);
  auto* done = new ZvWindowButton(
      zv::tr("Done", "Sawa"), [clock] { closeZvWindow(clock, clock->time()); }, ZvWindowButton::Kind::Primary, {},
      body);
  if (!doneName.isEmpty()) done->setObjectName(doneName);
  column->addWidget(done);
  QPointer<QWidget> form(over);
  // Not awaited yet: a QCoro task runs at once up to its first suspension, so `body` already lies
  // in its window when edited() looks for the layer.
  QCoro::Task<QVariant> shown = showZvWindow(over, trTitle("Time", "Saa"), kTimePickIcon, std::move(badge), body);
  // The window is open: the day picked before it is lost if it closes.
  if (afterADay) ZvLayer::edited(body);
  const QVariant chosen = co_await std::move(shown);
  if (!chosen.isValid() || !chosen.toTime().isValid()) co_return std::nullopt;
  // Opened at 09:00, Done at 09:00 returns the time but reports no choice; 09:15 does both.
  if (form && chosen.toTime() != start) ZvLayer::chosen(form);
  co_return chosen.toTime();
}

}  // namespace zv
