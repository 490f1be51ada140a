// Football: the kick-off label and the card texts, the matches, predictions, friends table and
// match rooms on the fake server and its clock, the screen against it, and a room opening in the shell.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include "base/async.h"
#include "chat_fixture.h"
#include "football_actions.h"
#include "games/football.h"
#include "base/lang.h"
#include "main_menu_helpers.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/kit/frame.h"
#include "ui/games/football_screen.h"
#include "ui/home/first_run.h"
#include "ui/home/home_shell.h"
#include "ui/kit/neighbours.h"
#include "account/vault.h"
#include "time_zone.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using test::wait;
using test::waitUntil;

// ---- texts ----

TEST(FootballTexts, KickOffLabels) {
  // The expected texts need local time to be three hours ahead of UTC, whatever the machine's own
  // zone is; 13:00Z has to read 16:00.
  const test::TimeZoneScope zone;
  const QDateTime now = QDateTime::fromString("2026-03-05T10:00:00", Qt::ISODate);
  struct Case {
    const char* kickoff;
    const char* english;
    const char* swahili;
  };
  // A kick-off without a zone is read as local time, one with a zone is converted first. So 22:00Z
  // on 5 March is 01:00 on the 6th and reads as tomorrow. Other days, past ones included, are
  // written day/month without leading zeros, and text that is no valid date gives an empty label.
  const Case cases[] = {
      {"2026-03-05T16:00:00", "Today, 16:00", "Leo, 16:00"},
      {"2026-03-05T13:00:00Z", "Today, 16:00", "Leo, 16:00"},  // a zone is turned into local time
      {"2026-03-05T23:30:00.000+03:00", "Today, 23:30", "Leo, 23:30"},
      {"2026-03-06T09:30:00+03:00", "Tomorrow, 09:30", "Kesho, 09:30"},
      {"2026-03-05T22:00:00Z", "Tomorrow, 01:00", "Kesho, 01:00"},
      {"2026-03-07T00:00:00", "7/3, 00:00", "7/3, 00:00"},
      {"2026-08-05T09:30:00", "5/8, 09:30", "5/8, 09:30"},
      {"2026-03-04T20:05:00", "4/3, 20:05", "4/3, 20:05"},
      {"not a date", "", ""},
      {"2026-13-45T10:00:00", "", ""},
      {"", "", ""},
  };
  // The language is a setting shared by the whole process and is read when the text is made, so it
  // is switched before each call.
  for (const Case& c : cases) {
    appLanguage().setValue("en");
    EXPECT_EQ(footballWhen(c.kickoff, now), c.english) << c.kickoff;
    appLanguage().setValue("sw");
    EXPECT_EQ(footballWhen(c.kickoff, now), c.swahili) << c.kickoff;
  }
  // Late in the evening, tomorrow is the date 24 hours on.
  appLanguage().setValue("en");
  // The kick-off is 40 minutes away but on the next date: 23:50 plus 24 hours is still 6 March, so
  // the label is tomorrow's and not today's.
  EXPECT_EQ(footballWhen("2026-03-06T00:30:00", QDateTime::fromString("2026-03-05T23:50:00", Qt::ISODate)),
            "Tomorrow, 00:30");
  appLanguage().setValue("sw");
}

TEST(FootballTexts, PredictionLineAndPointWords) {
  struct Case {
    Json mine;
    const char* english;
    const char* swahili;
  };
  // Points that are null or missing leave off the tail, while 0 points are shown. English has a
  // singular for 1, the Swahili word stays the same. In the last row 18446744073709551615 does not
  // fit a signed 64-bit number: it reads as 0 goals, and the points, one past the signed maximum,
  // are left off.
  const Case cases[] = {
      {Json{{"home", 2}, {"away", 1}, {"points", 3}}, "Your prediction: 2 - 1 · 3 points", "Utabiri wako: 2 - 1 · 3 pointi"},
      {Json{{"home", 1}, {"away", 0}, {"points", 1}}, "Your prediction: 1 - 0 · 1 point", "Utabiri wako: 1 - 0 · 1 pointi"},
      {Json{{"home", 0}, {"away", 2}, {"points", 0}}, "Your prediction: 0 - 2 · 0 points", "Utabiri wako: 0 - 2 · 0 pointi"},
      {Json{{"home", 0}, {"away", 0}, {"points", nullptr}}, "Your prediction: 0 - 0", "Utabiri wako: 0 - 0"},
      {Json{{"home", 4}, {"away", 4}}, "Your prediction: 4 - 4", "Utabiri wako: 4 - 4"},
      {Json(nullptr), "", ""},
      {Json{{"home", 18446744073709551615ULL}, {"away", 1}, {"points", 9223372036854775808ULL}}, "Your prediction: 0 - 1",
       "Utabiri wako: 0 - 1"},
  };
  for (const Case& c : cases) {
    appLanguage().setValue("en");
    EXPECT_EQ(footballPredictionLine(c.mine), c.english) << c.mine.dump();
    appLanguage().setValue("sw");
    EXPECT_EQ(footballPredictionLine(c.mine), c.swahili) << c.mine.dump();
  }
}

TEST(FootballTexts, CardTextsAndSections) {
  appLanguage().setValue("en");
  // The real clock does no harm here: the kick-offs in the table are absent or cannot be parsed,
  // so no expected text depends on it.
  const QDateTime now = QDateTime::currentDateTime();
  struct Case {
    Json match;
    const char* score;
    const char* status;
    const char* picks;
  };
  // Half time is told by the status even though a minute is given; other live matches show the
  // minute, with 0 for null. The picks line is empty when all three counts are zero, and a missing
  // count shows as 0. The last row holds two counts at the signed maximum, whose sum would
  // overflow, and the line must still appear with both intact.
  const Case cases[] = {
      {Json{{"live", true}, {"status", "HT"}, {"minute", 45}, {"score", {1, 0}}}, "1 - 0", "Half time", ""},
      {Json{{"live", true}, {"status", "2H"}, {"minute", 67}, {"score", {2, 1}}}, "2 - 1", "67'", ""},
      {Json{{"live", true}, {"minute", nullptr}, {"score", {0, 0}}}, "0 - 0", "0'", ""},
      {Json{{"done", true}, {"score", {3, 3}}, {"predictions", {{"home", 12}, {"draw", 3}, {"away", 7}}}}, "3 - 3",
       "Full time", "12 · 3 · 7 picks"},
      {Json{{"kickoff", "junk"}, {"score", nullptr}, {"predictions", {{"home", 0}, {"draw", 0}, {"away", 0}}}}, "vs", "", ""},
      {Json{{"kickoff", "x"}, {"predictions", {{"draw", 2}}}}, "vs", "", "0 · 2 · 0 picks"},
      // Unsigned numbers beyond the signed range are no numbers here, never negative ones.
      {Json{{"live", true}, {"minute", 9223372036854775808ULL}, {"score", {18446744073709551615ULL, 1}}}, "vs", "0'", ""},
      {Json{{"done", true}, {"score", {9223372036854775807ULL, 2}},
            {"predictions", {{"home", 18446744073709551615ULL}, {"draw", 4}, {"away", 9223372036854775807LL}}}},
       "9223372036854775807 - 2", "Full time", "0 · 4 · 9223372036854775807 picks"},
      {Json{{"done", true}, {"predictions", {{"home", 9223372036854775807LL}, {"draw", 9223372036854775807LL}}}}, "vs",
       "Full time", "9223372036854775807 · 9223372036854775807 · 0 picks"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(footballScoreText(c.match), c.score) << c.match.dump();
    EXPECT_EQ(footballStatusText(c.match, now), c.status) << c.match.dump();
    EXPECT_EQ(footballPicksText(c.match), c.picks) << c.match.dump();
  }
  // A, B, C done; L live; M live and done; N coming.
  const std::vector<Json> list = {Json{{"id", 1}, {"done", true}}, Json{{"id", 2}, {"live", true}},
                                  Json{{"id", 3}, {"done", true}}, Json{{"id", 4}, {"live", true}, {"done", true}},
                                  Json{{"id", 5}},                 Json{{"id", 6}, {"done", true}}};
  // Ids follow the same range rule: 9223372036854775808 is one past the signed maximum and gives
  // no id, the maximum itself is kept, and a fraction is cut, 7.9 to 7.
  EXPECT_EQ(footballMatchId(Json{{"id", 9223372036854775808ULL}}), std::nullopt);
  EXPECT_EQ(footballMatchId(Json{{"id", 9223372036854775807ULL}}), 9223372036854775807LL);
  EXPECT_EQ(footballMatchId(Json{{"id", 7.9}}), 7);
  const FootballSections sections = footballSections(list);
  // Sections hold positions in the list, not match ids. Position 3 is both live and done and so
  // stands in two sections. Results run backwards through the list, 5, 3, 2, 0, which puts the
  // latest first when the list is in kick-off order.
  EXPECT_EQ(sections.live, (std::vector<int>{1, 3}));
  EXPECT_EQ(sections.coming, (std::vector<int>{4}));
  EXPECT_EQ(sections.results, (std::vector<int>{5, 3, 2, 0}));
  appLanguage().setValue("sw");
}

// ---- the fake server and its clock ----

class FootballServer : public test::ChatFixture {
 protected:
  void SetUp() override {
    // Before the engines are made: their requests ask for this language.
    appLanguage().setValue("en");
    ChatFixture::SetUp();
  }
  void TearDown() override {
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }
  long long now() {
    // This is the fake server's clock, which moveClock shifts; the machine's time must not be
    // mixed with it in these tests.
    return server_.withWorld([](dev::World& world) { return dev::footballOf(world).now(); });
  }
  // The kick-off is counted from the server's present time, and a negative value gives a match
  // that has already started or ended. A goal is a match minute and whether the home side scored.
  long long addMatch(long long kickoffFromNow, std::vector<dev::FootballGoal> goals = {}, const char* home = "Simba SC",
                     const char* away = "Young Africans") {
    return server_.withWorld([&](dev::World& world) {
      const long long at = dev::footballOf(world).now() + kickoffFromNow;
      return dev::addFootballMatch(world, "NBC Premier League", home, away, at, std::move(goals)).id;
    });
  }
  void moveClock(long long by) {
    // Moves by a difference and can go backwards. Moves add up, so a test that wants a fixed point
    // has to keep track of where the clock stands.
    server_.withWorld([by](dev::World& world) { dev::footballOf(world).shift += by; });
  }
  Json matches(test::Person& person) { return wait(person.core->api().get("football_matches")); }
  // Gives a null Json when the reply does not list the match.
  static Json matchOf(const Json& reply, long long id) {
    for (const Json& match : reply["matches"])
      if (match["id"] == id) return match;
    return Json();
  }
  // A refusal arrives as an ApiException thrown out of wait, so a test that calls this plainly
  // fails if the prediction is not taken.
  void predict(test::Person& person, long long match, int home, int away) {
    wait(person.core->api().post("football_predict", Json{{"match", match}, {"home", home}, {"away", away}}));
  }
  // Turns a refusal into its message so that it can be compared as text; "accepted" stands for no
  // refusal at all.
  std::string failure(test::Person& person, long long match, int home, int away) {
    try {
      predict(person, match, home, away);
    } catch (const ApiException& error) {
      return error.message().toStdString();
    }
    return "accepted";
  }
};

constexpr long long kFbMinute = dev::kFootballMinute;

TEST_F(FootballServer, FixturesFollowTheClock) {
  // The home side scores in minutes 20 and 80, the away side in minute 50, so the score passes
  // through 1 - 0 and 1 - 1 to 2 - 1.
  const long long id = addMatch(10 * kFbMinute, {{20, true}, {50, false}, {80, true}});
  struct Step {
    long long at;  // from kick-off
    bool open, live, done;
    const char* status;
    Json minute, score;
  };
  // Time since kick-off and match minute part ways after the break: 70 minutes on, the match is in
  // minute 56, so the goal of minute 50 counts and that of minute 80 does not. During the break
  // the minute stays at 45. The minute is null before the match, just after kick-off and after
  // full time, and the score is null until kick-off.
  const Step steps[] = {
      {-kFbMinute, true, false, false, "NS", nullptr, nullptr},
      {30 * 1000000LL, false, true, false, "1H", nullptr, Json::array({0, 0})},
      {25 * kFbMinute, false, true, false, "1H", 25, Json::array({1, 0})},
      {50 * kFbMinute, false, true, false, "HT", 45, Json::array({1, 0})},
      {70 * kFbMinute, false, true, false, "2H", 56, Json::array({1, 1})},
      {104 * kFbMinute, false, true, false, "2H", 90, Json::array({2, 1})},
      {106 * kFbMinute, false, false, true, "FT", nullptr, Json::array({2, 1})},
  };
  // The match kicks off ten minutes from now, so the clock starts at minus ten. The first step, at
  // minus one, therefore moves it by nine minutes.
  long long clockAt = -10 * kFbMinute;
  for (const Step& step : steps) {
    moveClock(step.at - clockAt);
    clockAt = step.at;
    const Json match = matchOf(matches(amina()), id);
    EXPECT_EQ(match["open"], step.open) << step.status << step.at;
    EXPECT_EQ(match["live"], step.live) << step.at;
    EXPECT_EQ(match["done"], step.done) << step.at;
    EXPECT_EQ(match["status"], step.status) << step.at;
    EXPECT_EQ(match["minute"], step.minute) << step.at;
    EXPECT_EQ(match["score"], step.score) << step.at;
  }
}

TEST_F(FootballServer, PredictionsPointsAndTheWeeklyTable) {
  // Amina and Baraka share a direct chat; Neema is a stranger to Amina.
  conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  const long long first = addMatch(kFbMinute, {{10, true}, {60, true}, {70, false}});  // ends 2 - 1
  const long long second = addMatch(2 * kFbMinute, {});                                // ends 0 - 0
  predict(amina(), first, 0, 0);
  predict(amina(), first, 2, 1);  // changed: one prediction per user and match
  // The right winner with the wrong score, which earns 1 point once the match ends 2 - 1.
  predict(baraka(), first, 3, 0);
  predict(neema(), first, 2, 1);
  predict(amina(), second, 1, 0);
  // A draw foretold with other goals is worth 1 point as well, while Amina's home win on this
  // goalless match earns none.
  predict(baraka(), second, 2, 2);
  EXPECT_EQ(failure(amina(), 999, 1, 1), "Match not found");
  EXPECT_EQ(failure(amina(), first, -1, 1), "Enter valid scores");
  Json before = matchOf(matches(amina()), first);
  // Her second prediction has replaced the first, and the points stay null until the match is
  // over.
  EXPECT_EQ(before["mine"], (Json{{"home", 2}, {"away", 1}, {"points", nullptr}}));
  // Predictions are counted by outcome over all users: 2 - 1, 3 - 0 and 2 - 1 are three home wins.
  // Neema counts here although Amina does not know her, and Amina's replaced 0 - 0 is not left
  // behind as a draw.
  EXPECT_EQ(before["predictions"], (Json{{"home", 3}, {"draw", 0}, {"away", 0}}));
  EXPECT_TRUE(matches(amina())["table"].empty());  // nothing has kicked off yet

  // The matches start one and two minutes in, so after three minutes both are closed.
  moveClock(3 * kFbMinute);
  EXPECT_EQ(failure(amina(), first, 1, 1), "Predictions closed at kick-off");
  // The clock passes full time again and again (back into the match too): the points come once.
  for (int pass = 0; pass < 3; ++pass) {
    // One pass goes from minute 3 to 113, where both matches are over, back to 63, in the middle
    // of both, and then to 3 again. The moves add up to zero, so the three passes are alike.
    moveClock(110 * kFbMinute);
    matches(baraka());
    matches(amina());
    moveClock(-50 * kFbMinute);
    matches(amina());
    moveClock(-60 * kFbMinute);
  }
  moveClock(120 * kFbMinute);
  const Json reply = matches(amina());
  // An exact score is worth 3 points. Had the passes above paid out again, this number and the
  // table below would be larger.
  EXPECT_EQ(matchOf(reply, first)["mine"], (Json{{"home", 2}, {"away", 1}, {"points", 3}}));
  EXPECT_EQ(matchOf(reply, second)["mine"], (Json{{"home", 1}, {"away", 0}, {"points", 0}}));
  // Amina 3 (one exact), Baraka 1 + 1; Neema is not Amina's contact.
  EXPECT_EQ(reply["table"], (Json::array({Json{{"me", true}, {"name", "Amina"}, {"exact", 1}, {"points", 3}},
                                          Json{{"me", false}, {"name", "Baraka"}, {"exact", 0}, {"points", 2}}})));
  // A week on, the table is empty again.
  moveClock(8 * 24 * 60 * kFbMinute);
  EXPECT_TRUE(matches(amina())["table"].empty());
}

TEST_F(FootballServer, OneRoomPerMatch) {
  const long long id = addMatch(kFbMinute);
  const Json first = wait(amina().core->api().post("football_room", Json{{"match", id}}));
  const Json again = wait(amina().core->api().post("football_room", Json{{"match", id}}));
  const Json other = wait(baraka().core->api().post("football_room", Json{{"match", id}}));
  // The same room comes back for a second request by one user and for a request by another.
  EXPECT_EQ(first["conversation_id"], again["conversation_id"]);
  EXPECT_EQ(first["conversation_id"], other["conversation_id"]);
  const ThreadPtr room = wait(baraka().core->reopen(QString::fromStdString(first["conversation_id"].get<std::string>())));
  ASSERT_TRUE(room);
  EXPECT_EQ(room->name(), "Simba SC vs Young Africans");
  EXPECT_EQ(room->type(), "group");
  // Asking for a room does not make Baraka its admin.
  EXPECT_FALSE(room->isAdmin());
  EXPECT_THROW(wait(amina().core->api().post("football_room", Json{{"match", 77}})), ApiException);
}

// ---- the screen ----

class FootballScreens : public FootballServer {
 protected:
  // The server and users must exist before the navigator, since screens opened in it make requests
  // through a person's core. A plain page lies at the bottom, and the football screen is opened on
  // top of it.
  void SetUp() override {
    FootballServer::SetUp();
    appLanguage().setValue("en");
    nav_ = std::make_unique<Navigator>();
    nav_->resize(480, 900);
    nav_->open(new ZvPage);
    nav_->show();
  }
  void TearDown() override {
    // The widgets go first, and the deferred deletions are sent at once, so that no screen is left
    // using a core or the server when the base fixture takes them down.
    nav_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    appLanguage().setValue("sw");
    FootballServer::TearDown();
  }

  FootballScreen* open(test::Person& person) {
    auto* screen = new FootballScreen(person.core);
    nav_->open(screen);
    // Waits for the first load to end either way, with a reply or with an error, so the caller has
    // to check which one it got.
    EXPECT_TRUE(waitUntil([&] { return screen->reply().has_value() || !screen->loadError().isEmpty(); }));
    return screen;
  }
  // Waits for the next load to end.
  static void reloaded(FootballScreen* screen, int loadsBefore) {
    // The caller must read loads() before it starts the load; read afterwards, a quick load could
    // already be counted and this would wait for another. It also waits for the busy mark to go,
    // then lets pending events run so that the cards are up to date.
    EXPECT_TRUE(waitUntil([&] { return screen->loads() > loadsBefore && !screen->busyMatch(); }));
    QCoreApplication::processEvents();
  }
  // The cards drawn now, as "section:home team" in order.
  static QStringList cards(FootballScreen* screen) {
    QStringList out;
    for (QWidget* card : screen->findChildren<QWidget*>("zvFootballCard")) {
      // Skips cards that are hidden within the screen. A match that stands in two sections has two
      // cards and is listed twice.
      if (!card->isVisibleTo(screen)) continue;
      out << card->property("section").toString() + ":" + head(card, "home");
    }
    return out;
  }
  // Gives the first visible card of the match, or null when there is none.
  static QWidget* card(FootballScreen* screen, long long id) {
    for (QWidget* found : screen->findChildren<QWidget*>("zvFootballCard"))
      if (found->isVisibleTo(screen) && found->property("matchId").toLongLong() == id) return found;
    return nullptr;
  }
  // What the painted top of a match card shows in one of its parts.
  static QString head(QWidget* card, const char* part) {
    const QWidget* top = card ? card->findChild<QWidget*>("zvFootballHead") : nullptr;
    return top ? top->property(part).toString() : QString("<none>");
  }
  static QString labelIn(QWidget* in, const char* name) {
    auto* label = in ? in->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QString("<none>");
  }
  QString said() { return labelIn(nav_->window(), "zvSayBar"); }

  std::unique_ptr<Navigator> nav_;
};

TEST_F(FootballScreens, SectionsFromTheClock) {
  addMatch(-3 * 24 * 60 * kFbMinute, {{5, true}}, "A");
  addMatch(-2 * 24 * 60 * kFbMinute, {}, "B");
  addMatch(-24 * 60 * kFbMinute, {}, "C");
  // Fifty minutes after kick-off is half time, and the one goal, in minute 30, is the away side's:
  // hence 0 - 1 below.
  const long long half = addMatch(-50 * kFbMinute, {{30, false}}, "Half");
  const long long started = addMatch(-20 * 1000000LL, {}, "Started");
  addMatch(2 * 60 * kFbMinute, {}, "Later");
  FootballScreen* screen = open(amina());
  // Results run from the latest to the oldest: C was played a day ago, B two days and A three.
  EXPECT_EQ(cards(screen), (QStringList{"live:Half", "live:Started", "coming:Later", "results:C", "results:B", "results:A"}));
  QStringList headings;
  for (QLabel* heading : screen->findChildren<QLabel*>("zvFootballHeading"))
    if (heading->isVisibleTo(screen)) headings << heading->text();
  EXPECT_EQ(headings, (QStringList{"Live now", "Coming up", "Results"}));
  EXPECT_EQ(head(card(screen, half), "status"), "Half time");
  EXPECT_EQ(head(card(screen, half), "score"), "0 - 1");
  EXPECT_EQ(head(card(screen, half), "league"), "NBC Premier League");
  EXPECT_EQ(head(card(screen, half), "away"), "Young Africans");
  EXPECT_EQ(head(card(screen, started), "status"), "0'");
  EXPECT_TRUE(card(screen, half)->property("live").toBool());
  // Compares the opening 25 characters and leaves the rest of the text free.
  EXPECT_EQ(screen->findChild<QLabel*>("zvFootballFooter")->text().left(25), "Predict the score before ");
  // Logos: none here, so shields; the table tab has the empty text.
  screen->setShowTable(true);
  EXPECT_EQ(labelIn(screen, "zvFootballNoTable").left(27), "No predictions this week ye");
}

TEST_F(FootballScreens, LiveAndDoneInBothSectionsAndEmptyLists) {
  // Written by hand, because the fake server's clock, as the steps above show, does not give a
  // match that is live and done at once.
  server_.control("api", "football_matches",
                  dev::Control::answer(200, Json{{"success", true},
                                                 {"matches", {Json{{"id", 7}, {"home", "Both"}, {"live", true}, {"done", true}},
                                                              Json{{"id", 8}, {"home", "Done"}, {"done", true}}}},
                                                 {"table", Json::array()}}
                                                .dump(),
                                            1));
  FootballScreen* screen = open(amina());
  // The match that is both gets two cards. In the results it comes after Done because that section
  // runs backwards through the reply.
  EXPECT_EQ(cards(screen), (QStringList{"live:Both", "results:Done", "results:Both"}));
  // Nothing listed but a table: the empty text on one tab, the rows on the other.
  server_.control("api", "football_matches",
                  dev::Control::answer(200, Json{{"success", true},
                                                 {"table", {Json{{"me", false}, {"name", "Baraka"}, {"exact", 2}, {"points", 7}},
                                                            Json{{"me", true}, {"name", "Amina"}, {"exact", 0}, {"points", 1}}}}}
                                                .dump(),
                                            1));
  // Read before the key press, as reloaded() needs the count from before the load.
  const int loads = screen->loads();
  QTest::keyClick(screen, Qt::Key_F5);
  reloaded(screen, loads);
  EXPECT_EQ(labelIn(screen, "zvFootballNoMatches"), "No matches in the next two weeks.");
  screen->setShowTable(true);
  QStringList rows;
  // Builds one line of text per row. The rank comes from the row's place, starting at 1, and the
  // user's own row says "You" instead of the name in the reply.
  for (QWidget* row : screen->findChildren<QWidget*>("zvFootballRow"))
    rows << labelIn(row, "zvFootballRank") + "|" + labelIn(row, "zvFootballName") + "|" + labelIn(row, "zvFootballExact") +
                "|" + labelIn(row, "zvFootballPoints") + "|" + (row->property("me").toBool() ? "me" : "");
  EXPECT_EQ(rows, (QStringList{"1|Baraka|2 exact|7|", "2|You|0 exact|1|me"}));
  // A failed load replaces the body with its message until a load succeeds.
  server_.control("api", "football_matches", dev::Control::answer(500, R"({"success":false,"error":"Mpira is resting"})", 1));
  const int before = screen->loads();
  launch(screen->_load());
  reloaded(screen, before);
  EXPECT_EQ(labelIn(screen, "zvFootballError"), "Mpira is resting");
  // On an error the tabs are removed and not merely hidden, so code that looks them up has to
  // expect null.
  EXPECT_EQ(screen->findChild<QStackedWidget*>("zvFootballTabs"), nullptr);
  EXPECT_EQ(server_.count("api", "football_predict"), 0);
}

TEST_F(FootballScreens, PredictChangeAndTypedScoresStay) {
  const long long first = addMatch(60 * kFbMinute, {}, "First");
  const long long second = addMatch(90 * kFbMinute, {}, "Second");
  FootballScreen* screen = open(amina());
  FootballScreen::ScoreFields fields = screen->scoreFields(first);
  ASSERT_TRUE(fields.home && fields.away);
  EXPECT_EQ(fields.home->text(), "");
  // Digits only, two at most.
  QTest::keyClicks(fields.home, "a1b23");
  // Of "a1b23" the letters are dropped, and the 3 no longer fits after two digits.
  EXPECT_EQ(fields.home->text(), "12");
  fields.home->clear();
  // One field empty: said, and nothing sent.
  QTest::keyClicks(fields.home, "2");
  auto* predict = card(screen, first)->findChild<QAbstractButton*>("zvFootballPredict");
  ASSERT_NE(predict, nullptr);
  EXPECT_EQ(predict->text(), "Predict");
  QTest::mouseClick(predict, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return said() == "Enter both scores"; }));
  EXPECT_EQ(server_.count("api", "football_predict"), 0);
  // Typed on the second match, then a tab switch and a reload: still there.
  FootballScreen::ScoreFields other = screen->scoreFields(second);
  QTest::keyClicks(other.away, "3");
  screen->setShowTable(true);
  screen->setShowTable(false);
  int loads = screen->loads();
  QTest::mouseClick(screen->findChild<QAbstractButton*>("zvFootballRefresh"), Qt::LeftButton);
  reloaded(screen, loads);
  EXPECT_EQ(screen->scoreFields(second).away->text(), "3");
  // Compares the widgets themselves: the reload keeps the very same field and does not make a new
  // one with the text copied over.
  EXPECT_EQ(screen->scoreFields(second).away, other.away);
  EXPECT_EQ(screen->scoreFields(first).home->text(), "2");
  // Both scores: sent, said, reloaded; the button reads Change.
  QTest::keyClicks(screen->scoreFields(first).away, "1");
  loads = screen->loads();
  QTest::mouseClick(card(screen, first)->findChild<QAbstractButton*>("zvFootballPredict"), Qt::LeftButton);
  // Checked straight after the click with no wait between: the mark is set and the button disabled
  // before the request is answered.
  EXPECT_EQ(screen->busyMatch(), first);
  EXPECT_FALSE(card(screen, first)->findChild<QAbstractButton*>("zvFootballPredict")->isEnabled());
  // Another tap while it is on its way, on this match or another, sends nothing more.
  launch(screen->_predict(first));
  launch(screen->_predict(second));
  reloaded(screen, loads);
  EXPECT_EQ(server_.count("api", "football_predict"), 1);
  EXPECT_EQ(said(), "Prediction saved");
  EXPECT_EQ(card(screen, first)->findChild<QAbstractButton*>("zvFootballPredict")->text(), "Change");
  EXPECT_EQ(card(screen, second)->findChild<QAbstractButton*>("zvFootballPredict")->text(), "Predict");
  // Looks the prediction up by match id and user id in the server's own data, to show that home
  // and away were not swapped on the way.
  EXPECT_EQ(server_.withWorld([&](dev::World& world) {
              const auto& guess = dev::footballOf(world).predictions.at({first, amina().id.toStdString()});
              return std::make_pair(guess.home, guess.away);
            }),
            std::make_pair(2LL, 1LL));
  // After kick-off the server refuses: its message, the typed scores stay and the mark is cleared.
  moveClock(91 * kFbMinute);  // both matches have kicked off
  screen->scoreFields(second).home->setText("1");
  launch(screen->_predict(second));
  EXPECT_TRUE(waitUntil([&] { return said() == "Predictions closed at kick-off" && !screen->busyMatch(); }));
  EXPECT_EQ(screen->scoreFields(second).away->text(), "3");
  // Once closed, the card shows the prediction instead of the fields.
  loads = screen->loads();
  // This load brings the new state of the matches; the refused prediction left the cards with
  // their fields.
  launch(screen->_load());
  reloaded(screen, loads);
  const QWidget* mine = card(screen, first)->findChild<QWidget*>("zvFootballMine");
  ASSERT_NE(mine, nullptr);
  // There are no points in the text, as the match is 31 minutes in and not yet settled.
  EXPECT_EQ(mine->property("text").toString(), "Your prediction: 2 - 1");
  EXPECT_EQ(card(screen, first)->findChild<QAbstractButton*>("zvFootballPredict"), nullptr);
}

// The busy mark goes whichever way a request ends: a match chat the server cannot open, or no answer.
TEST_F(FootballScreens, AFailedMatchChatClearsTheMark) {
  const long long id = addMatch(60 * kFbMinute, {}, "Chat");
  FootballScreen* screen = open(amina());
  // Looks the button up anew on each call, so no pointer is kept over a redraw of the cards.
  auto chat = [&] { return card(screen, id)->findChild<QAbstractButton*>("zvFootballChat"); };
  // The first answer is a proper error with a message to show; the second is a web page instead of
  // JSON. For that one the shown text is left empty, which skips the check of the message and
  // still checks the mark.
  for (const auto& [status, shown] : {std::pair{500, "Rooms are resting"}, std::pair{502, ""}}) {
    const std::string body = status == 500 ? R"({"success":false,"error":"Rooms are resting"})" : "<html>";
    server_.control("api", "football_room", dev::Control::answer(status, body, 1));
    QTest::mouseClick(chat(), Qt::LeftButton);
    EXPECT_EQ(screen->busyMatch(), id);
    EXPECT_FALSE(chat()->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return !screen->busyMatch(); })) << status;
    EXPECT_TRUE(chat()->isEnabled()) << status;
    if (*shown) {
      EXPECT_EQ(said(), shown);
    }
    // After a failure the football screen stays open.
    EXPECT_TRUE(nav_->window()->findChild<FootballScreen*>()) << status;
  }
}

TEST_F(FootballScreens, AReloadKeepsTheScrollPlace) {
  // Twelve cards make the list much taller than the 900 pixel window, so there is something to
  // scroll.
  for (int at = 0; at < 12; ++at) addMatch((60 + at) * kFbMinute);
  FootballScreen* screen = open(amina());
  // The tabs and the scroll area are looked up on each call, and null is allowed for, because a
  // reload may take the body down and build it again.
  auto bar = [&] {
    auto* tabs = screen->findChild<QStackedWidget*>("zvFootballTabs");
    auto* scroll = tabs ? qobject_cast<QScrollArea*>(tabs->widget(0)) : nullptr;
    return scroll ? scroll->verticalScrollBar() : nullptr;
  };
  // The range must go well beyond 500; otherwise the bar would cut the value short and the later
  // comparison would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return bar() && bar()->maximum() > 600; }));
  bar()->setValue(500);
  const int loads = screen->loads();
  QTest::keyClick(screen, Qt::Key_F5);
  reloaded(screen, loads);
  EXPECT_TRUE(waitUntil([&] { return bar() && bar()->value() == 500; }));
}

TEST_F(FootballScreens, LogosComeWithoutTheTokenOrAShieldStays) {
  const long long id = addMatch(60 * kFbMinute);
  const std::string base = server_.baseUrl();
  // Both logos are set before the screen opens, so that its first load already carries them.
  server_.withWorld([&](dev::World& world) {
    dev::FootballMatch& match = dev::footballOf(world).matches.at(id);
    match.homeLogo = dev::footballLogo(base, "simba");
    match.awayLogo = dev::footballLogo(base, std::string(45, 'x'));  // too long a name: refused, the shield stays
  });
  FootballScreen* screen = open(amina());
  QWidget* shown = card(screen, id);
  ASSERT_NE(shown, nullptr);
  // Two fetches mean that both logos were asked for, the refused one as well, so the token check
  // below covers both.
  EXPECT_TRUE(waitUntil([&] {
    return server_.withWorld([](dev::World& world) { return dev::footballOf(world).logoFetches.size(); }) >= 2u;
  }));
  const auto fetches = server_.withWorld([](dev::World& world) { return dev::footballOf(world).logoFetches; });
  for (const auto& [name, token] : fetches) EXPECT_FALSE(token) << name;
  QWidget* top = shown->findChild<QWidget*>("zvFootballHead");
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(waitUntil([&] { return top->property("homeLoaded").toBool(); }));
  QCoreApplication::processEvents();
  // The address is still on the card while its picture is not loaded, and that is the state in
  // which the shield is drawn.
  EXPECT_FALSE(top->property("awayLoaded").toBool());
  EXPECT_EQ(top->property("awayLogo").toString(), QString::fromStdString(dev::footballLogo(base, std::string(45, 'x'))));
  // A second card with the same logo takes it from the kept picture, without a second fetch.
  const std::size_t fetched = server_.withWorld([](dev::World& world) { return dev::footballOf(world).logoFetches.size(); });
  const int loads = screen->loads();
  launch(screen->_load());
  EXPECT_TRUE(waitUntil([&] { return screen->loads() > loads; }));
  // Read without waiting for a fetch: the redrawn card has its picture as soon as the load is
  // over.
  EXPECT_TRUE(card(screen, id)->findChild<QWidget*>("zvFootballHead")->property("homeLoaded").toBool());
  // The total covers both logos, so by this point the refused one has not been asked for again
  // either.
  EXPECT_EQ(server_.withWorld([](dev::World& world) { return dev::footballOf(world).logoFetches.size(); }), fetched);
}

// ---- in the shell ----

class FootballShell : public FootballServer {
 protected:
  void SetUp() override {
    FootballServer::SetUp();
    // Gives the vault a store in memory before the shell is made, so the test neither reads nor
    // leaves account data on the machine.
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    appLanguage().setValue("en");
    useFootball();
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1000, 700);
    nav_->open(new ZvPage);
    nav_->show();
  }
  // The shell is destroyed while the football hook and the vault's storage are still in place;
  // they are taken away afterwards so that later tests start without them.
  void TearDown() override {
    firstRunQuestions() = false;
    QCoreApplication::processEvents();
    nav_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setNeighbour(neighbour::football, {});
    Vault::setStorage(nullptr);
    appLanguage().setValue("sw");
    FootballServer::TearDown();
  }
  std::unique_ptr<Navigator> nav_;
};

TEST_F(FootballShell, TheMenuEntryFollowsTheFlagAndAMatchChatOpens) {
  firstRunQuestions() = false;
  const long long id = addMatch(30 * kFbMinute);
  auto* shell = new HomeShell([](const QString&) {}, baraka().core, []() -> QCoro::Task<> { co_return; }, QByteArray());
  // With an hour between polls no background load can slip in, so the menu changes when the test
  // loads and at no other time.
  shell->hooks.pollEvery = 1h;
  nav_->replaceAll(shell);
  // Waits for the poll under way to end as well; left running, it could bring the changed flag
  // before the test asks for it.
  ASSERT_TRUE(waitUntil([&] { return shell->loaded() && !shell->state()._polling; }));
  EXPECT_FALSE(test::menuValues(shell).contains("football"));
  server_.withWorld([](dev::World& world) { dev::footballOf(world).on = true; });
  // The flag was switched on at the server, and the client sees it after this load.
  wait(baraka().core->load());
  QAbstractButton* row = test::menuRow(shell, "football");
  ASSERT_NE(row, nullptr);
  // The entry has this name in English too, the language set for this test.
  EXPECT_EQ(row->text(), "Mpira");
  QTest::mouseClick(row, Qt::LeftButton);
  FootballScreen* screen = nullptr;
  // The screen pointer is set inside the condition, and waiting for the reply makes sure that the
  // cards can be looked up next.
  ASSERT_TRUE(waitUntil([&] {
    screen = nav_->window()->findChild<FootballScreen*>();
    return screen && screen->reply().has_value();
  }));
  QWidget* shown = nullptr;
  for (QWidget* found : screen->findChildren<QWidget*>("zvFootballCard"))
    if (found->property("matchId").toLongLong() == id) shown = found;
  ASSERT_NE(shown, nullptr);
  QTest::mouseClick(shown->findChild<QAbstractButton*>("zvFootballChat"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !shell->state()._openId.isEmpty(); }));
  // The room id is read after the click, since asking for the match chat is what makes the room.
  const QString room = QString::fromStdString(
      server_.withWorld([&](dev::World& world) { return dev::footballOf(world).matches.at(id).roomId; }));
  EXPECT_EQ(shell->state()._openId, room);
  // A match room is a group, so the shell also moves to the tab that lists it.
  EXPECT_EQ(shell->state()._tab, "groups");
  // Opening the chat closes the football screen, which may take a few more turns of the event
  // loop.
  EXPECT_TRUE(waitUntil([&] { return !nav_->window()->findChild<FootballScreen*>(); }));
}

}  // namespace
}  // namespace zv
