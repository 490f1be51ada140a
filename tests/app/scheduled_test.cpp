/*
 * Checks scheduled messages from the reading and writing of times up to the window and bar that
 * show them. A text is sealed with the chat's key, posted as schedule_send, listed through
 * scheduled and taken back through schedule_cancel, while a test server records the requests and
 * lets the tests alter its state and clock. Scheduled keeps one static cache and one change
 * counter, and the app language is global too, so the fixtures reset the cache and language and
 * the tests compare the counter with an earlier value. The screen tests build on the same fixture
 * and add a shown window and a clock of their own.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>
#include <ctime>

#include "account/account_store.h"
#include "base/async.h"
#include "chat_fixture.h"
#include "chat/drafts.h"
#include "memory_storage.h"
#include "ui/home/home_state.h"
#include "ui/thread/composer.h"
#include "ui/thread/thread_attach.h"
#include "ui/thread/thread_pane.h"
#include "account/vault.h"
#include "base/lang.h"
#include "qt_print.h"
#include "schedule_actions.h"
#include "tools/scheduled.h"
#include "track.h"
#include "ui/kit/frame.h"
#include "ui/tools/schedule_screens.h"
#include "ui/kit/windows.h"
#include "time_zone.h"

namespace zv {
namespace {

using test::wait;

// The expected text is the same instant at UTC+3, written to the minute and without a zone. For
// Lagos, 18:05 at UTC+1 is 17:05 UTC, which gives 20:05.
TEST(ScheduledTimes, ServerTimeIsEastAfricaWallClockWhateverTheZone) {
  const struct {
    const char* zone;
    QDate day;
    QTime time;
    const char* expected;
  } cases[] = {
      {"Africa/Lagos", {2026, 3, 14}, {18, 5}, "2026-03-14 20:05"},     // UTC+1
      {"UTC", {2026, 1, 31}, {22, 15}, "2026-02-01 01:15"},             // into the next day and month
      {"Asia/Dubai", {2026, 3, 14}, {23, 59}, "2026-03-14 22:59"},      // UTC+4: the same day
      {"Africa/Dar_es_Salaam", {2026, 12, 31}, {23, 59}, "2026-12-31 23:59"},
      {"America/New_York", {2026, 12, 31}, {21, 7}, "2027-01-01 05:07"},  // UTC-5: the next year
  };
  for (const auto& c : cases) {
    // The day and time are kept apart in the table and joined only once this zone is in force,
    // because a local QDateTime gets its instant from the zone of the process.
    const test::TimeZoneScope zone(c.zone);
    EXPECT_EQ(Scheduled::serverTime(QDateTime(c.day, c.time)), c.expected) << c.zone;
  }
}

TEST(ScheduledTimes, SendAtIsReadWithOrWithoutAZone) {
  // The zone must be set before the table is built, since the expected values are local times
  // themselves.
  const test::TimeZoneScope zone("Africa/Lagos");  // UTC+1
  const struct {
    const char* text;
    std::optional<QDateTime> local;
  } cases[] = {
      {"2026-03-14 20:05", QDateTime({2026, 3, 14}, {20, 5})},             // no zone: local as it is
      {"2026-03-14T20:05:00", QDateTime({2026, 3, 14}, {20, 5})},
      {"2026-03-14T17:05:00Z", QDateTime({2026, 3, 14}, {18, 5})},          // UTC
      {"2026-03-14T20:05:00+03:00", QDateTime({2026, 3, 14}, {18, 5})},     // the server's own form
      {"2026-03-14T17:05:00.250Z", QDateTime({2026, 3, 14}, {18, 5, 0, 250})},
      {"", std::nullopt},
      {"tomorrow", std::nullopt},
      {"2026-03-14", QDateTime({2026, 3, 14}, {0, 0})},                    // a date alone: its midnight
      {"2026-03-14Z", std::nullopt},
      {"2026-13-14 20:05", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<QDateTime> read = Scheduled::_readTime(c.text);
    // This stops the test when only one side has a value, so neither optional is dereferenced
    // empty below.
    ASSERT_EQ(read.has_value(), c.local.has_value()) << c.text;
    if (read) {
      // The instant and the wall clock are checked apart because equal instants may still show
      // different hours. "2026-03-14T17:05:00Z" has to come back as 18:05 in Lagos; a value left
      // in UTC would pass this line and fail the next.
      EXPECT_EQ(read->toMSecsSinceEpoch(), c.local->toMSecsSinceEpoch()) << c.text;
      EXPECT_EQ(read->time(), c.local->time()) << c.text;  // shown in local time
    }
  }
}

TEST(ScheduledTimes, WhenTextInBothLanguagesAndPadding) {
  const struct {
    QDateTime at;
    const char* english;
    const char* swahili;
  } cases[] = {
      {QDateTime({2026, 1, 2}, {9, 5}), "Fri 2 Jan, 09:05", "Ijumaa 2 Jan, 09:05"},
      {QDateTime({2026, 3, 16}, {0, 0}), "Mon 16 Mar, 00:00", "Jumatatu 16 Mac, 00:00"},
      {QDateTime({2026, 8, 30}, {23, 45}), "Sun 30 Aug, 23:45", "Jumapili 30 Ago, 23:45"},
      {QDateTime({2026, 12, 24}, {12, 30}), "Thu 24 Dec, 12:30", "Alhamisi 24 Des, 12:30"},
  };
  for (const auto& c : cases) {
    // The language is read at each call of scheduledWhen, so the same moment can be formatted
    // twice in a row. Only the names of the day and month differ between the two results; the day
    // number stays unpadded and the time is padded.
    appLanguage().setValue("en");
    EXPECT_EQ(scheduledWhen(c.at), c.english);
    appLanguage().setValue("sw");
    EXPECT_EQ(scheduledWhen(c.at), c.swahili);
  }
  // The language is shared by the whole process, so it goes back to English for whatever runs
  // next.
  appLanguage().setValue("en");
  EXPECT_EQ(_pad(0), "00");
  EXPECT_EQ(_pad(7), "07");
  EXPECT_EQ(_pad(12), "12");
  // Padding only fills up to two digits; a longer number is not cut.
  EXPECT_EQ(_pad(2026), "2026");
}

// An id is "app", the microseconds in base 36, "s" and a decimal counter. The counter is what
// separates two ids made from the same microsecond, so it has to move on with each call.
TEST(ScheduledIds, ClientIdsDifferWithinOneMicrosecond) {
  const QString a = Scheduled::_clientId(1781234567890123);
  const QString b = Scheduled::_clientId(1781234567890123);
  EXPECT_NE(a, b);
  // The base 36 part may contain an "s" itself. The first group is greedy and the second takes
  // digits only, so the split falls on the last "s", which is the separator.
  const QRegularExpression form(QStringLiteral("^app([0-9a-z]+)s([0-9]+)$"));
  const QRegularExpressionMatch ma = form.match(a), mb = form.match(b);
  ASSERT_TRUE(ma.hasMatch()) << a.toStdString();
  ASSERT_TRUE(mb.hasMatch()) << b.toStdString();
  EXPECT_EQ(ma.captured(1).toLongLong(nullptr, 36), 1781234567890123);
  EXPECT_EQ(mb.captured(2).toLongLong(), ma.captured(2).toLongLong() + 1);
  // 36 is written "10" in base 36, hence app10s before the counter.
  EXPECT_TRUE(Scheduled::_clientId(36).startsWith("app10s"));
}

// Both conditions must hold: the type is direct or group, and e2e is the JSON value true. A
// missing e2e or the string "yes" counts as not encrypted, so a loosely typed record is refused.
TEST(ScheduledRules, OnlyEndToEndDirectChatsAndGroups) {
  const struct {
    const char* record;
    bool allowed;
  } cases[] = {
      {R"({"id": "1", "type": "direct", "e2e": true})", true},
      {R"({"id": "2", "type": "group", "e2e": true})", true},
      {R"({"id": "3", "type": "channel", "e2e": true})", false},
      {R"({"id": "4", "type": "direct", "e2e": false})", false},
      {R"({"id": "5", "type": "direct"})", false},
      {R"({"id": "6", "type": "group", "e2e": "yes"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(canSchedule(ChatThread(Json::parse(c.record))), c.allowed) << c.record;
}

// Gives each test a direct chat and a group with Amina as the acting user, together with ways to
// read what the server was asked and to put items on it without the app.
class ScheduledTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    // The cache is static and would otherwise carry items over from the test before. Clearing it
    // leaves the change counter alone, which is why tests note the counter first and compare with
    // that.
    Scheduled::clear();
    // The first list names the members and the second those who hold the chat's key. Here they are
    // the same people; the keyless chat further down leaves Amina out of the second.
    direct_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    // The load comes after both chats exist, because chat() can only find threads that the core
    // has loaded.
    wait(amina().core->load());
  }

  // The number covers the whole test so far, so a test that sends more than once compares it with
  // a count taken before the step.
  int count(const std::string& action) const {
    int n = 0;
    for (const dev::Request& request : server_.requests()) n += request.action == action;
    return n;
  }
  // The bodies are in the order of arrival, so back() is the latest request of that action.
  std::vector<Json> bodies(const std::string& action) const {
    std::vector<Json> out;
    for (const dev::Request& request : server_.requests())
      if (request.action == action) out.push_back(Json::parse(request.body));
    return out;
  }
  std::shared_ptr<ChatCore> core() { return amina().core; }
  ThreadPtr chat(const QString& id) { return core()->thread(id); }
  // A whole minute, a while ahead of the real time, so that the server posts nothing by itself.
  static QDateTime minuteAhead(int minutes) {
    // The seconds are dropped because send_at carries whole minutes, so a moment made here
    // survives the round trip unchanged. It also makes the wait up to a minute shorter than asked:
    // at 10:20:45, three minutes ahead is 10:23:00, only 2 min 15 s away.
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute()));
    return now.addSecs(60LL * minutes);
  }
  // A waiting item put on the server directly.
  void waitingOnServer(const QString& conversationId, const std::string& body, const QDateTime& at) {
    // This goes around both the app and the server's own checks: no request is recorded, the
    // change counter stays still, and a body that nobody can open or a time of any kind is
    // accepted. The id comes from the server's own counter, so it can't collide with later items.
    // sendAt is in microseconds, hence the factor of 1000.
    server_.withWorld([&](dev::World& world) {
      dev::ScheduleWorld& schedule = dev::scheduleOf(world);
      dev::ScheduledItem item;
      item.id = ++schedule.lastId;
      item.conversationId = conversationId.toStdString();
      item.senderId = amina().id.toStdString();
      item.body = body;
      item.clientId = "seeded" + std::to_string(item.id);
      item.sendAt = at.toMSecsSinceEpoch() * 1000;
      schedule.waiting.push_back(item);
    });
  }
  // The text is sealed with the chat's real key, so a later load can open it again. The chat must
  // be loaded and have its key.
  QString sealedText(const QString& conversationId, const QString& words) {
    return core()->sealFor(*chat(conversationId), Json{{"t", "text"}, {"text", words.toStdString()}});
  }

  // Ids of the two chats. Neema is in the group but not in the direct chat, which the membership
  // check on the server relies on.
  QString direct_, group_;
};

TEST_F(ScheduledTest, ScheduleLoadAndCancelAgainstTheServer) {
  const int start = Scheduled::changes().value();
  const QDateTime at = minuteAhead(30);
  wait(Scheduled::schedule(core(), chat(direct_), "Heri ya siku ya kuzaliwa!", at));
  EXPECT_EQ(Scheduled::changes().value(), start + 1);
  EXPECT_FALSE(Scheduled::cache().contains(direct_));  // the next load brings it

  const std::vector<Json> sent = bodies("schedule_send");
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> keys;
  // The keys are compared in order as well. conv stands before body, so Json has to keep the order
  // of the request instead of sorting its keys.
  for (const auto& [key, value] : sent[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"conv", "body", "client_id", "send_at"}));
  EXPECT_EQ(sent[0]["send_at"], Scheduled::serverTime(at).toStdString());
  EXPECT_TRUE(QString::fromStdString(sent[0]["client_id"].get<std::string>()).contains(QRegularExpression("^app[0-9a-z]+s[0-9]+$")));
  // The server never sees the text.
  EXPECT_EQ(sent[0]["body"].get<std::string>().find("Heri"), std::string::npos);

  // Scheduled second but due earlier, so the order of the list below can't be mistaken for the
  // order of sending.
  wait(Scheduled::schedule(core(), chat(direct_), "Pili", minuteAhead(10)));
  const std::vector<ScheduledMessage> items = wait(Scheduled::load(core(), chat(direct_)));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "Pili");  // the server lists them by time
  EXPECT_EQ(items[1].text, "Heri ya siku ya kuzaliwa!");
  EXPECT_EQ(items[1].at, at);
  EXPECT_EQ(Scheduled::cache().value(direct_).size(), 2u);

  // Only the asker's own items, and only of that chat.
  wait(baraka().core->load());
  EXPECT_TRUE(wait(Scheduled::load(baraka().core, baraka().core->thread(direct_))).empty());
  EXPECT_TRUE(wait(Scheduled::load(core(), chat(group_))).empty());
  wait(Scheduled::load(core(), chat(direct_)));  // the cache is one account's: Amina's again

  const int before = Scheduled::changes().value();
  // A successful cancel takes the item out of the cached list itself, without a new load, and
  // bumps the counter once. The load further down then confirms that the server dropped it too.
  wait(Scheduled::cancel(core(), chat(direct_), items[0].id));
  EXPECT_EQ(bodies("schedule_cancel").back(), (Json{{"id", items[0].id.toStdString()}}));
  ASSERT_EQ(Scheduled::cache().value(direct_).size(), 1u);
  EXPECT_EQ(Scheduled::cache().value(direct_)[0].text, "Heri ya siku ya kuzaliwa!");
  EXPECT_EQ(Scheduled::changes().value(), before + 1);
  EXPECT_EQ(wait(Scheduled::load(core(), chat(direct_))).size(), 1u);

  // Cancelling an id the cache lacks still asks the server and tells the listeners.
  Scheduled::clear();
  // The items vector is the test's own copy of the loaded list, so its ids are still usable after
  // the cache is cleared.
  wait(Scheduled::cancel(core(), chat(direct_), items[1].id));
  EXPECT_EQ(Scheduled::changes().value(), before + 2);
  EXPECT_TRUE(wait(Scheduled::load(core(), chat(direct_))).empty());

  // A failed cancel changes nothing here.
  waitingOnServer(direct_, sealedText(direct_, "Tatu").toStdString(), minuteAhead(20));
  const std::vector<ScheduledMessage> third = wait(Scheduled::load(core(), chat(direct_)));
  server_.control("api", "schedule_cancel", dev::Control::answer(500, R"({"success":false,"error":"Down"})"));
  // The cached item and the counter may change only after the server has agreed. With a 500 the
  // exception reaches the caller, the row stays and no listener is told.
  EXPECT_THROW(wait(Scheduled::cancel(core(), chat(direct_), third.at(0).id)), ApiException);
  EXPECT_EQ(Scheduled::cache().value(direct_).size(), 1u);
  EXPECT_EQ(Scheduled::changes().value(), before + 2);
}

TEST_F(ScheduledTest, LoadReadsLooseRepliesAndKeepsUnopenedItems) {
  const QString sealed = sealedText(direct_, "Sawa");
  const QDateTime fallback(QDate(2026, 5, 5), QTime(8, 0));
  // An item whose send_at can't be read takes its time from the core's clock. A fixed clock makes
  // that value exact.
  core()->clock = [fallback] { return fallback; };
  // Six entries, of which the three objects count; the 7, the "x" and the empty array are skipped.
  // Numeric ids become text, so 42 reads as "42" and 9.5 as "9.5". The last object has no body and
  // a number for send_at, and is kept even so.
  const Json reply = Json{{"success", true},
                          {"scheduled",
                           Json::array({7, "x", Json{{"id", 42}, {"body", sealed.toStdString()}, {"send_at", "2026-03-14 20:05"}},
                                        Json{{"id", "a1"}, {"body", "not sealed"}, {"send_at", "2026-03-14T17:05:00Z"}},
                                        Json{{"id", 9.5}, {"send_at", 12}}, Json::array()})}};
  server_.control("api", "scheduled", dev::Control::answer(200, reply.dump(), 1));
  const std::vector<ScheduledMessage> items = wait(Scheduled::load(core(), chat(direct_)));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "42");
  EXPECT_EQ(items[0].text, "Sawa");
  EXPECT_EQ(items[0].at, QDateTime(QDate(2026, 3, 14), QTime(20, 5)));
  EXPECT_EQ(items[1].id, "a1");
  EXPECT_EQ(items[1].text, "");  // listed all the same, to be cancelled
  EXPECT_EQ(items[1].at.toUTC(), QDateTime(QDate(2026, 3, 14), QTime(17, 5), Qt::UTC));
  EXPECT_EQ(items[2].id, "9.5");
  EXPECT_EQ(items[2].at, fallback);

  // The numeric id goes back as its text.
  wait(Scheduled::cancel(core(), chat(direct_), items[0].id).then([] {}, [](const std::exception&) {}));
  // No item with this id was ever put on the server, so the cancel may be refused. The handler
  // above swallows that, since only the id in the request matters here.
  EXPECT_EQ(bodies("schedule_cancel").back(), (Json{{"id", "42"}}));

  // A reply without the list empties the entry; a failed load leaves it.
  server_.control("api", "scheduled", dev::Control::answer(200, R"({"success":true})", 1));
  EXPECT_TRUE(wait(Scheduled::load(core(), chat(direct_))).empty());
  EXPECT_TRUE(Scheduled::cache().contains(direct_));
  EXPECT_TRUE(Scheduled::cache().value(direct_).empty());
  // The entry is filled again first; with an empty one, the check after the failed load couldn't
  // tell a kept list from a cleared one.
  server_.control("api", "scheduled", dev::Control::answer(200, reply.dump(), 1));
  wait(Scheduled::load(core(), chat(direct_)));
  server_.control("api", "scheduled", dev::Control::answer(503, R"({"success":false,"error":"Busy"})", 1));
  EXPECT_THROW(wait(Scheduled::load(core(), chat(direct_))), ApiException);
  EXPECT_EQ(Scheduled::cache().value(direct_).size(), 3u);
}

TEST_F(ScheduledTest, AChatWithoutItsKeySendsNothing) {
  // Amina is a member but gets no key, so sealing fails for her.
  const QString keyless = conversation("direct", {&baraka(), &amina()}, {&baraka()});
  wait(core()->load());
  const int start = Scheduled::changes().value();
  const auto failure = test::failureOf<ZvCryptoException>(
      Scheduled::schedule(core(), chat(keyless), "Habari", minuteAhead(10)));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message(), "This chat is waiting for its key from another member.");
  // The failure comes from sealing, before anything is posted. No request may leave the app when
  // the text can't be encrypted.
  EXPECT_EQ(count("schedule_send"), 0);
  EXPECT_EQ(Scheduled::changes().value(), start);

  // A refusal of the server passes as it is, without a change.
  server_.control("api", "schedule_send", dev::Control::answer(500, R"({"success":false,"error":"Down"})", 1));
  EXPECT_THROW(wait(Scheduled::schedule(core(), chat(direct_), "Habari", minuteAhead(10))), ApiException);
  EXPECT_EQ(Scheduled::changes().value(), start);
}

// The cache holds decrypted texts, so it must go with the other account stores at sign-out. The
// size is checked first to show that there was something to forget.
TEST_F(ScheduledTest, SignOutForgetsTheOpenedTexts) {
  waitingOnServer(direct_, sealedText(direct_, "Siri").toStdString(), minuteAhead(20));
  wait(Scheduled::load(core(), chat(direct_)));
  ASSERT_EQ(Scheduled::cache().value(direct_).size(), 1u);
  clearAccountStores();
  EXPECT_TRUE(Scheduled::cache().isEmpty());
}

TEST_F(ScheduledTest, TheServerPostsAtItsTimeWithTheSenderAway) {
  const QDateTime at = minuteAhead(3);
  wait(Scheduled::schedule(core(), chat(direct_), "Heri ya siku ya kuzaliwa!", at));
  // A second send of the same request (a lost reply) makes no second item.
  const Json again = bodies("schedule_send").at(0);
  // The body is repeated with its client_id, by which the server can recognise the request. The
  // single post counted at the end shows that it was taken once.
  wait(core()->api().post("schedule_send", again));
  amina().core->close();
  // From here on core() is null, and so chat() and the sealing helper can't be used. Only Baraka's
  // core and Amina's id are needed below.
  amina().core.reset();  // the sender's app is closed

  wait(baraka().core->load());
  // Moves the server's clock so that it stands the given number of seconds after the due time. If
  // the item is due in 120 s, shiftTo(5) sets a shift of (120000 + 5000) * 1000 microseconds, and
  // real time plus shift is the due time plus 5 s. The clock keeps running afterwards, so
  // shiftTo(-5) leaves five seconds for the check that follows.
  const auto shiftTo = [&](qint64 secondsPastDue) {
    server_.withWorld([&](dev::World& world) {
      const qint64 real = QDateTime::currentMSecsSinceEpoch();
      dev::scheduleOf(world).shift = (at.toMSecsSinceEpoch() - real + secondsPastDue * 1000) * 1000;
    });
  };
  shiftTo(-5);
  wait(baraka().core->check());
  EXPECT_FALSE(texts(*baraka().core, direct_).contains("text:Heri ya siku ya kuzaliwa!"));
  shiftTo(5);
  wait(baraka().core->check());
  const QStringList got = texts(*baraka().core, direct_);
  EXPECT_EQ(got.count("text:Heri ya siku ya kuzaliwa!"), 1) << got.join(" | ").toStdString();
  const ChatMessage& last = baraka().core->thread(direct_)->messages.back();
  EXPECT_EQ(last.senderId, amina().id);
  // Nothing waits any more.
  wait(baraka().core->check());
  // A second check must not bring the message again: posting takes the item off the waiting list,
  // so it can happen only once.
  EXPECT_EQ(texts(*baraka().core, direct_).count("text:Heri ya siku ya kuzaliwa!"), 1);
  server_.withWorld([](dev::World& world) { EXPECT_TRUE(dev::scheduleOf(world).waiting.empty()); });
}

TEST_F(ScheduledTest, TheServerKeepsEachItemToItsSenderAndChat) {
  const QString channel = server_.withWorld([&](dev::World& world) {
    return QString::fromStdString(
        dev::chatsOf(world).addConversation("channel", "Habari", true, {amina().id.toStdString()}).id);
  });
  wait(core()->load());
  const std::string sendAt = Scheduled::serverTime(minuteAhead(30)).toStdString();
  // Turns a refused request into its status so that accepted and refused cases fit one table.
  // Exceptions other than ApiException still end the test.
  const auto ask = [&](test::Person& who, const char* action, const Json& body) -> int {
    try {
      wait(who.core->api().post(action, body));
      return 200;
    } catch (const ApiException& e) {
      return e.status();
    }
  };
  const Json item{{"conv", direct_.toStdString()}, {"body", "sealed"}, {"client_id", "c1"}, {"send_at", sendAt}};
  // This accepted item is the first in a fresh world and gets id 1, which the cancel cases below
  // use.
  EXPECT_EQ(ask(amina(), "schedule_send", item), 200);
  const struct {
    const char* what;
    test::Person* who;
    const char* action;
    Json body;
    int status;
  } cases[] = {
      {"not a member", &neema(), "schedule_send", item, 403},
      {"a channel", &amina(), "schedule_send",
       Json{{"conv", channel.toStdString()}, {"body", "x"}, {"client_id", "c2"}, {"send_at", sendAt}}, 400},
      {"no body", &amina(), "schedule_send",
       Json{{"conv", direct_.toStdString()}, {"client_id", "c3"}, {"send_at", sendAt}}, 400},
      {"not a time", &amina(), "schedule_send",
       Json{{"conv", direct_.toStdString()}, {"body", "x"}, {"client_id", "c4"}, {"send_at", "kesho"}}, 400},
      {"too far", &amina(), "schedule_send",
       Json{{"conv", direct_.toStdString()}, {"body", "x"}, {"client_id", "c5"},
            {"send_at", Scheduled::serverTime(minuteAhead(62 * 24 * 60)).toStdString()}}, 400},
      {"another's item", &baraka(), "schedule_cancel", Json{{"id", "1"}}, 404},
      {"no such item", &amina(), "schedule_cancel", Json{{"id", "99"}}, 404},
  };
  // Someone else's item answers 404, just like an id that doesn't exist, so the reply doesn't
  // reveal that the item is there. The count after the loop shows that no refused request added or
  // removed anything.
  for (const auto& c : cases) EXPECT_EQ(ask(*c.who, c.action, c.body), c.status) << c.what;
  server_.withWorld([](dev::World& world) { EXPECT_EQ(dev::scheduleOf(world).waiting.size(), 1u); });
  // The id may be a number as well as the text form that the app sends.
  EXPECT_EQ(ask(amina(), "schedule_cancel", Json{{"id", 1}}), 200);
  server_.withWorld([](dev::World& world) { EXPECT_TRUE(dev::scheduleOf(world).waiting.empty()); });
}

// The reader accepts exactly one form, date, space, hours and minutes, and gives 0 for the rest. A
// day that doesn't exist, hour 24, a "T" in the middle or added seconds all end in 0. The writer's
// output uses another form, with "T", seconds and +03:00.
TEST(ScheduleServer, EastAfricaTimesBothWays) {
  const long long micros = dev::eatMicros("2026-03-14 20:05");
  EXPECT_EQ(micros, QDateTime(QDate(2026, 3, 14), QTime(17, 5), Qt::UTC).toMSecsSinceEpoch() * 1000);
  EXPECT_EQ(dev::eatIso(micros), "2026-03-14T20:05:00+03:00");
  EXPECT_EQ(dev::eatIso(dev::eatMicros("2026-12-31 23:59")), "2026-12-31T23:59:00+03:00");
  for (const char* bad : {"", "2026-02-30 10:00", "2026-03-14 24:00", "2026-03-14T20:05", "2026-03-14 20:05:00", "x"})
    EXPECT_EQ(dev::eatMicros(bad), 0) << bad;
}

// The window and the bar, in a shown window.
class ScheduleScreensTest : public ScheduledTest {
 protected:
  // The base set-up must run first, since the clock is placed on the core it creates. home_ is
  // what windows and bars are opened from, and everything they show is then looked up below
  // window_.
  void SetUp() override {
    ScheduledTest::SetUp();
    window_.resize(1000, 760);
    auto* column = new QVBoxLayout(&window_);
    column->setContentsMargins(0, 0, 0, 0);
    home_ = new QWidget(&window_);
    column->addWidget(home_);
    window_.show();
    // The app's clock runs a day ahead while the server keeps its own. An item ten minutes before
    // now_ is therefore overdue for the app but still nearly a day away for the server, which
    // won't post it during a test. At 10:20:45 today now_ becomes 10:20:01 tomorrow.
    now_ = minuteAhead(60 * 24).addSecs(1);  // a day ahead of the server, one second past the minute
    // The clock reads now_ at each call, so a test moves the app's time by assigning to now_.
    core()->clock = [this] { return now_; };
  }
  // The layers are closed while the window and the core still exist. Deferred deletions are sent
  // explicitly because processEvents alone doesn't reliably carry them out, and they have to
  // finish before the base class takes its parts down.
  void TearDown() override {
    ZvLayer::closeAll(&window_);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ScheduledTest::TearDown();
  }
  // Searches the widget tree at each call and gives null when no schedule window is open.
  _ScheduleBody* body() const { return window_.findChild<_ScheduleBody*>(); }
  template <class T>
  T* named(const char* name) const {
    return window_.findChild<T*>(name);
  }
  // Short notices appear as labels inside the window too, so this list is also how the tests read
  // them.
  QStringList labels() const {
    QStringList out;
    for (QLabel* label : window_.findChildren<QLabel*>()) out << label->text();
    return out;
  }
  // The outer optional stays empty while the window is open. Once it has a value, the inner one
  // holds the scheduled text, or nothing if the window closed without scheduling. The wait accepts
  // either a body or a result, because a chat that can't be scheduled in finishes without a
  // window.
  std::shared_ptr<std::optional<std::optional<QString>>> open(const QString& conversationId, QString text = {}) {
    auto result = test::track(showScheduleWindow(home_, core(), chat(conversationId), text));
    EXPECT_TRUE(test::waitUntil([&] { return body() != nullptr || result->has_value(); }));
    return result;
  }

  QWidget window_;
  // Owned by window_, which deletes it.
  QWidget* home_ = nullptr;
  QDateTime now_;
};

TEST_F(ScheduleScreensTest, StartsAnHourAheadWithTheGivenText) {
  // An hour after 23:30 is 00:30 on the next day, so the date has to move along with the time.
  now_ = QDateTime(QDate(2026, 3, 14), QTime(23, 30));
  open(direct_, "Habari ya asubuhi");
  ASSERT_NE(body(), nullptr);
  EXPECT_EQ(body()->day(), QDate(2026, 3, 15));
  EXPECT_EQ(body()->time(), QTime(0, 30));
  EXPECT_EQ(body()->messageField()->toPlainText(), "Habari ya asubuhi");
  EXPECT_EQ(named<QAbstractButton>("zvScheduleDay")->text(), "15/3/2026");
  EXPECT_EQ(named<QAbstractButton>("zvScheduleTime")->text(), "00:30");
  EXPECT_TRUE(labels().contains(
      "Encrypted now, on this phone. Zelvoran sends it at that time, even if your phone is off."));
  // The field keeps at most 4,000 characters.
  body()->messageField()->setPlainText(QString(4100, u'a'));
  // The limit also holds for text set by code, not just for typing: 4100 characters are cut to
  // 4000.
  EXPECT_EQ(body()->messageField()->toPlainText().size(), 4000);
}

TEST_F(ScheduleScreensTest, SubmitBoundsAreCheckedBeforeAnyRequest) {
  // The limits are at least 60 s and at most 60 days ahead, both included. With the clock at base
  // + 1 s, base + 60 s is 59 s away and refused; with the clock at base it is accepted. One minute
  // past the 60 days is refused. Because base is a day ahead of the server, the accepted 60 days
  // are about 61 there, which the server still takes.
  const QDateTime base = now_.addSecs(-1);  // the whole minute
  const struct {
    const char* what;
    QString text;
    QDateTime now;
    QDateTime moment;
    const char* error;  // null: accepted
  } cases[] = {
      {"empty", "   ", base, base.addSecs(600), "Write the message."},
      {"59 s", "Habari", base.addSecs(1), base.addSecs(60), "Choose a time from now up to 60 days ahead."},
      {"earlier today", "Habari", base, base.addSecs(-3600), "Choose a time from now up to 60 days ahead."},
      {"60 days, later time of day", "Habari", base, base.addDays(60).addSecs(60),
       "Choose a time from now up to 60 days ahead."},
      {"60 s", "Habari", base, base.addSecs(60), nullptr},
      {"exactly 60 days", " Habari ", base, base.addDays(60), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the window opens, because the window takes its first day and time from this
    // clock.
    now_ = c.now;
    const int sends = count("schedule_send");
    auto result = open(direct_);
    ASSERT_NE(body(), nullptr);
    body()->messageField()->setPlainText(c.text);
    body()->setDay(c.moment.date());
    body()->setTime(c.moment.time());
    named<QAbstractButton>("zvScheduleSubmit")->click();
    // A rejected input shows its error within the click itself, without waiting for events.
    // Closing the window then ends the task with an empty inner value.
    if (c.error) {
      EXPECT_EQ(body()->error(), c.error);
      EXPECT_FALSE(body()->busy());
      EXPECT_EQ(count("schedule_send"), sends);
      ZvLayer::closeAll(&window_);
      ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
      EXPECT_FALSE(result->value().has_value());
    } else {
      ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
      // The text comes back trimmed: " Habari " was typed in the last case.
      EXPECT_EQ(result->value(), QString("Habari"));
      EXPECT_EQ(count("schedule_send"), sends + 1);
      EXPECT_EQ(bodies("schedule_send").back()["send_at"], Scheduled::serverTime(c.moment).toStdString());
      EXPECT_TRUE(labels().contains("Scheduled for " + scheduledWhen(c.moment)));
    }
    // The closed window has to be gone before the next case, or body() and named() might find its
    // widgets instead of the new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(ScheduleScreensTest, AFailureKeepsTheWindowOpenWithTheMessage) {
  auto result = open(direct_, "Habari");
  ASSERT_NE(body(), nullptr);
  dev::Control refusal = dev::Control::answer(500, R"({"success":false,"error":"Server is resting"})", 1);
  // The delay holds the answer back long enough for the busy state to be seen right after the
  // click.
  refusal.delay = std::chrono::milliseconds(200);
  server_.control("api", "schedule_send", refusal);
  named<QAbstractButton>("zvScheduleSubmit")->click();
  EXPECT_TRUE(body()->busy());
  EXPECT_NE(named<QWidget>("zvScheduleBusy"), nullptr);
  EXPECT_FALSE(body()->messageField()->isEnabled());
  ASSERT_TRUE(test::waitUntil([&] { return !body()->busy(); }));
  EXPECT_EQ(body()->error(), "Server is resting");
  EXPECT_EQ(body()->messageField()->toPlainText(), "Habari");
  // A failure doesn't finish the task, so the user can try again with the text still in the field.
  EXPECT_FALSE(result->has_value());
  EXPECT_NE(named<QAbstractButton>("zvScheduleSubmit"), nullptr);
}

TEST_F(ScheduleScreensTest, TheWaitingListCancelsEachItemWithItsOwnSpinner) {
  const QString longText = QString("Tafadhali kumbuka kuleta vitabu, chakula na maji kwa safari ya kesho. ").repeated(12);
  // The three items are added in order of time, so the rows are known to be 0, 1 and 2. The middle
  // body isn't sealed and can't be opened.
  waitingOnServer(direct_, sealedText(direct_, "Kwanza").toStdString(), now_.addSecs(600));
  waitingOnServer(direct_, "damaged", now_.addSecs(1200));
  waitingOnServer(direct_, sealedText(direct_, longText).toStdString(), now_.addSecs(1800));
  open(direct_);
  ASSERT_NE(body(), nullptr);
  // There is no wait here: the waiting items must already be listed when the window appears.
  ASSERT_EQ(body()->shownIds().size(), 3);
  EXPECT_EQ(named<CountBadge>("zvScheduledCount")->count(), 3);
  auto* list = named<_WaitingList>("zvScheduledRows");
  ASSERT_NE(list, nullptr);
  // The long text is wrapped to the width of the list, so the lines mean nothing before the layout
  // has run.
  ASSERT_TRUE(test::waitUntil([&] { return list->width() > 100; }));
  const QStringList shown = list->shownTexts();
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0], "Kwanza");
  EXPECT_EQ(shown[1], "...");
  const QStringList lines = shown[2].split('\n');
  EXPECT_EQ(lines.size(), 3);  // three lines at most, the rest cut
  EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…"))) << lines.back().toStdString();

  // The damaged one is cancelled; its row spins meanwhile and the Schedule button stays.
  const QString damaged = body()->shownIds().at(1);
  server_.control("api", "schedule_cancel", dev::Control::delayed(std::chrono::milliseconds(300), 1));
  QTest::mouseClick(list, Qt::LeftButton, {}, list->cancelRect(1).center());
  EXPECT_TRUE(body()->cancelling().contains(damaged));
  EXPECT_TRUE(list->spinning(1));
  // While a row spins it has no cancel area, so a second click can't send the same cancel again.
  EXPECT_TRUE(list->cancelRect(1).isEmpty());
  EXPECT_FALSE(list->spinning(0));
  EXPECT_NE(named<QAbstractButton>("zvScheduleSubmit"), nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return body()->cancelling().isEmpty(); }));
  EXPECT_EQ(body()->shownIds().size(), 2);
  EXPECT_FALSE(body()->shownIds().contains(damaged));
  EXPECT_EQ(body()->shownIds(), (QStringList{Scheduled::cache().value(direct_).at(0).id, Scheduled::cache().value(direct_).at(1).id}));
  EXPECT_TRUE(labels().contains("Scheduled message cancelled"));

  // A refused cancel keeps the row and says why.
  server_.control("api", "schedule_cancel", dev::Control::answer(500, R"({"success":false,"error":"Try later"})", 1));
  // wait() returns normally although the server refuses: _cancel handles the failure itself and
  // shows it as a notice.
  wait(body()->_cancel(body()->shownIds().at(0)));
  EXPECT_EQ(body()->shownIds().size(), 2);
  EXPECT_TRUE(labels().contains("Try later"));
}

TEST_F(ScheduleScreensTest, ChannelsAndPlainChatsGetOnlyTheShortBar) {
  const QString channel = server_.withWorld([&](dev::World& world) {
    return QString::fromStdString(
        dev::chatsOf(world).addConversation("channel", "Habari", false, {amina().id.toStdString()}).id);
  });
  // The core has to load again to know the channel that was just added on the server.
  wait(core()->load());
  auto result = open(channel);
  ASSERT_TRUE(result->has_value());
  // The task ended with no text and no window. No scheduled request was made either, so the chat
  // is refused before the list is asked for.
  EXPECT_FALSE(result->value().has_value());
  EXPECT_EQ(body(), nullptr);
  EXPECT_EQ(count("scheduled"), 0);
  EXPECT_TRUE(labels().contains("Messages can be scheduled in personal chats and groups"));
}

TEST_F(ScheduleScreensTest, TheBarCountsAndLooksAgainAfterTheNextIsDue) {
  auto* bar = new ScheduledBar(core(), chat(direct_), home_);
  bool shown = false;
  bar->onShown = [&shown](bool on) { shown = on; };
  ASSERT_TRUE(test::waitUntil([&] { return bar->redraws() >= 1; }));
  EXPECT_FALSE(shown);
  EXPECT_EQ(bar->countText(), "");
  // With nothing waiting there is no moment to look again, so no delay is set.
  EXPECT_FALSE(bar->refreshDelay().has_value());

  // Due in 100 s: again after 140 s.
  waitingOnServer(direct_, sealedText(direct_, "Moja").toStdString(), now_.addSecs(100));
  // Items put straight on the server tell nobody, so the counter is bumped by hand to make the bar
  // load again.
  Scheduled::changes().bump();
  ASSERT_TRUE(test::waitUntil([&] { return shown; }));
  EXPECT_EQ(bar->countText(), "1 scheduled message");
  appLanguage().setValue("sw");
  EXPECT_EQ(bar->countText(), "Ujumbe 1 uliopangwa");
  appLanguage().setValue("en");
  // The delay is the time to the earliest item plus 40 s, which leaves the server time to post it:
  // 100 + 40 = 140 s, in milliseconds. It is exact because now_ stands still.
  EXPECT_EQ(bar->refreshDelay(), 140000);

  // Ten minutes overdue: again after 15 s.
  waitingOnServer(direct_, sealedText(direct_, "Mbili").toStdString(), now_.addSecs(-600));
  waitingOnServer(direct_, sealedText(direct_, "Tatu").toStdString(), now_.addSecs(900));
  const int before = bar->redraws();
  // Does what the timer would do, without waiting for it.
  bar->_fireRefresh();
  ASSERT_TRUE(test::waitUntil([&] { return bar->redraws() > before; }));
  EXPECT_EQ(bar->countText(), "3 scheduled messages");
  appLanguage().setValue("sw");
  EXPECT_EQ(bar->countText(), "Jumbe 3 zilizopangwa");
  appLanguage().setValue("en");
  // The earliest item decides, here the one at -600 s. Adding 40 s still gives -560 s, so the
  // lower limit of 15 s applies and the bar doesn't load in a tight loop while an overdue item
  // remains.
  EXPECT_EQ(bar->refreshDelay(), 15000);

  // A failed load keeps the count and arms nothing.
  server_.control("api", "scheduled", dev::Control::answer(500, R"({"success":false,"error":"Down"})", 1));
  const int loads = count("scheduled");
  bar->_fireRefresh();
  ASSERT_TRUE(test::waitUntil([&] { return count("scheduled") > loads; }));
  ASSERT_TRUE(test::waitUntil([&] { return server_.requests().back().action == "scheduled"; }));
  // The count is expected to stay as it was and so can't show when the answer has been handled; a
  // short pause gives it time.
  QTest::qWait(50);
  EXPECT_EQ(bar->countText(), "3 scheduled messages");
  EXPECT_FALSE(bar->refreshDelay().has_value());
  // Deleted here because onShown refers to the local variable shown, while home_ would keep the
  // bar alive beyond this function.
  delete bar;
}

TEST_F(ScheduleScreensTest, LateAnswersAreDroppedAndAClosedBarDoesNothing) {
  waitingOnServer(direct_, sealedText(direct_, "Moja").toStdString(), now_.addSecs(100));
  // The first load is slow; meanwhile the bar moves to the group, which has nothing waiting.
  server_.control("api", "scheduled", dev::Control::delayed(std::chrono::milliseconds(400), 1));
  auto* bar = new ScheduledBar(core(), chat(direct_), home_);
  bar->setThread(chat(group_));
  ASSERT_TRUE(test::waitUntil([&] { return bar->redraws() >= 1; }));
  // The late answer still fills the cache for its own chat, and that is the sign that it has
  // arrived. Only the drawing is skipped, because the bar has moved to another thread.
  ASSERT_TRUE(test::waitUntil([&] { return Scheduled::cache().contains(direct_); }));
  QTest::qWait(50);
  EXPECT_EQ(bar->redraws(), 1);  // the direct chat's late answer drew nothing
  EXPECT_EQ(bar->countText(), "");
  EXPECT_FALSE(bar->refreshDelay().has_value());

  // Closed while loading: the answer finds nothing to draw on.
  server_.control("api", "scheduled", dev::Control::delayed(std::chrono::milliseconds(300), 1));
  const int loads = count("scheduled");
  auto* closing = new ScheduledBar(core(), chat(direct_), home_);
  // The bar is deleted only once its request has reached the server, so that the deletion falls
  // within the 300 ms in which the answer is held back.
  ASSERT_TRUE(test::waitUntil([&] { return count("scheduled") > loads; }));
  delete closing;
  wait(Scheduled::load(core(), chat(group_)));  // after the slow answer
  QTest::qWait(50);
  delete bar;
}

TEST_F(ScheduleScreensTest, TheConversationShowsTheBarAndSchedulesTheComposerText) {
  auto storage = std::make_shared<test::MemoryStorage>();
  // The vault works on memory during this test, and the drafts are reset before and after, so that
  // the composer text doesn't pass from one test to another.
  Vault::setStorage(storage);
  resetDraftsForTest();
  waitingOnServer(direct_, sealedText(direct_, "Moja").toStdString(), now_.addSecs(600));
  // Declared outside the block because the pane keeps a pointer to it and must be destroyed first.
  _Changes changes;
  {
    ThreadPane pane(core(), chat(direct_), &changes, nullptr, nullptr, nullptr);
    pane.resize(1000, 700);
    pane.show();
    auto* slot = pane.findChild<QWidget*>("zvBarSlot_scheduled");
    ASSERT_NE(slot, nullptr);
    auto* bar = slot->findChild<ScheduledBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return slot->isVisible(); }));
    EXPECT_EQ(bar->countText(), "1 scheduled message");

    pane.composer()->setText("  Heri ya siku ya kuzaliwa! ");
    // The added step gives a value when the attach ends, so done shows that the window has
    // finished.
    auto done = test::track(pane.attach()->attach("schedule").then([] { return true; }));
    ASSERT_TRUE(test::waitUntil([&] { return pane.findChild<_ScheduleBody*>() != nullptr; }));
    auto* body = pane.findChild<_ScheduleBody*>();
    EXPECT_EQ(body->messageField()->toPlainText(), "  Heri ya siku ya kuzaliwa! ");
    EXPECT_EQ(body->shownIds().size(), 1);
    // Two minutes ahead is past the 60 s minimum. Day and time are both taken from the moved
    // clock, so the pair stays right when the two minutes cross midnight.
    body->setDay(now_.addSecs(120).date());
    body->setTime(now_.addSecs(120).time());
    launch(body->_submit());
    ASSERT_TRUE(test::waitUntil([&] { return done->has_value(); }));
    EXPECT_EQ(pane.composer()->text(), "");  // scheduled: the composer is emptied
    // One item was seeded and one has just been scheduled. The bar learns of the second through
    // the change counter, without a call from the window.
    ASSERT_TRUE(test::waitUntil([&] { return bar->countText() == "2 scheduled messages"; }));
  }
  // The pane is already gone at this point, so nothing on screen uses the drafts or the storage
  // when they are taken away.
  resetDraftsForTest();
  Vault::setStorage(nullptr);
}

}  // namespace
}  // namespace zv
