#pragma once
// A community's attendance lists: the meeting day as text and back, the ids of a present list, and the
// attendance records as a CSV file with its suggested name.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

#include "net/json.h"

namespace zv {

// The day of a `held_on` text, read as an ISO-8601 date or date-time (the date as written, with no
// change of zone); none when it does not parse.
std::optional<QDate> jumuiyaMeetingDay(const QString& heldOn);
// The day as YYYY-MM-DD: 7 March 2024 gives "2024-03-07".
QString jumuiyaDayText(QDate day);
// "<held_on> · 1 person" / "n people" (current language) of a meeting record.
QString jumuiyaMeetingLine(const Json& meeting);
// Any JSON value as text: a string as it is, anything else in its compact JSON form.
QString jumuiyaIdText(const Json& value);
// The entries of a `present` list as text, in order, each once; a missing or other value gives none.
QStringList jumuiyaPresentIds(const Json* present);

// One CSV field: empty for null or missing, else the value's text (strings as they are, numbers in
// decimal); an apostrophe before a text that starts with "=", "+", "-", "@", TAB or CR, so spreadsheets
// do not run it as a formula; double quotes doubled; the whole in double quotes.
QString jumuiyaCsvField(const Json* value);
QString jumuiyaCsvField(const QString& text);
// The attendance records of a `jumuiya_members` reply in the current language: the byte-order mark, the
// header, one row per member in the server's order, CR LF between rows and none after the last; UTF-8.
QByteArray jumuiyaAttendanceCsv(const Json& reply);
// The suggested file name for a community name: only letters, digits, spaces, "_" and "-", trimmed, at
// most 40 UTF-16 units (never half a surrogate pair), "Jumuiya" when nothing is left, then ".csv".
QString jumuiyaCsvName(const QString& communityName);

}  // namespace zv
