/*
 * Turns times into short labels for the reader's time zone. listTime chooses between clock and
 * dayLabel by comparing dates, and the overloads without a present moment take the system's.
 */
#include "base/dates.h"

#include <QTimeZone>

#include "base/lang.h"

namespace zv {
namespace {

// t as seen in now's time zone.
QDateTime seenFrom(const QDateTime& t, const QDateTime& now) {
  return now.timeSpec() == Qt::LocalTime ? t.toLocalTime() : t.toTimeZone(now.timeZone());
}

}  // namespace

QString clock(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm")); }

QString dayLabel(const QDateTime& t, const QDateTime& now) {
  const QDate day = seenFrom(t, now).date();
  // Counts calendar dates, not hours: 23:50 seen at 00:10 the next day gives 1, so "Yesterday".
  // Tomorrow gives -1 and falls to the written date.
  switch (day.daysTo(now.date())) {
    case 0:
      return zv::tr("Today", "Leo");
    case 1:
      return zv::tr("Yesterday", "Jana");
    default:
      return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
  }
}

QString dayLabel(const QDateTime& t) { return dayLabel(t, QDateTime::currentDateTime()); }

QString listTime(const QDateTime& t, const QDateTime& now) {
  const QDateTime there = seenFrom(t, now);
  return there.date() == now.date() ? clock(there) : dayLabel(t, now);
}

QString listTime(const QDateTime& t) { return listTime(t, QDateTime::currentDateTime()); }

}  // namespace zv
