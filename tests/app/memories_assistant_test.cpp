// "On this day" and the assistant: headings, dates and skipped records of memories against the fake
// server and on the screen; the assistant's message picking, poll items, the Swahili word rule, consent
// kept on the device, and the tools' answers against the fake server.
#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "chat_fixture.h"
#include "chat_actions.h"
#include "base/lang.h"
#include "memories_actions.h"
#include "memory_storage.h"
#include "sealed_seed.h"
#include "qt_print.h"
#include "track.h"
#include "ui/tools/assistant.h"
#include "ui/kit/one_line_label.h"
#include "ui/kit/frame.h"
#include "ui/status/memories_screen.h"
#include "account/vault.h"

namespace zv {
namespace {

using test::wait;

TEST(MemoryTexts, DatesAndHeadingsInBothLanguages) {
  struct Case {
    const char* lang;
    const char* day;
    const char* shown;
  };
  // A time after the day is ignored, with either a T or a space before it. Text that is not a real
  // date comes back unchanged: "2024-13-40" has the right shape but no such month or day.
  const Case dates[] = {{"en", "2024-03-07", "7 March 2024"},
                        {"sw", "2024-03-07", "7 Machi 2024"},
                        {"en", "2023-12-15T09:30:00.000Z", "15 December 2023"},
                        {"sw", "2023-08-01 10:00", "1 Agosti 2023"},
                        {"en", "last Tuesday", "last Tuesday"},
                        {"en", "2024-13-40", "2024-13-40"},
                        {"en", "", ""}};
  for (const Case& c : dates) {
    appLanguage().setValue(c.lang);
    EXPECT_EQ(_date(c.day), QString::fromUtf8(c.shown)) << c.day;
  }
  struct Heading {
    const char* lang;
    Json group;
    const char* shown;
  };
  // A missing n counts as one year, so it reads the same as n = 1. A fraction is cut, not rounded
  // (2.7 gives 2), and a kind other than "month" is read as years.
  const Heading headings[] = {{"en", {{"kind", "month"}}, "A month ago"},
                              {"sw", {{"kind", "month"}}, "Mwezi mmoja uliopita"},
                              {"en", {{"kind", "year"}}, "A year ago"},
                              {"en", {{"kind", "year"}, {"n", 1}}, "A year ago"},
                              {"en", {{"kind", "year"}, {"n", 3}}, "3 years ago"},
                              {"sw", {{"kind", "year"}, {"n", 3}}, "Miaka 3 iliyopita"},
                              {"en", {{"kind", "x"}, {"n", 2.7}}, "2 years ago"}};
  for (const Heading& c : headings) {
    appLanguage().setValue(c.lang);
    EXPECT_EQ(memoryHeading(c.group), QString::fromUtf8(c.shown)) << c.group.dump();
  }
  // The language is one value for the whole process. Swahili is put back here and in the TearDown
  // methods, so the English of one test does not carry over into the next.
  appLanguage().setValue("sw");
}

// Runs in English, so headings can be compared as plain text. Messages are sent in the normal way
// and then given an older date on the server.
class MemoriesTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
  }
  void TearDown() override {
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }
  // Dates a stored message back to this day `monthsBack` months ago, 10:00 East Africa Time.
  void backdate(const QString& id, int monthsBack) {
    // The day is taken in East Africa, three hours ahead of UTC: at 22:30 UTC on 5 March it is
    // already 6 March there. 10:00 in that zone is 07:00 UTC, the time used below.
    const QDate eastAfrica = QDateTime::currentDateTimeUtc().addSecs(3 * 3600).date();
    const QDateTime at = QDateTime(eastAfrica.addMonths(-monthsBack), QTime(7, 0), Qt::UTC);
    server_.withWorld([&](test::World& world) {
      // The id must be that of a stored message, since the pointer is used without a check.
      dev::chatsOf(world).message(id.toLongLong())->createdAt = at.toString(Qt::ISODateWithMs).toStdString();
    });
  }
};

TEST_F(MemoriesTest, TheServerPicksTheDaysAndTheScreenSkipsWhatCannotShow) {
  const QString group = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
  const QString direct = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  wait(baraka().core->load());
  const QString lastYear = send(amina(), group, "Sherehe ya mwaka jana");
  // The server knows just the sealed body, so it will pick this message like any other; leaving it
  // out is the screen's part.
  const QString blank = send(baraka(), group, "   ");
  const QString threeYears = send(baraka(), direct, "Tulikutana chuoni");
  const QString monthAgo = send(baraka(), group, "Mwezi uliopita");
  // Keeps today's date, so it must not turn up in the reply.
  send(amina(), group, "Leo tu");
  const QString gone = send(amina(), group, "Futa hii");
  // Twelve months back makes a "year" group with n = 1, and 36 months one with n = 3.
  backdate(lastYear, 12);
  backdate(blank, 12);
  backdate(threeYears, 36);
  backdate(monthAgo, 1);
  backdate(gone, 12);
  server_.withWorld([&](test::World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    // Deleted after it was backdated: its date would fit last year's group, and the count of three
    // below shows that the server leaves it out.
    chats.deleteMessage(*chats.message(gone.toLongLong()));
  });
  // A record the device cannot open, dated last year.
  const QString locked = server_.withWorld([&](test::World& world) {
    // Stored directly as an encrypted message whose body is not sealed text, because a core would
    // not send such a thing.
    dev::ChatWorld& chats = dev::chatsOf(world);
    dev::StoredMessage& made =
        chats.addMessage(chats.conversations[group.toStdString()], baraka().id.toStdString(), "encrypted", "not sealed");
    return QString::number(made.id);
  });
  backdate(locked, 12);

  const Json reply = wait(amina().core->api().get("memories"));
  ASSERT_TRUE(reply["memories"].is_array());
  // Three groups, the nearest first: one month, one year, three years.
  ASSERT_EQ(reply["memories"].size(), 3u);
  EXPECT_EQ(reply["memories"][0]["kind"], "month");
  EXPECT_EQ(reply["memories"][1]["kind"], "year");
  EXPECT_EQ(reply["memories"][1]["n"], 1);
  EXPECT_EQ(reply["memories"][2]["n"], 3);
  EXPECT_EQ(reply["memories"][1]["messages"].size(), 3u);  // the text, the blank one and the locked one

  // A chat the user has left: its memories go, and so does their group.
  Json held = reply;
  // Changes a copy, so the server's reply stays as it was for the checks below. The three-year
  // group keeps its record, but its chat is one the core does not have.
  for (Json& record : held["memories"][2]["messages"]) record["conversation_id"] = "nowhere";
  const std::vector<MemoryGroup> groups = memoryGroups(*amina().core, held);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].heading, "A month ago");
  EXPECT_EQ(groups[0].date, _date(QString::fromStdString(reply["memories"][0]["day"].get<std::string>())));
  ASSERT_EQ(groups[0].memories.size(), 1u);
  EXPECT_EQ(groups[0].memories[0].message.text, "Mwezi uliopita");
  EXPECT_EQ(groups[1].heading, "A year ago");
  // Of the three records the server sent for last year, the blank one and the one that cannot be
  // opened are dropped here.
  ASSERT_EQ(groups[1].memories.size(), 1u);
  EXPECT_EQ(groups[1].memories[0].message.text, "Sherehe ya mwaka jana");
}

TEST_F(MemoriesTest, TheScreenShowsHeadingsCardsAndClosesWithTheChat) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  // Sent first, so its card comes before the long one; the checks on texts[0] and texts[1] rest on
  // that order.
  const QString mine = send(amina(), group, "Habari za zamani");
  backdate(mine, 24);
  QStringList twelve;
  for (int i = 1; i <= 12; ++i) twelve << QString("mstari %1").arg(i);
  backdate(send(amina(), group, twelve.join('\n')), 24);
  QWidget window;
  window.resize(460, 700);
  auto* stack = new Navigator(&window);
  stack->resize(460, 700);
  // Gives the navigator a page to lie beneath, so the memories screen can close and return to
  // something.
  stack->replaceAll(new ZvPage);
  window.show();
  auto* screen = new MemoriesScreen(amina().core);
  // The future from push() ends when the screen closes and carries the screen's result, which is
  // read at the end of the test.
  auto closed = test::track(stack->push(screen));
  ASSERT_TRUE(test::waitUntil([&] { return screen->groups().has_value(); }));
  ASSERT_EQ(screen->groups()->size(), 1u);
  QLabel* heading = screen->findChild<QLabel*>("zvMemoryHeading");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->text(), "2 years ago");
  // In a group, my own message is titled with the group's name and "You".
  OneLineLabel* title = screen->findChild<OneLineLabel*>("zvMemoryTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->toolTip(), "Familia · You");
  EXPECT_EQ(title->text(), "Familia · You");  // whole: the cut is made at the width it is drawn at
  const QList<QLabel*> texts = screen->findChildren<QLabel*>("zvMemoryText");
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0]->text(), "Habari za zamani");
  // A long text shows eight lines, the last one cut.
  ASSERT_TRUE(test::waitUntil([&] { return texts[1]->text().split('\n').size() == 8; })) << texts[1]->text().toStdString();
  const QStringList shown = texts[1]->text().split('\n');
  EXPECT_EQ(shown[0], "mstari 1");
  EXPECT_TRUE(shown[7].startsWith("mstari 8")) << shown[7].toStdString();
  EXPECT_TRUE(shown[7].endsWith(QChar(0x2026))) << shown[7].toStdString();
  QWidget* card = screen->findChild<QWidget*>("zvMemoryCard");
  ASSERT_NE(card, nullptr);
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 10, card->height() - 4));
  // Clicking a card closes the screen with the id of the chat the memory came from, which lets the
  // caller open that chat.
  ASSERT_TRUE(test::waitUntil([&] { return closed->has_value(); }));
  EXPECT_EQ(closed->value().toString(), group);
}

// On a Swahili screen a memory without words of its own reads the chat list's words for its kind.
TEST_F(MemoriesTest, SummariesReadInTheAppLanguage) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  const ThreadPtr thread = amina().core->thread(group);
  const int version = thread->keyVersion();
  // Neither payload has text of its own. The live location ended in 2020, and it must still be
  // described by its kind.
  const Json payloads[] = {
      {{"t", "live"}, {"lat", -6.8}, {"lng", 39.28}, {"until", "2020-01-01T00:00:00Z"}, {"id", "l1"}},
      {{"t", "sos"}, {"lat", -6.8}, {"lng", 39.28}},
  };
  for (const Json& payload : payloads) {
    // The test's send() takes text, so these payloads are sealed by hand with the group's key and
    // posted under Amina's session. The key version has to be the thread's own, or the core could
    // not open them again.
    const QString body =
        ZvCrypto::encryptMessage(amina().core->_key(*thread, version), group, amina().id, payload, version);
    // The counter gives each post its own client id, so the server has no reason to take the
    // second for a repeat of the first.
    const Json reply = wait(amina().core->api().post(
        "send", Json{{"conv", group}, {"type", "encrypted"}, {"body", body}, {"client_id", "app" + std::to_string(++sent_)}}));
    backdate(QString::fromStdString(reply["message"]["id"].get<std::string>()), 12);
  }
  // Set before the screen is made, so the summaries are written in Swahili from the start.
  appLanguage().setValue("sw");
  QWidget window;
  window.resize(460, 700);
  window.show();
  auto* screen = new MemoriesScreen(amina().core, &window);
  ASSERT_TRUE(test::waitUntil([&] { return screen->groups().has_value(); }));
  QStringList shown;
  for (const QLabel* label : screen->findChildren<QLabel*>("zvMemorySnippet")) shown << label->text();
  // Both messages lie on the same day at the same time, so the labels are sorted and the check
  // does not depend on which card comes first.
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"Mahali moja kwa moja", "Taarifa ya dharura"}));
}

TEST_F(MemoriesTest, NothingToShowAndAServerErrorHaveTheirTexts) {
  wait(amina().core->load());
  QWidget window;
  window.resize(460, 700);
  window.show();
  auto* empty = new MemoriesScreen(amina().core, &window);
  // groups() has no value until the reply is in. An empty list therefore means "nothing to show"
  // and can be told from "still loading".
  ASSERT_TRUE(test::waitUntil([&] { return empty->groups().has_value(); }));
  EXPECT_TRUE(empty->groups()->empty());
  ASSERT_NE(empty->findChild<QLabel*>("zvMemoriesEmpty"), nullptr);
  // From here the server answers 500 to this action, and the screen must show the text of the
  // reply's error field instead of words of its own.
  server_.control("api", "memories", dev::Control::answer(500, R"({"error":"Memories are resting"})"));
  auto* failed = new MemoriesScreen(amina().core, &window);
  ASSERT_TRUE(test::waitUntil([&] { return !failed->error().isEmpty(); }));
  EXPECT_EQ(failed->error(), "Memories are resting");
  ASSERT_NE(failed->findChild<QLabel*>("zvMemoriesError"), nullptr);
}

TEST(DemoMemories, TheDemoSeedsAMonthAYearAndThreeYearsBack) {
  dev::DevServer server;
  ASSERT_GT(server.start(), 0);
  // Seeds the demo people and checks on the way that each of them has the assistant turned on. The
  // first person's id is used for the session below.
  const std::string neema = server.withWorld([](dev::World& world) {
    const std::vector<dev::SeedPerson> people = dev::seedDemoWorld(world);
    for (const dev::SeedPerson& person : people) EXPECT_EQ(world.userById(person.userId)->extra["assistant"], true);
    return people[0].userId;
  });
  server.addSession("tok-demo", neema);
  ZeloApi api("tok-demo", QString::fromStdString(server.baseUrl()));
  const Json reply = wait(api.get("memories"));
  server.stop();
  ASSERT_TRUE(reply["memories"].is_array());
  // Each group becomes its kind and n joined, with its number of messages: "year" with n = 3 and
  // one message gives {"year3", 1}. The month group is sent with n = 0.
  std::vector<std::pair<std::string, std::size_t>> seen;
  for (const Json& group : reply["memories"])
    seen.emplace_back(group["kind"].get<std::string>() + std::to_string(group["n"].get<int>()), group["messages"].size());
  // The month group is missing only on days a month back does not have (the 31st after a short month).
  const std::vector<std::pair<std::string, std::size_t>> full = {{"month0", 1}, {"year1", 3}, {"year3", 1}};
  // On 31 March, for example, the month before has no 31st, so the month group may be absent and
  // the two year groups must still be there.
  const std::vector<std::pair<std::string, std::size_t>> noMonth = {{"year1", 3}, {"year3", 1}};
  EXPECT_TRUE(seen == full || seen == noMonth);
}

// ---- the assistant ----

ChatMessage assistantMessage(const QString& kind, const QString& text, int n = 0) {
  // Builds a message from someone else at a fixed time, so the name and time in a catch-up item
  // can be compared exactly. A test that needs one of the user's own messages changes senderId.
  ChatMessage message;
  message.id = QString::number(n);
  message.kind = kind;
  message.text = text;
  message.senderId = QStringLiteral("u2");
  message.senderName = QStringLiteral("Baraka");
  message.time = QDateTime(QDate(2025, 3, 7), QTime(9, 5));
  return message;
}

TEST(AssistantRules, SwahiliWordsPickTheLanguageAsWholeWords) {
  // One known Swahili word makes the target English; otherwise it is Swahili. Case and punctuation
  // do not matter ("NA", "asante!"), but part of a word does not count: "nani" and "banana" hold
  // "na", and the digit in "kesho2" makes it another word.
  const std::pair<const char*, const char*> cases[] = {
      {"Habari yako?", "en"}, {"NA wewe pia", "en"},  {"nani", "sw"},          {"Hello, how are you?", "sw"},
      {"asante!", "en"},      {"Twende leo.", "en"},  {"banana kesho2", "sw"}, {"kwaheri", "sw"}};
  for (const auto& [text, to] : cases) EXPECT_EQ(translateTarget(text), to) << text;
}

TEST(AssistantRules, TheLastTwoHundredKeptMessagesInOrderAndPollItems) {
  ChatThread thread(Json{{"id", "9"}, {"type", "group"}, {"title", "Familia"}});
  for (int i = 0; i < 500; ++i) thread.messages.push_back(assistantMessage("text", QString("ujumbe %1").arg(i), i));
  thread.messages.push_back(assistantMessage("image", QString(), 900));  // no caption: left out
  // Messages without words are dropped before the last 200 are taken. In the other order the image
  // at the end would use up a place and 199 would be left, starting at 301.
  const std::vector<ChatMessage> kept = catchUpMessages(thread);
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.front().text, "ujumbe 300");
  EXPECT_EQ(kept.back().text, "ujumbe 499");

  ChatThread few(Json{{"id", "8"}, {"type", "group"}});
  few.messages = {assistantMessage("text", "a"), assistantMessage("text", "b"), assistantMessage("image", "")};
  EXPECT_EQ(catchUpMessages(few).size(), 2u);

  // No server is needed: a catch-up item is built from the message and from what the core already
  // holds. "u1" is the core's own user.
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>("t", "http://127.0.0.1:1"), "u1", QByteArray());
  core->me() = Json{{"name", "Amina"}};
  ChatMessage poll = assistantMessage("poll", QString());
  // A poll that has no options yet must still give text, with empty brackets where the options
  // would be.
  poll.data = Json{{"t", "poll"}, {"q", "Tukutane lini?"}};
  EXPECT_EQ(catchUpItem(*core, poll),
            (Json{{"from", "Baraka"}, {"text", "Poll: Tukutane lini? ()"}, {"at", "2025-03-07 09:05"}}));
  poll.data["o"] = Json::array({"Jumamosi", "Jumapili"});
  // Now the sender is the core's own user, so the name comes from me() and not from the message,
  // which still says Baraka.
  poll.senderId = QStringLiteral("u1");
  EXPECT_EQ(catchUpItem(*core, poll)["text"], "Poll: Tukutane lini? (Jumamosi / Jumapili)");
  EXPECT_EQ(catchUpItem(*core, poll)["from"], "Amina");
  EXPECT_EQ(catchUpItem(*core, assistantMessage("notice", "Kikao kesho"))["text"], "Announcement: Kikao kesho");
}

// Drives the assistant's dialogs in a real window by finding widgets by name. The vault's storage
// is held by the fixture as well, so a test can set the stored consent or look at it directly.
class AssistantTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    storage_ = std::make_shared<test::MemoryStorage>();
    Vault::setStorage(storage_);
    appLanguage().setValue("en");
    server_.withWorld([&](test::World& world) {
      // The tools are switched on for each user the base fixture made, on the server's side.
      for (auto& [id, user] : world.users) user.extra["assistant"] = true;
    });
    window_.resize(460, 760);
    window_.show();
  }
  void TearDown() override {
    Vault::setStorage(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }
  // Collects the labels of the whole window, including those in layers above it, so a text is
  // found wherever a dialog or a notice shows it.
  QStringList labels() const {
    QStringList out;
    for (QLabel* label : window_.findChildren<QLabel*>()) out << label->text();
    return out;
  }
  // Gives null while there is no such button, which the tests use both to wait for a dialog and to
  // show that something was not offered.
  QAbstractButton* button(const char* name) const { return window_.findChild<QAbstractButton*>(name); }
  // Counts requests by action alone. Comparing with 0 shows that the text did not leave the
  // device.
  int posts(const std::string& action) const {
    int n = 0;
    for (const dev::Request& request : server_.requests()) n += request.action == action;
    return n;
  }
  std::shared_ptr<test::MemoryStorage> storage_;
  QWidget window_;
};

TEST_F(AssistantTest, FewMessagesAskNoConsentAndARefusalSendsNothing) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  wait(baraka().core->load());
  send(amina(), group, "Habari");
  send(baraka(), group, "Nzuri");
  wait(amina().core->check());
  // The then() step gives the call a result, so has_value() on the tracked future tells that the
  // whole flow has ended.
  auto done = test::track(catchUp(&window_, amina().core, amina().core->thread(group)).then([] { return true; }));
  ASSERT_TRUE(test::waitUntil([&] { return done->has_value(); }));
  EXPECT_TRUE(labels().contains("There are not enough messages to summarise."));
  // Two messages are too few, and that is found before consent is asked for: no confirm button
  // appears.
  EXPECT_EQ(button("zvConfirmAction"), nullptr);

  // The third message is enough for a summary, so the next call gets as far as the question.
  send(baraka(), group, "Tuonane kesho");
  wait(amina().core->check());
  auto refused = test::track(catchUp(&window_, amina().core, amina().core->thread(group)).then([] { return true; }));
  ASSERT_TRUE(test::waitUntil([&] { return button("zvConfirmCancel") != nullptr; }));
  EXPECT_TRUE(labels().contains("Use Vadazade?"));
  button("zvConfirmCancel")->click();
  ASSERT_TRUE(test::waitUntil([&] { return refused->has_value(); }));
  EXPECT_EQ(posts("assistant_summary"), 0);
  // A refusal is not stored, neither as a yes nor as a no.
  EXPECT_EQ(storage_->entries.count("set_assistant_ok"), 0u);
}

TEST_F(AssistantTest, ConsentOnceThenASummaryAndATranslationWithoutAskingAgainAfterAnAccountSwitch) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  wait(baraka().core->load());
  send(amina(), group, "Habari za leo");
  send(baraka(), group, "Nzuri sana");
  send(baraka(), group, "Tuonane kesho");
  // Baraka's messages are on the server but not yet in Amina's thread. Without this check she
  // would have a single message, too few to summarise.
  wait(amina().core->check());
  auto summary = test::track(catchUp(&window_, amina().core, amina().core->thread(group)).then([] { return true; }));
  ASSERT_TRUE(test::waitUntil([&] { return button("zvConfirmAction") != nullptr; }));
  button("zvConfirmAction")->click();
  ASSERT_TRUE(test::waitUntil([&] { return button("zvAnswerCopy") != nullptr; }));
  // The consent is written when the confirm button is pressed, under the same key that the
  // reminder test fills in beforehand.
  EXPECT_EQ(storage_->entries["set_assistant_ok"], "1");
  EXPECT_TRUE(labels().contains("What did I miss?"));
  const QString answer = window_.findChild<QLabel*>("zvAnswerText")->text();
  EXPECT_TRUE(answer.contains("3 messages")) << answer.toStdString();
  EXPECT_EQ(window_.findChild<QLabel*>("zvAnswerNote")->text(),
            "Written by AI. Check it before you rely on it.  Left today: 19");
  // A summary has no message box to go into, so there is a copy button and no insert button; the
  // reminder below offers both the text and a way to insert it.
  EXPECT_EQ(button("zvAnswerInsert"), nullptr);
  button("zvAnswerCopy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), answer);
  // The flow lasts as long as its answer is on screen, so the layer must be closed before the
  // tracked future can end.
  ZvLayer::closeAll(&window_);
  ASSERT_TRUE(test::waitUntil([&] { return summary->has_value(); }));

  // Sign-out keeps the consent: another account translates without being asked.
  wait(Vault::clear());
  // A copy of the message, which still holds its opened text, so it can be used with Baraka's
  // core.
  ChatMessage message = amina().core->thread(group)->messages.front();
  auto translated = test::track(translateMessage(&window_, baraka().core, message).then([] { return true; }));
  ASSERT_TRUE(test::waitUntil([&] { return button("zvAnswerCopy") != nullptr; }));
  EXPECT_TRUE(labels().contains("In English"));
  // "Habari za leo" holds a known Swahili word, so the target is English. The fake server swaps
  // the words it knows and leaves "za" as it is.
  EXPECT_EQ(window_.findChild<QLabel*>("zvAnswerText")->text(), "Hello za today");
  ZvLayer::closeAll(&window_);
  ASSERT_TRUE(test::waitUntil([&] { return translated->has_value(); }));
  const auto requests = server_.requests();
  // Searches from the end, which finds the latest request of this action among all those the test
  // has caused.
  const auto sent = std::find_if(requests.rbegin(), requests.rend(),
                                 [](const dev::Request& r) { return r.action == "assistant_translate"; });
  ASSERT_NE(sent, requests.rend());
  // The whole body is compared, so nothing beyond the text and the two languages is sent: no
  // sender and no chat.
  EXPECT_EQ(Json::parse(sent->body), (Json{{"text", "Habari za leo"}, {"to", "en"}, {"lang", "en"}}));
}

TEST_F(AssistantTest, AReminderGoesIntoTheMessageBoxAndBlankDetailsSendNothing) {
  // Consent is already stored, so each call opens the reminder form without a question first.
  storage_->entries["set_assistant_ok"] = "1";
  QString inserted;
  // Takes the place of the chat's message box. It holds a reference to the string, which must
  // outlive the flow.
  std::function<void(QString)> insert = [&inserted](QString text) { inserted = std::move(text); };
  auto blank = test::track(writeReminder(&window_, amina().core, insert).then([] { return true; }));
  ASSERT_TRUE(test::waitUntil([&] { return button("zvReminderWrite") != nullptr; }));
  window_.findChild<QPlainTextEdit*>("zvReminderDetails")->setPlainText("    ");
  button("zvReminderWrite")->click();
  // Details made of spaces end the flow with a notice, and the check below shows that no request
  // was made.
  ASSERT_TRUE(test::waitUntil([&] { return blank->has_value(); }));
  EXPECT_TRUE(labels().contains("Write who it is for and what it is about."));
  EXPECT_EQ(posts("assistant_reminder"), 0);

  auto written = test::track(writeReminder(&window_, amina().core, insert).then([] { return true; }));
  ASSERT_TRUE(test::waitUntil([&] { return button("zvReminderWrite") != nullptr; }));
  QList<QAbstractButton*> kinds;
  for (QAbstractButton* chip : window_.findChildren<QAbstractButton*>("zvReminderKind")) kinds << chip;
  ASSERT_EQ(kinds.size(), 4);
  kinds[2]->click();  // deni
  auto* details = window_.findChild<QPlainTextEdit*>("zvReminderDetails");
  details->setPlainText(QString(700, QLatin1Char('x')));
  // The box itself cuts long text: of 700 characters 600 remain, before anything is sent.
  EXPECT_EQ(details->toPlainText().size(), 600);
  // The spaces around the text are there to be removed; the request checked at the end holds the
  // details without them.
  details->setPlainText("  Juma, TSh 20,000 kabla ya Jumamosi  ");
  button("zvReminderWrite")->click();
  ASSERT_TRUE(test::waitUntil([&] { return button("zvAnswerInsert") != nullptr; }));
  EXPECT_TRUE(labels().contains("Your reminder"));
  const QString answer = window_.findChild<QLabel*>("zvAnswerText")->text();
  button("zvAnswerInsert")->click();
  // Inserting also closes the answer, so the flow ends here without closeAll().
  ASSERT_TRUE(test::waitUntil([&] { return written->has_value(); }));
  EXPECT_EQ(inserted, answer);
  EXPECT_TRUE(answer.contains("Juma, TSh 20,000 kabla ya Jumamosi"));
  const auto requests = server_.requests();
  const auto sent = std::find_if(requests.rbegin(), requests.rend(),
                                 [](const dev::Request& r) { return r.action == "assistant_reminder"; });
  ASSERT_NE(sent, requests.rend());
  // Shows that the third chip was sent as "deni" and that the app language goes with the request.
  EXPECT_EQ(Json::parse(sent->body),
            (Json{{"kind", "deni"}, {"details", "Juma, TSh 20,000 kabla ya Jumamosi"}, {"lang", "en"}}));
}

}  // namespace
}  // namespace zv
