#pragma once
// Reading the football matches the server lists: the kick-off label, the sections of the match list,
// and the texts of a match card and of the user's prediction.
#include <QDateTime>
#include <QString>
#include <vector>

#include "net/json.h"

namespace zv {

// The kick-off in local time: "Today", "Tomorrow" (the date 24 hours from now) or d/m, then ", " and
// hh:mm; empty when the text is not a date and time. A time without a zone is taken as local time.
QString footballWhen(const QString& kickoff, const QDateTime& now);

// The match sections, as positions in the server's list: live, coming up (neither live nor done) and
// results (done, the last listed first). A match both live and done is in both.
struct FootballSections {
  std::vector<int> live, coming, results;
};
FootballSections footballSections(const std::vector<Json>& matches);

// A match's id taken as an integer; none when it has no number id.
std::optional<qint64> footballMatchId(const Json& match);
// "vs" before kick-off, else the two scores joined by " - ".
QString footballScoreText(const Json& match);
// The status row's text: "Half time" or the minute with an apostrophe for a live match ("0'" without
// a minute), "Full time" for a finished one, else the kick-off label.
QString footballStatusText(const Json& match, const QDateTime& now);
// The three pick counts joined by " · " and " picks"; empty when they add up to 0.
QString footballPicksText(const Json& match);
// The points word: "point" for 1, else "points" ("pointi" in Swahili).
QString footballPointsWord(qint64 points);
// "Your prediction: h - a", with " · n points" once scored; empty without a prediction.
QString footballPredictionLine(const Json& mine);

}  // namespace zv
