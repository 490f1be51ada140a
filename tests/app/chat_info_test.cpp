// Bulk actions on chosen chats in the home shell, the info page of a conversation and the search in a
// chat, against the in-process fake server where they reach it.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "chat_fixture.h"
#include "base/lang.h"
#include "main_menu_helpers.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/home/chat_actions.h"
#include "ui/home/chat_list_column.h"
#include "ui/home/chat_search.h"
#include "ui/home/info/contact_info.h"
#include "ui/home/info/security_cards.h"
#include "ui/home/home_shell.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/windows.h"
#include "account/vault.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using test::wait;

// Delivers what is queued, then runs the deletions asked for with deleteLater(). The second call
// is needed because processEvents() does not by itself carry out DeferredDelete events when no
// event loop is running. The order matters too: an event handled first may be what asks for a
// deletion, and that widget is then gone as well when this returns.
void settleEvents() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- bulk selection ----

class BulkSelectTest : public test::ChatFixture {
 protected:
  // Puts Amina's engine behind a real HomeShell in a shown window. It returns only once the shell
  // has loaded and its first poll is over, so a test starts with no request of the shell's own
  // under way.
  void SetUp() override {
    ChatFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before the people and the server are used.
    if (HasFatalFailure()) return;
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    appLanguage().setValue("en");
    // Neema is the team's official account.
    server_.withWorld([&](dev::World& world) { world.userById(neema().id.toStdString())->extra["official"] = true; });
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1000, 700);
    nav_->show();
    auto* shell = new HomeShell([](const QString& code) { appLanguage().setValue(code); }, amina().core,
                                [] { return noSignOut(); }, QByteArray());
    // With an hour between polls no timed poll falls inside a test, so the request counts checked
    // later come from the action under test.
    shell->hooks.pollEvery = 1h;
    shell->hooks.inFront = [] { return true; };
    shell->hooks.alert = [](QString, QString, QString, bool) {};
    nav_->replaceAll(shell);
    shell_ = shell;
    ASSERT_TRUE(test::waitUntil([&] { return shell_ && shell_->loaded(); }));
    // loaded() can be true while a poll is still running. Its request would otherwise land among
    // those a test counts after clearRequests().
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell_ && !shell_->state()._polling; }, 10000));
  }

  void TearDown() override {
    // The window goes first, while the storage and the fake server are still there, and the events
    // are settled on both sides of it: before, for work still queued for its widgets, and after,
    // for deletions that closing it has queued.
    settleEvents();
    nav_.reset();
    settleEvents();
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Stands in for the shell's sign-out step: a task that is finished as soon as it is called.
  static QCoro::Task<> noSignOut() { co_return; }

  // A chat of Amina's with her member settings, known to her engine.
  QString chat(const std::string& type, test::Person& with, Json settings = Json::object()) {
    // The settings are written only into the server's world. They reach Amina's engine with the
    // next load(), which the tests run themselves after making their chats.
    const QString id = conversation(type, {&amina(), &with}, {&amina(), &with});
    server_.withWorld([&](dev::World& world) {
      dev::Conversation& made = dev::chatsOf(world).conversations[id.toStdString()];
      if (type == "group") made.title = "Kikundi " + id.toStdString();
      made.member(amina().id.toStdString())->settings = settings;
    });
    return id;
  }

  // Reads Amina's settings as the server holds them, so a test can tell a change that was really
  // sent from one made only in the engine's thread.
  Json serverSettings(const QString& id) {
    return server_.withWorld([&](dev::World& world) {
      return dev::chatsOf(world).conversations[id.toStdString()].member(amina().id.toStdString())->settings;
    });
  }

  QString said() const {
    // A bar that was never made and one that is hidden both give an empty string, which is what
    // the cases below write for "nothing was said".
    auto* bar = nav_->window()->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  QString windowTitle() const {
    auto* title = nav_->window()->findChild<QLabel*>("zvWindowTitle");
    return title ? title->text() : QStringLiteral("(no window)");
  }
  // ASSERT_NE returns from this helper only. After a missing button the calling test is marked as
  // failed but goes on.
  void press(const char* name) {
    auto* button = nav_->window()->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // The choice buttons share one object name and are told apart by their "choice" property, for
  // example "8h". The failure below is reached only when no button carries the wanted choice.
  void muteFor(const QString& choice) {
    for (auto* button : nav_->window()->findChildren<QAbstractButton*>("zvMuteChoice"))
      if (button->property("choice") == choice) return button->click();
    ADD_FAILURE() << "no mute choice " << choice.toStdString();
  }

  std::unique_ptr<Navigator> nav_;
  QPointer<HomeShell> shell_;
};

// Each case makes its chats on the server, loads them, selects them and runs the action itself. It
// then answers the window if one is due, and compares the short bar, the selection and each chat
// with the table. The chats are removed at the end, so cases do not depend on each other.
TEST_F(BulkSelectTest, BarActionsFollowTheRulesOfEachAction) {
  const Json archived{{"archived", true}};
  const Json muted{{"muted_until", "always"}};
  struct Chat {
    std::string type;
    bool official;
    Json settings;
  };
  // The direction of an action comes from the whole selection. One normal chat among two archived
  // ones makes "archive" put all three away, while a selection of only archived chats moves back
  // to the list. In the same way "mute" asks for a time as soon as one chat is not muted, and
  // turns notifications on when all are muted.
  const struct {
    const char* name;
    std::vector<Chat> chats;
    const char* action;
    int failing;             // member_settings requests the server refuses
    const char* window;      // the title of the window that asks, or none
    const char* answer;      // the button pressed, or the mute choice
    const char* said;        // the short bar after it ("" for nothing)
    bool selectionEnds;
    // "kept" and "any" ask only that the chat is still in the engine; the other words are compared
    // with its state. "any" serves the case where it is left open which of the chats the server
    // refuses.
    std::vector<const char*> after;  // per chat: "archived", "normal", "muted", "unmuted", "gone", "kept"
  } cases[] = {
      {"two archived and one normal",
       {{"group", false, archived}, {"group", false, archived}, {"group", false, {}}},
       "archive", 0, nullptr, nullptr, "Chats archived", true, {"archived", "archived", "archived"}},
      {"only archived",
       {{"group", false, archived}, {"group", false, archived}},
       "archive", 0, nullptr, nullptr, "Chats moved back to your list", true, {"normal", "normal"}},
      {"only the official chat, archive",
       {{"direct", true, {}}}, "archive", 0, nullptr, nullptr, "", false, {"normal"}},
      {"only the official chat, delete",
       {{"direct", true, {}}}, "delete", 0, nullptr, nullptr,
       "The chat with the Zelvoran Team stays in your list. You can clear its messages.", false, {"kept"}},
      {"one direct and two groups",
       {{"direct", false, {}}, {"group", false, {}}, {"group", false, {}}},
       "delete", 0, "Delete this chat?", "zvConfirmAction", "", true, {"gone", "kept", "kept"}},
      {"delete not confirmed",
       {{"direct", false, {}}}, "delete", 0, "Delete this chat?", "zvConfirmCancel", "", false, {"kept"}},
      {"all muted",
       {{"group", false, muted}, {"group", false, muted}},
       "mute", 0, nullptr, nullptr, "Notifications on", true, {"unmuted", "unmuted"}},
      {"one muted, one not",
       {{"group", false, muted}, {"group", false, {}}},
       "mute", 0, "Mute notifications", "8h", "", true, {"muted", "muted"}},
      {"mute window closed",
       {{"group", false, {}}}, "mute", 0, "Mute notifications", "zvWindowClose", "", false, {"unmuted"}},
      {"two failing chats",
       {{"group", false, {}}, {"group", false, {}}, {"group", false, {}}},
       "archive", 2, nullptr, nullptr, "Could not change 2 chats. Try again.", true, {"any", "any", "any"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QString> ids;
    // Neema is the official account, so picking her as the other member is what makes a chat
    // official; all other chats are with Baraka.
    for (const Chat& made : c.chats) ids.push_back(chat(made.type, made.official ? neema() : baraka(), made.settings));
    wait(amina().core->load());
    // The load above changed the engine directly, so the shell is told before its selection is
    // filled.
    shell_->_afterChatChange(ids.front());
    shell_->state()._selection = QSet<QString>(ids.begin(), ids.end());
    // An id whose chat is gone counts in the bar but is not acted on.
    shell_->state()._selection->insert("404");
    // Cleared after the load and just before the action, so the member_settings counts below
    // belong to the action alone.
    server_.clearRequests();
    // The first requests get the 500 and the later ones are answered as usual. With 2 refusals for
    // 3 chats exactly one change goes through, which also shows that a refusal does not stop the
    // rest.
    if (c.failing > 0)
      server_.script("api", "member_settings",
                     {dev::Control::answer(500, R"({"success":false,"error":"Server busy"})", c.failing)});
    // The bar of the case before may still be showing, and said() would then return its text for a
    // case that expects none.
    if (auto* bar = nav_->window()->findChild<QLabel*>("zvSayBar")) bar->hide();
    settleEvents();
    // A QCoro task runs at once up to its first wait, so a window the action asks with is already
    // open when the call returns. That is why the title can be checked next without waiting, and
    // why the task is awaited only after the window has been answered.
    auto task = shell_->_selectAction(c.action);
    if (c.window) {
      EXPECT_EQ(windowTitle(), c.window);
      // Answers starting with "zv" are object names of buttons; anything else is a mute choice.
      // "zvWindowClose" closes the mute window without a choice, "8h" picks a time.
      if (QString(c.answer).startsWith("zv"))
        press(c.answer);
      else
        muteFor(c.answer);
    } else {
      EXPECT_EQ(nav_->window()->findChild<QWidget*>("zvWindow"), nullptr) << windowTitle().toStdString();
    }
    wait(std::move(task));
    // Refusals left over would otherwise hit the requests of the next case.
    server_.clearControls();
    EXPECT_EQ(said(), c.said);
    // The selection ends when something was done, even if some chats failed, and stays when the
    // user backed out or the action did not apply to the chat.
    EXPECT_EQ(shell_->state()._selection.has_value(), !c.selectionEnds);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(i);
      const ThreadPtr thread = amina().core->thread(ids[i]);
      const std::string want = c.after[i];
      // A chat that is gone has no thread to read, so the remaining checks are skipped for it.
      if (want == "gone") {
        EXPECT_EQ(thread, nullptr);
        continue;
      }
      ASSERT_TRUE(thread);
      if (want == "archived" || want == "normal") {
        EXPECT_EQ(thread->archived(), want == "archived");
        // Engine and server are both checked, since a change shown in the list but never sent
        // would pass the line above.
        EXPECT_EQ(isTrue(serverSettings(ids[i]), "archived"), want == "archived");
      }
      if (want == "muted" || want == "unmuted") { EXPECT_EQ(thread->muted(), want == "muted"); }
    }
    // The chat that was muted before keeps its own time: only the unmuted one got the choice.
    if (std::string(c.name) == "one muted, one not") {
      // The first chat was muted "always" and must not be shortened to the 8 hours chosen for the
      // other; the single request shows that nothing was sent for it.
      EXPECT_EQ(serverSettings(ids[0]).value("muted_until", std::string()), "always");
      EXPECT_EQ(server_.count("api", "member_settings"), 1);
    }
    // Deleting the direct chat and leaving out the two groups must not touch anyone's member
    // settings.
    if (std::string(c.name) == "one direct and two groups") { EXPECT_EQ(server_.count("api", "member_settings"), 0); }
    if (std::string(c.name) == "two failing chats") {
      // Two refused, the third archived; every chat was tried.
      int archivedNow = 0;
      // archived() adds 0 or 1, so this counts the chats that went through. Three requests with
      // two refusals leave one, whichever it was.
      for (const QString& id : ids) archivedNow += amina().core->thread(id)->archived();
      EXPECT_EQ(archivedNow, 1);
      EXPECT_EQ(server_.count("api", "member_settings"), 3);
    }
    shell_->state()._selection.reset();
    // Each case leaves its chats behind: the next case works on its own.
    for (const QString& id : ids)
      server_.withWorld([&](dev::World& world) { dev::chatsOf(world).conversations.erase(id.toStdString()); });
    // The chats were erased on the server only; this load makes the engine drop them too.
    wait(amina().core->load());
  }
}

// Enters selection through the menu, as a user does, and checks the bar first with nothing chosen
// and then with one real chat and one id that has no chat.
TEST_F(BulkSelectTest, TheBarCountsChosenIdsAndItsActionsRestWhileNothingIsChosen) {
  const QString a = chat("group", baraka());
  wait(amina().core->load());
  shell_->_afterChatChange(a);
  auto* select = test::menuRow(shell_, "select");
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->text(), "Select chats");
  select->click();
  ASSERT_TRUE(test::waitUntil([&] { return shell_->state()._selection.has_value(); }));
  ASSERT_TRUE(shell_->state()._selection.has_value());
  auto* bar = shell_->column()->findChild<QWidget*>("zvSelectionBar");
  ASSERT_TRUE(bar && bar->isVisible());
  // Takes the first label inside the bar, which has to be the one showing the count.
  auto* count = bar->findChild<QLabel*>();
  server_.clearRequests();
  // With an empty selection a click must neither open a window nor, as checked after the loop,
  // send a request.
  for (const char* name : {"zvSelectArchive", "zvSelectMute", "zvSelectDelete"}) {
    auto* button = bar->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
    settleEvents();
    EXPECT_EQ(nav_->window()->findChild<QWidget*>("zvWindow"), nullptr);
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(bar->findChild<QAbstractButton*>("zvSelectArchive")->toolTip(), "Archive");
  EXPECT_EQ(bar->findChild<QAbstractButton*>("zvSelectMute")->toolTip(), "Mute");
  EXPECT_EQ(bar->findChild<QAbstractButton*>("zvSelectDelete")->toolTip(), "Delete");
  // A chosen id whose chat is gone still counts.
  shell_->state()._selection->insert(a);
  shell_->state()._selection->insert("404");
  // The ids were put straight into the state, so the column has to be synced before its label
  // shows them. The bar then says 2, while _chosen() gives only the one chat that exists.
  shell_->column()->sync();
  EXPECT_EQ(count->text(), "2 selected");
  EXPECT_EQ(shell_->_chosen().size(), 1u);
  bar->findChild<QAbstractButton*>("zvSelectArchive")->click();
  // The click gives back no task to wait for; the end of the selection is the sign that the action
  // has finished.
  ASSERT_TRUE(test::waitUntil([&] { return !shell_->state()._selection.has_value(); }));
  EXPECT_TRUE(amina().core->thread(a)->archived());
}

// ---- the info page ----

class InfoPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    useInfoCards();
  }
  void TearDown() override {
    settleEvents();
    // The language is shared by all tests in the process, so each test leaves it at "sw" for the
    // next.
    appLanguage().setValue("sw");
  }

  // Hands one record straight to the engine, as if it stood in a reply's list of chats, so these
  // tests need no server. The record must carry a text id, since the thread is looked up by it.
  ThreadPtr thread(Json record) {
    core_->_chats(Json::array({record}));
    return core_->thread(QString::fromStdString(record["id"].get<std::string>()));
  }

  static QStringList texts(const QWidget& page, const char* name) {
    QStringList out;
    for (auto* button : page.findChildren<QAbstractButton*>(name)) out << button->text();
    return out;
  }
  // A missing label gives "(none)" and an empty one gives "", so a case can tell a card that was
  // left out from a line with nothing to say.
  static QString label(const QWidget& page, const char* name) {
    auto* found = page.findChild<QLabel*>(name);
    return found ? found->text() : QStringLiteral("(none)");
  }
  // Lists the tiles that exist, in the fixed order of this array and not in the order they are
  // laid out. mid(6) cuts off "zvInfo": "zvInfoVoice" becomes "Voice".
  static QStringList tiles(const QWidget& page) {
    QStringList out;
    for (const char* name : {"zvInfoVoice", "zvInfoVideo", "zvInfoMute", "zvInfoFavorite"})
      if (page.findChild<QAbstractButton*>(name)) out << QString(name).mid(6);
    return out;
  }

  std::shared_ptr<ChatCore> core_ = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), "u-me", QByteArray());
};

// One record per kind of chat and role, each compared with the whole page. Call tiles belong to
// direct chats but not to the official account, renaming a group or channel needs a role above
// member or follower, and the last rows change from block to exit, unfollow or delete.
TEST_F(InfoPageTest, ShowsWhatFitsTheKindOfChatAndTheRole) {
  const Json person{{"id", "u2"}, {"name", "Baraka Mushi"}, {"phone", "+255712000002"}, {"online", true},
                    {"about", "Fundi wa simu"}};
  const Json team{{"id", "u9"}, {"name", "Zelvoran Team"}, {"official", true}, {"about", "Tuko hapa kusaidia"}};
  const struct {
    const char* name;
    Json record;
    const char* title;
    const char* line;
    const char* rename;  // the rename button's label, or none
    QStringList tiles;
    const char* about;  // "(none)" when the card is left out
    QStringList danger;
    bool badge;
  } cases[] = {
      {"person", {{"type", "direct"}, {"other", person}}, "Contact info", "+255712000002 · Online", "Save number",
       {"Voice", "Video", "Mute", "Favorite"}, "Fundi wa simu", {"Block Baraka Mushi", "Clear messages"}, false},
      {"official", {{"type", "direct"}, {"other", team}}, "Contact info", "Official Zelvoran account", nullptr,
       {"Mute", "Favorite"}, "Tuko hapa kusaidia", {"Clear messages"}, true},
      {"no other", {{"type", "direct"}}, "Contact info", "", nullptr, {"Voice", "Video", "Mute", "Favorite"}, "(none)",
       {"Clear messages"}, false},
      {"group member", {{"type", "group"}, {"title", "Familia"}, {"my_role", "member"}, {"description", "Ya nyumbani"},
                        {"members", Json::array({person})}},
       "Group info", "Group · 1 member", nullptr, {"Mute", "Favorite"}, "Ya nyumbani", {"Exit group"}, false},
      {"group admin", {{"type", "group"}, {"title", "Familia"}, {"my_role", "admin"}, {"member_count", 12}},
       "Group info", "Group · 12 members", "Rename", {"Mute", "Favorite"}, "(none)", {"Exit group"}, false},
      {"channel follower", {{"type", "channel"}, {"title", "Habari"}, {"member_count", 1}, {"visibility", "public"}},
       "Channel info", "Public channel · 1 follower", nullptr, {"Mute", "Favorite"}, "(none)", {"Unfollow channel"}, false},
      {"channel owner", {{"type", "channel"}, {"title", "Habari"}, {"my_role", "owner"}, {"member_count", 40}},
       "Channel info", "Private channel · 40 followers", "Rename", {"Mute", "Favorite"}, "(none)", {"Delete channel"},
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = c.record;
    // Every record gets an id of its own (c1, c2 and so on), because the engine keeps one thread
    // object per id and a repeated id would update the earlier chat.
    record["id"] = "c" + std::to_string(++n);
    ContactInfoScreen page(core_, thread(record), {});
    EXPECT_EQ(label(page, "zvInfoTitle"), c.title);
    EXPECT_EQ(label(page, "zvInfoLine"), c.line);
    EXPECT_EQ(texts(page, "zvInfoRename"), c.rename ? QStringList{c.rename} : QStringList());
    EXPECT_EQ(tiles(page), c.tiles);
    EXPECT_EQ(label(page, "zvInfoAbout"), c.about);
    EXPECT_EQ(texts(page, "zvInfoRow"), c.danger);
    EXPECT_EQ(page.findChild<QLabel*>("zvInfoBadge") != nullptr, c.badge);
    // None of these chats holds a message, so the media card shows its empty text in each case.
    EXPECT_EQ(label(page, "zvInfoMediaNone"), "Photos and videos you share here will show up in this list.");
  }
}

// Fields that are missing or of the wrong type must give a shorter line, never a failure. A
// member_count of "many" falls back to the length of the members list, here 2, and a members value
// that is no list counts as 0. A last_seen that cannot be read leaves that part out.
TEST_F(InfoPageTest, NamesAndStatusLinesFromOddRecords) {
  // Fixed so that the day words do not depend on the clock: at 15:00 on 10 March, 09:05 the same
  // day shows the time alone, and 20:00 on 9 March shows "Yesterday, 20:00".
  const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
  const struct {
    const char* name;
    Json record;
    QString line;
    QString profile;  // the "~ " line, or "(none)"
  } cases[] = {
      {"saved name differs", {{"type", "direct"}, {"other", {{"id", "u2"}, {"name", "Baraka"}, {"saved_name", "Mjomba"}}}},
       "", "~ Baraka"},
      {"saved name equal", {{"type", "direct"}, {"other", {{"id", "u2"}, {"name", "Baraka"}, {"saved_name", "Baraka"}}}},
       "", "(none)"},
      {"seen today", {{"type", "direct"}, {"other", {{"id", "u2"}, {"name", "B"}, {"last_seen", "2026-03-10T09:05:00"}}}},
       "Last seen 09:05", "(none)"},
      {"seen before", {{"type", "direct"}, {"other", {{"id", "u2"}, {"name", "B"}, {"phone", "+255"}, {"last_seen", "2026-03-09T20:00:00"}}}},
       "+255 · Last seen Yesterday, 20:00", "(none)"},
      {"unreadable last seen", {{"type", "direct"}, {"other", {{"id", "u2"}, {"name", "B"}, {"last_seen", "jana jioni"}}}},
       "", "(none)"},
      {"last seen not a text", {{"type", "direct"}, {"other", {{"id", "u2"}, {"name", "B"}, {"last_seen", 42}}}}, "", "(none)"},
      {"other not a map", {{"type", "direct"}, {"other", "Baraka"}}, "", "(none)"},
      {"group without counts", {{"type", "group"}, {"title", "G"}}, "Group · 0 members", "(none)"},
      {"count not a number", {{"type", "group"}, {"title", "G"}, {"member_count", "many"}, {"members", Json::array({Json::object(), Json::object()})}},
       "Group · 2 members", "(none)"},
      {"members not a list", {{"type", "channel"}, {"title", "C"}, {"members", "all"}}, "Private channel · 0 followers", "(none)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = c.record;
    record["id"] = "d" + std::to_string(++n);
    const ThreadPtr chat = thread(record);
    ASSERT_TRUE(chat);
    EXPECT_EQ(infoStatusLine(*chat, now), c.line);
    ContactInfoScreen page(core_, chat, {});
    EXPECT_EQ(label(page, "zvInfoProfileName"), c.profile);
  }
  // The line is put into words when it is asked for, so changing the language here is enough for
  // the next calls; TearDown leaves the same language set.
  appLanguage().setValue("sw");
  const ThreadPtr channel = thread({{"id", "s1"}, {"type", "channel"}, {"title", "C"}, {"member_count", 3}, {"visibility", "public"}});
  EXPECT_EQ(infoStatusLine(*channel), "Channel ya wazi · wafuasi 3");
  const ThreadPtr group = thread({{"id", "s2"}, {"type", "group"}, {"title", "G"}, {"member_count", 1}});
  EXPECT_EQ(infoStatusLine(*group), "Group · wanachama 1");
}

// The media id is "m" before the message id, so message 299 is found in the grid as cell "m299".
// Without media the message keeps its kind but has nothing to show.
ChatMessage mediaMessage(const QString& id, const char* kind, bool withMedia = true) {
  ChatMessage message;
  message.id = id;
  message.conversationId = "g1";
  message.kind = kind;
  message.time = QDateTime::currentDateTime();
  if (withMedia) message.media = ChatMedia{.mediaId = "m" + id, .mime = "image/png"};
  return message;
}

TEST_F(InfoPageTest, PhotosAndVideosNewestFirstWithOnlyTheCellsInSightMade) {
  const ThreadPtr chat = thread({{"id", "g1"}, {"type", "group"}, {"title", "Picha"}});
  // Every tenth message is a video: 9, 19 and so on up to 299. The newest one is therefore a
  // video, which puts a video cell in the first rows for the check further down.
  for (int i = 0; i < 300; ++i) chat->messages.push_back(mediaMessage(QString::number(i), i % 10 == 9 ? "video" : "image"));
  chat->messages.push_back(mediaMessage("x1", "image", false));  // a photo without media is not counted
  chat->messages.push_back(mediaMessage("x2", "text"));
  const std::vector<ChatMessage> items = infoMedia(*chat);
  // 302 messages were added; the image without media and the text are left out, so 300 remain.
  ASSERT_EQ(items.size(), 300u);
  EXPECT_EQ(items.front().id, "299");
  EXPECT_EQ(items.back().id, "0");

  ContactInfoScreen page(core_, chat, {});
  // Only a page with a size and on screen has a visible area, and that area decides which cells
  // are made.
  page.resize(420, 700);
  page.show();
  EXPECT_EQ(label(page, "zvInfoMediaNone"), "(none)");
  QStringList counts;
  for (auto* found : page.findChildren<QLabel*>("zvInfoSectionCount")) counts << found->text();
  EXPECT_EQ(counts, (QStringList{"0", "300"}));  // the members card of a record without members, then the photos
  InfoMediaGrid* grid = page.mediaGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->count(), 300);
  // Cells are not there as soon as the page is shown; they are made once events have run.
  ASSERT_TRUE(test::waitUntil([&] { return !grid->madeCells().isEmpty(); }));
  const QStringList first = grid->madeCells();
  // The limit is loose on purpose of layout: a few screens of cells stay under 60, while making
  // them all would give 300.
  EXPECT_LT(first.size(), 60) << "every cell was made";
  EXPECT_TRUE(first.contains("m299"));   // the newest is at the top
  EXPECT_FALSE(first.contains("m0"));
  // Looked for inside the grid only, because the video call tile of a direct chat has the same
  // object name.
  EXPECT_FALSE(grid->findChildren<QWidget*>("zvInfoVideo").isEmpty());
  // Scrolled to the end: the oldest cells are made and the top ones dropped.
  auto* scroll = page.findChild<QScrollArea*>("zvInfoScroll");
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  ASSERT_TRUE(test::waitUntil([&] { return grid->madeCells().contains("m0"); }));
  // Cells scrolled out of sight may still be waiting to be deleted, so events are settled before
  // checking that they are gone.
  settleEvents();
  EXPECT_FALSE(grid->madeCells().contains("m299"));
  EXPECT_LT(grid->madeCells().size(), 60);
}

// ---- leaving from the info page ----

class InfoLeaveTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    useInfoCards();
    if (HasFatalFailure()) return;
    appLanguage().setValue("en");
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1000, 700);
    nav_->show();
    auto* home = new ZvPage;
    nav_->replaceAll(home);
    // The actions work with a bare page as their home and callbacks that do nothing, so leaving a
    // chat is tested without the home shell.
    actions_ = std::make_unique<ChatActions>(amina().core, ChatActionsContext{home, [] {}, [] { return QString(); }, [] {}, {}});
  }
  void TearDown() override {
    settleEvents();
    nav_.reset();
    settleEvents();
    ChatFixture::TearDown();
  }

  QCoro::Task<> runAction(ThreadPtr thread, QString action) { return actions_->chatAction(std::move(thread), std::move(action)); }

  std::unique_ptr<Navigator> nav_;
  std::unique_ptr<ChatActions> actions_;
};

// Opens the info page over the home page and presses its exit row twice, first cancelling and then
// confirming. Cancelling must leave both page and chat; confirming must take the chat out of the
// engine and finish the page, which ends the task that opened it.
TEST_F(InfoLeaveTest, LeavingClosesThePageAndCancellingKeepsIt) {
  const QString id = conversation("group", {&baraka(), &amina()}, {&baraka(), &amina()});
  wait(amina().core->load());
  const ThreadPtr group = amina().core->thread(id);
  ASSERT_TRUE(group);
  ContactInfoScreen::OnAction onAction = [this](ThreadPtr thread, QString action) {
    return runAction(std::move(thread), std::move(action));
  };
  NeighbourArgs args;
  args.core = amina().core;
  args.thread = group;
  args.onAction = onAction;
  useContactInfo();
  auto opened = openNeighbour(nav_->top(), neighbour::contactInfo, args);
  auto* page = qobject_cast<ContactInfoScreen*>(nav_->top());
  ASSERT_NE(page, nullptr);
  // Confirming can delete the page, so it is watched through a guarded pointer and the last check
  // accepts either a deleted page or a finished one.
  QPointer<ContactInfoScreen> alive(page);
  // Cancelling has to come first, as the second round needs the page that confirming closes.
  for (const char* answer : {"zvConfirmCancel", "zvConfirmAction"}) {
    SCOPED_TRACE(answer);
    // A group's page has a single row of this name, so the first one found is the exit row; its
    // text is checked to be sure.
    auto* exit = page->findChild<QAbstractButton*>("zvInfoRow");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->text(), "Exit group");
    exit->click();
    ASSERT_TRUE(test::waitUntil([&] { return nav_->window()->findChild<QAbstractButton*>(answer) != nullptr; }));
    nav_->window()->findChild<QAbstractButton*>(answer)->click();
    if (QString(answer) == "zvConfirmCancel") {
      settleEvents();
      ASSERT_TRUE(alive);
      EXPECT_FALSE(page->isFinished());
      EXPECT_TRUE(amina().core->thread(id));
    }
  }
  // The page closes without a result, so whoever opened it gets an empty QVariant.
  EXPECT_EQ(wait(std::move(opened)), QVariant());
  EXPECT_EQ(amina().core->thread(id), nullptr);
  EXPECT_TRUE(!alive || alive->isFinished());
}

// ---- search in a chat ----

ChatMessage msg(const QString& id, const char* kind, const QString& words, Json data = Json::object()) {
  ChatMessage message;
  message.id = id;
  message.conversationId = "s1";
  message.kind = kind;
  message.text = words;
  message.senderName = "Baraka";
  message.time = QDateTime::currentDateTime();
  message.data = std::move(data);
  return message;
}

// Ten messages, each matching in its own way or not at all: words, a poll's question, a contact's
// name, a file name, and the deleted, system and unsent ones that must stay out. The eighth has an
// empty id, which marks it as not yet sent.
ThreadPtr searchable() {
  auto chat = std::make_shared<ChatThread>(Json{{"id", "s1"}, {"type", "group"}, {"title", "Familia"}});
  chat->messages = {
      msg("1", "text", "Habari za asubuhi"),
      msg("2", "poll", "", {{"q", "Tukutane wapi Jumamosi?"}}),
      msg("3", "contact", "", {{"name", "Mama Rehema"}}),
      msg("4", "file", ""),
      msg("5", "image", ""),
      msg("6", "deleted", "Habari iliyofutwa"),
      msg("7", "system", "Habari ya mfumo"),
      msg("", "text", "Habari ambayo bado inasubiri"),
      msg("9", "text", "HABARI njema"),
      msg("10", "video", "tazama"),
  };
  // These are positions, not ids: the message at 3 has id 4, and the one at 9 has id 10.
  chat->messages[3].media = ChatMedia{.mediaId = "f", .name = "Ripoti_Mwezi.pdf"};
  chat->messages[4].media = ChatMedia{.mediaId = "p"};   // no file name in the payload: "File"
  chat->messages[9].media = ChatMedia{.mediaId = "v"};
  return chat;
}

QStringList foundIds(const ChatThread& chat, const QString& typed) {
  QStringList out;
  // The search gives positions in the chat's messages. They are turned into ids here in the order
  // found, so the cases check the order as well as the matches.
  for (const std::size_t at : searchChat(chat, typed)) out << chat.messages[at].id;
  return out;
}

// Spaces around the words are dropped and fewer than two letters find nothing, so " a " gives no
// match although many messages contain that letter. The kind of a message is not searched: "file"
// finds 10 and 5 by the name "File", but not 4, whose kind is "file" and whose name is
// "Ripoti_Mwezi.pdf".
TEST(ChatSearch, FindsByTextQuestionContactAndFileNameNewestFirst) {
  const ThreadPtr chat = searchable();
  const struct {
    const char* typed;
    QStringList ids;
  } cases[] = {
      {"h", {}},
      {"   ", {}},
      {" a ", {}},
      {"habari", {"9", "1"}},           // deleted, system and unsent messages are never found
      {"  HaBaRi  ", {"9", "1"}},
      {"jumamosi", {"2"}},
      {"rehema", {"3"}},
      {"ripoti_mwezi", {"4"}},
      {"file", {"10", "5"}},            // media named "File" when their payload names none
      {"za asubuhi", {"1"}},
      {"mfumo", {}},
      {"iliyofutwa", {}},
      {"inasubiri", {}},
      {"hakuna kitu", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(foundIds(*chat, c.typed), c.ids);
  }
}

// Types into the open sheet, checks the rows after each step, then taps a row and expects its
// message id as the result of the task. A second sheet is closed without a tap and must give
// nothing.
TEST(ChatSearch, SheetListsMatchesAndGivesTheTappedId) {
  appLanguage().setValue("en");
  const ThreadPtr chat = searchable();
  QWidget window;
  window.resize(800, 700);
  window.show();
  // The task runs up to its wait for the user, so the sheet's widgets can be found as soon as this
  // returns.
  auto task = searchInChat(&window, chat);
  auto* field = window.findChild<QLineEdit*>("zvChatSearchField");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->placeholderText(), "Search in chat");
  auto* list = window.findChild<QListView*>("zvChatSearchResults");
  auto* none = window.findChild<QLabel*>("zvChatSearchNone");
  ASSERT_TRUE(list && none);
  // Too little typed is not the same as nothing found: "x" and a space leave the list empty
  // without a note, while "xy" is really searched and shows that there is no match.
  const struct {
    const char* typed;
    int rows;
    bool none;
  } steps[] = {{"x", 0, false}, {"xy", 0, true}, {" ", 0, false}, {"file", 2, false}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.typed);
    field->setText(s.typed);
    EXPECT_EQ(list->model()->rowCount(), s.rows);
    // isVisibleTo() asks whether the label would show along with the window, so the answer does
    // not depend on the window itself being on screen.
    EXPECT_EQ(none->isVisibleTo(&window), s.none);
  }
  // A match without a caption shows its summary.
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "tazama");
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), "Photo");
  // visualRect() is in the coordinates of the viewport, so the click is sent to the viewport and
  // not to the list.
  const QRect second = list->visualRect(list->model()->index(1, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
  // For "file" the rows are messages 10 and 5, newest first, so tapping the second row gives "5".
  EXPECT_EQ(wait(std::move(task)), std::optional<QString>("5"));

  // Dismissed: nothing.
  auto again = searchInChat(&window, chat);
  ZvLayer::closeAll(&window);
  EXPECT_EQ(wait(std::move(again)), std::nullopt);
  appLanguage().setValue("sw");
}

// On a Swahili screen a match without words of its own reads its summary in Swahili.
TEST(ChatSearch, SummariesReadInTheAppLanguage) {
  appLanguage().setValue("sw");
  const ThreadPtr chat = searchable();
  QWidget window;
  window.resize(800, 700);
  window.show();
  auto task = searchInChat(&window, chat);
  auto* field = window.findChild<QLineEdit*>("zvChatSearchField");
  auto* list = window.findChild<QListView*>("zvChatSearchResults");
  ASSERT_TRUE(field && list);
  field->setText("file");
  ASSERT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), "Picha");
  field->setText("rehema");
  // The contact is found by the name in its data, as its text is empty; the row then shows the
  // summary built from that name.
  ASSERT_EQ(list->model()->rowCount(), 1);
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "Contact: Mama Rehema");
  // Closing the sheet ends the task, so it can be awaited here while the local window it was
  // opened on still exists.
  ZvLayer::closeAll(&window);
  EXPECT_EQ(wait(std::move(task)), std::nullopt);
}

}  // namespace
}  // namespace zv
