/*
 * Checks the texts that stand for a moment seen from a given now: the day label, the short time
 * for lists and the clock. A table of cases runs through one parameterised test, with at() turning
 * its texts into times in the case's zone, and smaller tests cover the clock, Swahili, a mix of
 * zones and local time. The app language is shared by all of them, so each test whose result
 * depends on it sets it first.
 */
#include <QTimeZone>
#include <gtest/gtest.h>


#include "base/dates.h"
#include "base/lang.h"
#include "qt_print.h"
#include "time_zone.h"

namespace zv {
namespace {

// "yyyy-MM-ddTHH:mm:ss" as a time in the zone.
QDateTime at(const char* iso, const QTimeZone& zone) {
  // Date and time are parsed apart, skipping the "T" at position 10, because parsing the whole
  // text would give local time and not a time in the zone.
  const QString text = QString::fromLatin1(iso);
  return QDateTime(QDate::fromString(text.left(10), Qt::ISODate), QTime::fromString(text.mid(11), Qt::ISODate), zone);
}

struct DayCase {
  const char* name;
  const char* zone;
  const char* t;
  const char* now;
  const char* dayLabel;
  const char* listTime;
};

// GoogleTest finds this by its name and prints the case's name in messages, instead of the raw
// bytes of the struct.
void PrintTo(const DayCase& c, std::ostream* out) { *out << c.name; }

class DayLabels : public ::testing::TestWithParam<DayCase> {
 protected:
  void SetUp() override { appLanguage().setValue("en"); }
};

TEST_P(DayLabels, GiveTodayYesterdayOrTheDate) {
  const DayCase& c = GetParam();
  const QTimeZone zone(c.zone);
  // Stops the case if the system does not know the zone, as times built from it would be invalid.
  ASSERT_TRUE(zone.isValid()) << c.zone;
  const QDateTime t = at(c.t, zone);
  const QDateTime now = at(c.now, zone);
  EXPECT_EQ(dayLabel(t, now), QString::fromUtf8(c.dayLabel));
  EXPECT_EQ(listTime(t, now), QString::fromUtf8(c.listTime));
}

// Calendar days decide, not elapsed hours: TwoDaysAgo spans only 24 hours and 2 minutes but
// crosses two midnights, so it shows the date. The names become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    AroundMidnightAndDaylightSaving, DayLabels,
    ::testing::Values(
        DayCase{"LastSecondOfYesterday", "Africa/Dar_es_Salaam", "2026-03-04T23:59:59", "2026-03-05T00:00:00",
                "Yesterday", "Yesterday"},
        DayCase{"FirstSecondOfToday", "Africa/Dar_es_Salaam", "2026-03-05T00:00:00", "2026-03-05T23:59:59", "Today",
                "00:00"},
        DayCase{"MorningToday", "Africa/Dar_es_Salaam", "2026-03-05T09:05:00", "2026-03-05T17:40:00", "Today",
                "09:05"},
        DayCase{"StartOfYesterdayLateToday", "Africa/Dar_es_Salaam", "2026-03-04T00:00:00", "2026-03-05T23:59:00",
                "Yesterday", "Yesterday"},
        DayCase{"TwoDaysAgo", "Africa/Dar_es_Salaam", "2026-03-03T23:59:00", "2026-03-05T00:01:00", "3/3/2026",
                "3/3/2026"},
        DayCase{"Tomorrow", "Africa/Dar_es_Salaam", "2026-03-06T00:00:00", "2026-03-05T23:59:00", "6/3/2026",
                "6/3/2026"},
        DayCase{"LastYear", "Africa/Dar_es_Salaam", "2025-12-31T10:00:00", "2026-01-02T10:00:00", "31/12/2025",
                "31/12/2025"},
        // Midnight to midnight over the spring change is 23 hours: still yesterday.
        DayCase{"YesterdayAcrossSpringForward", "Europe/London", "2026-03-29T00:10:00", "2026-03-30T00:30:00",
                "Yesterday", "Yesterday"},
        DayCase{"TodayOnTheShortDay", "Europe/London", "2026-03-29T00:10:00", "2026-03-29T23:50:00", "Today",
                "00:10"},
        // Over the autumn change the day has 25 hours.
        DayCase{"TwoDaysAcrossFallBack", "Europe/London", "2026-10-24T23:30:00", "2026-10-26T00:30:00",
                "24/10/2026", "24/10/2026"},
        DayCase{"YesterdayOnTheLongDay", "Europe/London", "2026-10-25T00:00:00", "2026-10-26T23:59:00",
                "Yesterday", "Yesterday"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateTexts, ClockHasTwoDigitHoursAndMinutes) {
  const QTimeZone dar("Africa/Dar_es_Salaam");
  // Seconds are cut off, not rounded: 09:05:59 stays "09:05".
  EXPECT_EQ(clock(at("2026-03-05T09:05:59", dar)), "09:05");
  EXPECT_EQ(clock(at("2026-03-05T00:00:00", dar)), "00:00");
  EXPECT_EQ(clock(at("2026-03-05T23:59:00", dar)), "23:59");
}

TEST(DateTexts, AreInSwahiliWhenTheAppIs) {
  const QTimeZone dar("Africa/Dar_es_Salaam");
  const QDateTime now = at("2026-03-05T12:00:00", dar);
  appLanguage().setValue("sw");
  EXPECT_EQ(dayLabel(at("2026-03-05T08:00:00", dar), now), "Leo");
  EXPECT_EQ(dayLabel(at("2026-03-04T08:00:00", dar), now), "Jana");
  EXPECT_EQ(listTime(at("2026-03-05T08:00:00", dar), now), "08:00");
  appLanguage().setValue("en");
}

TEST(DateTexts, TimesInAnotherZoneAreSeenInTheZoneOfNow) {
  appLanguage().setValue("en");
  const QDateTime now = at("2026-03-05T01:00:00", QTimeZone("Africa/Dar_es_Salaam"));
  // Its own date is 4 March, but seen from now's zone it falls on 5 March, so the list shows a
  // clock time and not "Yesterday".
  const QDateTime utc = QDateTime(QDate(2026, 3, 4), QTime(21, 30), Qt::UTC);  // 00:30 in Dar es Salaam
  EXPECT_EQ(listTime(utc, now), "00:30");
}

// The default path reads local time; a daylight-saving zone is set for this test alone.
TEST(DateTexts, LocalTimesAcrossSpringForwardKeepYesterday) {
  // Must come before the two times below, which are built without a zone and so take the local
  // one.
  const test::TimeZoneScope zone("Europe/London");
  appLanguage().setValue("en");
  const QDateTime t(QDate(2026, 3, 29), QTime(0, 10));
  // Only 23 hours and 20 minutes after t, because the clocks skip an hour that night; counting
  // full 24-hour spans would give today.
  const QDateTime now(QDate(2026, 3, 30), QTime(0, 30));
  EXPECT_EQ(dayLabel(t, now), "Yesterday");
}

}  // namespace
}  // namespace zv
