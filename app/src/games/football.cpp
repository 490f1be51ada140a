/*
 * Turns the server's JSON for football matches into list positions and display texts. Whole
 * numbers all pass through footballWhole, and a missing or malformed value falls back to a neutral
 * text, a zero or an empty string instead of an error. The status text uses footballWhen when a
 * match is neither live nor done, and the prediction line takes its points word from
 * footballPointsWord. No state is kept, and the current time is passed in by the caller.
 */
#include "games/football.h"

#include <limits>

#include "net/json_values.h"
#include "base/lang.h"

namespace zv {

namespace {

// A whole number of a prediction or a score, a fraction cut off; none for anything else and for numbers
// beyond the signed 64-bit range (an unsigned one there is no negative number).
std::optional<qint64> footballWhole(const Json& value) { return cutWhole(value); }

}  // namespace

QString footballWhen(const QString& kickoff, const QDateTime& now) {
  QDateTime at = QDateTime::fromString(kickoff.trimmed(), Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(kickoff.trimmed(), Qt::ISODate);
  if (!at.isValid()) return QString();
  at = at.toLocalTime();
  // Both times are made local before their dates are compared, so "Today" follows the user's
  // calendar day and not the zone of either input.
  const QDateTime localNow = now.toLocalTime();
  const QDate day = at.date();
  QString dayPart;
  if (day == localNow.date())
    dayPart = zv::tr("Today", "Leo");
  else if (day == localNow.addSecs(86400).date())
    dayPart = zv::tr("Tomorrow", "Kesho");
  else
    dayPart = QStringLiteral("%1/%2").arg(day.day()).arg(day.month());
  return dayPart + QStringLiteral(", ") + at.toString(QStringLiteral("HH:mm"));
}

FootballSections footballSections(const std::vector<Json>& matches) {
  FootballSections sections;
  for (int at = 0; at < static_cast<int>(matches.size()); ++at) {
    const Json& match = matches[static_cast<std::size_t>(at)];
    const bool live = isTrue(match, "live"), done = isTrue(match, "done");
    if (live) sections.live.push_back(at);
    if (!live && !done) sections.coming.push_back(at);
  }
  // Walked from the end: finished matches at positions 0 and 2 give results {2, 0}.
  for (int at = static_cast<int>(matches.size()) - 1; at >= 0; --at)
    if (isTrue(matches[static_cast<std::size_t>(at)], "done")) sections.results.push_back(at);
  return sections;
}

std::optional<qint64> footballMatchId(const Json& match) {
  const Json* id = member(match, "id");
  return id ? footballWhole(*id) : std::nullopt;
}

QString footballScoreText(const Json& match) {
  // The score alone decides, not the live or done flags: [2, 1] gives "2 - 1", while a missing,
  // short or non-numeric score gives "vs".
  const Json* score = member(match, "score");
  if (!score || !score->is_array() || score->size() < 2) return QStringLiteral("vs");
  const std::optional<qint64> home = footballWhole((*score)[0]), away = footballWhole((*score)[1]);
  if (!home || !away) return QStringLiteral("vs");
  return QStringLiteral("%1 - %2").arg(*home).arg(*away);
}

QString footballStatusText(const Json& match, const QDateTime& now) {
  // Live is tested before done, so a match flagged as both shows its minute or half time.
  if (isTrue(match, "live")) {
    if (text(match, "status").value_or(QString()) == QLatin1String("HT")) return zv::tr("Half time", "Mapumziko");
    const Json* minute = member(match, "minute");
    const std::optional<qint64> value = minute ? footballWhole(*minute) : std::nullopt;
    return QString::number(value.value_or(0)) + QLatin1Char('\'');
  }
  if (isTrue(match, "done")) return zv::tr("Full time", "Mechi imeisha");
  return footballWhen(text(match, "kickoff").value_or(QString()), now);
}

QString footballPicksText(const Json& match) {
  const Json* picks = member(match, "predictions");
  if (!picks || !picks->is_object()) return QString();
  qint64 counts[3] = {0, 0, 0};
  const char* keys[3] = {"home", "draw", "away"};
  // On overflow the builtin leaves a wrapped value in the sum, so it is replaced by the limit on
  // the side of the count's sign.
  qint64 sum = 0;
  for (int at = 0; at < 3; ++at) {
    const Json* count = member(*picks, keys[at]);
    counts[at] = count ? footballWhole(*count).value_or(0) : 0;
    // Counts near the ends of the range add up without overflowing.
    if (__builtin_add_overflow(sum, counts[at], &sum))
      sum = counts[at] > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
  }
  // Counts 3, 1 and 0 add up to 4 and are shown; a negative total is treated like zero and gives
  // no text.
  if (sum <= 0) return QString();
  return QStringLiteral("%1 · %2 · %3 ").arg(counts[0]).arg(counts[1]).arg(counts[2]) + zv::tr("picks", "utabiri");
}

QString footballPointsWord(qint64 points) {
  return points == 1 ? zv::tr("point", "pointi") : zv::tr("points", "pointi");
}

QString footballPredictionLine(const Json& mine) {
  if (!mine.is_object()) return QString();
  const Json* home = member(mine, "home");
  const Json* away = member(mine, "away");
  QString line = zv::tr("Your prediction", "Utabiri wako") + QStringLiteral(": ") +
                 QString::number(home ? footballWhole(*home).value_or(0) : 0) + QStringLiteral(" - ") +
                 QString::number(away ? footballWhole(*away).value_or(0) : 0);
  const Json* points = member(mine, "points");
  // Null points count as not scored yet, whereas 0 points are shown. Points that are not a whole
  // number leave the line without its suffix.
  if (points && !points->is_null()) {
    if (const std::optional<qint64> value = footballWhole(*points))
      line += QStringLiteral(" · ") + QString::number(*value) + QLatin1Char(' ') + footballPointsWord(*value);
  }
  return line;
}

}  // namespace zv
