// The shell's header actions and main menu, the create-channel and new-call windows, find friends, and
// the first-run questions with the recovery code, against the fake server.
#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include "net/api.h"
#include "base/async.h"
#include "chat_fixture.h"
#include "chat/desktop_alerts.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "main_menu_helpers.h"
#include "memory_storage.h"
#include "account/native_kdf.h"
#include "qt_print.h"
#include "ui/home/first_run.h"
#include "ui/home/home_shell.h"
#include "ui/home/main_menu.h"
#include "ui/kit/neighbours.h"
#include "ui/home/people/find_friends.h"
#include "ui/kit/windows.h"
#include "account/vault.h"
#include "zv/platform/plugins.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// Stands in for the platform's URL opener: it records each address it is given and returns
// `answer`. Left at false, it makes the SMS test take the path where no program accepts the
// address.
class SmsOpener : public UrlOpenerPlugin {
 public:
  bool open(const QUrl& url) override {
    // `toEncoded` returns percent-encoded ASCII, so `fromLatin1` loses nothing and a test can
    // compare escapes such as %20 exactly as they were sent.
    opened.push_back(QString::fromLatin1(url.toEncoded()));
    return answer;
  }
  std::vector<QString> opened;
  bool answer = false;
};

// Keeps one real, shown Navigator window over the chat fixture's fake server. Windows, prompts and
// bars are looked up under that window by `find`, while server-side facts come from `lastBody`,
// `setUser` and `withWorld`.
class MainMenuTest : public test::ChatFixture {
 protected:
  // The storage, language and host bridge are set before the Navigator exists, so pages meet the
  // test doubles from the start. The plain ZvPage gives `nav_->top()` a page for tests that never
  // call `open`.
  void SetUp() override {
    ChatFixture::SetUp();
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    appLanguage().setValue("en");
    plugins_.registerPlugin(UrlOpenerPlugin::kName, opener_);
    setHostBridge(nullptr, &plugins_);
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1000, 700);
    nav_->open(new ZvPage);
    nav_->show();
    QCoreApplication::processEvents();
  }

  // The first-run flag is global and would leak into the next test. The window goes next, and its
  // deferred deletions run while the bridge and the vault storage are still set. The bridge is
  // cleared before `plugins_` dies, because it was given a raw pointer to it.
  void TearDown() override {
    firstRunQuestions() = false;
    QCoreApplication::processEvents();
    nav_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setHostBridge(nullptr, nullptr);
    DesktopAlerts::resetForTest();
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Replaces the navigator's pages with a fresh shell for Amina and returns once its first load is
  // over and no poll is running, so a request counted later comes from the test's own steps. It
  // uses EXPECT_TRUE because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns a pointer.
  HomeShell* open(QByteArray key = {}) {
    auto* shell = new HomeShell([](const QString&) {}, amina().core, []() -> QCoro::Task<> { co_return; }, std::move(key));
    // An hour between polls keeps a timed poll out of the test, where it could use up a one-time
    // `server_.control` answer or add to the request log.
    shell->hooks.pollEvery = 1h;
    nav_->replaceAll(shell);
    EXPECT_TRUE(test::waitUntil([&] { return shell->loaded() && !shell->state()._polling; }));
    return shell;
  }

  // T is the pointer type itself, as in `find<QLabel*>()`. The search covers the window's whole
  // object tree, including widgets that are hidden or waiting for deletion, so callers that expect
  // a new window check `isVisible` or flush deferred deletions first.
  template <class T>
  T find(const char* name = nullptr) {
    return name ? nav_->window()->findChild<T>(QString::fromLatin1(name)) : nav_->window()->findChild<T>();
  }

  // Walks the request log from the newest entry back, so after a retry it gives the second body.
  // With no matching request it returns a null Json, which then fails the comparison in the
  // caller.
  Json lastBody(const std::string& action) {
    const std::vector<dev::Request> requests = server_.requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
      if (it->action == action) return Json::parse(it->body);
    return Json();
  }

  // Edits Amina's record on the server only. A shell that is already open keeps its own copy, so
  // call this before `open` when the shell has to see the change.
  void setUser(const std::function<void(dev::User&)>& change) {
    server_.withWorld([&](dev::World& world) { change(*world.userById(amina().id.toStdString())); });
  }

  // Declared before `nav_`, so it is destroyed after it; the host bridge points at this object for
  // the whole test.
  PluginRegistry plugins_;
  // Shared with the registry, so a test can read `opened` after the code under test has used the
  // plugin.
  std::shared_ptr<SmsOpener> opener_ = std::make_shared<SmsOpener>();
  std::unique_ptr<Navigator> nav_;
};

// ---- the menu ----

TEST_F(MainMenuTest, TheMenuFollowsTheFlagsAndTheTab) {
  // The lists are compared in order, so they fix the position of each entry as well as its
  // presence. An empty value stands before the wallet group and before "admin"; the values read
  // from the open menu further down are expected without it.
  const QStringList always = {"group", "channel", "friends", "discover", "jumuiya", "broadcasts", "folders", "reminders", "dharura"};
  const QStringList tail = {"memories", "mtaa", "nearby", "daftari"};
  const QStringList wallet = {"", "wallet", "scan", "myqr", "topup"};
  struct Case {
    MenuFlags flags;
    QStringList values;
  };
  // The second flag adds "football", the third the wallet group and the last "admin". The number
  // changes no entry: the wallet group is there with 2500 and with 0. "select" is missing only on
  // the calls tab.
  const Case cases[] = {
      {{"chats", false, false, 0, false}, always + tail + QStringList{"select"}},
      {{"calls", false, false, 0, false}, always + tail},
      {{"groups", true, false, 0, false}, always + QStringList{"football"} + tail + QStringList{"select"}},
      {{"channels", false, true, 2500, false}, always + tail + QStringList{"select"} + wallet},
      {{"calls", true, true, 0, true}, always + QStringList{"football"} + tail + wallet + QStringList{"", "admin"}},
  };
  for (const Case& c : cases) {
    QStringList values;
    for (const _MenuEntry& entry : mainMenuEntries(c.flags)) values << entry.value;
    EXPECT_EQ(values, c.values) << c.flags.tab.toStdString();
  }

  // Live: the wallet entry shows the balance at the moment the menu opens; the quick button follows the tab.
  setUser([](dev::User& user) { user.extra["wallet"] = 2500; });
  HomeShell* shell = open();
  EXPECT_EQ(test::menuValues(shell), (always + tail + QStringList{"select", "wallet", "scan", "myqr", "topup"}));
  // Changes the shell's own copy after it has loaded 2500. The row must then read 12,345, which
  // proves the text is built when the menu opens and not when the shell does.
  shell->core().me()["wallet"] = 12345;
  QAbstractButton* row = test::menuRow(shell, "wallet");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(), "Wallet  TSh 12,345");
  ZvLayer::closeAll(nav_->window());
  auto* quick = shell->findChild<QAbstractButton*>("zvHeadQuick");
  EXPECT_EQ(quick->toolTip(), "New chat");
  EXPECT_EQ(shell->findChild<QAbstractButton*>("zvHeadMenu")->toolTip(), "More options");
  // The same button object is kept across tabs; only its tooltip and action change, so `quick`
  // stays valid for the click below.
  shell->_setTab("calls");
  EXPECT_EQ(quick->toolTip(), "New call");
  EXPECT_FALSE(test::menuValues(shell).contains("select"));
  quick->click();
  EXPECT_TRUE(test::waitUntil([&] { return find<NewCallBody*>() != nullptr; }));
  ZvLayer::closeAll(nav_->window());
}

// Entries of screens built elsewhere open their stand-in by name, and a route's conversation opens on its tab.
TEST_F(MainMenuTest, NeighbourEntriesOpenTheirScreensAndRoutesOpenTheChatGiven) {
  // Made before `open`, so the shell's first load brings the group in and
  // `args.core->thread(group)` can find it later.
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  HomeShell* shell = open();
  QAbstractButton* row = test::menuRow(shell, "reminders");
  ASSERT_NE(row, nullptr);
  row->click();
  ZvPage* page = nullptr;
  // `page` is assigned on each pass of the wait, so it ends up pointing at the screen that
  // matched. The null check covers a moment without a top page.
  ASSERT_TRUE(test::waitUntil([&] { return (page = nav_->top()) && page->property("screen") == "RemindersScreen"; }));
  EXPECT_EQ(page->findChild<QLabel*>("zvStandInTitle")->text(), "Reminders");
  page->finish();

  // Puts a coroutine in place of the real route. It returns a thread inside a QVariant, which
  // `_menuPick` takes as the chat to open; as the thread is a group, the shell moves to the
  // "groups" tab.
  setNeighbour(neighbour::openJumuiya, [group](QWidget*, NeighbourArgs args) -> QCoro::Task<QVariant> {
    co_return QVariant::fromValue(args.core->thread(group));
  });
  test::wait(shell->_menuPick("jumuiya"));
  // The handler is not held by the fixture, so it is cleared here to keep it from reaching later
  // tests.
  setNeighbour(neighbour::openJumuiya, {});
  EXPECT_EQ(shell->state()._tab, "groups");
  EXPECT_EQ(shell->state()._openId, group);
}

// ---- create channel ----

TEST_F(MainMenuTest, TheChannelFormKeepsItsLimitsAndSendsTheChoice) {
  HomeShell* shell = open();
  // Launched rather than waited for: the task stays pending while its window is open, and the test
  // has to fill in that window meanwhile.
  launch(shell->_createChannel());
  CreateChannelForm* form = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (form = find<CreateChannelForm*>()) != nullptr; }));
  // Empties the log so the zero count below speaks only of this form.
  server_.clearRequests();
  // Three spaces are typed, not nothing, to show that the name is trimmed before it is checked and
  // that the refusal happens without a request.
  QTest::keyClicks(form->nameField(), "   ");
  test::wait(form->_submit());
  EXPECT_EQ(form->error(), "Write the channel name.");
  EXPECT_EQ(server_.count("api", "create_channel"), 0);

  form->nameField()->clear();
  QTest::keyClicks(form->nameField(), QString(61, QLatin1Char('n')));
  EXPECT_EQ(form->nameField()->text().size(), 60);
  // QPlainTextEdit has no length limit of its own, so the form must cut the text itself. Setting
  // 301 characters from code, not by typing, must still leave 300.
  form->descriptionField()->setPlainText(QString(301, QLatin1Char('d')));
  EXPECT_EQ(form->descriptionField()->toPlainText().size(), 300);

  // The server refuses: its words stay in the window for another try.
  server_.control("api", "create_channel", dev::Control::answer(500, R"({"success":false,"error":"Try later"})", 1));
  form->findChild<QAbstractButton*>("zvChannelPrivate")->click();
  test::wait(form->_submit());
  EXPECT_EQ(form->error(), "Try later");
  EXPECT_FALSE(form->busy());
  // The refused request already carried "private". Choosing public afterwards on the same form
  // shows that the next press reads the current choice and not the one first sent.
  EXPECT_EQ(lastBody("create_channel")["visibility"], "private");
  form->findChild<QAbstractButton*>("zvChannelPublic")->click();
  form->nameField()->setText("  Habari Dodoma ");
  form->descriptionField()->setPlainText(" Kila siku \n");
  form->findChild<QAbstractButton*>("zvChannelCreate")->click();
  ASSERT_TRUE(test::waitUntil([&] { return shell->state()._tab == "channels"; }));
  Json sent = lastBody("create_channel");
  // `client_ref` differs from run to run, so only its length of 24 is checked. It is then removed
  // so that the rest can be compared whole, which also catches any extra field.
  EXPECT_EQ(sent.value("client_ref", "").size(), 24u);
  sent.erase("client_ref");
  EXPECT_EQ(sent, (Json{{"title", "Habari Dodoma"}, {"description", "Kila siku"}, {"visibility", "public"}}));
  // The tab and the open chat are waited for separately, because the tab can change before the
  // conversation is open.
  ASSERT_TRUE(test::waitUntil([&] { return !shell->state()._openId.isEmpty(); }));
  ThreadPtr made = shell->core().thread(shell->state()._openId);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name(), "Habari Dodoma");
  EXPECT_TRUE(made->isOwner());
}

// A private channel opens on its tab when the first check after creation misses it, and when the server
// fails that check (said in the short bar; the channel exists all the same).
TEST_F(MainMenuTest, ACreatedChannelOpensWhenTheFirstCheckMissesItOrFails) {
  struct Case {
    const char* what;
    dev::Control control;
    bool said;
  };
  // In "missed" the check succeeds but brings no messages, so nothing may be said; in "failed" it
  // answers 503 and its words must reach the bar. Each answer applies to one request, and later
  // checks get the server's normal replies.
  const Case cases[] = {
      {"missed", dev::Control::answer(200, R"({"success":true,"messages":[]})", 1), false},
      {"failed", dev::Control::answer(503, R"({"success":false,"error":"Server busy"})", 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new shell, whose `_openId` starts empty. With a shared one, the wait below
    // would be met at once by the channel of the case before.
    HomeShell* shell = open();
    launch(shell->_createChannel());
    CreateChannelForm* form = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (form = find<CreateChannelForm*>()) != nullptr; }));
    form->nameField()->setText(QString::fromLatin1(c.what));
    form->choosePrivate(true);
    // Set only after the shell has loaded and the form is open, so the single prepared answer is
    // spent on the check that follows creation.
    server_.control("api", "sync", c.control);
    test::wait(form->_submit());
    ASSERT_TRUE(test::waitUntil([&] { return !shell->state()._openId.isEmpty(); }, 20s));
    EXPECT_EQ(shell->state()._tab, "channels");
    EXPECT_EQ(shell->core().thread(shell->state()._openId)->name(), c.what);
    QLabel* bar = find<QLabel*>("zvSayBar");
    // A missing bar, a hidden bar and a bar with other words all count as "not said", so one
    // comparison serves both cases.
    EXPECT_EQ(bar && bar->isVisible() && bar->text() == "Server busy", c.said);
    // Removes a prepared answer that was not used, so it cannot be served to the next case's first
    // load.
    server_.clearControls();
  }
  // Private channels are not discovered by others.
  const Json found = test::wait(baraka().core->api().get("discover"));
  // Amina made both channels above private, so Baraka's discover reply must list none. The whole
  // reply is printed if it does.
  EXPECT_EQ(found["channels"].size(), 0u) << found.dump();
}

// A reply that does not name the new channel: the window closes, so no second channel is made, and the
// shell finds the channel in its list.
TEST_F(MainMenuTest, AChannelWhoseReplyLacksItsIdClosesTheWindowAndIsListed) {
  HomeShell* shell = open();
  launch(shell->_createChannel());
  CreateChannelForm* form = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (form = find<CreateChannelForm*>()) != nullptr; }));
  // The QPointer turns null when the form is deleted, so the wait below can accept either a
  // deleted or a hidden window. The raw `form` pointer would dangle in the first case.
  QPointer<CreateChannelForm> window(form);
  form->nameField()->setText("Bila namba");
  server_.control("api", "create_channel", dev::Control::lostAnswer(200, R"({"success":true})", 1));
  test::wait(form->_submit());
  ASSERT_TRUE(test::waitUntil([&] { return !window || !window->isVisible(); }));
  ASSERT_TRUE(test::waitUntil([&] { return shell->state()._tab == "channels"; }));
  EXPECT_EQ(server_.count("api", "create_channel"), 1);
  const std::vector<ThreadPtr> listed = shell->core().list();
  // The reply held no id, so the title is what the test can use to recognise the channel in the
  // reloaded list.
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const ThreadPtr& t) { return t->name() == "Bila namba"; }));
}

// The server makes the channel and the connection drops before its answer: the form says so, and a
// second press, with the form's one reference, opens that channel instead of making another.
TEST_F(MainMenuTest, ASecondPressAfterALostAnswerMakesOneChannel) {
  HomeShell* shell = open();
  launch(shell->_createChannel());
  CreateChannelForm* form = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (form = find<CreateChannelForm*>()) != nullptr; }));
  form->nameField()->setText("Mara moja");
  server_.control("api", "create_channel", dev::Control::dropped(dev::Control::Drop::AfterReading, 1));
  test::wait(form->_submit());
  // The form must be idle again and must show an error; a form still busy could not take the
  // second press.
  EXPECT_FALSE(form->busy());
  EXPECT_FALSE(form->error().isEmpty());
  form->findChild<QAbstractButton*>("zvChannelCreate")->click();
  ASSERT_TRUE(test::waitUntil([&] { return !shell->state()._openId.isEmpty(); }));
  std::vector<std::string> refs, channels;
  for (const dev::Request& request : server_.requests())
    if (request.action == "create_channel") refs.push_back(parseJson(request.body)->value("client_ref", ""));
  // Counts channels in the server's own data instead of the client's list, so a duplicate is found
  // even if the shell does not show it.
  server_.withWorld([&](dev::World& world) {
    for (const auto& [id, conversation] : dev::chatsOf(world).conversations)
      if (conversation.title == "Mara moja") channels.push_back(id);
  });
  // ASSERT is needed here: with fewer than two requests, `refs[1]` would read past the end of the
  // vector.
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[1], refs[0]);
  EXPECT_EQ(channels, std::vector<std::string>{shell->state()._openId.toStdString()});
}

// ---- new call ----

TEST_F(MainMenuTest, TheNewCallWindowListsOnlyCallableDirectChats) {
  const QString direct = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  HomeShell* shell = open();
  // Only chats that cannot be called: a group, a channel, a blocked contact, an official account.
  server_.withWorld([&](dev::World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    // Takes away the one chat that could be called, so after the reload every remaining
    // conversation belongs to a kind the window must leave out.
    chats.conversations.erase(direct.toStdString());
    chats.addConversation("group", "Familia", false, {amina().id.toStdString(), baraka().id.toStdString()});
    chats.addConversation("channel", "Habari", false, {amina().id.toStdString()});
    dev::User& shop = world.addUser("+255712000099", "Zelvoran Msaada", "pw");
    shop.extra["official"] = true;
    chats.addConversation("direct", "", false, {amina().id.toStdString(), shop.id});
    chats.addConversation("direct", "", false, {amina().id.toStdString(), neema().id.toStdString()});
    chats.blocked[amina().id.toStdString()].insert(neema().id.toStdString());
  });
  test::wait(amina().core->load());
  // Built straight on the stack with a null callback; with no rows there is nothing to press that
  // would need it.
  NewCallBody none(*amina().core, nullptr);
  EXPECT_EQ(none.rows(), 0);
  ASSERT_NE(none.findChild<QLabel*>("zvNewCallNone"), nullptr);
  EXPECT_EQ(none.findChild<QLabel*>("zvNewCallNone")->text(), "Start a chat with someone first, then you can call them.");

  // Unblocked, Neema's chat is the one row; its buttons close the window and hand the chat on.
  server_.withWorld([&](dev::World& world) { dev::chatsOf(world).blocked.clear(); });
  test::wait(amina().core->load());
  std::vector<std::pair<QString, QString>> called;
  shell->_setTab("calls");
  // The callback writes into `called` by reference, so that vector is declared before the window
  // and must outlive it.
  launch(showZvWindow(shell, "New call", icons::phone, Zv::brand(), new NewCallBody(*amina().core, [&](ThreadPtr thread, QString kind) {
    called.emplace_back(thread->name(), kind);
  })));
  NewCallBody* body = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (body = find<NewCallBody*>()) != nullptr; }));
  ASSERT_EQ(body->names(), QStringList{"Neema"});
  // A click on the second button of the row is the video call.
  QTest::mouseClick(body, Qt::LeftButton, {}, QPoint(body->width() - 20, NewCallBody::kRowHeight / 2));
  // Compared directly after the click with no wait, so the callback has to run during the click
  // itself.
  EXPECT_EQ(called, (std::vector<std::pair<QString, QString>>{{"Neema", "video"}}));
  EXPECT_TRUE(test::waitUntil([&] { return find<NewCallBody*>() == nullptr || !find<NewCallBody*>()->isVisible(); }));
}

// ---- find friends ----

TEST_F(MainMenuTest, NumbersAreSplitTrimmedAndKeptOncePerLastNineDigits) {
  struct Case {
    QString typed;
    QStringList sent;
  };
  // Commas, semicolons and line breaks separate numbers; spaces do not. "0712 345 678" and
  // "255712345678" both end in 712345678, so the first spelling is kept and the second dropped.
  // "123" and "0123" are shorter than nine digits and differ, so both stay.
  const Case cases[] = {
      {"0712 345 678, 255712345678; 0755 123 456", {"0712 345 678", "0755 123 456"}},
      {"\n\n 0712 345 678 \n\n,,;\n", {"0712 345 678"}},
      {"+255 712 345 678\n712345678\n0712345678", {"+255 712 345 678"}},
      {"123\n0123\n", {"123", "0123"}},
      {" \n , ; ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(_phones(c.typed), c.sent) << c.typed.toStdString();
  EXPECT_EQ(_key9("0712 345 678"), "712345678");
  EXPECT_EQ(_key9("712345678"), "712345678");
  EXPECT_EQ(_key9("+255 712 345 678"), "712345678");
  // Each number becomes +255 plus its last nine digits. The same number written two ways appears
  // twice in the address: `_smsAddress` does not remove duplicates, which is the job of `_phones`.
  EXPECT_EQ(_smsAddress({"0712 345 678", "712345678"}, "Join me: http://x/register?ref=u 1"),
            "sms:+255712345678,+255712345678?body=Join%20me%3A%20http%3A%2F%2Fx%2Fregister%3Fref%3Du%201");
  // The space and the & in the id are escaped, since a bare & would end the `ref` value early.
  EXPECT_EQ(_inviteText("https://zelvoran.example", "a b&c"),
            "Hi! I use Zelvoran for safe, private chats. Join me: https://zelvoran.example/register?ref=a%20b%26c");
}

TEST_F(MainMenuTest, FindFriendsChecksOpensChatsAndInvitesTheOthers) {
  const QString direct = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  test::wait(amina().core->load());
  auto* screen = new FindFriendsScreen(amina().core);
  nav_->open(screen);
  server_.clearRequests();
  // Nothing, then 201 distinct numbers: said, nothing sent. 200 are sent.
  test::wait(screen->_check());
  EXPECT_EQ(screen->error(), "Add at least one number.");
  QStringList many;
  // Gives "0713 100000" to "0713 100200". Their last nine digits run from 713100000 to 713100200,
  // all different, so removing duplicates leaves the full 201 and the limit is really tested.
  for (int i = 0; i < 201; ++i) many << QStringLiteral("0713 %1").arg(100000 + i);
  screen->numbersField()->setPlainText(many.join('\n'));
  test::wait(screen->_check());
  EXPECT_EQ(screen->error(), "Check at most 200 numbers at a time.");
  EXPECT_EQ(server_.count("api", "contacts_check"), 0);
  // One fewer makes exactly 200, which shows that the limit itself is allowed. The list is joined
  // with commas this time, so both separators are tried on a long input.
  many.removeLast();
  screen->numbersField()->setPlainText(many.join(','));
  test::wait(screen->_check());
  EXPECT_EQ(lastBody("contacts_check")["phones"].size(), 200u);
  EXPECT_EQ(screen->off().size(), 200);

  // Baraka (a chat exists), Neema (none yet, written with the country code) and one stranger.
  screen->numbersField()->setPlainText("0712 000 001\n255712000002; 0799 999 999\n");
  test::wait(screen->_check());
  ASSERT_TRUE(screen->on().has_value());
  ASSERT_EQ(screen->on()->size(), 2u);
  // The reply's `conversation_id` decides the button: Baraka has one and gets "Open chat", Neema
  // has none and gets "Message".
  EXPECT_EQ(valueText((*screen->on())[0], "conversation_id"), direct);
  EXPECT_FALSE(valueText((*screen->on())[1], "conversation_id").has_value());
  EXPECT_EQ(screen->off(), QStringList{"0799 999 999"});
  QStringList buttons;
  for (auto* button : screen->findChildren<QAbstractButton*>("zvFriendOpen")) buttons << button->text();
  EXPECT_EQ(buttons, (QStringList{"Open chat", "Message"}));
  // Until these are gone, `findChild` could return the SMS button belonging to the earlier result.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the rows of the check before
  ASSERT_NE(screen->findChild<QAbstractButton*>("zvFriendsSms"), nullptr);
  EXPECT_EQ(screen->findChild<QAbstractButton*>("zvFriendsSms")->text(), "Invite by SMS");

  // No SMS program: the invitation goes to the clipboard.
  QGuiApplication::clipboard()->clear();
  test::wait(screen->_sms());
  ASSERT_EQ(opener_->opened.size(), 1u);
  const QString invite = _inviteText(amina().core->api().base(), amina().id);
  EXPECT_EQ(opener_->opened[0], _smsAddress({"0799 999 999"}, invite));
  EXPECT_TRUE(opener_->opened[0].startsWith("sms:+255799999999?body=Hi%21%20I%20use%20Zelvoran"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), invite);
  EXPECT_TRUE(invite.endsWith("/register?ref=" + amina().id));
  ASSERT_TRUE(test::waitUntil([&] { return find<QLabel*>("zvSayBar") != nullptr; }));
  EXPECT_EQ(find<QLabel*>("zvSayBar")->text(), "Invite copied");

  // The known chat opens without a request.
  server_.clearRequests();
  test::wait(screen->_message((*screen->on())[0]));
  EXPECT_TRUE(screen->isFinished());
  EXPECT_EQ(server_.requests().size(), 0u);
}

// ---- first run and the recovery code ----

// A nameless account is asked for its name, then offered a code; a named one only the offer; one with a
// code set nothing.
TEST_F(MainMenuTest, FirstRunAsksWhatTheAccountLacks) {
  // Turned on before `open`, because the shell asks its questions as it starts. TearDown turns it
  // off again.
  firstRunQuestions() = true;
  const ZvIdentity identity = ZvCrypto::generateIdentity();
  setUser([](dev::User& user) {
    user.name = "";
    user.extra["about"] = "Mama wa Dodoma";
  });
  // The shell gets a private key here because the recovery code is used to lock that key; the
  // other tests leave it empty.
  HomeShell* shell = open(identity.privateKey);
  QLineEdit* field = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (field = find<QLineEdit*>("zvPromptField")) != nullptr; }));
  EXPECT_EQ(find<QLabel*>("zvWindowTitle")->text(), "What is your name?");
  field->setText("  Amina   Juma  Mwita ");
  find<QAbstractButton*>("zvPromptSave")->click();
  QAbstractButton* yes = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (yes = find<QAbstractButton*>("zvConfirmAction")) != nullptr; }));
  // Runs of spaces collapse, the first word becomes the first name and the rest the last name. The
  // existing `about` text is sent along unchanged, although only the name was asked for.
  EXPECT_EQ(lastBody("profile"), (Json{{"first_name", "Amina"}, {"last_name", "Juma Mwita"}, {"about", "Mama wa Dodoma"}}));
  EXPECT_EQ(text(shell->core().me(), "first_name"), "Amina");
  EXPECT_EQ(yes->text(), "Make my recovery code");
  yes->click();
  QLabel* code = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (code = find<QLabel*>("zvRecoveryCode")) != nullptr; }, 120s));
  // One group of four and four more after hyphens: 20 letters or digits, 24 characters in all.
  EXPECT_TRUE(QRegularExpression("^[A-Z0-9]{4}(-[A-Z0-9]{4}){4}$").match(code->text()).hasMatch()) << code->text().toStdString();
  find<QAbstractButton*>("zvRecoveryCopy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), code->text());
  EXPECT_TRUE(text(shell->core().me(), "recovery_set_at").has_value());
  find<QAbstractButton*>("zvRecoverySaved")->click();
  ZvLayer::closeAll(nav_->window());

  // Named, with no code: only the offer. With a code set: nothing.
  const std::pair<bool, const char*> later[] = {{false, "zvConfirmAction"}, {true, nullptr}};
  for (const auto& [set, first] : later) {
    setUser([set](dev::User& user) {
      user.name = "Amina Juma";
      user.recoverySetAt = set ? "2026-01-01T00:00:00Z" : "";
    });
    // Deletes what the previous round closed; otherwise `find` could return the old confirm button
    // and the check would pass or fail on the wrong window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    open(identity.privateKey);
    if (first) {
      EXPECT_TRUE(test::waitUntil([&] { return find<QAbstractButton*>(first) != nullptr; }));
    } else {
      // Nothing can be waited for when the right result is that no window appears, so the test
      // gives the offer 200 ms to show up and then looks once.
      QTest::qWait(200);
      EXPECT_EQ(find<QAbstractButton*>("zvConfirmAction"), nullptr);
    }
    EXPECT_EQ(find<QLineEdit*>("zvPromptField"), nullptr);
    ZvLayer::closeAll(nav_->window());
    QCoreApplication::processEvents();
  }
}

// A blank name sends nothing and the offer still follows; a key that cannot be wrapped says why and
// shows no code.
TEST_F(MainMenuTest, ABlankNameSendsNothingAndAFailedWrapShowsNoCode) {
  firstRunQuestions() = true;
  // A name made only of spaces must count as missing, so the prompt is still expected.
  setUser([](dev::User& user) { user.name = "   "; });
  server_.clearRequests();
  open(ZvCrypto::generateIdentity().privateKey);
  QLineEdit* field = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (field = find<QLineEdit*>("zvPromptField")) != nullptr; }));
  field->setText("  \t ");
  find<QAbstractButton*>("zvPromptSave")->click();
  ASSERT_TRUE(test::waitUntil([&] { return find<QAbstractButton*>("zvConfirmAction") != nullptr; }));
  EXPECT_EQ(server_.count("api", "profile"), 0);
  ZvLayer::closeAll(nav_->window());
  QCoreApplication::processEvents();
  firstRunQuestions() = false;

  // Calls the offer directly with an empty key. The question is still shown, and the missing key
  // is reported only after the user agrees.
  launch(offerRecoveryCode(nav_->top(), amina().core, QByteArray()));
  QAbstractButton* yes = nullptr;
  // The confirm button closed above may still be in the object tree under the same name, so
  // visibility is checked too.
  ASSERT_TRUE(test::waitUntil([&] { return (yes = find<QAbstractButton*>("zvConfirmAction")) != nullptr && yes->isVisible(); }));
  yes->click();
  QLabel* bar = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (bar = find<QLabel*>("zvSayBar")) != nullptr && bar->isVisible(); }));
  EXPECT_EQ(bar->text(), "This device holds no key to protect.");
  EXPECT_EQ(find<QLabel*>("zvRecoveryCode"), nullptr);
  EXPECT_EQ(server_.count("api", "set_recovery"), 0);
}

// The view that asked closes while the key is being locked: the code the server took still shows, over
// the main window, and it opens the key again through the server's password recovery.
TEST_F(MainMenuTest, ACodeAskedForFromAClosedViewIsShownAndRecoversTheAccount) {
  const ZvIdentity identity = ZvCrypto::generateIdentity();
  // A page of its own on top of the first one, so finishing it leaves the main window open for the
  // code to appear over.
  auto* asking = new ZvPage;
  nav_->open(asking);
  launch(offerRecoveryCode(asking, amina().core, identity.privateKey));
  QAbstractButton* yes = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (yes = find<QAbstractButton*>("zvConfirmAction")) != nullptr; }));
  yes->click();
  // The view closes once the key is being locked.
  ASSERT_TRUE(test::waitUntil([&] { return find<QAbstractButton*>("zvConfirmAction") == nullptr; }));
  // The confirm button disappears just before the locking starts; the short pause lets that work
  // begin before the page is closed.
  QTest::qWait(50);
  asking->finish();
  QLabel* code = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (code = find<QLabel*>("zvRecoveryCode")) != nullptr; }, 120s));
  const QString shown = code->text();

  const std::string phone = server_.withWorld([&](dev::World& world) { return world.userById(amina().id.toStdString())->phone; });
  // A client separate from Amina's signed-in core, so the recovery rests on the phone number, the
  // SMS code and what the server stored.
  ZeloApi auth(std::nullopt, base_);
  test::wait(auth.auth("forgot_send", Json{{"phone", phone}}));
  // Read from the server's data after `forgot_send`, the step that creates the code.
  const std::string sms = server_.withWorld([&](dev::World& world) { return world.smsCodes[phone].code; });
  const Json verified = test::wait(auth.auth("forgot_verify", Json{{"phone", phone}, {"code", sms}}));
  const QByteArray opened = test::wait(unlockPrivateKey(ZvCrypto::cleanCode(shown), text(verified, "recovery_salt").value(),
                                                        text(verified, "recovery_wrapped").value()),
                                       120s);
  // Equal bytes prove that the code on screen belongs to the wrapped key the server accepted, not
  // merely that some code was shown.
  EXPECT_EQ(opened, identity.privateKey);
}

// A failed lock on the server shows its message and never a code.
TEST_F(MainMenuTest, AFailedSetRecoveryShowsItsMessageAndNoCode) {
  server_.control("api", "set_recovery", dev::Control::answer(500, R"({"success":false,"error":"Try later"})", 1));
  launch(offerRecoveryCode(nav_->top(), amina().core, ZvCrypto::generateIdentity().privateKey));
  QAbstractButton* yes = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (yes = find<QAbstractButton*>("zvConfirmAction")) != nullptr; }));
  yes->click();
  QLabel* bar = nullptr;
  // The long wait is needed because the key is locked before `set_recovery` is sent, so the
  // refusal comes only after that work.
  ASSERT_TRUE(test::waitUntil([&] { return (bar = find<QLabel*>("zvSayBar")) != nullptr; }, 120s));
  EXPECT_EQ(bar->text(), "Try later");
  EXPECT_EQ(find<QLabel*>("zvRecoveryCode"), nullptr);
  // Checks the server's side as well: the refused request must leave the account without a
  // recovery date.
  EXPECT_EQ(server_.withWorld([&](dev::World& world) { return world.userById(amina().id.toStdString())->recoverySetAt; }), "");
}

}  // namespace
}  // namespace zv
