/*
 * Tests reminders from the quick choices to the saved list. The first two tests check pure time
 * and sorting functions under a fixed time zone. The others run Amina's core against the fake
 * server: they open the choice window or the list, click its widgets, then compare what the screen
 * shows with the requests and records the server holds. Tools::data() is shared by the whole
 * process, so the fixture empties it before each test.
 */
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <time.h>

#include "chat_fixture.h"
#include "base/async.h"
#include "base/lang.h"
#include "qt_print.h"
#include "tool_actions.h"
#include "track.h"
#include "tools/reminders.h"
#include "tools/tools.h"
#include "ui/kit/controls.h"
#include "ui/tools/reminders_screen.h"
#include "ui/kit/windows.h"
#include "time_zone.h"

namespace zv {
namespace {

using test::wait;

QStringList choiceLabels(const std::vector<RemindChoice>& choices) {
  QStringList out;
  for (const RemindChoice& choice : choices) out << choice.label;
  return out;
}

TEST(RemindTimes, QuickChoicesFollowTheLocalClock) {
  appLanguage().setValue("en");
  const test::TimeZoneScope zone;
  // One minute before the limit for the evening choice: at 18:59 the 20:00 entry is offered, at
  // 19:00 it is gone and the list has three entries.
  const QDateTime before(QDate(2026, 3, 10), QTime(18, 59), Qt::LocalTime);
  const std::vector<RemindChoice> four = remindChoices(before);
  EXPECT_EQ(choiceLabels(four), QStringList({"In 1 hour", "This evening at 20:00", "Tomorrow morning at 08:00",
                                             "In one week"}));
  EXPECT_EQ(four[1].at, QDateTime(QDate(2026, 3, 10), QTime(20, 0), Qt::LocalTime));
  // 604800 is 7 * 86400 seconds, so a week is counted in seconds from the given time, keeping
  // 18:59.
  EXPECT_EQ(four[3].at, before.addSecs(604800));
  const std::vector<RemindChoice> three = remindChoices(QDateTime(QDate(2026, 3, 10), QTime(19, 0), Qt::LocalTime));
  EXPECT_EQ(choiceLabels(three), QStringList({"In 1 hour", "Tomorrow morning at 08:00", "In one week"}));

  // The last day of a month, and of a year.
  const struct {
    QDate day;
    QDate next;
  } ends[] = {{QDate(2026, 4, 30), QDate(2026, 5, 1)}, {QDate(2026, 2, 28), QDate(2026, 3, 1)},
              {QDate(2026, 12, 31), QDate(2027, 1, 1)}};
  // At 21:30 there is no evening entry, so index 1 is the one for tomorrow morning. Its date must
  // roll over: 30 April gives 1 May, and 31 December 2026 gives 1 January 2027.
  for (const auto& end : ends) {
    const auto choices = remindChoices(QDateTime(end.day, QTime(21, 30), Qt::LocalTime));
    EXPECT_EQ(choices[1].at, QDateTime(end.next, QTime(8, 0), Qt::LocalTime)) << end.day.toString().toStdString();
  }

  // Whole seconds of the instant, the milliseconds dropped: 20:00 in Dar es Salaam is 17:00 UTC.
  const QDateTime eight(QDate(2026, 3, 10), QTime(20, 0, 0, 0), Qt::LocalTime);
  EXPECT_EQ(remindSeconds(eight), QDateTime(QDate(2026, 3, 10), QTime(17, 0), Qt::UTC).toSecsSinceEpoch());
  EXPECT_EQ(remindSeconds(eight.addMSecs(999)), remindSeconds(eight));
}

TEST(RemindTimes, RecordsSortAndTimesRead) {
  const Json boot = Json::parse(R"({"reminders": [
      {"id": 1, "at": "2026-05-02T10:00:00+03:00"}, 5, {"id": 2, "at": "2026-05-01T09:00:00+03:00"},
      {"id": 3, "at": "kesho"}]})");
  const std::vector<Json> sorted = sortedReminders(boot);
  // The bare 5 is not an object and is dropped. The record with "kesho" stays although its time
  // cannot be read, and sorts last because a letter comes after the digits of the dates.
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0]["id"], 2);
  EXPECT_EQ(sorted[1]["id"], 1);
  EXPECT_FALSE(reminderTime(sorted[2]).has_value());
  const test::TimeZoneScope zone;
  // The result is local time, so the zone must be set first. Both 09:00 at +03:00 and 06:00 at
  // +00:00 are the same instant and read as 09:00.
  EXPECT_EQ(reminderTime(sorted[0])->time(), QTime(9, 0));
  EXPECT_EQ(reminderTime(Json::parse(R"({"at": "2026-05-01T06:00:00+00:00"})"))->time(), QTime(9, 0));
  EXPECT_TRUE(sortedReminders(Json::parse(R"({"reminders": null})")).empty());
}

class RemindersTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    Tools::data() = Json::object();
    window_.resize(1000, 760);
    auto* column = new QVBoxLayout(&window_);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new Navigator(&window_);
    home_ = new ZvPage;
    stack_->open(home_);
    column->addWidget(stack_);
    window_.show();
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    // The order matters: Baraka's core must know the chat before he sends, and Amina's core loads
    // after the send, so that message() finds the text in her thread.
    wait(baraka().core->load());
    messageId_ = send(baraka(), chat_, "Tukutane kesho");
    wait(core()->load());
  }
  // Open layers are closed and deferred deletions carried out while the fixture's server and cores
  // still exist. processEvents alone leaves objects queued with deleteLater, hence the explicit
  // DeferredDelete pass.
  void TearDown() override {
    ZvLayer::closeAll(&window_);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ChatFixture::TearDown();
  }
  // Counts the logged requests with this action; each comparison adds 0 or 1.
  int count(const std::string& action) const {
    int n = 0;
    for (const dev::Request& request : server_.requests()) n += request.action == action;
    return n;
  }
  std::shared_ptr<ChatCore> core() { return amina().core; }
  QStringList saidTexts() const {
    QStringList out;
    for (QLabel* label : window_.findChildren<QLabel*>()) out << label->text();
    return out;
  }
  // Returns a copy of the sent message, or an empty ChatMessage when the thread does not hold it.
  ChatMessage message() {
    for (const ChatMessage& held : amina().core->thread(chat_)->messages)
      if (held.id == messageId_) return held;
    return {};
  }
  QList<ZvWindowButton*> choices() const { return window_.findChildren<ZvWindowButton*>("zvRemindChoice"); }

  QWidget window_;
  Navigator* stack_ = nullptr;
  ZvPage* home_ = nullptr;
  QString chat_, messageId_;
};

TEST_F(RemindersTest, AQuickChoiceIsSavedInWholeSecondsAndEmptiesTheToolData) {
  wait(Tools::boot(core()));
  ASSERT_FALSE(Tools::data().empty());
  const QDateTime now = QDateTime::currentDateTime();
  // The clock is frozen at one instant, so the time sent for "in 1 hour" can be compared exactly.
  core()->clock = [now] { return now; };
  // The task is tracked and not waited for here: it ends only after a button in the window is
  // clicked, which the test does below.
  auto done = test::track(askRemind(home_, core(), core()->thread(chat_), message()).then([] { return true; }));
  ASSERT_TRUE(test::waitUntil([&] { return !choices().isEmpty(); }));
  choices().first()->click();  // in 1 hour
  ASSERT_TRUE(test::waitUntil([&] { return done->has_value(); }));
  EXPECT_TRUE(saidTexts().contains("Reminder saved"));
  EXPECT_TRUE(Tools::data().empty());
  // Picks the first logged add request, whose body is what the app really sent.
  const dev::Request added = [&] {
    for (const dev::Request& request : server_.requests())
      if (request.action == "tool_remind_add") return request;
    return dev::Request{};
  }();
  const Json body = Json::parse(added.body);
  // The integer division drops the milliseconds: an instant of 5000999 ms would be sent as 5000.
  EXPECT_EQ(body["at"], now.addSecs(3600).toMSecsSinceEpoch() / 1000);
  EXPECT_EQ(body["conv"], chat_.toStdString());
  EXPECT_EQ(body["message"], messageId_.toStdString());

  // The list shows it: the chat's name, the message's words and the time; not due yet.
  auto* screen = new RemindersScreen(core());
  stack_->open(screen);
  ASSERT_TRUE(test::waitUntil([&] { return screen->records().has_value(); }));
  ASSERT_EQ(screen->records()->size(), 1u);
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->findChild<QLabel*>("zvReminderPreview")->text(), "Tukutane kesho");
  EXPECT_NE(screen->findChild<QLabel*>("zvReminderTime"), nullptr);
}

TEST_F(RemindersTest, APassedChoiceIsRefusedWithoutARequest) {
  QDateTime now = QDateTime::currentDateTime();
  // The clock's lambda shares this value, so the test can move time on after the window has
  // opened.
  auto moved = std::make_shared<QDateTime>(now);
  core()->clock = [moved] { return *moved; };
  auto done = test::track(askRemind(home_, core(), core()->thread(chat_), message()).then([] { return true; }));
  ASSERT_TRUE(test::waitUntil([&] { return !choices().isEmpty(); }));
  *moved = now.addSecs(7200);  // the window stayed open for two hours
  // This choice was made for now + 3600 seconds, but the clock already stands at now + 7200. The
  // time is compared again at the click, and the choice is refused.
  choices().first()->click();
  ASSERT_TRUE(test::waitUntil([&] { return done->has_value(); }));
  EXPECT_TRUE(saidTexts().contains("Choose a time in the future, within a year."));
  EXPECT_EQ(count("tool_remind_add"), 0);

  // Cancel: nothing at all.
  auto cancelled = test::track(askRemind(home_, core(), core()->thread(chat_), message()).then([] { return true; }));
  ZvWindowButton* cancel = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (cancel = window_.findChild<ZvWindowButton*>("zvRemindCancel")) != nullptr; }));
  cancel->click();
  ASSERT_TRUE(test::waitUntil([&] { return cancelled->has_value(); }));
  EXPECT_EQ(count("tool_remind_add"), 0);
}

TEST_F(RemindersTest, RowsForMissingChatsMessagesAndTimesAndRemove) {
  // The records go straight into the server's world, since the app's own window could not create a
  // missing chat, a missing message or an unreadable time.
  server_.withWorld([&](dev::World& world) {
    Json& held = dev::toolsOf(world).users[amina().id.toStdString()].reminders;
    held.push_back(Json{{"id", 1}, {"conv", "gone-chat"}, {"message", "1"}, {"at", "2020-01-01T08:00:00+00:00"}});
    held.push_back(Json{{"id", 2}, {"conv", chat_.toStdString()}, {"message", "99999"}, {"at", "2019-01-01T08:00:00+00:00"}});
    held.push_back(Json{{"id", 3}, {"conv", chat_.toStdString()}, {"message", messageId_.toStdString()}, {"at", "kesho"}});
  });
  auto* screen = new RemindersScreen(core());
  auto closed = test::track(openSubScreen(home_, screen));
  ASSERT_TRUE(test::waitUntil([&] { return screen->records().has_value(); }));
  QCoreApplication::processEvents();
  QStringList titles, previews;
  for (QLabel* label : screen->findChildren<QLabel*>("zvReminderTitle")) titles << label->text();
  for (QLabel* label : screen->findChildren<QLabel*>("zvReminderPreview")) previews << label->text();
  const QString name = core()->thread(chat_)->name();
  // The order is 2019 (id 2), 2020 (id 1), then "kesho" (id 3). The middle row's chat is unknown,
  // so its title falls back to "Chat".
  EXPECT_EQ(titles, QStringList({name, "Chat", name}));  // sorted by the text of at
  EXPECT_EQ(previews, QStringList({"Message", "Message", "Tukutane kesho"}));
  EXPECT_EQ(screen->findChildren<QLabel*>("zvReminderTime").size(), 2);  // "kesho" shows no time

  // The missing chat's row does not open anything, but it can be removed at once.
  QList<ZvPressable*> rows = screen->findChildren<ZvPressable*>("zvReminderRow");
  ASSERT_EQ(rows.size(), 3);
  rows[1]->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(closed->has_value());
  // Started without waiting: the next line shows that the row's record leaves the list before the
  // server has answered.
  launch(screen->_remove((*screen->records())[1]));
  EXPECT_EQ(screen->records()->size(), 2u);
  // The server logs a request as it arrives and applies it after: the count alone comes too early.
  const auto held = [&] {
    // Reads the number of Amina's records in the server's world, which shows that the removal was
    // applied and not just received.
    std::size_t n = 0;
    server_.withWorld([&](dev::World& world) { n = dev::toolsOf(world).users[amina().id.toStdString()].reminders.size(); });
    return n;
  };
  ASSERT_TRUE(test::waitUntil([&] { return held() == 2u; }));
  EXPECT_EQ(count("tool_remind_done"), 1);

  // A tap on a known chat's row closes the list with that chat.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The rows are looked up again after the deferred deletions, because the earlier pointers may
  // belong to deleted widgets and old rows would still be counted.
  rows = screen->findChildren<ZvPressable*>("zvReminderRow");
  ASSERT_EQ(rows.size(), 2);
  rows[0]->click();
  ASSERT_TRUE(test::waitUntil([&] { return closed->has_value(); }));
  // The screen's result is the id of the tapped chat; row 0 is now the 2019 record, which belongs
  // to chat_.
  EXPECT_EQ((*closed)->toString(), chat_);
}

}  // namespace
}  // namespace zv
