/*
 * Turns meeting records and member lists into what screens and spreadsheets need: a day, a line of
 * text, a list of ids, or a CSV file. The export sends each cell through the field writers, which
 * end in the text version, so quoting and the formula guard sit in one place. Rows are then joined
 * as finished text and encoded once at the end. Nothing is kept between calls, and the labels
 * follow the language current at the time of the call.
 */
#include "community/jumuiya_meetings.h"

#include <QDateTime>
#include <QSet>

#include "community/jumuiya.h"
#include "base/csv_guard.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/text_cut.h"

namespace zv {

std::optional<QDate> jumuiyaMeetingDay(const QString& heldOn) {
  const QString text = heldOn.trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QDate day = QDate::fromString(text, Qt::ISODate);
  if (day.isValid()) return day;
  QString stamp = text;
  if (stamp.size() > 10 && stamp[10] == u' ') stamp[10] = u'T';
  const QDateTime moment = QDateTime::fromString(stamp, Qt::ISODateWithMs);
  if (moment.isValid() && moment.date().isValid()) return moment.date();
  return std::nullopt;
}

QString jumuiyaDayText(QDate day) {
  return QString::number(day.year()) + u'-' + QStringLiteral("%1").arg(day.month(), 2, 10, QChar(u'0')) + u'-' +
         QStringLiteral("%1").arg(day.day(), 2, 10, QChar(u'0'));
}

QString jumuiyaMeetingLine(const Json& meeting) {
  return jumuiya::_s(member(meeting, "held_on")) + QStringLiteral(" · ") +
         jumuiyaPeople(jumuiya::_i(member(meeting, "present")));
}

QString jumuiyaIdText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  return QString::fromStdString(value.dump());
}

QStringList jumuiyaPresentIds(const Json* present) {
  QStringList ids;
  if (!present || !present->is_array()) return ids;
  QSet<QString> seen;
  for (const Json& entry : *present) {
    QString id = jumuiyaIdText(entry);
    // Ids are compared in text form, so the number 7 and the string "7" count as one; the first
    // keeps its place in the list.
    if (seen.contains(id)) continue;
    seen.insert(id);
    ids.push_back(std::move(id));
  }
  return ids;
}

QString jumuiyaCsvField(const QString& text) {
  QString out;
  out.reserve(text.size() + 4);
  out += u'"';
  // The test looks at the raw text, before any quoting, and the apostrophe goes inside the opening
  // quote. The text =A1"x becomes "'=A1""x".
  if (csvRunsAsFormula(text)) out += u'\'';
  for (const QChar c : text) {
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
  return out;
}

QString jumuiyaCsvField(const Json* value) {
  if (!value || value->is_null()) return jumuiyaCsvField(QString());
  if (value->is_string()) return jumuiyaCsvField(QString::fromStdString(value->get_ref<const std::string&>()));
  if (value->is_number()) return jumuiyaCsvField(valueText(*value).value_or(QString()));
  // Booleans, lists and maps end up here. Their JSON may hold quotes and commas, which the text
  // version makes harmless to the row.
  return jumuiyaCsvField(QString::fromStdString(value->dump()));
}

QByteArray jumuiyaAttendanceCsv(const Json& reply) {
  const QString comma = QStringLiteral(",");
  // Six titles, in the same order as the cells written for each member below. A new column needs a
  // title here, a cell in the row and a higher loop bound.
  const QString header[] = {zv::tr("Name", "Jina"),         zv::tr("Member title", "Cheo"),
                            zv::tr("Role", "Nafasi"),       zv::tr("Joined", "Alijiunga"),
                            zv::tr("Attended", "Alihudhuria"), zv::tr("Meetings", "Mikutano")};
  const QString owner = jumuiyaCsvField(zv::tr("Started this community", "Ameanzisha jumuiya hii"));
  const QString leader = jumuiyaCsvField(zv::tr("Leader", "Kiongozi"));
  const QString plain = jumuiyaCsvField(zv::tr("Member", "Mwanachama"));
  // The meeting count belongs to the whole reply, so its field is built once and repeated in each
  // row. Like the role texts above, it is already quoted and must not go through the field writer
  // again.
  const QString meetings = jumuiyaCsvField(member(reply, "meetings"));
  const Json* members = member(reply, "members");
  QString text;
  // The size is an estimate to save reallocations; longer rows still fit because the string grows.
  text.reserve(64 + (members && members->is_array() ? int(members->size()) * 96 : 0));
  // Encoded as UTF-8 this becomes the bytes EF BB BF, by which spreadsheet programs recognise the
  // encoding.
  text += QChar(0xFEFF);
  for (int i = 0; i < 6; ++i) {
    if (i) text += comma;
    text += jumuiyaCsvField(header[i]);
  }
  if (members && members->is_array()) {
    for (const Json& entry : *members) {
      const QString role = jumuiya::_s(member(entry, "role"));
      // The break comes before each row, which is why none follows the last one. Without members
      // the file is the header alone.
      text += QStringLiteral("\r\n");
      text += jumuiyaCsvField(member(entry, "name"));
      text += comma;
      text += jumuiyaCsvField(member(entry, "title"));
      text += comma;
      // Any other role, a missing one included, is written as a plain member.
      text += role == u"owner" ? owner : role == u"leader" ? leader : plain;
      text += comma;
      text += jumuiyaCsvField(member(entry, "joined"));
      text += comma;
      text += jumuiyaCsvField(member(entry, "attended"));
      text += comma;
      text += meetings;
    }
  }
  return text.toUtf8();
}

QString jumuiyaCsvName(const QString& communityName) {
  QString kept;
  kept.reserve(communityName.size());
  // Whole code points are tested, because a letter outside the basic plane is two surrogates in
  // UTF-16 and neither half counts as a letter alone.
  for (const char32_t c : communityName.toUcs4()) {
    if (c == U' ' || c == U'_' || c == U'-' || QChar::isLetter(c) || QChar::isNumber(c)) {
      if (QChar::requiresSurrogates(c)) {
        kept += QChar(QChar::highSurrogate(c));
        kept += QChar(QChar::lowSurrogate(c));
      } else {
        kept += QChar(char16_t(c));
      }
    }
  }
  // Plain blanks are the one kind of white space the filter lets through, so nothing else needs
  // trimming. A name of blanks ends with start equal to end and falls through to the default name.
  int start = 0, end = int(kept.size());
  while (start < end && kept[start] == u' ') ++start;
  while (end > start && kept[end - 1] == u' ') --end;
  kept = kept.mid(start, end - start);
  constexpr int kCsvNameUnits = 40;
  // The limit applies before the extension is added, so the full file name can reach 44 units.
  kept = cutUnits(kept, kCsvNameUnits);
  if (kept.isEmpty()) kept = QStringLiteral("Jumuiya");
  return kept + QStringLiteral(".csv");
}

}  // namespace zv
