#pragma once
// Date and time texts for rows and headers. Each takes the present moment so tests can fix it.
#include <QDateTime>
#include <QString>

namespace zv {

// "HH:mm" of t, in t's own time.
QString clock(const QDateTime& t);
// "Today" / "Leo", "Yesterday" / "Jana", else d/M/yyyy without leading zeros (future dates too).
// Compares calendar dates in now's time zone, so a daylight-saving change never shifts the answer.
QString dayLabel(const QDateTime& t, const QDateTime& now);
QString dayLabel(const QDateTime& t);
// The clock for a time today, else its day label.
QString listTime(const QDateTime& t, const QDateTime& now);
QString listTime(const QDateTime& t);

}  // namespace zv
