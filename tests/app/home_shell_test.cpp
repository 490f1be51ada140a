// The home shell against the in-process fake server: the poll loop, the two layouts, notifications,
// server problems and opening chats by id.
#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "base/async.h"
#include "calls/call_manager.h"
#include "chat_fixture.h"
#include "chat/desktop_alerts.h"
#include "fake_notifications.h"
#include "base/lang.h"
#include "main_menu_helpers.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/account/scan_screens.h"
#include "ui/calls/call_frame.h"
#include "ui/home/chat_list_view.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/home/chat_list_column.h"
#include "ui/home/home_layout.h"
#include "ui/home/people/new_chat.h"
#include "ui/home/home_shell.h"
#include "ui/money/topup_screen.h"
#include "ui/home/me_pane.h"
#include "ui/kit/pane_hook.h"
#include "ui/root.h"
#include "ui/thread/bubble_layout.h"
#include "ui/thread/composer.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_header.h"
#include "ui/thread/thread_pane.h"
#include "ui/kit/windows.h"
#include "chat/chat_list.h"
#include "account/vault.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// One recorded call of the shell's alert hook. The defaulted comparison lets a test compare a
// whole vector of alerts, order included, in one check.
struct Alert {
  QString title, body, payload;
  bool sound = false;
  bool operator==(const Alert&) const = default;
};

// GoogleTest finds this function by its name and argument type, so a failed comparison prints the
// four fields instead of raw bytes.
void PrintTo(const Alert& alert, std::ostream* out) {
  *out << "{" << alert.title.toStdString() << " | " << alert.body.toStdString() << " | "
       << alert.payload.toStdString() << " | " << (alert.sound ? "sound" : "silent") << "}";
}

// Holds what the tests share: a navigator to put the shell on, a weak pointer to that shell, and
// recorders for alerts and sign-outs. A test either calls open() or, when it needs other hooks or
// a failing load, builds its own shell; tick() works only after open(), because that is what sets
// shell_.
class HomeShellTest : public test::ChatFixture {
 protected:
  // The language is set to English because the expected texts are English. The window starts at
  // 1000 px, which is above the 768 px switch, so a test begins in the wide layout unless it calls
  // setWidth().
  void SetUp() override {
    ChatFixture::SetUp();
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    appLanguage().setValue("en");
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1000, 700);
    nav_->show();
    QCoreApplication::processEvents();
  }

  // The navigator goes first, while the core, the storage and the server side of the base fixture
  // still exist for the pages it destroys. The process-wide settings follow, and the base fixture
  // comes last.
  void TearDown() override {
    QCoreApplication::processEvents();  // waits that ended resume before their pages go
    nav_.reset();
    // Objects released with deleteLater() are destroyed by a DeferredDelete event, which a plain
    // processEvents() call may leave in the queue. Sending it here destroys them before the state
    // below is reset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // These calls undo process-wide state that some tests change: the pane factory, the desktop
    // flag, the notification bus and the ids of calls that have rung. Left in place, they would
    // leak into the next test of the same run.
    setPaneFactory(nullptr);
    setDesktopForTest(false);
    DesktopAlerts::resetForTest();
    GroupCall::rung().clear();
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Amina's shell on the navigator, loaded. Ticks come only when a test asks, unless it sets a pace.
  HomeShell* open(std::chrono::milliseconds pollEvery = 1h) {
    auto* shell = new HomeShell([](const QString& code) { appLanguage().setValue(code); }, amina().core,
                                [this] { return countSignOut(); }, QByteArray());
    // The hooks are filled before waitUntil() below runs the event loop, so the load and the first
    // tick go on with the test's pace, focus state and alert recorder.
    shell->hooks.pollEvery = pollEvery;
    shell->hooks.inFront = [this] { return inFront_; };
    shell->hooks.alert = [this](QString title, QString body, QString payload, bool sound) {
      alerts_.push_back({title, body, payload, sound});
    };
    nav_->replaceAll(shell);
    shell_ = shell;
    // shell_ is tested first because the pointer turns null if the shell is destroyed during the
    // wait; the wait then fails instead of reading freed memory.
    EXPECT_TRUE(test::waitUntil([&] { return shell_ && shell_->loaded(); }));
    // The load runs a first tick of its own. With a slow pace that tick has to end here, or a
    // tick() in the test would be dropped while it runs. With a pace such as 5 ms another poll may
    // start at any moment, so there is no quiet point to wait for.
    if (pollEvery >= 1s) { EXPECT_TRUE(QTest::qWaitFor([&] { return shell_ && !shell_->state()._polling; }, 10000)); }
    return shell;
  }

  // Stands in for the real sign-out. It has nothing to await, so co_return is what makes it a
  // coroutine, and it finishes at once after counting.
  QCoro::Task<> countSignOut() {
    ++signOuts_;
    co_return;
  }

  // Runs one poll to its end, answer included, so the lines after it can check the result
  // directly.
  void tick() { test::wait(shell_->_tick()); }

  // Up to 768 px is the narrow layout and from 769 px the wide one. Running the events lets the
  // resize reach the shell, so the layout has switched before the caller checks it.
  void setWidth(int width) {
    nav_->resize(width, 600);
    QCoreApplication::processEvents();
  }

  // A group of Amina and Baraka with keys for both.
  QString group() { return conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()}); }
  QString direct() { return conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()}); }

  // Counts chats shown as pages of their own over the whole stack, not just the top, so a page
  // left underneath another is found too. Beside the list a chat is no page, and the count is 0.
  int threadPages() const {
    int count = 0;
    for (int i = 0; i < nav_->depth(); ++i) count += nav_->page(i)->objectName() == "zvThreadPage";
    return count;
  }

  std::unique_ptr<Navigator> nav_;
  // Does not own the shell. It becomes null by itself when the navigator destroys the shell.
  QPointer<HomeShell> shell_;
  bool inFront_ = false;
  std::vector<Alert> alerts_;
  int signOuts_ = 0;
};

// ---- the poll loop ----

TEST_F(HomeShellTest, TimerPollsLiteNineTimesThenFull) {
  EXPECT_EQ(HomeShell::Hooks{}.pollEvery, 3s);
  HomeShell* shell = open(5ms);
  // Eleven requests are the least that show the full poll at the tenth and the return to lite
  // after it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return syncRequests().size() >= 11; }, 10000));
  shell->pollTimer()->stop();
  const auto syncs = syncRequests();
  for (std::size_t i = 0; i < 11; ++i) {
    const bool lite = syncs[i].query.count("lite") == 1;
    // The index counts from 0, so i == 9 is the tenth poll, the one without the lite parameter.
    EXPECT_EQ(lite, i != 9) << "tick " << i + 1;  // the first tick (run by the load) is lite, the 10th full
  }
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  int painted = 0;

 protected:
  // Returning false passes the event on, so the watched widget still paints as usual.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++painted;
    return false;
  }
};

// A poll that changes nothing redraws no row (the open chat's included) and no tab, wide or narrow.
TEST_F(HomeShellTest, APollThatChangesNothingRedrawsNothing) {
  const QString chat = direct();
  test::wait(baraka().core->load());
  send(baraka(), chat, "Habari");
  HomeShell* shell = open();
  PaintCounter tabs;
  // The tabs of both layouts are watched from the start, so one counter serves the narrow and the
  // wide check. Qt removes a filter object that is destroyed, so the counter may go before the
  // shell does.
  for (QWidget* tab : shell->findChildren<RailTab*>()) tab->installEventFilter(&tabs);
  for (QWidget* tab : shell->findChildren<NavTab*>()) tab->installEventFilter(&tabs);
  // Within a few polls (the open chat's read mark may come back with one) the window is still.
  const auto settles = [&] {
    // Passes at the first poll that is still, and gives up after six. The spy is new in each round
    // and the paint count goes back to 0, so changes from an earlier round don't count against a
    // later one.
    for (int i = 0; i < 6; ++i) {
      QSignalSpy rows(&shell->column()->listView()->chats(), &QAbstractItemModel::dataChanged);
      tabs.painted = 0;
      tick();
      // Repaints are usually queued and not done inside the tick, so the events must run before
      // the paint count means anything.
      QCoreApplication::processEvents();
      if (rows.isEmpty() && tabs.painted == 0) return true;
    }
    return false;
  };
  setWidth(700);  // the bottom navigation
  EXPECT_TRUE(settles());
  setWidth(1000);  // the rail, with the chat open beside the list
  test::wait(shell->openChatById(chat));
  EXPECT_TRUE(settles());

  // A poll that brings a message redraws its row.
  QSignalSpy rows(&shell->column()->listView()->chats(), &QAbstractItemModel::dataChanged);
  send(baraka(), chat, "Uko wapi?");
  tick();
  EXPECT_FALSE(rows.isEmpty());
}

TEST_F(HomeShellTest, TicksThatComeWhileOneRunsAreDropped) {
  HomeShell* shell = open();
  // From here on the request list holds just this test's polls. The tick counter keeps its value,
  // so the checks below use the difference from the remembered number.
  server_.clearRequests();
  const int ticks = shell->state()._ticks;
  server_.control("api", "sync", dev::Control::delayed(300ms));
  // Started without waiting, so this tick is still held up by the 300 ms delay when the next line
  // asks for another.
  launch(shell->_tick());
  test::wait(shell->_tick());  // returns at once
  // The flag belongs to the first tick. That it is still set shows that the second call came back
  // without waiting for the first.
  EXPECT_TRUE(shell->state()._polling);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->state()._polling; }, 5000));
  EXPECT_EQ(syncRequests().size(), 1u);
  // A dropped tick is not counted either, which keeps the rhythm of lite and full polls tied to
  // polls that were really sent.
  EXPECT_EQ(shell->state()._ticks, ticks + 1);

  // The timer firing faster than the server answers still sends one poll at a time.
  int fired = 0;
  shell->_startTimer();
  // open() set the pace to one hour, so the interval is shortened once the timer exists.
  shell->pollTimer()->setInterval(5ms);
  QObject::connect(shell->pollTimer(), &QTimer::timeout, [&] { ++fired; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return syncRequests().size() >= 3; }, 10000));
  shell->pollTimer()->stop();
  // Stopping the timer does not end a poll that is under way. Its tick and its request must both
  // be in before the two counts are compared.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->state()._polling; }, 5000));
  // One request for each counted tick, while the timer fired more often than that: the surplus
  // firings are the dropped ones.
  EXPECT_EQ(int(syncRequests().size()), shell->state()._ticks - ticks);
  EXPECT_GT(fired, shell->state()._ticks - ticks);
}

TEST_F(HomeShellTest, ServerProblems) {
  HomeShell* shell = open();
  // No connection: only the problem text; the next good poll clears it.
  server_.control("api", "sync", dev::Control::dropped(dev::Control::Drop::BeforeReading));
  tick();
  EXPECT_EQ(shell->state()._problemText, "No connection. Check your internet.");
  EXPECT_EQ(signOuts_, 0);
  // Without this the next poll could be dropped as well, and the text would have no reason to go.
  server_.clearControls();
  tick();
  EXPECT_EQ(shell->state()._problemText, "");

  // The sign-in flag signs out and sets no text.
  server_.control("api", "sync", dev::Control::answer(401, R"({"success":false,"signin":true})"));
  tick();
  EXPECT_EQ(signOuts_, 1);
  EXPECT_EQ(shell->state()._problemText, "");
  // The flag must be released on the failing path too; if it stayed set, later ticks would be
  // dropped as if a poll were running.
  EXPECT_FALSE(shell->state()._polling);
}

TEST_F(HomeShellTest, FailedFirstLoadShowsTheProblemUntilTryAgain) {
  server_.control("api", "bootstrap", dev::Control::dropped(dev::Control::Drop::BeforeReading));
  // Built by hand because open() expects the load to succeed.
  auto* shell = new HomeShell({}, amina().core, [this] { return countSignOut(); }, QByteArray());
  shell->hooks.pollEvery = 1h;
  nav_->replaceAll(shell);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->state()._problemText.isEmpty(); }, 10000));
  EXPECT_FALSE(shell->loaded());
  // The timer does not exist until a load has succeeded, so code that uses pollTimer() must expect
  // null before then.
  EXPECT_EQ(shell->pollTimer(), nullptr);
  EXPECT_EQ(shell->column()->showing(), ChatListColumn::Showing::Loading);

  server_.clearControls();
  // Sends the column's own signal, as its button would, and so starts the load again on the same
  // shell.
  emit shell->column()->tryAgain();
  ASSERT_TRUE(test::waitUntil([&] { return shell->loaded(); }));
  EXPECT_EQ(shell->state()._problemText, "");
  ASSERT_NE(shell->pollTimer(), nullptr);
  EXPECT_TRUE(shell->pollTimer()->isActive());
}

TEST_F(HomeShellTest, LifecycleOnTheDesktopAndElsewhere) {
  HomeShell* shell = open();
  const int ticks = shell->state()._ticks;
  // Elsewhere every change stops the timer; coming back polls and starts it again.
  shell->_lifecycle(Qt::ApplicationInactive);
  EXPECT_FALSE(shell->pollTimer()->isActive());
  // Coming back polls at once instead of waiting out the interval. The interval here is an hour,
  // so the one extra tick below cannot come from the timer.
  shell->_lifecycle(Qt::ApplicationActive);
  EXPECT_TRUE(shell->pollTimer()->isActive());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->state()._polling; }, 5000));
  EXPECT_EQ(shell->state()._ticks, ticks + 1);
  // On the desktop the timer keeps running.
  setDesktopForTest(true);
  shell->_lifecycle(Qt::ApplicationInactive);
  EXPECT_TRUE(shell->pollTimer()->isActive());
  shell->_lifecycle(Qt::ApplicationActive);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->state()._polling; }, 5000));
  // Going inactive on the desktop added no tick and coming back added one: two in all since the
  // start, one for each return.
  EXPECT_EQ(shell->state()._ticks, ticks + 2);
}

// ---- layout ----

TEST_F(HomeShellTest, SwitchAt768KeepsListSelectionScrollAndOpenChat) {
  std::vector<QString> groups;
  // Fourteen rows make the list taller than the window, so there is something to scroll. The range
  // check further down guards this assumption.
  for (int i = 0; i < 14; ++i) groups.push_back(group());
  HomeShell* shell = open();
  shell->_setTab("groups");
  // 769 is the narrowest wide width, so the loop below begins with a step of a single pixel across
  // the switch.
  setWidth(769);
  ASSERT_FALSE(shell->_phone());
  shell->_openThread(amina().core->thread(groups[3]));
  // A weak pointer, so a pane that was destroyed and built anew would not pass for the old one in
  // the loop.
  QPointer<QWidget> pane = shell->pane();
  ASSERT_TRUE(pane);
  ChatListView* list = shell->column()->listView();
  ASSERT_GT(list->verticalScrollBar()->maximum(), 40);
  list->verticalScrollBar()->setValue(40);
  list->setCurrentIndex(list->model()->index(5, 0));

  // Each step crosses the switch: 769 to 768, back to 769, down to 600 and up to 1200. The list
  // view and the pane must be the same objects after each, which is why scroll position, selection
  // and the open chat survive.
  for (int width : {768, 769, 600, 1200}) {
    setWidth(width);
    const bool phone = width <= 768;
    EXPECT_EQ(shell->_phone(), phone) << width;
    // Narrow, the open chat is a page over the shell.
    EXPECT_EQ(threadPages(), phone ? 1 : 0) << width;
    EXPECT_EQ(shell->rail()->isVisibleTo(shell), !phone) << width;
    EXPECT_EQ(shell->bottomNav()->isVisibleTo(shell), phone) << width;
    EXPECT_EQ(shell->paneArea()->isVisibleTo(shell), !phone) << width;
    EXPECT_EQ(shell->column()->listView(), list) << width;
    EXPECT_EQ(list->verticalScrollBar()->value(), 40) << width;
    EXPECT_EQ(list->currentIndex().row(), 5) << width;
    EXPECT_EQ(shell->pane(), pane.data()) << width;
  }
  // Checked after the loop, where the width is 1200. While a chat is a page over the shell,
  // _openId may be empty, as the pane test further down shows.
  EXPECT_EQ(shell->state()._openId, groups[3]);
}

TEST_F(HomeShellTest, WelcomePaneWhenTheOpenChatIsGone) {
  const QString id = group();
  HomeShell* shell = open();
  EXPECT_EQ(shell->paneArea()->currentWidget(), shell->welcome());
  shell->_openThread(amina().core->thread(id));
  QPointer<QWidget> pane = shell->pane();
  ASSERT_TRUE(pane);
  EXPECT_EQ(shell->paneArea()->currentWidget(), pane.data());

  // A full reload keeps the pane of the same chat.
  test::wait(amina().core->load());
  tick();
  EXPECT_EQ(shell->pane(), pane.data());

  // Takes Amina out of the group in the server's own data. The next poll then drops the chat from
  // her core, and the shell has to let go of the pane.
  server_.withWorld([&](dev::World& world) {
    dev::chatsOf(world).removeMember(dev::chatsOf(world).conversations.at(id.toStdString()), amina().id.toStdString());
  });
  tick();
  ASSERT_EQ(amina().core->thread(id), nullptr);
  EXPECT_EQ(shell->pane(), nullptr);
  EXPECT_EQ(shell->paneArea()->currentWidget(), shell->welcome());
}

TEST_F(HomeShellTest, ChatActionsUpdateTheRowAndTheOpenPane) {
  const QString id = direct();
  setWidth(1000);
  HomeShell* shell = open();
  ChatListModel& rows = shell->column()->listView()->chats();
  ASSERT_GE(rows.rowOf(id), 0);
  shell->_openThread(amina().core->thread(id));

  // Archiving takes the chat out of the list at once; the pane stays open.
  test::wait(shell->chatAction(amina().core->thread(id), "archive"));
  EXPECT_TRUE(amina().core->thread(id)->archived());
  // A negative row means that the chat is not in the list. The core still has it, so archiving
  // hides the row without touching the open pane.
  EXPECT_LT(rows.rowOf(id), 0);
  EXPECT_EQ(shell->state()._openId, id);

  // Closing clears the pane to the welcome view.
  test::wait(shell->chatAction(amina().core->thread(id), "close"));
  EXPECT_EQ(shell->paneArea()->currentWidget(), shell->welcome());
}

TEST_F(HomeShellTest, NewChatByPhoneOpensAnEncryptedChat) {
  setWidth(1000);
  HomeShell* shell = open();
  const auto ask = [&](const QString& phone) -> NewChatScreen* {
    // Started and not waited for, because the screen it opens still has to be filled in by the
    // lines below.
    launch(shell->_newChat());
    NewChatScreen* screen = nullptr;
    // A finished screen can remain a child of the window until its deferred delete runs, so
    // finished ones are passed over.
    for (auto* each : shell->window()->findChildren<NewChatScreen*>())
      if (!each->isFinished()) screen = each;
    if (!screen) return nullptr;
    screen->phoneField()->setText(phone);
    screen->findChild<QAbstractButton*>("zvStartChat")->click();
    return screen;
  };
  // A number nobody has: the screen stays open with an error, and no chat is opened.
  QPointer<NewChatScreen> missing = ask("+255799999999");
  ASSERT_TRUE(missing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return missing && !missing->busy() && !missing->error().isEmpty(); }, 10000));
  EXPECT_TRUE(shell->state()._openId.isEmpty());
  missing->finish();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the first window goes

  // The screen is checked for null and not kept, since success may close it. The result is read
  // from the shell's _openId instead.
  ASSERT_NE(ask("+255712000001"), nullptr);  // Baraka
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->state()._openId.isEmpty(); }, 10000));
  const ThreadPtr chat = amina().core->thread(shell->state()._openId);
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(chat->e2e());
  EXPECT_EQ(chat->type(), "direct");
}

TEST_F(HomeShellTest, MeIsATabWhenNarrowAndADialogWhenWide) {
  HomeShell* shell = open();
  shell->_setTab("me");
  // When wide, asking for the me tab opens a window and leaves the current tab as it was, so the
  // list stays on chats.
  EXPECT_EQ(shell->state()._tab, "chats");
  EXPECT_EQ(shell->mePane(), nullptr);
  auto* dialog = shell->window()->findChild<_MePane*>();
  ASSERT_NE(dialog, nullptr);
  closeZvWindow(dialog);

  setWidth(700);
  shell->_setTab("me");
  ASSERT_NE(shell->mePane(), nullptr);
  EXPECT_TRUE(shell->mePane()->isVisible());
  EXPECT_FALSE(shell->column()->isVisible());
  EXPECT_NE(shell->mePane()->findChild<QAbstractButton*>("zvSignOut"), nullptr);

  // Widened on the me tab: the tab stays, the title reads Chats, all caught up.
  setWidth(1000);
  // Here _tab is "me" while no Me pane exists. Code that reads _tab must cope with this pairing in
  // the wide layout, where the title falls back to the chats heading.
  EXPECT_EQ(shell->state()._tab, "me");
  EXPECT_EQ(shell->mePane(), nullptr);
  EXPECT_EQ(shell->title()->heading(), "Chats");
  EXPECT_EQ(shell->title()->line(), "All caught up");
}

// ---- notifications ----

TEST_F(HomeShellTest, AnnounceNotifiesGrownUnmutedChatsWithOneSound) {
  std::shared_ptr<ChatCore> core = amina().core;
  const QString me = amina().id;
  // Builds a chat as the server's list would give it. A direct chat also gets another person named
  // P plus the id, while the title is T plus the id, so an alert's title shows which of the two
  // was used. The extra fields go in last and can replace the others.
  auto record = [](const char* id, const char* type, int unread, Json extra = Json::object()) {
    Json out{{"id", id}, {"type", type}, {"unread", unread}, {"title", std::string("T") + id}};
    if (std::string(type) == "direct") out["other"] = {{"id", "p"}, {"name", std::string("P") + id}};
    out.update(extra);
    return out;
  };
  // The records go straight into the core, so neither the server nor a poll takes part and the
  // unread counts are exactly these.
  core->_chats(Json::array({
      record("d1", "direct", 3),
      record("same", "direct", 2),
      record("muted", "direct", 5, {{"muted_until", "2030-01-01T00:00:00Z"}}),
      record("archived", "direct", 5, {{"archived", true}}),
      record("chan", "channel", 5),
      record("g1", "group", 4),
      record("g2", "group", 1),
      record("d2", "direct", 1),  // new since the snapshot
  }));
  auto say = [&](const char* chat, std::optional<QString> senderId, const char* name, const char* words) {
    ChatMessage message;
    message.conversationId = chat;
    message.senderId = senderId;
    message.senderName = QString(name);
    message.kind = "text";
    message.text = words;
    core->thread(chat)->messages.push_back(message);
  };
  say("d1", "p", "Pd1", "Habari");
  say("g1", "b", "Baraka", "Tuonane kesho");
  say("g2", me, "Amina", "Nimefika");
  // Unread counts before the poll. d1 grew from 2 to 3 and is announced, while "same" stayed at 2
  // and is not. d2 is missing here, so it counts as grown from nothing. The muted, archived and
  // channel chats grew from 1 to 5 and must still stay quiet.
  const HomeShell::Snapshot before{{"d1", 2}, {"same", 2}, {"muted", 1}, {"archived", 1}, {"chan", 1},
                                   {"g1", 3}, {"g2", 0}};
  HomeShell::Hooks hooks;
  hooks.inFront = [] { return false; };
  hooks.alert = [&](QString title, QString body, QString payload, bool sound) {
    alerts_.push_back({title, body, payload, sound});
  };
  HomeShell::_announce(*core, before, hooks);
  // Only the first alert has sound, so one poll makes one noise however many chats grew. A group
  // puts the sender's name before the text. In g2 the last message is Amina's own, so its words
  // are not quoted; d2 has no message at all and gets the general text without a name.
  const std::vector<Alert> expected{
      {"Pd1", "Habari", "d1", true},
      {"Tg1", "Baraka: Tuonane kesho", "g1", false},
      {"Tg2", "Amina: New message", "g2", false},
      {"Pd2", "New message", "d2", false},
  };
  EXPECT_EQ(alerts_, expected);

  alerts_.clear();
  // The same growth gives no alert when the app is in front.
  hooks.inFront = [] { return true; };
  HomeShell::_announce(*core, before, hooks);
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(HomeShellTest, PollNotifiesAndTheClickOpensTheChat) {
  test::FakeNotifications fake;
  // The test depends on a notification bus that may not start on every machine, so it is skipped
  // there and not failed.
  if (!fake.running()) GTEST_SKIP() << fake.problem().toStdString();
  DesktopAlerts::useBusForTest(fake.clientBus());
  setDesktopForTest(true);
  const QString id = direct();
  test::wait(baraka().core->load());
  // Not open(), because that puts a recorder in the alert hook. Here the shell's own hook has to
  // stay, so that alerts take the real path to the fake bus.
  auto* shell = new HomeShell({}, amina().core, [this] { return countSignOut(); }, QByteArray());
  shell->hooks.pollEvery = 1h;
  shell->hooks.inFront = [this] { return inFront_; };
  nav_->replaceAll(shell);
  ASSERT_TRUE(test::waitUntil([&] { return shell->loaded() && !shell->state()._polling; }));
  ASSERT_TRUE(QTest::qWaitFor([] { return DesktopAlerts::ready(); }, 5000));

  // In front: nothing.
  inFront_ = true;
  send(baraka(), id, "Habari");
  test::wait(shell->_tick());
  // Shows that the message did arrive, so the missing notification below is due to the app being
  // in front.
  EXPECT_EQ(amina().core->thread(id)->unread(), 1);
  // Notifications reach the bus later than the call that sends them, so a wrong one gets a little
  // time to turn up.
  QTest::qWait(50);
  EXPECT_TRUE(fake.shown.isEmpty());

  inFront_ = false;
  send(baraka(), id, "Uko wapi?");
  test::wait(shell->_tick());
  ASSERT_TRUE(fake.waitForShown(1));
  EXPECT_EQ(fake.shown[0].summary, "Baraka");
  EXPECT_EQ(fake.shown[0].body, "Uko wapi?");
  // Two messages have come to this one chat, and the line says 1: it counts chats and not
  // messages.
  EXPECT_EQ(shell->title()->line(), "1 unread");

  fake.click(fake.shown[0].id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell->state()._openId == id; }, 5000));
  EXPECT_EQ(shell->state()._tab, "chats");
  EXPECT_NE(shell->pane(), nullptr);
}

// ---- opening chats by id ----

TEST_F(HomeShellTest, OpenByIdPicksTheTabOfTheChat) {
  const QString groupId = group();
  const QString directId = direct();
  HomeShell* shell = open();
  // The group comes first, because the shell starts on the chats tab and opening the direct chat
  // first would not show a change of tab.
  for (const auto& [id, tab] : {std::pair{groupId, "groups"}, std::pair{directId, "chats"}}) {
    test::wait(shell->openChatById(id));
    EXPECT_EQ(shell->state()._tab, tab);
    EXPECT_EQ(shell->state()._openId, id);
  }
  // An id that stays unknown opens nothing, after a poll and the server's answer to show_chat.
  const auto syncs = syncRequests().size();
  test::wait(shell->openChatById("404"));
  EXPECT_EQ(shell->state()._openId, directId);
  // One poll is made in the hope that it brings the chat, then the server is asked for it by id.
  // The show_chat count covers the whole test, so the two known chats were opened without that
  // request.
  EXPECT_EQ(syncRequests().size(), syncs + 1);
  EXPECT_EQ(server_.count("api", "show_chat"), 1);
}

TEST_F(HomeShellTest, OpenByIdWaitsForTheFirstLoad) {
  const QString id = group();
  server_.control("api", "bootstrap", dev::Control::delayed(400ms));
  auto* shell = new HomeShell({}, amina().core, [this] { return countSignOut(); }, QByteArray());
  shell->hooks.pollEvery = 1h;
  // Far shorter than the 400 ms that the load takes. The chat still opens, so loadWait is the
  // length of one wait between looks and not a limit on the whole wait.
  shell->hooks.loadWait = 20ms;
  nav_->replaceAll(shell);
  test::wait(shell->openChatById(id));
  EXPECT_TRUE(shell->loaded());
  EXPECT_EQ(shell->state()._openId, id);
  EXPECT_EQ(shell->state()._tab, "groups");
}

TEST_F(HomeShellTest, NarrowOpensOnePageAtATime) {
  const QString first = group();
  const QString second = direct();
  std::vector<PaneArgs> made;
  // Plain widgets take the place of real panes, and the arguments of each pane are kept. Calling
  // the functions in them lets the test act as the pane would, for example by following a link.
  setPaneFactory([&](PaneArgs args) {
    made.push_back(args);
    return MadePane{new QWidget, {}, {}};
  });
  setWidth(700);
  HomeShell* shell = open();
  test::wait(shell->openChatById(first));
  ASSERT_EQ(threadPages(), 1);
  // A chat on its own page is not the shell's open chat, so _openId stays empty while narrow.
  EXPECT_EQ(shell->state()._openId, "");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0].back);

  // A link to another chat closes the first page.
  made[0].openChat(second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return made.size() == 2; }, 5000));
  EXPECT_EQ(threadPages(), 1);
  EXPECT_EQ(made[1].thread->id(), second);

  // An action keeps the page while the chat is there; once it is gone the page closes.
  made[1].chatAction(made[1].thread, "fav");
  ASSERT_TRUE(QTest::qWaitFor([&] { return made[1].thread->favorite(); }, 5000));
  EXPECT_EQ(threadPages(), 1);
  // The chat is removed on the server and the core is loaded again, so the core no longer has it
  // when the action ends. The kept arguments still hold their own pointer to the thread, so the
  // action can name it.
  server_.withWorld([&](dev::World& world) { dev::chatsOf(world).conversations.erase(second.toStdString()); });
  test::wait(amina().core->load());
  made[1].chatAction(made[1].thread, "close");
  ASSERT_TRUE(QTest::qWaitFor([&] { return threadPages() == 0; }, 5000));
  EXPECT_EQ(nav_->top(), shell);

  // Widening moves a pushed conversation beside the list.
  test::wait(shell->openChatById(first));
  ASSERT_EQ(threadPages(), 1);
  // The page gives its chat to the pane area: the page count falls to 0 and _openId, empty until
  // now, names the chat.
  setWidth(1000);
  EXPECT_EQ(threadPages(), 0);
  EXPECT_EQ(shell->state()._openId, first);
  EXPECT_NE(shell->pane(), nullptr);
}

// ---- the open chat's one pane ----

// Amina's pane of the open chat, beside the list or on its page.
ThreadPane* onlyPane(QWidget* window) {
  const auto panes = window->findChildren<ThreadPane*>();
  // Null for no pane as well as for several, so comparing the result with the expected pane
  // catches a lost pane and a duplicate alike.
  return panes.size() == 1 ? panes.front() : nullptr;
}

TEST_F(HomeShellTest, NarrowWideNarrowKeepsOnePanePerOpenChat) {
  // The checks below read the composer, the header and the message list, so the real pane is
  // needed.
  useThreadPane();
  const QString id = direct();
  test::wait(baraka().core->load());
  // Enough messages to scroll, so that message 10 lies well above the end and the list can be away
  // from its bottom.
  for (int i = 0; i < 40; ++i) send(baraka(), id, QStringLiteral("Ujumbe %1").arg(i));
  setWidth(1000);
  HomeShell* shell = open();
  shell->_openThread(amina().core->thread(id));
  QPointer<ThreadPane> pane = qobject_cast<ThreadPane*>(shell->pane());
  ASSERT_TRUE(pane);
  pane->composer()->setText("nusu ya wazo");
  // A copy, so its id stays usable whatever later happens to the thread's message list.
  const ChatMessage target = amina().core->thread(id)->messages[10];
  pane->_startReply(target);
  ASSERT_TRUE(pane->list()->jumpTo(target.id));
  QTest::qWait(900);  // the glide to the message
  ASSERT_FALSE(pane->list()->atBottom());
  ASSERT_TRUE(pane->list()->rect().intersects(pane->list()->messageRect(target.id)));

  // Each width lies on the other side of 768 from the one before, so the pane moves between page
  // and pane area at every step. The draft, the reply target and the scroll place live in the
  // pane's widgets, so they last only if that same pane is moved and not rebuilt.
  for (int width : {700, 1000, 700, 1000, 600}) {
    setWidth(width);
    const bool narrow = width <= 768;
    ASSERT_TRUE(pane) << width;
    EXPECT_EQ(onlyPane(nav_.get()), pane.data()) << width;
    EXPECT_EQ(nav_->findChildren<Composer*>().size(), 1) << width;
    EXPECT_EQ(threadPages(), narrow ? 1 : 0) << width;
    // The open id moves along with the pane: empty while the chat is a page, set again once it is
    // beside the list.
    EXPECT_EQ(shell->state()._openId, narrow ? QString() : id) << width;
    EXPECT_EQ(pane->isVisibleTo(nav_.get()), true) << width;
    EXPECT_EQ(pane->header()->backButton()->isVisibleTo(pane), narrow) << width;
    EXPECT_EQ(pane->composer()->text(), "nusu ya wazo") << width;
    ASSERT_TRUE(pane->composer()->replyTarget()) << width;
    EXPECT_EQ(pane->composer()->replyTarget()->id, target.id) << width;
    EXPECT_FALSE(pane->list()->atBottom()) << width;
    // The list keeps its place: the message it showed is still in sight.
    EXPECT_TRUE(pane->list()->rect().intersects(pane->list()->messageRect(target.id))) << width;
  }

  // Narrow, the back button closes the chat: wide again, the welcome pane shows.
  setWidth(700);
  pane->header()->backButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return threadPages() == 0; }, 5000));
  // The page leaves the stack before its widgets are destroyed. Sending the deferred deletes now
  // makes the weak pointer below turn null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(pane);
  setWidth(1000);
  EXPECT_EQ(shell->pane(), nullptr);
  EXPECT_EQ(shell->paneArea()->currentWidget(), shell->welcome());
}

// ---- sending from the open chat ----

TEST_F(HomeShellTest, ASentMessageShowsWithoutAPollAndOfflineItWaitsWithItsMark) {
  useThreadPane();
  const QString id = direct();
  setWidth(1000);
  HomeShell* shell = open();
  shell->_openThread(amina().core->thread(id));
  auto* pane = qobject_cast<ThreadPane*>(shell->pane());
  ASSERT_NE(pane, nullptr);
  ChatListModel& rows = shell->column()->listView()->chats();
  // Looks the row up anew at each call, because sending can change both its content and its
  // position.
  const auto rowOfChat = [&] { return rows.rowAt(rows.rowOf(id)); };
  // The number of polls before sending. If it is unchanged afterwards, the new message came to the
  // list from the send itself.
  const int syncs = server_.count("api", "sync");

  pane->composer()->setText("Habari ya asubuhi");
  test::wait(pane->composer()->_send());
  const ThreadPtr thread = amina().core->thread(id);
  ASSERT_FALSE(thread->messages.empty());
  const ChatMessage sent = thread->messages.back();
  ASSERT_FALSE(sent.id.isEmpty());
  EXPECT_EQ(sent.text, "Habari ya asubuhi");
  const auto laid = pane->list()->layoutOf(sent.id);
  ASSERT_NE(laid, nullptr);
  EXPECT_EQ(laid->tick(), Tick::Sent);
  EXPECT_TRUE(pane->list()->atBottom());
  EXPECT_EQ(rowOfChat().preview, "Habari ya asubuhi");
  EXPECT_TRUE(rowOfChat().mine);
  EXPECT_FALSE(rowOfChat().waiting);
  EXPECT_EQ(server_.count("api", "sync"), syncs);  // no poll was needed

  // No server: the message waits in the outbox and shows at once with its clock, in the pane and the row.
  const int port = server_.port();
  server_.stop();
  pane->composer()->setText("Nitakupigia baadaye");
  test::wait(pane->composer()->_send());
  const ChatMessage waiting = thread->messages.back();
  // The id comes from the server, so a waiting message has none and is known by its client id.
  EXPECT_TRUE(waiting.id.isEmpty());
  EXPECT_TRUE(amina().core->isWaiting(waiting));
  // The list's key for a message without an id: "c:" followed by the client id. A message with an
  // id is found under that id alone, as above.
  const QString key = QStringLiteral("c:") + waiting.clientId.value_or(QString());
  const auto waitingRow = pane->list()->layoutOf(key);
  ASSERT_NE(waitingRow, nullptr);
  EXPECT_EQ(waitingRow->tick(), Tick::Waiting);
  EXPECT_EQ(rowOfChat().preview, "Nitakupigia baadaye");
  EXPECT_TRUE(rowOfChat().waiting);
  EXPECT_FALSE(rowOfChat().seen);
  ASSERT_EQ(server_.start("127.0.0.1", port), port);
}

// ---- a change of language ----

TEST_F(HomeShellTest, ALanguageChangeRetranslatesEverythingOpen) {
  useThreadPane();
  const QString id = direct();
  // Uses the app's real root with a navigator of its own in place of nav_, so the language change
  // takes the same path to the open page and the Me window as in the app.
  ZelvoranApp root;
  root.resize(1000, 700);
  root.show();
  auto* shell = new HomeShell([](const QString& code) { appLanguage().setValue(code); }, amina().core,
                              [this] { return countSignOut(); }, QByteArray());
  shell->hooks.pollEvery = 1h;
  root.navigator()->replaceAll(shell);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell->loaded(); }, 10000));
  shell->_openThread(amina().core->thread(id));
  auto* pane = qobject_cast<ThreadPane*>(shell->pane());
  ASSERT_NE(pane, nullptr);
  shell->_showMe();
  auto* title = root.window()->findChild<QLabel*>("zvWindowTitle");
  ASSERT_NE(title, nullptr);
  // Fetches the layout at each call, since a new language lays the notice out again. An empty
  // string means that no such row is laid out, and the checks then fail with a readable message.
  const auto notice = [&] {
    const auto laid = pane->list()->layoutOf("notice");
    return laid ? laid->laidText(RowLayout::Part::Notice) : QString();
  };
  EXPECT_EQ(title->text(), "Account");
  EXPECT_EQ(pane->composer()->field()->placeholderText(), "Type a message...");
  EXPECT_TRUE(notice().startsWith("Your messages and calls are end-to-end encrypted.")) << notice().toStdString();

  // The language chip in the open Me window.
  auto* me = root.window()->findChild<_MePane*>();
  ASSERT_NE(me, nullptr);
  QAbstractButton* swahili = nullptr;
  // The chip is found by the language's own name, which is the same before and after the change.
  for (auto* chip : me->findChildren<FilterChipZv*>())
    if (chip->text() == "Kiswahili") swahili = chip;
  ASSERT_NE(swahili, nullptr);
  swahili->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(appLanguage().value(), "sw");
  EXPECT_EQ(title->text(), "Akaunti");
  EXPECT_EQ(pane->composer()->field()->placeholderText(), "Andika ujumbe...");
  EXPECT_TRUE(notice().startsWith("Ujumbe na simu zako ziko salama")) << notice().toStdString();
  EXPECT_EQ(shell->title()->heading(), "Chats");
  closeZvWindow(me);
  // An empty page pushes the shell out, and the deferred deletes destroy it while the root still
  // exists and before the language changes back.
  root.navigator()->replaceAll(new ZvPage);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  appLanguage().setValue("en");
}

// ---- the welcome pane ----

TEST_F(HomeShellTest, TheWelcomeTextWrapsAtEveryWideWidth) {
  HomeShell* shell = open();
  for (const char* language : {"en", "sw"}) {
    appLanguage().setValue(language);
    // Setting the language on its own is not relied on here: the shell is told to rebuild, so its
    // texts are made anew before they are measured.
    shell->rebuild();
    // From the narrowest wide width in steps of 37 px, which gives 18 widths from 769 to 1398.
    for (int width = 769; width <= 1400; width += 37) {
      setWidth(width);
      WelcomePane* welcome = shell->welcome();
      ASSERT_TRUE(welcome->isVisibleTo(nav_.get()));
      const auto texts = welcome->findChildren<WrapText*>();
      ASSERT_EQ(texts.size(), 3);
      for (WrapText* text : texts) {
        const QRect box(text->mapTo(welcome, QPoint(0, 0)), text->size());
        const std::string what = std::to_string(width) + " " + text->text().toStdString();
        // Inside the pane, as tall as its wrapped lines, and no taller.
        EXPECT_GE(box.left(), 0) << what;
        EXPECT_LE(box.right(), welcome->width()) << what;
        // Less height than this would cut off lines, and more would leave a gap below the text.
        EXPECT_EQ(text->height(), text->heightForWidth(text->width())) << what;
        EXPECT_GT(text->width(), 0) << what;
      }
      // At the narrowest widths the long lines take more than one line.
      if (width == 769)
        for (const char* name : {"zvWelcomeText", "zvWelcomeLock"}) {
          auto* text = welcome->findChild<WrapText*>(name);
          // Taller than one line of its font means that the text has wrapped. Without this the
          // loop could pass with texts that never needed a second line.
          EXPECT_GT(text->height(), text->fontMetrics().height()) << name;
        }
    }
  }
  appLanguage().setValue("en");
}

// A wrapped text is measured once per width, and again when its text or font changes.
TEST(WrapTextTest, MeasuresAgainAfterItsTextOrFontChanges) {
  WrapText text(zvFont(14), Qt::AlignHCenter);
  text.setText(QStringLiteral("Karibu"));
  const int one = text.heightForWidth(120);
  // The second call at the same width has to agree with the first, whether it is measured or
  // remembered.
  EXPECT_EQ(text.heightForWidth(120), one);
  text.setText(QStringLiteral("Chagua mazungumzo kwenye orodha ili kuanza kutuma ujumbe"));
  // Same width as before, so an answer kept from the short text would show up here as an unchanged
  // height.
  const int more = text.heightForWidth(120);
  EXPECT_GT(more, one);
  EXPECT_GT(text.oneLineWidth(), 120);
  const int wide = text.oneLineWidth();
  // Changes only the font. Both the height at 120 px and the one-line width must grow, so neither
  // may keep a value from the smaller size.
  text.setFont(zvFont(24));
  EXPECT_GT(text.heightForWidth(120), more);
  EXPECT_GT(text.oneLineWidth(), wide);
}

// ---- group calls ----

TEST_F(HomeShellTest, GroupCallRingsOnceForAFreshCallOfSomeoneElse) {
  const QString groupId = group();
  const QString mutedId = group();
  HomeShell* shell = open();
  std::shared_ptr<ChatCore> core = amina().core;
  // The chat's data is copied, given a mute date and put back whole, so its other fields stay as
  // they were.
  core->thread(mutedId)->setData([&] {
    Json data = core->thread(mutedId)->data();
    data["muted_until"] = "2030-01-01T00:00:00Z";
    return data;
  }());
  // One moment serves both for the start times and for the question below, so the tests at 44 and
  // 45 seconds don't depend on how fast the machine is. The ISO text drops the milliseconds, so a
  // call of 44 s may count as up to 44.999 s old, which is still under 45.
  const QDateTime now = QDateTime::currentDateTime();
  auto call = [&](const char* id, const QString& conv, int secondsAgo, Json extra = Json::object()) {
    Json out{{"id", id}, {"conversation_id", conv}, {"kind", "video"}, {"started_by", baraka().id},
             {"started_at", now.addSecs(-secondsAgo).toString(Qt::ISODate)}};
    out.update(extra);
    return out;
  };
  struct Case {
    const char* what;
    Json calls;
    std::optional<const char*> rings;
  };
  // A call is due if it is less than 45 seconds old. A start in the future counts as fresh, which
  // allows for clocks that disagree, while a time that cannot be read does not ring. When two
  // calls are due, the first in the list wins.
  const Case cases[] = {
      {"44 s ago", Json::array({call("c1", groupId, 44)}), "c1"},
      {"45 s ago", Json::array({call("c1", groupId, 45)}), std::nullopt},
      {"in the future", Json::array({call("c1", groupId, -30)}), "c1"},
      {"started by me", Json::array({call("c1", groupId, 5, {{"started_by", amina().id}})}), std::nullopt},
      {"already in it", Json::array({call("c1", groupId, 5, {{"in_call", true}})}), std::nullopt},
      {"unknown chat", Json::array({call("c1", "nowhere", 5)}), std::nullopt},
      {"muted chat", Json::array({call("c1", mutedId, 5)}), std::nullopt},
      {"bad time", Json::array({call("c1", groupId, 5, {{"started_at", "soon"}})}), std::nullopt},
      {"first of two", Json::array({call("c2", groupId, 5), call("c1", groupId, 5)}), "c2"},
  };
  for (const Case& c : cases) {
    Json reply{{"group_calls", c.calls}};
    core->_takeSync(reply);
    // Asking does not mark a call as rung: c1 is due in the first case and again in the third.
    // Only _groupRing() below records it.
    const auto due = HomeShell::_ringable(*core, now);
    // An assertion and not an expectation, because the next line reads both values once one of
    // them is present.
    ASSERT_EQ(due.has_value(), c.rings.has_value()) << c.what;
    if (due) { EXPECT_EQ(valueText(due->first, "id"), *c.rings) << c.what; }
  }

  // It rings once: the ring page shows, and the same call never rings again.
  Json reply{{"group_calls", Json::array({call("c1", groupId, 5)})}};
  core->_takeSync(reply);
  launch(shell->_groupRing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<GroupCallRingScreen*>(nav_->top()) != nullptr; }, 5000));
  // The id is kept in a set that belongs to GroupCall and not to the shell, which is why TearDown
  // has to empty it.
  EXPECT_TRUE(GroupCall::rung().contains("c1"));
  // Same call and same moment as in the cases above, so the remembered id is the one thing that
  // stops it.
  EXPECT_FALSE(HomeShell::_ringable(*core, now).has_value());
  nav_->top()->finish(false);
  QCoreApplication::processEvents();
}

// ---- the app's own codes ----

// The menu's "Top up wallet" opens the top-up page for no particular amount.
TEST_F(HomeShellTest, TheMenuOpensTheTopUpPage) {
  // The wallet is put in the server's data before the shell opens, so the first load already
  // brings it.
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->extra["wallet"] = 2500; });
  HomeShell* shell = open();
  setWidth(500);
  auto* topUp = test::menuRow(shell, "topup");
  ASSERT_NE(topUp, nullptr);
  topUp->click();
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<TopUpScreen*>(nav_->top()) != nullptr; }));
  auto* page = qobject_cast<TopUpScreen*>(nav_->top());
  ASSERT_NE(page, nullptr);
  // An empty field shows that the menu passes no amount on.
  EXPECT_EQ(page->amountField()->text(), "");
  page->finish();
  QCoreApplication::processEvents();
}

// "Scan to pay" is in the menu for a user with a wallet; "Use on a computer" is in the settings.
TEST_F(HomeShellTest, TheScannerPagesOpenFromTheMenuAndTheMePane) {
  HomeShell* shell = open();
  EXPECT_FALSE(test::menuValues(shell).contains("scan")) << "no wallet";
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->extra["wallet"] = 2500; });
  // A second shell with a new load picks up the wallet and takes the place of the first. The
  // pointer is assigned again because the old shell has left the navigator.
  shell = open();
  auto* scan = test::menuRow(shell, "scan");
  ASSERT_NE(scan, nullptr);
  scan->click();
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<QrScanScreen*>(nav_->top()) != nullptr; }));
  auto* scanner = qobject_cast<QrScanScreen*>(nav_->top());
  ASSERT_NE(scanner, nullptr);
  // The panel with the balance belongs to scanning for payment. The same screen opened for use on
  // a computer has none, as checked further down.
  ASSERT_NE(scanner->bottomPanel(), nullptr);
  EXPECT_EQ(scanner->bottomPanel()->findChild<QLabel*>("zvScanBalanceLine")->text(), "Wallet balance: TSh 2,500");
  scanner->finish();

  // Narrow, because mePane() is null in the wide layout, where Me is a separate window.
  setWidth(500);
  shell->_setTab("me");
  QCoreApplication::processEvents();
  shell->mePane()->findChild<QAbstractButton*>("zvOpenSettings")->click();
  ASSERT_EQ(nav_->top()->objectName(), "zvSettingsScreen");
  // Kept so that the wait below can tell when another page covers the settings, and so that the
  // settings can be closed at the end.
  ZvPage* settings = nav_->top();
  settings->findChild<QAbstractButton*>("zvRowUseOnComputer")->click();
  ASSERT_TRUE(test::waitUntil([&] { return nav_->top() != settings; }, test::kWaitDeadline));
  scanner = qobject_cast<QrScanScreen*>(nav_->top());
  ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(scanner->findChild<QLabel*>("zvPageTitle")->text(), "Use on a computer");
  EXPECT_EQ(scanner->bottomPanel(), nullptr);
  // The pages close from the top down, the scanner before the settings under it, with the events
  // run after each.
  scanner->finish();
  QCoreApplication::processEvents();
  settings->finish();
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace zv
