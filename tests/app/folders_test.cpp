/*
 * Runs the folder store and its screens against the fake chat server. The first fixture resets the
 * static Tools and Folders state and makes two chats for Amina; its tests call the store directly
 * and compare three things after a change: the requests the server received, the folder objects
 * and raw tool data held locally, and the change counter. The second fixture adds a window with a
 * navigator, opens the folder editor, picker, chips and list in it, and drives them by clicks and
 * typed text. Folders placed on the server become visible to the store only after a load.
 */
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>

#include "chat_fixture.h"
#include "base/async.h"
#include "base/lang.h"
#include "qt_print.h"
#include "tool_actions.h"
#include "track.h"
#include "tools/folders.h"
#include "tools/tools.h"
#include "ui/tools/folder_screens.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

using test::wait;

// Tools and Folders keep their state in statics that outlive a test, so SetUp empties both.
// Without that, a boot kept from an earlier test could answer the first call here and the request
// counts would be off.
class FoldersTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    Folders::clear();
    Tools::data() = Json::object();
    chatA_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    chatB_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    // The load comes after the chats are made, so that Amina's core already knows them when a test
    // asks for its threads or filters them.
    wait(amina().core->load());
  }

  // Adds the comparison itself, so a matching request counts 1 and another 0. The total runs from
  // the start of the test, which is why the expectations below grow instead of starting again.
  int count(const std::string& action) const {
    int n = 0;
    for (const dev::Request& request : server_.requests()) n += request.action == action;
    return n;
  }
  std::shared_ptr<ChatCore> core() { return amina().core; }
  // Folders on the server for Amina: name -> chats.
  void serverFolders(const std::vector<std::pair<std::string, std::vector<std::string>>>& folders) {
    server_.withWorld([&](dev::World& world) {
      dev::ToolWorld& tools = dev::toolsOf(world);
      for (const auto& [name, chats] : folders) {
        dev::ToolFolder folder;
        // Ids come from the server's own counter, so folders placed here and folders saved later
        // through the API do not share an id.
        folder.id = ++tools.lastFolderId;
        folder.name = name;
        folder.chats = chats;
        tools.users[amina().id.toStdString()].folders.push_back(folder);
      }
    });
  }
  void serverReady(bool ready) {
    // Changes the server side alone; the client learns of it at its next fetch.
    server_.withWorld([&](dev::World& world) { dev::toolsOf(world).ready = ready; });
  }

  QString chatA_, chatB_;
};

TEST_F(FoldersTest, ToolDataIsReusedOnlyWhenReadyForTheSameUser) {
  wait(Tools::boot(core()));
  wait(Tools::boot(core()));
  EXPECT_EQ(count("tool_boot"), 1);
  // The second argument forces a fetch even though ready data for this user is kept.
  wait(Tools::boot(core(), true));
  EXPECT_EQ(count("tool_boot"), 2);
  wait(Tools::boot(baraka().core));  // another user
  EXPECT_EQ(count("tool_boot"), 3);

  serverReady(false);
  EXPECT_FALSE(Tools::isReady(wait(Tools::boot(core(), true))));
  wait(Tools::boot(core()));  // not ready data is never reused
  // Three requests came before, the forced boot that answered not ready made four, and the plain
  // boot after it made five, because kept data that is not ready does not spare a fetch.
  EXPECT_EQ(count("tool_boot"), 5);

  // A failed fetch leaves the map as it was.
  serverReady(true);
  wait(Tools::boot(core(), true));
  // A copy, not a reference, so the comparison after the failed fetch would notice a change made
  // in place.
  const Json before = Tools::data();
  server_.control("api", "tool_boot", dev::Control::answer(500, R"({"success":false,"error":"Down"})"));
  EXPECT_THROW(wait(Tools::boot(core(), true)), ApiException);
  EXPECT_EQ(Tools::data(), before);
  EXPECT_EQ(Tools::userId(), amina().id);
}

TEST_F(FoldersTest, BootFoldersAreNormalised) {
  // Of four entries two survive: 7 and "x" are not objects and are dropped. The number 5 becomes
  // the id "5", a missing name or chat list becomes empty, and the chat number 12 becomes "12".
  const Json boot = Json::parse(R"({"ready": true, "folders": [7, {"id": 5}, {"id": "k", "name": "Kazi", "chats": [12, "x"]}, "x"]})");
  Folders::_take(boot, "me");
  ASSERT_EQ(Folders::list().size(), 2u);
  EXPECT_EQ(Folders::list()[0]->id, "5");
  EXPECT_EQ(Folders::list()[0]->name, "");
  EXPECT_TRUE(Folders::list()[0]->chats.isEmpty());
  EXPECT_EQ(Folders::list()[1]->chats, QStringList({"12", "x"}));
  EXPECT_TRUE(Folders::ready());

  const struct {
    const char* key;
    const char* expected;
  } keys[] = {{"f:k", "f:k"}, {"f:gone", "all"}, {"unread", "unread"}, {"all", "all"}, {"fav", "fav"}};
  // A folder key is "f:" and the folder's id. One whose folder is not in the store falls back to
  // "all", while the fixed keys pass through unchanged.
  for (const auto& k : keys) EXPECT_EQ(Folders::keyOrAll(k.key), k.expected) << k.key;

  const std::vector<ThreadPtr> threads = core()->conversations();
  EXPECT_EQ(Folders::filter(threads, "all"), threads);
  // The filter itself does not fall back: an unknown folder key gives no threads at all, so a
  // stored key has to pass through keyOrAll first if the full list is wanted.
  EXPECT_TRUE(Folders::filter(threads, "f:gone").empty());

  // The text "yes" does not count as ready, and a null list replaces the two folders taken before
  // with none.
  Folders::_take(Json::parse(R"({"ready": "yes", "folders": null})"), "me");
  EXPECT_FALSE(Folders::ready());
  EXPECT_TRUE(Folders::list().empty());
}

TEST_F(FoldersTest, ChangesReachTheServerFirstAndCountOnce) {
  serverFolders({{"Kazi", {chatA_.toStdString()}}});
  wait(Folders::load(core()));
  // Later expectations are relative to this value, since the load just above may have moved the
  // counter too.
  const int start = Folders::changes().value();
  const FolderPtr kazi = Folders::list().at(0);

  // Unchanged membership, or a folder the store lacks: nothing sent, nobody told.
  wait(Folders::setChat(core(), kazi->id, chatA_, true));
  wait(Folders::setChat(core(), "999", chatB_, true));
  EXPECT_EQ(count("tool_folder_chat"), 0);
  EXPECT_EQ(Folders::changes().value(), start);

  wait(Folders::setChat(core(), kazi->id, chatB_, true));
  EXPECT_EQ(Folders::changes().value(), start + 1);
  // Read through the pointer taken before the change, so this also shows that the folder object is
  // updated in place and not replaced.
  EXPECT_EQ(kazi->chats, QStringList({chatA_, chatB_}));
  // The raw tool data has to follow the folder objects.
  EXPECT_EQ(Tools::data()["folders"][0]["chats"], Json::array({chatA_.toStdString(), chatB_.toStdString()}));

  const FolderPtr made = wait(Folders::save(core(), QString("404"), "Familia"));  // an id the store lacks
  EXPECT_FALSE(made->id.isEmpty());
  EXPECT_NE(made->id, "404");
  EXPECT_EQ(Folders::list().size(), 2u);
  EXPECT_EQ(Folders::changes().value(), start + 2);

  // A refused change leaves everything as it was.
  server_.control("api", "tool_folder_delete", dev::Control::answer(500, R"({"success":false,"error":"Down"})"));
  const Json before = Tools::data();
  EXPECT_THROW(wait(Folders::remove(core(), made->id)), ApiException);
  EXPECT_EQ(Folders::list().size(), 2u);
  EXPECT_EQ(Tools::data(), before);
  EXPECT_EQ(Folders::changes().value(), start + 2);
  // Lifts the forced failure, so that the next delete reaches the server's real handler.
  server_.clearControls();

  // The key is taken while the folder still exists, to show afterwards that it resolves to "all".
  const QString key = Folders::keyOf(*made);
  wait(Folders::remove(core(), made->id));
  EXPECT_EQ(Folders::keyOrAll(key), "all");
  EXPECT_EQ(Tools::data()["folders"].size(), 1u);
  // The server holds the same folders.
  Folders::clear();
  // Forced, so that the list is read from the server and not rebuilt from tool data kept locally.
  wait(Folders::load(core(), true));
  ASSERT_EQ(Folders::list().size(), 1u);
  EXPECT_EQ(Folders::list()[0]->chats, QStringList({chatA_, chatB_}));
}

// The screens, in a window on the fake server.
class FolderScreensTest : public FoldersTest {
 protected:
  void SetUp() override {
    FoldersTest::SetUp();
    window_.resize(1000, 760);
    auto* column = new QVBoxLayout(&window_);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new Navigator(&window_);
    home_ = new ZvPage;
    stack_->open(home_);
    column->addWidget(stack_);
    window_.show();
  }
  // Layers close while their window still exists, then waiting events run. Deferred deletions are
  // sent by name because processEvents alone does not deliver them here; all of this happens
  // before the base fixture goes down.
  void TearDown() override {
    ZvLayer::closeAll(&window_);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FoldersTest::TearDown();
  }
  // Null while no editor is open, which is what the tests poll for.
  FolderEditScreen* editor() const { return window_.findChild<FolderEditScreen*>(); }
  template <class T>
  T* named(const char* name) const {
    return window_.findChild<T*>(name);
  }
  QStringList saidTexts() const {
    QStringList out;
    // Takes labels whether visible or not, so a match proves that the text was set, not that it
    // can be seen.
    for (QLabel* label : window_.findChildren<QLabel*>()) out << label->text();
    return out;
  }

  QWidget window_;
  Navigator* stack_ = nullptr;
  ZvPage* home_ = nullptr;
};

TEST_F(FolderScreensTest, ANewFolderFromTheWindowWithTheChatTickedSaysAddedTo) {
  // The picker's end is turned into a value, so that done->has_value() tells when it has finished.
  auto done = test::track(pickFolders(home_, core(), core()->thread(chatA_)).then([] { return true; }));
  ASSERT_TRUE(test::waitUntil([&] { return editor() != nullptr; }));  // no folders yet: the editor opens
  EXPECT_TRUE(editor()->picked().contains(chatA_));
  named<QAbstractButton>("zvFolderSave")->click();
  ASSERT_TRUE(test::waitUntil([&] { return editor()->errorText() == "Give your folder a name."; }));
  EXPECT_EQ(count("tool_folder_save"), 0);

  // The spaces around the name are there to be trimmed: the folder must come out as "Kazi".
  editor()->nameField()->setText("  Kazi ");
  named<QAbstractButton>("zvFolderSave")->click();
  ASSERT_TRUE(test::waitUntil([&] { return done->has_value(); }));
  EXPECT_TRUE(saidTexts().contains("Added to Kazi"));
  ASSERT_EQ(Folders::list().size(), 1u);
  EXPECT_EQ(Folders::list()[0]->name, "Kazi");
  EXPECT_EQ(Folders::list()[0]->chats, QStringList({chatA_}));
}

TEST_F(FolderScreensTest, SavingSendsOnlyWhatChangedAndSearchKeepsHiddenTicks) {
  serverFolders({{"Kazi", {chatA_.toStdString(), "gone-chat"}}});
  wait(Folders::load(core()));
  const FolderPtr kazi = Folders::list().at(0);

  // Unchanged members: only the save.
  auto first = test::track(openFolderEdit(home_, core(), kazi));
  ASSERT_TRUE(test::waitUntil([&] { return editor() != nullptr; }));
  EXPECT_EQ(named<CountBadge>("zvFolderCount")->count(), 1);  // the unknown chat is not counted
  named<QAbstractButton>("zvFolderSave")->click();
  ASSERT_TRUE(test::waitUntil([&] { return first->has_value(); }));
  // The first star goes through the tracker, the second through its optional. The value is true
  // after a save and, in the test below, false when the editor was closed.
  EXPECT_TRUE(**first);
  EXPECT_EQ(count("tool_folder_save"), 1);
  EXPECT_EQ(count("tool_folder_chat"), 0);

  // A search hides chatA, which stays ticked; chatB is ticked; the unknown chat is never sent.
  auto second = test::track(openFolderEdit(home_, core(), kazi));
  ASSERT_TRUE(test::waitUntil([&] { return editor() != nullptr && editor()->chatList(); }));
  editor()->searchField()->setText("familia");
  ASSERT_EQ(editor()->shownChatCount(), 1);
  editor()->toggle(chatB_);
  named<QAbstractButton>("zvFolderSave")->click();
  ASSERT_TRUE(test::waitUntil([&] { return second->has_value(); }));
  EXPECT_EQ(count("tool_folder_chat"), 1);
  // Members already in the folder keep their order, the unknown one included, and the new chat
  // goes to the end.
  EXPECT_EQ(kazi->chats, QStringList({chatA_, "gone-chat", chatB_}));
}

TEST_F(FolderScreensTest, TheSavesRunToTheEndWhenTheWindowClosesMidway) {
  auto opened = test::track(openFolderEdit(home_, core(), nullptr));
  ASSERT_TRUE(test::waitUntil([&] { return editor() != nullptr && editor()->chatList(); }));
  editor()->nameField()->setText("Familia");
  editor()->toggle(chatA_);
  editor()->toggle(chatB_);
  // The delay holds back the answer to the save, so the window is surely closed before the chat
  // requests, which need the new folder's id, can start.
  server_.control("api", "tool_folder_save", dev::Control::delayed(std::chrono::milliseconds(300), 1));
  named<QAbstractButton>("zvFolderSave")->click();
  ZvLayer::closeAll(&window_);  // closed while the folder is being saved
  ASSERT_TRUE(test::waitUntil([&] { return opened->has_value(); }));
  EXPECT_FALSE(**opened);
  ASSERT_TRUE(test::waitUntil([&] { return count("tool_folder_chat") == 2; }));
  ASSERT_EQ(Folders::list().size(), 1u);
  // A request is counted when the server receives it, which can be before its answer has reached
  // the store, hence a second wait.
  ASSERT_TRUE(test::waitUntil([&] { return Folders::list()[0]->chatSet.size() == 2; }));
  EXPECT_EQ(Folders::list()[0]->chatSet, QSet<QString>({chatA_, chatB_}));
}

TEST_F(FolderScreensTest, DeletingTheChosenChipsFolderReturnsTheListToAll) {
  serverFolders({{"Kazi", {chatA_.toStdString()}}});
  wait(Folders::load(core()));
  auto picked = std::make_shared<QString>();
  QList<QWidget*> chips = folderChips(home_, core(), Folders::keyOf(*Folders::list()[0]), [picked](QString key) {
    *picked = key;
  });
  ASSERT_EQ(chips.size(), 2);  // the folder and the add chip
  EXPECT_TRUE(static_cast<_Chip*>(chips[0])->selected());
  // The chip is already selected, so a click opens its folder for editing instead of choosing it
  // again.
  static_cast<_Chip*>(chips[0])->click();
  ASSERT_TRUE(test::waitUntil([&] { return editor() != nullptr; }));
  named<QAbstractButton>("zvDangerRow")->click();
  QAbstractButton* confirm = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (confirm = named<QAbstractButton>("zvConfirmAction")) != nullptr; }));
  confirm->click();
  ASSERT_TRUE(test::waitUntil([&] { return !picked->isEmpty(); }));
  EXPECT_EQ(*picked, "all");
  EXPECT_TRUE(Folders::list().empty());
  // The chips were never put into a layout, so the test frees them itself.
  qDeleteAll(chips);
}

TEST_F(FolderScreensTest, NotReadyShowsTheTextAndNoChips) {
  serverReady(false);
  auto* screen = new FoldersScreen(core());
  stack_->open(screen);
  ASSERT_TRUE(test::waitUntil([&] { return !screen->loading(); }));
  EXPECT_EQ(screen->error(), "This is not ready yet. Try again later.");
  // Even the add chip is left out while the tools are not ready.
  EXPECT_TRUE(folderChips(home_, core(), "all", {}).isEmpty());
  screen->finish();

  // Started without waiting for its end, since the text it shows is all that is checked.
  launch(pickFolders(home_, core(), core()->thread(chatA_)));
  ASSERT_TRUE(test::waitUntil([&] { return saidTexts().contains("This is not ready yet. Try again later."); }));
}

}  // namespace
}  // namespace zv
