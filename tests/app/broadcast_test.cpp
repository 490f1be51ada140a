/*
 * Checks sending one message to a list of people, from pure text helpers up to real screens driven
 * against a fake server that logs its requests. The first test feeds tables to the formatting and
 * reply-reading functions; the others share a fixture that resets the list store and hosts a
 * navigator in a window, with Amina as the sender. A send case seeds the server, loads the chat
 * cores, clears the request log, starts the send and waits for the tracked screen to close. That
 * order matters: a core has to load a chat before it can send there, and the log must not hold
 * requests from the set-up.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include "chat_fixture.h"
#include "base/async.h"
#include "base/lang.h"
#include "qt_print.h"
#include "tool_actions.h"
#include "track.h"
#include "tools/broadcast_lists.h"
#include "tools/tools.h"
#include "ui/tools/broadcast_screens.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

using test::wait;

TEST(BroadcastTexts, SummaryPeopleAndStartReplies) {
  appLanguage().setValue("en");
  // The total in the long form is the sum of all three counts: 2 sent, 0 failed and 1 skipped
  // reads "2 of 3", while 1 sent and 1 failed reads "1 of 2". The short form appears just when
  // nothing failed and nobody was skipped.
  const struct {
    int sent, failed, skipped;
    const char* expected;
  } summaries[] = {
      {3, 0, 0, "Sent to 3 people"},
      {1, 0, 0, "Sent to 1 person"},
      {2, 0, 1, "Sent to 2 of 3. The others have not written to you yet, or it could not reach them."},
      {1, 1, 0, "Sent to 1 of 2. The others have not written to you yet, or it could not reach them."},
      {0, 2, 0, "Sent to 0 of 2. The others have not written to you yet, or it could not reach them."},
  };
  for (const auto& s : summaries) EXPECT_EQ(broadcastSummary(s.sent, s.failed, s.skipped), s.expected) << s.sent;
  EXPECT_EQ(_broadcastPeople(1), "1 person");
  EXPECT_EQ(_broadcastPeople(0), "0 people");
  EXPECT_EQ(_broadcastPeople(12), "12 people");

  // Replies are read leniently, so a malformed one gives an empty start and no exception. Ids
  // become strings whether they came as 4 or "7". The skipped count is cut toward zero, 2.9 to 2,
  // and is 0 when negative, not a number, or as large as 1e300, which no int can hold.
  const struct {
    const char* reply;
    QStringList convs;
    int skipped;
  } starts[] = {
      {R"({"convs": [4, "7"], "skipped": 2.0})", {"4", "7"}, 2},
      {R"({"convs": [], "skipped": 2.9})", {}, 2},
      {R"({"convs": "4", "skipped": "3"})", {}, 0},  // neither a list nor a number
      {R"({"convs": {"a": 1}, "skipped": -4})", {}, 0},
      {R"({"skipped": 1e300})", {}, 0},
      {R"([1, 2])", {}, 0},
  };
  for (const auto& s : starts) {
    const BroadcastStart start = readBroadcastStart(Json::parse(s.reply));
    EXPECT_EQ(start.convs, s.convs) << s.reply;
    EXPECT_EQ(start.skipped, s.skipped) << s.reply;
  }
}

// Widgets live in window_, and screens open on top of home_ through stack_. Navigator and page are
// handed to Qt parents, so tests keep plain pointers and must not delete them.
class BroadcastTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    // The list store and the tool data outlive a single test. Without this reset, lists from an
    // earlier case would be counted in checks such as the two lists expected after the first load.
    BroadcastLists::clear();
    Tools::data() = Json::object();
    window_.resize(1000, 760);
    auto* column = new QVBoxLayout(&window_);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new Navigator(&window_);
    home_ = new ZvPage;
    stack_->open(home_);
    column->addWidget(stack_);
    window_.show();
  }
  // Layers are closed while the window and the server still exist. processEvents() alone does not
  // deliver deferred deletes, so they are sent by hand; otherwise closed screens would outlive the
  // base fixture's clean-up.
  void TearDown() override {
    ZvLayer::closeAll(&window_);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ChatFixture::TearDown();
  }
  // Adds each comparison as 0 or 1. It matches the action name alone and covers what the log holds
  // since clearRequests(), so a test that sends messages during set-up has to clear the log first.
  int count(const std::string& action) const {
    int n = 0;
    for (const dev::Request& request : server_.requests()) n += request.action == action;
    return n;
  }
  std::shared_ptr<ChatCore> core() { return amina().core; }
  // Gathers the text of every label under window_, hidden ones included. A check with contains()
  // therefore proves that a message was put into the window, not where it stands or that it is
  // still visible.
  QStringList saidTexts() const {
    QStringList out;
    for (QLabel* label : window_.findChildren<QLabel*>()) out << label->text();
    return out;
  }
  // A list held on the server for Amina.
  QString serverList(const std::string& name, const std::vector<std::string>& users) {
    // Writes straight into the server's world, past the client. The list store learns of the list
    // at its next load, while the send screen can be given a matching BroadcastList by hand. The
    // id is returned as text because the client keeps list ids as strings.
    return server_.withWorld([&](dev::World& world) {
      dev::ToolWorld& tools = dev::toolsOf(world);
      const long long id = ++tools.lastListId;
      Json people = Json::array();
      for (const std::string& user : users) people.push_back(user);
      tools.users[amina().id.toStdString()].lists.push_back(Json{{"id", id}, {"name", name}, {"users", people}});
      return QString::number(id);
    });
  }
  // Sends from the screen and waits for its end: closed, or idle with an error.
  BroadcastSendScreen* sendScreen(const BroadcastList& list, const QString& text) {
    auto* screen = new BroadcastSendScreen(core(), list);
    // The tracked value stays empty while the screen is open and is filled when it finishes.
    // has_value() therefore means closed, and the QVariant inside is the result the screen closed
    // with.
    screen_ = test::track(openSubScreen(home_, screen));
    screen->messageField()->setPlainText(text);
    return screen;
  }

  QWidget window_;
  Navigator* stack_ = nullptr;
  ZvPage* home_ = nullptr;
  // Replaced by each sendScreen() call, so it speaks for the latest send window alone.
  std::shared_ptr<std::optional<QVariant>> screen_;
};

TEST_F(BroadcastTest, TheStoreKeepsServerOrderOnLoadAndNamesAfterAChange) {
  // "zebu" is stored before "Anna" so that the server's order differs from the order by name. With
  // names already sorted, the two checks on ordering could not be told apart.
  serverList("zebu", {baraka().id.toStdString()});
  serverList("Anna", {neema().id.toStdString()});
  wait(BroadcastLists::load(core()));
  ASSERT_EQ(BroadcastLists::list().size(), 2u);
  EXPECT_EQ(BroadcastLists::list()[0].name, "zebu");  // the server's order
  EXPECT_TRUE(BroadcastLists::ready());

  wait(BroadcastLists::save(core(), std::nullopt, "mteja", {baraka().id, neema().id}));
  QStringList names;
  for (const BroadcastList& list : BroadcastLists::list()) names << list.name;
  EXPECT_EQ(names, QStringList({"Anna", "mteja", "zebu"}));
  // The raw tool data is held to the same order as the typed list: index 1 is "mteja" in both, so
  // a change has to keep the two in step.
  ASSERT_EQ(Tools::data()["lists"].size(), 3u);
  EXPECT_EQ(Tools::data()["lists"][1]["users"], Json::array({baraka().id.toStdString(), neema().id.toStdString()}));

  // The id is copied before the rename because positions move. After sorting, "zebu" stands at
  // index 2; as "Bara" it falls between "Anna" and "mteja", at index 1.
  const QString zebu = BroadcastLists::list()[2].id;
  wait(BroadcastLists::save(core(), zebu, "Bara", {neema().id}));
  EXPECT_EQ(BroadcastLists::list()[1].name, "Bara");
  EXPECT_EQ(BroadcastLists::list()[1].users, QStringList({neema().id}));

  // A refused delete leaves everything as it was.
  server_.control("api", "tool_list_delete", dev::Control::answer(500, R"({"success":false,"error":"Down"})"));
  // A snapshot of the whole data is compared after the refused call, so a removal made locally
  // before the server agreed would show. The forced answer stays in place until clearControls(),
  // which is why that call comes before the second attempt.
  const Json before = Tools::data();
  EXPECT_THROW(wait(BroadcastLists::remove(core(), zebu)), ApiException);
  EXPECT_EQ(Tools::data(), before);
  server_.clearControls();
  wait(BroadcastLists::remove(core(), zebu));
  EXPECT_EQ(BroadcastLists::list().size(), 2u);
  wait(BroadcastLists::load(core()));  // the server holds the same
  EXPECT_EQ(BroadcastLists::list().size(), 2u);
  // Two explicit loads make two boot requests. The saves and removals in between add none, so they
  // update the store without fetching everything again.
  EXPECT_EQ(count("tool_boot"), 2);

  // Loose input is evened out: the number 9 becomes "9", a missing name becomes an empty one, and
  // the users 3 and "x" both end up as strings.
  const BroadcastList copied = BroadcastLists::_copy(Json::parse(R"({"id": 9, "users": [3, "x"]})"));
  EXPECT_EQ(copied.id, "9");
  EXPECT_EQ(copied.name, "");
  EXPECT_EQ(copied.users, QStringList({"3", "x"}));
}

TEST_F(BroadcastTest, EachPersonGetsAPrivateSealedMessage) {
  const QString withBaraka = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  const QString withNeema = conversation("direct", {&amina(), &neema()}, {&amina(), &neema()});
  wait(baraka().core->load());
  wait(neema().core->load());
  // Each receiver has to write first, since a broadcast reaches only people who have written to
  // Amina. Her own core loads after these messages so that it knows both chats when it sends.
  send(baraka(), withBaraka, "Habari");
  send(neema(), withNeema, "Mambo");
  wait(core()->load());
  const QString id = serverList("Wateja", {baraka().id.toStdString(), neema().id.toStdString()});
  // The two greetings above were send requests too. Without clearing them the count of 2 expected
  // below would be 4.
  server_.clearRequests();

  auto* screen = sendScreen({id, "Wateja", {baraka().id, neema().id}}, "  Karibu dukani  ");
  // Launched and not awaited, so that the running state can be observed. The coroutine runs up to
  // its first suspension before launch() returns, which is why busy() is already true on the next
  // line.
  launch(screen->_send());
  EXPECT_TRUE(screen->busy());
  ASSERT_TRUE(test::waitUntil([&] { return screen_->has_value(); }));
  EXPECT_TRUE((*screen_)->toBool());
  EXPECT_TRUE(saidTexts().contains("Sent to 2 people"));
  EXPECT_EQ(count("tool_broadcast_start"), 1);
  EXPECT_EQ(count("send"), 2);
  server_.withWorld([&](dev::World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    // Looks at what the server stored as the newest message in each direct chat. Two separate
    // messages from Amina show that no shared group was used, and the search for the plain word
    // shows that the server did not get readable text.
    for (const QString& conv : {withBaraka, withNeema}) {
      const dev::StoredMessage* last = chats.message(chats.idsOf(conv.toStdString()).back());
      EXPECT_EQ(last->senderId, amina().id.toStdString());
      EXPECT_EQ(last->type, "encrypted");
      EXPECT_EQ(last->body.find("Karibu"), std::string::npos);  // sealed
    }
  });
  wait(baraka().core->check());
  // The receiver's core opens the message again. The text arrives without the spaces typed around
  // it, so trimming happens before sealing.
  EXPECT_EQ(texts(*baraka().core, withBaraka).last(), "text:Karibu dukani");
  wait(neema().core->check());
  EXPECT_EQ(texts(*neema().core, withNeema).last(), "text:Karibu dukani");
}

TEST_F(BroadcastTest, AFailedSendLeavesProgressAndCountsInTheSummary) {
  const QString withBaraka = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  const QString withNeema = conversation("direct", {&amina(), &neema()}, {&amina(), &neema()});
  wait(baraka().core->load());
  wait(neema().core->load());
  send(baraka(), withBaraka, "Habari");
  send(neema(), withNeema, "Mambo");
  // Amina deleted her chat with Neema: her engine does not hold it, so that send fails.
  server_.withWorld([&](dev::World& world) {
    dev::chatsOf(world).conversations.at(withNeema.toStdString()).member(amina().id.toStdString())->hidden = true;
  });
  wait(core()->load());
  ASSERT_EQ(core()->thread(withNeema), nullptr);
  const QString id = serverList("Wote", {baraka().id.toStdString(), neema().id.toStdString()});
  server_.clearRequests();

  auto* screen = sendScreen({id, "Wote", {baraka().id, neema().id}}, "Karibu");
  // The screen closes itself during the wait and may be deleted while the loop still polls. The
  // QPointer turns null then, so the lambda does not read a dead widget.
  QPointer<BroadcastSendScreen> watched(screen);
  QStringList progress;
  launch(screen->_send());
  // Each poll does two jobs: it records a progress text not seen before, then tells whether the
  // screen has closed. Steps that pass between two polls go unseen, so the checks below look at
  // the last text and not at the full sequence.
  ASSERT_TRUE(test::waitUntil([&] {
    if (watched && !watched->progressText().isEmpty() && !progress.contains(watched->progressText()))
      progress << watched->progressText();
    return screen_->has_value();
  }));
  // A failed send does not move the counter, so it stops at "1 / 2". Just one send request goes
  // out, because the chat with Neema fails before anything reaches the server. The summary counts
  // 1 sent plus 1 failed as 2.
  EXPECT_EQ(progress.last(), "1 / 2");
  EXPECT_FALSE(progress.contains("2 / 2"));
  EXPECT_EQ(count("send"), 1);
  EXPECT_TRUE(saidTexts().contains(
      "Sent to 1 of 2. The others have not written to you yet, or it could not reach them."));
}

// Untouched, the send window closes on Escape and on a click beside it as any window does; while it
// sends, neither leaves it, and it closes itself once the send is over.
TEST_F(BroadcastTest, TheSendWindowClosesAsAnyWindowButNotWhileItSends) {
  const QString withBaraka = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(baraka().core->load());
  send(baraka(), withBaraka, "Habari");
  wait(core()->load());
  const QString id = serverList("Wote", {baraka().id.toStdString()});
  server_.clearRequests();
  // The last direct child with this name is the topmost layer. The result is null once no layer is
  // left, so callers that may run after a close test for that first.
  const auto layer = [this] {
    const QList<QWidget*> layers = window_.findChildren<QWidget*>("zvLayer", Qt::FindDirectChildrenOnly);
    return layers.isEmpty() ? nullptr : layers.last();
  };
  const auto escape = [&] {
    // The key goes where real typing would go. When no widget has the focus, the layer itself gets
    // it, so the test does not depend on window activation.
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : layer(), Qt::Key_Escape);
    QCoreApplication::processEvents();
  };
  const auto beside = [&] {
    QTest::mouseClick(layer(), Qt::LeftButton, {}, QPoint(6, 6));
    QCoreApplication::processEvents();
  };

  // Opened from the lists, as the app does.
  auto* lists = new BroadcastListsScreen(core());
  stack_->open(lists);
  // Both ways out need a window of their own, because the first one is gone after its round. No
  // text is entered here: these rounds cover the untouched window.
  for (const bool byEscape : {true, false}) {
    launch(lists->_open(new BroadcastSendScreen(core(), {id, "Wote", {baraka().id}})));
    QCoreApplication::processEvents();
    ASSERT_TRUE(layer() && layer()->isVisible());
    byEscape ? escape() : beside();
    // A closed layer can still exist for a moment while hidden, so missing and invisible both
    // count as closed. The clean-up after this line keeps layer() from finding the old one in the
    // next round.
    EXPECT_TRUE(!layer() || !layer()->isVisible()) << (byEscape ? "Escape" : "a click beside") << " closes it";
    ZvLayer::closeAll(&window_);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  BroadcastSendScreen* screen = sendScreen({id, "Wote", {baraka().id}}, "Karibu");
  launch(screen->_send());
  // The attempts to leave prove something only while the send is running, so a send that had
  // already ended stops the test here.
  ASSERT_TRUE(screen->busy());
  escape();
  beside();
  EXPECT_FALSE(screen_->has_value()) << "a running send is not left";
  ASSERT_TRUE(test::waitUntil([&] { return screen_->has_value(); }));
  // One request in total: the refused attempts to close neither cancelled the send nor started it
  // again.
  EXPECT_EQ(count("send"), 1);
}

TEST_F(BroadcastTest, NobodyReachableOrANonsenseReplyLeavesTheScreenIdle) {
  // Baraka never wrote: nobody can get it.
  conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(core()->load());
  const QString id = serverList("Kimya", {baraka().id.toStdString()});
  const QString nobody = "Nobody on this list can get it yet. It only reaches people who have written to you.";

  auto* screen = sendScreen({id, "Kimya", {baraka().id}}, "   ");
  // A message of blanks is refused on the spot, before the start request. Awaiting is fine in this
  // test because each attempt fails and leaves the screen open.
  wait(screen->_send());
  EXPECT_EQ(screen->errorText(), "Write your message first.");
  EXPECT_EQ(count("tool_broadcast_start"), 0);

  screen->messageField()->setPlainText("Habari");
  wait(screen->_send());
  EXPECT_FALSE(screen->busy());
  EXPECT_EQ(screen->errorText(), nobody);

  // A reply marked as a success but holding words where a list and a number belong is read as a
  // start with no chats, so it ends in the same text as an unreachable list.
  server_.control("api", "tool_broadcast_start",
                  dev::Control::answer(200, R"({"success":true,"convs":"12","skipped":"lots"})"));
  wait(screen->_send());
  EXPECT_FALSE(screen->busy());
  EXPECT_EQ(screen->errorText(), nobody);

  server_.control("api", "tool_broadcast_start", dev::Control::answer(500, R"({"success":false,"error":"Down"})"));
  wait(screen->_send());
  EXPECT_FALSE(screen->busy());
  EXPECT_EQ(screen->errorText(), "Down");
  EXPECT_EQ(count("send"), 0);
  EXPECT_FALSE(screen_->has_value());
  // None of the four attempts closed the screen. Leaving by hand must work again once it is idle,
  // and it fills the tracked result.
  screen->back();
  ASSERT_TRUE(test::waitUntil([&] { return screen_->has_value(); }));
}

TEST_F(BroadcastTest, TheEditorOffersOnePersonPerChatAndStopsAtAHundred) {
  // 101 more people with direct chats, an official one, a group, and two chats with Baraka.
  std::vector<std::string> many;
  server_.withWorld([&](dev::World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    const std::string me = amina().id.toStdString();
    // 101 is one more than a list can hold. Phones run from +255713010000 to +255713010100 and
    // names from "Mtu 0" to "Mtu 100"; the searches at the end rely on both patterns.
    for (int i = 0; i < 101; ++i) {
      dev::User& user = world.addUser("+2557130" + std::to_string(10000 + i), "Mtu " + std::to_string(i), "pw");
      many.push_back(user.id);
      chats.addConversation("direct", "", false, {me, user.id});
    }
    dev::User& team = world.addUser("+255713999999", "Msaada", "pw");
    team.extra["official"] = true;
    chats.addConversation("direct", "", false, {me, team.id});
    chats.addConversation("group", "Familia", false, {me, baraka().id.toStdString()});
    chats.addConversation("direct", "", false, {me, baraka().id.toStdString()});
    chats.addConversation("direct", "", false, {me, baraka().id.toStdString()});
  });
  wait(core()->load());
  const std::vector<ThreadPtr> people = _directChats(*core());
  ASSERT_EQ(people.size(), 102u);  // 101, Baraka once; no official, no group
  for (const ThreadPtr& thread : people) EXPECT_EQ(thread->type(), "direct");

  auto* screen = new BroadcastListEditScreen(core(), BroadcastList{"5", "Wengi", {"gone-user", QString::fromStdString(many[0])}});
  stack_->open(screen);
  EXPECT_EQ(screen->picked(), QStringList({QString::fromStdString(many[0])}));  // the member without a chat is dropped
  EXPECT_EQ(screen->countText(), "1 selected");
  for (int i = 1; i < 101; ++i) screen->toggle(QString::fromStdString(many[i]));
  // One person was picked at the start and the loop tries 100 more. Numbers 1 to 99 bring the
  // total to 100, so the last toggle is refused.
  EXPECT_EQ(screen->picked().size(), 100);
  EXPECT_FALSE(screen->tickOf(QString::fromStdString(many[100]))->isEnabled());  // full: unticked rows are off
  EXPECT_TRUE(screen->tickOf(QString::fromStdString(many[0]))->isEnabled());
  // Calling toggle() directly goes past the disabled tick box, which shows that the limit is held
  // by the method and not just by the widget.
  screen->toggle(QString::fromStdString(many[100]));
  EXPECT_EQ(screen->picked().size(), 100);
  screen->tickOf(QString::fromStdString(many[0]))->click();  // unticking still works
  EXPECT_EQ(screen->picked().size(), 99);
  EXPECT_TRUE(screen->tickOf(QString::fromStdString(many[100]))->isEnabled());

  // The search ignores case and outer spaces, so this finds "Mtu 100" alone.
  screen->searchField()->setText("  MTU 100 ");
  EXPECT_EQ(screen->shownPeople(), QStringList({QString::fromStdString(many[100])}));
  screen->searchField()->setText("71301005");  // part of a phone number
  // The digits fit the phones ending in 10050 to 10059, which is ten people.
  EXPECT_EQ(screen->shownPeople().size(), 10);
  EXPECT_EQ(screen->tickOf("no-one"), nullptr);
  screen->finish();
}

TEST_F(BroadcastTest, SavingAndDeletingFromTheEditor) {
  const QString withBaraka = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  Q_UNUSED(withBaraka);
  wait(core()->load());
  wait(BroadcastLists::load(core()));
  auto* editor = new BroadcastListEditScreen(core(), std::nullopt);
  auto saved = test::track(openSubScreen(home_, editor));
  // The checks run in a fixed order, name first and then people, and both come before any request.
  // That is why the save count is still 0 after two attempts.
  wait(editor->_save());
  EXPECT_EQ(editor->errorText(), "Give your list a name.");
  editor->nameField()->setText(" Wateja ");
  wait(editor->_save());
  EXPECT_EQ(editor->errorText(), "Choose at least one person.");
  EXPECT_EQ(count("tool_list_save"), 0);
  editor->toggle(baraka().id);
  launch(editor->_save());
  ASSERT_TRUE(test::waitUntil([&] { return saved->has_value(); }));
  EXPECT_TRUE((*saved)->toBool());
  EXPECT_TRUE(saidTexts().contains("List saved"));
  ASSERT_EQ(BroadcastLists::list().size(), 1u);
  EXPECT_EQ(BroadcastLists::list()[0].name, "Wateja");

  auto* again = new BroadcastListEditScreen(core(), BroadcastLists::list()[0]);
  auto deleted = test::track(openSubScreen(home_, again));
  // Launched because the deletion pauses on a question; awaiting it here would block before the
  // button could be clicked. The wait below keeps the found button in confirm while it polls for
  // it.
  launch(again->_delete());
  QAbstractButton* confirm = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (confirm = window_.findChild<QAbstractButton*>("zvConfirmAction")) != nullptr; }));
  confirm->click();
  ASSERT_TRUE(test::waitUntil([&] { return deleted->has_value(); }));
  EXPECT_TRUE(BroadcastLists::list().empty());
  EXPECT_EQ(count("tool_list_delete"), 1);
}

}  // namespace
}  // namespace zv
