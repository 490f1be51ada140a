#pragma once
// The windows that pick a day on a calendar or a time of day, each with a Done button.
#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"

class QWidget;

namespace zv {

inline constexpr ZvIcon kDayPickIcon{0xf133, true};
inline constexpr ZvIcon kTimePickIcon{0xf017, true};

// What the calendar offers and how its window and widgets are named.
struct DayPick {
  QDate first, last, selected;
  QString calendarName;
  QString doneName{};
  ZvWindowTitle title = trTitle(QStringLiteral("Date"), QStringLiteral("Tarehe"));
  // The button that takes the marked day: "Done" with no icon unless given.
  QString doneLabel{};
  ZvIcon doneIcon{};
};

// The calendar window; gives the day tapped twice or marked when Done is pressed, none when closed. A
// day other than the one it opened on is a choice of the window `over` lies in (ZvLayer::chosen).
QCoro::Task<std::optional<QDate>> pickDay(QWidget* over, const DayPick& pick, const Gradient& badge);
// The "Time" window with an HH:mm field that starts at `start`; none when closed. Another time is a
// choice of the window `over` lies in. `afterADay`: a day was picked just before, which this window
// holds, so a click beside it or Escape asks before they drop it.
QCoro::Task<std::optional<QTime>> pickTime(QWidget* over, QTime start, Gradient badge, QString clockName,
                                           QString doneName = {}, bool afterADay = false);

}  // namespace zv
