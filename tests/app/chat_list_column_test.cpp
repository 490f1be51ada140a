#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "chat_fixture.h"
#include "chat/drafts.h"
#include "base/lang.h"
#include "qt_print.h"
#include "ui/home/chat_list_view.h"
#include "ui/kit/controls.h"
#include "ui/home/chat_list_column.h"
#include "tools/folders.h"
#include "ui/kit/screen_parts.h"

namespace zv {
namespace {

using test::wait;

// Amina is the one whose column is shown. Baraka and Neema act through engines of their own, so
// what they send reaches her by way of the server.
class ChatListColumnTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    // The expected texts and the chip labels are English, so the language is set before a column
    // is built.
    appLanguage().setValue(QStringLiteral("en"));
    ab_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    an_ = conversation("direct", {&amina(), &neema()}, {&amina(), &neema()});
    loadAll();
  }

  void loadAll() {
    for (test::Person& person : people_) wait(person.core->load());
  }

  void TearDown() override {
    // The column goes first, while the engine and the state it works with still exist. Folders,
    // drafts and the language are kept outside the fixture and would carry over into the next
    // test, so they are put back here.
    column_.reset();
    Folders::clear();
    resetDraftsForTest();
    appLanguage().setValue(QStringLiteral("sw"));
    ChatFixture::TearDown();
  }

  // Everyone's engine loads again, and Amina's column shows her list.
  void open(int width = 360) {
    // Loading again brings in what a test did before this call, such as an archived chat or a
    // message sent, so no poll() is needed for it.
    loadAll();
    // Without this flag the column shows its loading view instead of the list.
    state_._loaded = true;
    column_ = std::make_unique<ChatListColumn>(amina().core, state_);
    column_->resize(width, 500);
    column_->show();
  }

  // Amina's engine checks and the column takes in what changed; the list lays itself out again.
  void poll() {
    column_->chatsChanged(wait(amina().core->check()));
    QCoreApplication::processEvents();
  }

  // A setting of Amina's own view of a conversation, as the server keeps it.
  void setForAmina(const QString& id, const char* name, bool value) {
    server_.withWorld([&](test::World& world) {
      test::ChatWorld& chats = dev::chatsOf(world);
      // This alters the server's copy alone. The column learns of it at the next poll() or open().
      chats.conversations.at(id.toStdString()).member(amina().id.toStdString())->settings[name] = value;
      chats.touchList(amina().id.toStdString());
      return 0;
    });
  }

  // Usable once column_ is set. Before that there is no view to ask.
  ChatListModel& model() const { return column_->listView()->chats(); }

  // The list top to bottom: lead rows by name, chats by id.
  QStringList rows() const {
    QStringList out;
    for (int row = 0; row < model().rowCount(); ++row) {
      if (!model().isLead(row)) {
        out << model().rowAt(row).id;
        continue;
      }
      // The archived row carries its count, so one archived chat reads as "archived:1".
      const Lead& lead = model().leadAt(row);
      out << (lead.kind == LeadRow::FindChannels ? QStringLiteral("find")
              : lead.kind == LeadRow::BackToChats ? QStringLiteral("back")
                                                  : "archived:" + QString::number(lead.count));
    }
    return out;
  }

  // The row number counts lead rows too, so with an archived row on top the first chat is row 1.
  // The row must be scrolled into view, since the click lands at its place in the viewport.
  void clickRow(int row, Qt::MouseButton button = Qt::LeftButton) {
    ChatListView* view = column_->listView();
    const QPoint at = view->visualRect(model().index(row)).center();
    if (button == Qt::RightButton) {
      // QTest::mouseClick sends a press and a release but no context menu event, so a right click
      // is sent as that event directly.
      QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
      QCoreApplication::sendEvent(view->viewport(), &menu);
    } else {
      QTest::mouseClick(view->viewport(), button, {}, at);
    }
  }

  // A chip of the filter row: the fixed ones and the folder chips.
  ZvPressable* chip(const QString& label) const {
    // The type check keeps other buttons with the same text out, and hidden chips do not count. A
    // null result therefore means that the row does not offer this chip, which the folder test
    // relies on.
    for (ZvPressable* found : column_->findChildren<ZvPressable*>())
      if ((qobject_cast<FilterChipZv*>(found) || qobject_cast<_Chip*>(found)) && found->text() == label &&
          found->isVisibleTo(column_.get()))
        return found;
    return nullptr;
  }
  // A null chip gives false as well, since qobject_cast passes null through.
  static bool chosen(ZvPressable* chip) {
    if (auto* fixed = qobject_cast<FilterChipZv*>(chip)) return fixed->selected();
    if (auto* folder = qobject_cast<_Chip*>(chip)) return folder->selected();
    return false;
  }
  // The folders given replace the earlier ones, so an empty array removes them. With "ready" set
  // the column shows the chips without a sync().
  static void keepFolders(Json folders) {
    Json boot = Json::object();
    boot["ready"] = true;
    boot["folders"] = std::move(folders);
    Folders::_take(boot, "me");
  }

  QString ab_, an_;
  HomeShellState state_;
  // Declared after state_ and so destroyed before it, because the column goes on using that state.
  std::unique_ptr<ChatListColumn> column_;
};

TEST_F(ChatListColumnTest, NewMessagesRankTheListAndTheUnreadChipFiltersIt) {
  open();
  send(baraka(), ab_, "Habari Amina");
  poll();
  EXPECT_EQ(rows(), QStringList({ab_, an_}));
  EXPECT_EQ(model().rowAt(0).unreadCount, 1);
  EXPECT_EQ(model().rowAt(0).preview, "Habari Amina");

  // The spy starts after the first poll, so the count of 1 is the click's own.
  QSignalSpy changed(column_.get(), &ChatListColumn::stateChanged);
  ASSERT_NE(chip("Unread"), nullptr);
  QTest::mouseClick(chip("Unread"), Qt::LeftButton);
  EXPECT_EQ(state_.filterOf("chats"), "unread");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(chosen(chip("Unread")));
  EXPECT_EQ(rows(), QStringList({ab_}));

  send(neema(), an_, "Uko wapi?");
  poll();
  EXPECT_EQ(rows(), QStringList({an_, ab_}));  // enters the filtered list at the top

  // Neema's message is the newer one, so ab_ can reach the top only by being pinned.
  setForAmina(ab_, "pinned", true);
  poll();
  EXPECT_EQ(rows(), QStringList({ab_, an_}));  // pinned before newer
}

TEST_F(ChatListColumnTest, TheArchivedRowOpensTheArchivedViewWhichClosesWhenItEmpties) {
  setForAmina(an_, "archived", true);
  open();
  EXPECT_EQ(rows(), QStringList({"archived:1", ab_}));

  QSignalSpy changed(column_.get(), &ChatListColumn::stateChanged);
  clickRow(0);
  EXPECT_TRUE(state_._showArchived);
  EXPECT_EQ(rows(), QStringList({"back", an_}));

  setForAmina(an_, "archived", false);
  poll();
  EXPECT_FALSE(state_._showArchived);
  // One signal comes from the click that opened the view, the other from the column closing it
  // when the poll left no archived chat.
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(model().leadCount(), 0);
  EXPECT_EQ(model().chatCount(), 2);
}

TEST_F(ChatListColumnTest, SearchMatchesNamesOnlyAndHidesTheArchivedRow) {
  send(baraka(), ab_, "kikao cha leo");
  setForAmina(an_, "archived", true);
  open();
  ASSERT_EQ(rows(), QStringList({"archived:1", ab_}));
  QSignalSpy changed(column_.get(), &ChatListColumn::stateChanged);
  auto* search = column_->findChild<QLineEdit*>("zvChatSearch");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->placeholderText(), "Search chats...");
  // Three keys typed give three signals. Capital "BAR" finds Baraka, so case does not matter, and
  // the archived row is gone while the search has text.
  QTest::keyClicks(search, "BAR");
  EXPECT_EQ(state_._search, "BAR");
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(rows(), QStringList({ab_}));

  // With nothing archived both chats are open to the search, so the empty result comes from the
  // word alone. Baraka's message does contain "kikao".
  setForAmina(an_, "archived", false);
  poll();
  search->clear();
  QTest::keyClicks(search, "kikao");  // a word of a message, not of a name
  EXPECT_EQ(column_->showing(), ChatListColumn::Showing::Empty);
  EXPECT_EQ(column_->findChild<QLabel*>("zvEmptyList")->text(), "Nothing here.");
}

// The search box and the chips go only on the calls tab, whose stand-in names calls, not chats.
TEST_F(ChatListColumnTest, SearchAndChipsHideOnlyOnTheCallsTab) {
  open();
  auto* search = column_->findChild<QWidget*>("zvChatSearch");
  auto* chips = column_->findChild<QWidget*>("zvFilterChips");
  ASSERT_NE(search, nullptr);
  ASSERT_NE(chips, nullptr);
  for (const char* tab : {"chats", "groups", "channels", "me", "calls"}) {
    SCOPED_TRACE(tab);
    state_._tab = tab;
    column_->sync();
    const bool calls = QLatin1String(tab) == QLatin1String("calls");
    EXPECT_EQ(search->isVisibleTo(column_.get()), !calls);
    EXPECT_EQ(chips->isVisibleTo(column_.get()), !calls);
    if (calls) {
      EXPECT_EQ(column_->showing(), ChatListColumn::Showing::Empty);
      EXPECT_EQ(column_->findChild<QLabel*>("zvEmptyList")->text(),
                "Voice and video calls you make will show up here.");
    }
  }
  state_._tab = "chats";
}

TEST_F(ChatListColumnTest, TheLoadingViewShowsTheProblemWithTryAgainThenTheLoadedList) {
  restart(amina());  // a new engine that has loaded nothing yet
  // The column is built by hand because open() would load the engine and set _loaded, and the
  // loading view would never appear.
  column_ = std::make_unique<ChatListColumn>(amina().core, state_);
  column_->show();
  EXPECT_EQ(column_->showing(), ChatListColumn::Showing::Loading);
  EXPECT_TRUE(column_->findChild<QWidget*>("zvLoadingSpinner")->isVisible());
  EXPECT_FALSE(column_->findChild<QWidget*>("zvTryAgain")->isVisible());

  state_._problemText = "No connection. Check your internet.";
  column_->sync();
  EXPECT_FALSE(column_->findChild<QWidget*>("zvLoadingSpinner")->isVisible());
  EXPECT_EQ(column_->findChild<QLabel*>("zvLoadProblem")->text(), "No connection. Check your internet.");
  auto* tryAgain = column_->findChild<ZvPressable*>("zvTryAgain");
  EXPECT_EQ(tryAgain->text(), "Try again");
  QSignalSpy tried(column_.get(), &ChatListColumn::tryAgain);
  // The click comes out as a signal. The steps that end the loading view follow by hand: load the
  // engine, set _loaded, clear the problem and call sync().
  QTest::mouseClick(tryAgain, Qt::LeftButton);
  EXPECT_EQ(tried.count(), 1);

  wait(amina().core->load());
  state_._loaded = true;
  state_._problemText.clear();
  column_->sync();
  EXPECT_EQ(column_->showing(), ChatListColumn::Showing::List);
  EXPECT_EQ(model().chatCount(), 2);
}

TEST_F(ChatListColumnTest, TheFindChannelsRowOpensTheChannelDirectory) {
  open();
  state_._tab = "channels";
  column_->sync();
  EXPECT_EQ(column_->showing(), ChatListColumn::Showing::Empty);
  EXPECT_EQ(column_->findChild<QLabel*>("zvEmptyList")->text(), "You follow no channels yet.");
  QSignalSpy screens(column_.get(), &ChatListColumn::startScreen);
  // With no channel to list, the directory is reached through this tile. Once a channel is
  // followed, the lead row "find" takes over, and both ask for the same screen.
  auto* tile = column_->findChild<ZvPressable*>("zvFindChannels");
  ASSERT_TRUE(tile->isVisible());
  QTest::mouseClick(tile, Qt::LeftButton);
  ASSERT_EQ(screens.count(), 1);
  EXPECT_EQ(screens[0][0].toString(), "channels");

  const QString channel = conversation("channel", {&baraka(), &amina()}, {&baraka(), &amina()});
  poll();
  EXPECT_EQ(rows(), QStringList({"find", channel}));
  clickRow(0);
  ASSERT_EQ(screens.count(), 2);
  EXPECT_EQ(screens[1][0].toString(), "channels");

  // A selection that is set but empty already counts as selecting, and the lead row goes away
  // during it.
  state_._selection = QSet<QString>();
  column_->sync();
  EXPECT_EQ(rows(), QStringList({channel}));
}

TEST_F(ChatListColumnTest, APollThatChangesOneChatUpdatesItsRowInPlaceKeepingTheScroll) {
  QStringList groups;
  // Twenty groups make the list taller than the 500 pixel column, so that there is room to scroll
  // to 300.
  for (int i = 0; i < 20; ++i) groups << conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  open();
  state_._tab = "groups";
  column_->sync();
  // The layout has to run before the scroll bar has its range.
  QCoreApplication::processEvents();
  ASSERT_EQ(model().chatCount(), 20);
  QScrollBar* scroll = column_->listView()->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 300);
  scroll->setValue(300);
  const int row = 6;
  const QString id = model().rowAt(row).id;
  QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
  QSignalSpy moved(&model(), &QAbstractItemModel::rowsMoved);

  // A favorite mark does not change the order, so one dataChanged covering just row 6 is expected.
  setForAmina(id, "favorite", true);
  poll();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), row);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), row);
  EXPECT_TRUE(model().rowAt(row).favorite);
  EXPECT_EQ(scroll->value(), 300);

  // The new message ranks the group first, so its row travels from 6 to 0 as a move. A model reset
  // would fail the test, and so would a jump of the scroll position.
  send(baraka(), id, "Kikao kesho");
  poll();
  EXPECT_EQ(model().rowAt(0).id, id);
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(scroll->value(), 300);
}

TEST_F(ChatListColumnTest, TapsOpenOrToggleAndRightClicksAskForTheMenu) {
  send(baraka(), ab_, "Habari");
  open();
  QSignalSpy tapped(column_.get(), &ChatListColumn::chatTapped);
  QSignalSpy menus(column_.get(), &ChatListColumn::chatMenuRequested);
  clickRow(0);
  ASSERT_EQ(tapped.count(), 1);
  EXPECT_EQ(tapped[0][0].toString(), ab_);
  // The view's signal is emitted directly in place of a held press. A long press brings no
  // position, so the point is null, while the right click further down has one.
  emit column_->listView()->chatLongPressed(ab_);
  ASSERT_EQ(menus.count(), 1);
  EXPECT_TRUE(menus[0][1].toPoint().isNull());  // no position

  state_._selection = QSet<QString>();
  column_->sync();
  auto* bar = column_->findChild<QWidget*>("zvSelectionBar");
  ASSERT_TRUE(bar->isVisible());
  clickRow(0);
  // Still 1: during a selection a tap toggles the chat instead of opening it.
  EXPECT_EQ(tapped.count(), 1);
  EXPECT_EQ(*state_._selection, QSet<QString>({ab_}));
  EXPECT_EQ(bar->findChild<QLabel*>()->text(), "1 selected");
  clickRow(0, Qt::RightButton);  // the menu, not a toggle
  ASSERT_EQ(menus.count(), 2);
  EXPECT_FALSE(menus[1][1].toPoint().isNull());
  EXPECT_EQ(state_._selection->size(), 1);
  // During a selection a long press toggles too. It takes ab_ out again and asks for no menu, and
  // the emptied set still counts as a selection until the bar's button ends it.
  emit column_->listView()->chatLongPressed(ab_);
  EXPECT_TRUE(state_._selection->isEmpty());
  EXPECT_EQ(menus.count(), 2);

  QSignalSpy changed(column_.get(), &ChatListColumn::stateChanged);
  QTest::mouseClick(bar->findChild<ZvPressable*>(), Qt::LeftButton);
  EXPECT_FALSE(state_._selection.has_value());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(ChatListColumnTest, RowsShowDraftsExceptForTheOpenChatBesideTheList) {
  open(1000);  // the wide layout
  keepDraft(amina().id, ab_, "Tuonane\nkesho");
  const int row = model().rowOf(ab_);
  EXPECT_TRUE(model().rowAt(row).showsDraft());
  // The line break in the draft becomes a space, so the preview stays on one line.
  EXPECT_EQ(model().rowAt(row).preview, "Tuonane kesho");
  // In the wide layout the open chat stands beside the list, so its row leaves the draft out.
  // Opening the other chat brings it back.
  state_._openId = ab_;
  column_->sync();
  EXPECT_FALSE(model().rowAt(model().rowOf(ab_)).showsDraft());
  state_._openId = an_;
  column_->sync();
  EXPECT_TRUE(model().rowAt(model().rowOf(ab_)).showsDraft());
}

TEST_F(ChatListColumnTest, FolderChipsFilterTheirTabAndAGoneFolderReadsAsAll) {
  open();
  EXPECT_EQ(chip("Kazi"), nullptr);  // the folders are not ready
  Json kazi = Json::object();
  kazi["id"] = "f1";
  kazi["name"] = "Kazi";
  kazi["chats"] = Json::array({ab_.toStdString()});
  keepFolders(Json::array({kazi}));
  ASSERT_NE(chip("Kazi"), nullptr);
  QTest::mouseClick(chip("Kazi"), Qt::LeftButton);
  // A folder's filter is "f:" followed by its id, here "f:f1".
  EXPECT_EQ(state_.filterOf("chats"), "f:f1");
  EXPECT_TRUE(chosen(chip("Kazi")));
  EXPECT_FALSE(chosen(chip("All")));
  EXPECT_EQ(rows(), QStringList({ab_}));

  // The filter is kept per tab, so the folder picked for chats leaves "All" chosen here.
  state_._tab = "channels";  // the channels tab has the fixed chips only
  column_->sync();
  EXPECT_EQ(chip("Kazi"), nullptr);
  EXPECT_TRUE(chosen(chip("All")));

  state_._tab = "chats";
  keepFolders(Json::array());
  EXPECT_EQ(state_.filterOf("chats"), "f:f1");  // kept until another chip is picked
  EXPECT_TRUE(chosen(chip("All")));
  // The stored "f:f1" no longer matches a folder, so nothing is filtered and both chats are back.
  EXPECT_EQ(model().chatCount(), 2);
}

}  // namespace
}  // namespace zv
