// The calls tab, the status row, the announcement bar, the Me pane and the ready-made replies of team
// accounts, in the home shell against the in-process fake server.
#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "calls/call_manager.h"
#include "chat_fixture.h"
#include "home_actions.h"
#include "call_actions.h"
#include "base/lang.h"
#include "qt_print.h"
#include "memory_storage.h"
#include "time_zone.h"
#include "ui/kit/controls.h"
#include "ui/home/chat_list_view.h"
#include "ui/kit/frame.h"
#include "ui/home/announcement_bar.h"
#include "ui/home/calls_tab.h"
#include "ui/home/chat_list_column.h"
#include "ui/home/first_run.h"
#include "ui/home/home_shell.h"
#include "ui/home/me_pane.h"
#include "ui/home/status_row.h"
#include "ui/kit/neighbours.h"
#include "ui/tools/quick_replies.h"
#include "ui/thread/composer.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "account/vault.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// Microseconds since the epoch of a local time in Dar es Salaam (the tests run in that zone).
long long microsAt(const QDateTime& local) { return local.toMSecsSinceEpoch() * 1000; }

// Stand-ins of the status screens: the viewer marks the person's items viewed, the composer posts.
std::vector<std::pair<QString, QString>>& statusOpens() {
  // The list lives as long as the process, so what one test recorded is still there for the next.
  // A test that counts entries has to clear it first.
  static std::vector<std::pair<QString, QString>> opens;
  return opens;
}
int& statusAdds() {
  // Like the list above, the count outlives a test. The caller sets it to zero through the
  // returned reference before counting.
  static int adds = 0;
  return adds;
}
// There is no co_await in the body, so the viewer "opens" and "closes" in one go: it notes whom it
// was asked to show, marks that person's items and returns an empty result. The arguments are
// taken by value because they have to live in the coroutine's own frame.
QCoro::Task<QVariant> fakeStatusViewer(QWidget*, NeighbourArgs args) {
  const QString userId = args.extra.value("user_id").toString();
  statusOpens().emplace_back(userId, args.extra.value("name").toString());
  // The engine's list as the viewer changes it (marks in place).
  for (Json& item : const_cast<std::vector<Json>&>(std::as_const(*args.core).statuses()))
    if (text(item, "user_id") == userId) item["viewed"] = true;
  co_return QVariant();
}
QCoro::Task<QVariant> fakeAddStatus(QWidget*, NeighbourArgs) {
  ++statusAdds();
  co_return QVariant(true);
}

// Pixels in the colour of a missed call in a painted row, right of the avatar and left of the kind icon.
int missedPixelsOf(CallsView* view, int row) {
  // The image has the viewport's size, so the row rectangles from visualRect can be used as pixel
  // coordinates without any offset.
  QImage painted(view->viewport()->size(), QImage::Format_ARGB32);
  // A new QImage holds uninitialised memory. Without the fill, leftover pixels could be counted as
  // red wherever the view paints nothing.
  painted.fill(Zv::panel());
  view->viewport()->render(&painted);
  const QRect box = view->visualRect(view->calls().index(row));
  const QColor bad = Zv::bad();
  int count = 0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left() + 74; x < box.right() - 40; ++x) {
      const QColor c = painted.pixelColor(x, y);
      // The three channel differences are added up, which lets slightly blended edge pixels count
      // too: off by 9 in each channel gives 27 and counts, off by 10 in each gives 30 and does
      // not.
      if (qAbs(c.red() - bad.red()) + qAbs(c.green() - bad.green()) + qAbs(c.blue() - bad.blue()) < 30) ++count;
    }
  }
  return count;
}

// Gives each test an empty in-memory vault, English texts and a visible 1000 by 700 navigator. A
// test first writes its data into the fake server, then calls open() to get a shell that has
// loaded it, and moves the shell on by calling _tick() itself. What SetUp changes in process-wide
// state, TearDown puts back or clears, since the tests share one process.
class HomeExtrasTest : public test::ChatFixture {
 protected:
  // As a member it is in force before SetUp runs and is undone only after TearDown, so dates made
  // in either are in the same zone.
  const test::TimeZoneScope zone_;  // local dates here are East Africa Time
  void SetUp() override {
    ChatFixture::SetUp();
    // New storage for each test, so a setting saved by one, such as the id of a closed
    // announcement, cannot hide the bar in another.
    storage_ = std::make_shared<test::MemoryStorage>();
    Vault::setStorage(storage_);
    appLanguage().setValue("en");
    firstRunQuestions() = false;
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1000, 700);
    // The navigator must be shown: isVisible() is true only when all ancestors of a widget are
    // visible, and many checks below rest on it.
    nav_->show();
    QCoreApplication::processEvents();
  }

  void TearDown() override {
    QCoreApplication::processEvents();
    // The widgets go first, while the vault storage, the neighbours and the fixture's people are
    // still in place for their destructors.
    nav_.reset();
    // Objects given to deleteLater() are not reliably deleted by processEvents() outside a running
    // event loop, so their delete events are sent by hand here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setNeighbour(neighbour::statusViewer, {});
    setNeighbour(neighbour::addStatus, {});
    // The calls tab test installs a lambda that holds references to its own local variables. Left
    // in place, it would point at a dead stack frame in later tests.
    calls().groupCall = nullptr;
    firstRunQuestions() = true;
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Puts a new shell for Amina in the navigator and returns once it has loaded and no poll is
  // under way. Data meant for the first load must therefore be on the server before this call.
  HomeShell* open() {
    auto* shell = new HomeShell([](const QString& code) { appLanguage().setValue(code); }, amina().core,
                                [this] { return countSignOut(); }, QByteArray());
    // Set before the shell is put in the navigator. With an hour between polls, the timer does not
    // fire during a test, and the explicit _tick() calls decide when new data arrives.
    shell->hooks.pollEvery = 1h;
    nav_->replaceAll(shell);
    // The guarded pointer turns null if the shell is destroyed, so the waiting conditions below
    // test it before use instead of reading a dead object.
    shell_ = shell;
    EXPECT_TRUE(test::waitUntil([&] { return shell_ && shell_->loaded(); }));
    // A poll still running here could overlap with the first _tick() of a test and blur what that
    // tick brought.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell_ && !shell_->state()._polling; }, 10000));
    return shell;
  }

  QCoro::Task<> countSignOut() {
    ++signOuts_;
    co_return;
  }

  QString direct() { return conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()}); }
  QString group() { return conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()}); }

  // Writes the record straight into the server's world. The client knows nothing of it until its
  // next load or poll.
  void addCall(const QString& conv, const test::Person& from, const test::Person& to, const char* kind, const char* status,
               const QDateTime& at) {
    server_.withWorld([&](test::World& world) {
      dev::addCallRecord(world, conv.toStdString(), from.id.toStdString(), to.id.toStdString(), kind, status,
                         microsAt(at));
    });
  }

  std::shared_ptr<test::MemoryStorage> storage_;
  std::unique_ptr<Navigator> nav_;
  QPointer<HomeShell> shell_;
  int signOuts_ = 0;
};

// ---- calls tab ----

TEST_F(HomeExtrasTest, CallRowsReadTheRecordAsTheTabDrawsIt) {
  const QString chat = direct();
  const QDateTime now = QDateTime::currentDateTime();
  // Built from the calendar date and not by subtracting 24 hours, so the expected text is
  // "Yesterday, 21:05" at whatever time the test runs.
  const QDateTime yesterday(now.date().addDays(-1), QTime(21, 5));
  addCall(chat, baraka(), amina(), "video", "missed", yesterday);
  test::wait(amina().core->load());
  ASSERT_EQ(amina().core->calls().size(), 1u);
  const CallRow missed = callRowOf(*amina().core, amina().core->calls()[0], now);
  EXPECT_TRUE(missed.known);
  EXPECT_EQ(missed.name, "Baraka");
  EXPECT_TRUE(missed.missed);
  EXPECT_FALSE(missed.outgoing);
  EXPECT_TRUE(missed.video);
  EXPECT_EQ(missed.time, "Yesterday, 21:05");

  // Records made by hand, to reach shapes with missing or odd fields. No kind reads as a voice
  // call, no time or an unreadable one gives an empty text, and a direction that is a number is
  // neither outgoing nor missed. The last record shows the zone at work: 10:00 UTC is 13:00 in
  // East Africa, with the full date because the day is long past.
  const struct {
    Json record;
    bool outgoing, missed, video;
    QString time;
  } cases[] = {
      {{{"conversation_id", chat.toStdString()}, {"direction", "outgoing"}, {"kind", "voice"},
        {"started_at", QDateTime(now.date(), QTime(8, 30)).toUTC().toString(Qt::ISODate).toStdString()}},
       true, false, false, "08:30"},
      {{{"conversation_id", chat.toStdString()}, {"direction", "incoming"}}, false, false, false, ""},
      {{{"conversation_id", chat.toStdString()}, {"direction", "missed"}, {"started_at", "not a time"}}, false, true,
       false, ""},
      {{{"conversation_id", chat.toStdString()}, {"direction", 5}, {"kind", "video"},
        {"started_at", "2024-03-09T10:00:00Z"}},
       false, false, true, "9/3/2024, 13:00"},
  };
  for (const auto& c : cases) {
    // Prints the record with a failed check, as the loop would otherwise not tell which case it
    // was.
    SCOPED_TRACE(c.record.dump());
    const CallRow row = callRowOf(*amina().core, c.record, now);
    EXPECT_EQ(row.outgoing, c.outgoing);
    EXPECT_EQ(row.missed, c.missed);
    EXPECT_EQ(row.video, c.video);
    EXPECT_EQ(row.time, c.time);
  }
}

TEST_F(HomeExtrasTest, CallsTabShowsTheHistoryAndCallsAgain) {
  const QString chat = direct();
  const QString family = group();
  const QDateTime now = QDateTime::currentDateTime();
  // The three times fix the row order: 30 seconds ago becomes row 0, a minute ago row 1 and
  // yesterday evening row 2.
  addCall(chat, baraka(), amina(), "video", "missed", QDateTime(now.date().addDays(-1), QTime(21, 5)));
  addCall(family, amina(), baraka(), "video", "ended", now.addSecs(-60));
  // No conversation has the id "gone", so this row stands for a call whose chat no longer exists.
  addCall("gone", amina(), baraka(), "voice", "ended", now.addSecs(-30));
  HomeShell* shell = open();
  shell->_setTab("calls");
  CallsView* view = shell->column()->callsView();
  ASSERT_TRUE(view->isVisible());
  ASSERT_EQ(view->calls().rowCount(), 3);
  // Newest first, as the server gives them.
  EXPECT_EQ(view->calls().rowAt(0).name, "");
  EXPECT_FALSE(view->calls().rowAt(0).known);
  EXPECT_EQ(view->calls().rowAt(1).name, "Familia");
  EXPECT_EQ(view->calls().rowAt(2).time, "Yesterday, 21:05");
  // The missed call's name and arrow are painted red; an answered call has no red at all.
  EXPECT_GT(missedPixelsOf(view, 2), 20);
  EXPECT_EQ(missedPixelsOf(view, 1), 0);

  std::vector<std::pair<QString, QString>> direct1;
  std::vector<std::pair<QString, QString>> groupCalls;
  calls().groupCall = [&](ThreadPtr thread, QString kind) { groupCalls.emplace_back(thread->id(), kind); };
  // Notes every call the tab asks for, group calls included, and passes it on to the call manager.
  // That second step is what leads the group's call to the groupCall hook above.
  view->onCall = [&](ThreadPtr thread, QString kind) {
    direct1.emplace_back(thread->id(), kind);
    calls().call(thread, kind);
  };
  view->tapRow(0);  // the deleted chat: nothing
  EXPECT_TRUE(direct1.empty());
  view->tapRow(1);  // the group goes to the group-call path
  ASSERT_EQ(groupCalls.size(), 1u);
  EXPECT_EQ(groupCalls[0], std::make_pair(family, QStringLiteral("video")));

  // A poll that changes one record makes only that row again.
  const int made = view->calls().rowsMade();
  server_.withWorld([&](test::World& world) {
    for (auto& [id, call] : dev::callsOf(world).calls)
      if (call.conversationId == chat.toStdString()) call.status = "ended";
    // The status was edited in place, so the change counter has to be raised by hand together with
    // it.
    ++dev::callsOf(world).changes;
  });
  test::wait(shell->_tick());
  // The change need not come with the first tick. Twelve more are enough to include a full one,
  // whichever tick the shell is at, and the limit keeps a failure from looping forever.
  for (int i = 0; i < 12 && view->calls().rowAt(2).missed; ++i) test::wait(shell->_tick());
  EXPECT_FALSE(view->calls().rowAt(2).missed);
  // Only that row was made again (a poll may name its chat as changed too), never the whole list.
  EXPECT_GE(view->calls().rowsMade() - made, 1);
  // The list has three rows, so remaking all of it would count 3 and break this limit.
  EXPECT_LE(view->calls().rowsMade() - made, 2);
}

TEST_F(HomeExtrasTest, AnEmptyHistorySaysWhatWillBeThere) {
  HomeShell* shell = open();
  shell->_setTab("calls");
  auto* empty = shell->column()->findChild<QLabel*>("zvEmptyList");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->text(), "Voice and video calls you make will show up here.");
}

// ---- status row ----

TEST_F(HomeExtrasTest, StatusRowTilesAndRings) {
  HomeShell* shell = open();
  StatusRow* row = shell->stories();
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->tiles().size(), 1);
  EXPECT_EQ(row->tiles()[0]->entry().kind, StoryTileEntry::Kind::AddOnly);
  EXPECT_EQ(row->tiles()[0]->entry().label, "My status");

  // Five items by four authors make four tiles: Baraka's two items share one. Amina's own tile
  // stays first although Baraka's item was added before hers.
  server_.withWorld([&](test::World& world) {
    dev::addStatusItem(world, baraka().id.toStdString(), "one");
    dev::addStatusItem(world, amina().id.toStdString(), "mine");
    dev::addStatusItem(world, neema().id.toStdString(), "news", true);
    dev::addStatusItem(world, baraka().id.toStdString(), "two");
    dev::addStatusItem(world, "gone-user", "nameless");
  });
  // Every tenth tick is the full one, which brings the statuses.
  for (int i = 0; i < 12 && row->tiles().size() < 4; ++i) test::wait(shell->_tick());
  // Tiles dropped through deleteLater() are really deleted here, so the checks and clicks below
  // meet only the current ones.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(row->tiles().size(), 4);
  const StoryTileEntry mine = row->tiles()[0]->entry();
  EXPECT_EQ(mine.kind, StoryTileEntry::Kind::Mine);
  const StoryTileEntry barakaTile = row->tiles()[1]->entry();
  EXPECT_EQ(barakaTile.userId, baraka().id);
  EXPECT_EQ(barakaTile.label, "Baraka");
  EXPECT_TRUE(barakaTile.fresh);
  const StoryTileEntry official = row->tiles()[2]->entry();
  EXPECT_EQ(official.label, "Zelvoran");
  EXPECT_EQ(official.name, "Neema");
  EXPECT_TRUE(official.official);
  // An author without a name gets a tile with an empty name.
  EXPECT_EQ(row->tiles()[3]->entry().userId, "gone-user");
  EXPECT_EQ(row->tiles()[3]->entry().label, "");

  // The viewer marks what it shows; the ring turns grey when it closes.
  std::vector<std::pair<QString, QString>>& opened = statusOpens();
  // Needed because the list is shared by the whole process; the checks below rely on exact
  // positions and sizes.
  opened.clear();
  statusAdds() = 0;
  // A reference and not a copy, so the wait at the end of the test sees the count go up.
  int& added = statusAdds();
  setNeighbour(neighbour::statusViewer, fakeStatusViewer);
  setNeighbour(neighbour::addStatus, fakeAddStatus);
  QTest::mouseClick(row->tiles()[1], Qt::LeftButton, {}, QPoint(30, 30));
  ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }));
  // Lets the shell continue after the viewer's task has ended, which is when the row takes up the
  // viewed marks.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(opened[0], std::make_pair(baraka().id, QStringLiteral("Baraka")));
  EXPECT_FALSE(row->tiles()[1]->entry().fresh);
  // The official tile opens under its item's name; "My status" opens my own items, its badge the composer.
  QTest::mouseClick(row->tiles()[2], Qt::LeftButton, {}, QPoint(30, 30));
  ASSERT_TRUE(test::waitUntil([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened[1].second, "Neema");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  _StoryTile* myTile = row->tiles()[0];
  QTest::mouseClick(myTile, Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_TRUE(test::waitUntil([&] { return opened.size() == 3; }));
  EXPECT_EQ(opened[2], std::make_pair(amina().id, QStringLiteral("My status")));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The tile is fetched again because the row may have made new tiles after the viewer closed; the
  // pointer from before could be dangling.
  myTile = row->tiles()[0];
  // The same tile has two targets. The earlier click at (20, 20) missed the badge and opened the
  // items; this one hits the badge's centre, and the unchanged size of 3 below shows that it did
  // not open the viewer as well.
  QTest::mouseClick(myTile, Qt::LeftButton, {}, myTile->badgeRect().center().toPoint());
  ASSERT_TRUE(test::waitUntil([&] { return added == 1; }));
  EXPECT_EQ(opened.size(), 3u);
}

// The statuses are in place before the list fills, so that the drawn list does not move down.
TEST_F(HomeExtrasTest, TheStatusesShowBeforeTheListFills) {
  direct();
  server_.withWorld([&](test::World& world) { dev::addStatusItem(world, baraka().id.toStdString(), "one"); });
  // Built here and not through open(), because the listener below must be connected before the
  // shell enters the navigator and starts to fill.
  auto* shell = new HomeShell([](const QString&) {}, amina().core, [this] { return countSignOut(); }, QByteArray());
  shell->hooks.pollEvery = 1h;
  std::optional<qsizetype> tilesAtFill;
  ChatListModel& chats = shell->column()->listView()->chats();
  QObject::connect(&chats, &QAbstractItemModel::modelReset, shell, [&] {
    // Keeps the tile count of the first reset that has chats in it. Resets of an empty list are
    // passed over, and later ones cannot overwrite the value. If the list never fills, the
    // optional stays empty and the comparison with 2 fails.
    if (!tilesAtFill && chats.chatCount() > 0) tilesAtFill = shell->stories()->tiles().size();
  });
  nav_->replaceAll(shell);
  shell_ = shell;
  ASSERT_TRUE(test::waitUntil([&] { return shell_ && shell_->loaded() && !shell_->state()._polling; }));
  EXPECT_EQ(tilesAtFill, 2);  // mine and Baraka's
}

// ---- announcement bar ----

TEST_F(HomeExtrasTest, AnnouncementHiddenByTheSettingOfItsIdAsText) {
  server_.withWorld([](test::World& world) { dev::homeOf(world).announcement = Json{{"id", 42}, {"title", "News"}}; });
  // The announcement's id is the number 42 while the setting holds text, so the two match only if
  // the id is compared in its text form.
  test::wait(Vault::saveSetting("announce_closed", "42"));
  HomeShell* shell = open();
  // The bar is also hidden while the setting is still being read. Waiting for the value makes sure
  // that the check below sees the decision and not the delay.
  ASSERT_TRUE(test::waitUntil([&] { return shell->state()._closedAnnouncement.has_value(); }));
  EXPECT_FALSE(shell->announceBar()->isVisible());
}

TEST_F(HomeExtrasTest, AClosedAnnouncementStaysClosedAndANewOneShows) {
  server_.withWorld([](test::World& world) {
    // The markup in the title must appear letter for letter, and the empty body must take its
    // label away.
    dev::homeOf(world).announcement = Json{{"id", 7}, {"title", "<b>Seven</b>"}, {"body", ""}};
  });
  HomeShell* shell = open();
  AnnouncementBar* bar = shell->announceBar();
  ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }));
  EXPECT_EQ(bar->titleLabel()->text(), "<b>Seven</b>");
  EXPECT_EQ(bar->titleLabel()->textFormat(), Qt::PlainText);
  EXPECT_FALSE(bar->bodyLabel()->isVisible());
  bar->closeButton()->click();
  EXPECT_FALSE(bar->isVisible());
  // The bar hides at once but the save runs on its own, so the stored value has to be waited for
  // before the restart.
  ASSERT_TRUE(test::waitUntil([&] { return test::wait(Vault::setting("announce_closed")) == QStringLiteral("7"); }));

  server_.withWorld([](test::World& world) {
    // A different id from the saved 7, so the bar must come back even though the setting is still
    // there.
    dev::homeOf(world).announcement = Json{{"id", 8}, {"title", "Eight"}, {"body", "More"}};
  });
  restart(amina());
  shell = open();
  bar = shell->announceBar();
  ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }));
  EXPECT_EQ(bar->bodyLabel()->text(), "More");
  bar->close();
  ASSERT_TRUE(test::waitUntil([&] { return test::wait(Vault::setting("announce_closed")) == QStringLiteral("8"); }));
}

TEST_F(HomeExtrasTest, AFailedReadShowsTheBarAndAFailedSaveHidesItForTheRun) {
  server_.withWorld([](test::World& world) { dev::homeOf(world).announcement = Json{{"id", "a1"}, {"title", "Hi"}}; });
  // The vault keeps the setting "announce_closed" under a key with "set_" in front, and the
  // storage works with those keys. Both reading and writing this one are made to fail.
  storage_->unreadable.insert("set_announce_closed");
  storage_->refused.insert("set_announce_closed");
  HomeShell* shell = open();
  AnnouncementBar* bar = shell->announceBar();
  ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }));
  bar->close();
  EXPECT_FALSE(bar->isVisible());
  // The server still gives the same announcement, and nothing could be saved, so only the shell's
  // memory can keep the bar hidden after this poll.
  test::wait(shell->_tick());
  EXPECT_FALSE(bar->isVisible());
}

// The bar's wrapped texts measure as plain labels do, and again when their text changes.
TEST_F(HomeExtrasTest, TheAnnouncementTextsMeasureAsLabelsDo) {
  server_.withWorld([](test::World& world) {
    dev::homeOf(world).announcement = Json{{"id", 9}, {"title", "Habari"}, {"body", "Fupi"}};
  });
  HomeShell* shell = open();
  AnnouncementBar* bar = shell->announceBar();
  ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }));
  QLabel* body = bar->bodyLabel();
  // Two fixed widths and both size hints, so a difference in wrapping shows as well as one in the
  // natural size.
  const auto measures = [](const QLabel& label) {
    return std::tuple{label.heightForWidth(200), label.heightForWidth(320), label.sizeHint(), label.minimumSizeHint()};
  };
  // Makes a new label from the body's present font and text on each call, so the expected sizes
  // follow the text when it changes below.
  const auto asPlainLabel = [&] {
    QLabel label;
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setFont(body->font());
    label.setText(body->text());
    return measures(label);
  };
  EXPECT_EQ(measures(*body), asPlainLabel());
  const int oneLine = body->heightForWidth(200);
  // Long enough to need more than one line at a width of 200. Sizes remembered from the short text
  // would fail both checks that follow.
  body->setText(QStringLiteral("Kusanya michango ya familia na marafiki kwa urahisi, moja kwa moja kwenye chat."));
  EXPECT_EQ(measures(*body), asPlainLabel());
  EXPECT_GT(body->heightForWidth(200), oneLine);
}

// The server gives the announcement in the language of the request: after the user switches
// language, the bar asks again and shows the new language's text, both ways.
TEST_F(HomeExtrasTest, TheAnnouncementFollowsTheLanguageTheUserSwitchesTo) {
  server_.withWorld([](test::World& world) {
    dev::homeOf(world).announcement = Json{{"id", 5}, {"title", "News"}, {"body", "Read this"}};
    // Both versions have the id 5: it is one announcement in two languages, so the switch must
    // replace the text without the bar being taken for closed.
    dev::homeOf(world).announcementSw = Json{{"id", 5}, {"title", "Habari"}, {"body", "Soma hii"}};
  });
  HomeShell* shell = open();
  AnnouncementBar* bar = shell->announceBar();
  ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }));
  // Swahili first, then back to English, the language SetUp chose; starting with English would
  // change nothing.
  for (const auto& [language, title, body] : {std::tuple{"sw", "Habari", "Soma hii"}, std::tuple{"en", "News", "Read this"}}) {
    appLanguage().setValue(QString::fromLatin1(language));
    EXPECT_TRUE(test::waitUntil([&] { return bar->titleLabel()->text() == QLatin1String(title); })) << language;
    EXPECT_EQ(bar->bodyLabel()->text(), QLatin1String(body));
    EXPECT_TRUE(bar->isVisible());
  }
}

TEST_F(HomeExtrasTest, NoAnnouncementShowsNothing) {
  test::wait(Vault::saveSetting("announce_closed", "3"));
  HomeShell* shell = open();
  // As above, the check means something only once the setting has been read. A saved id with no
  // announcement to match must not bring up an empty bar.
  ASSERT_TRUE(test::waitUntil([&] { return shell->state()._closedAnnouncement.has_value(); }));
  EXPECT_FALSE(shell->announceBar()->isVisible());
}

// ---- Me pane ----

TEST_F(HomeExtrasTest, MePaneRowsWalletAndLanguage) {
  test::wait(amina().core->load());
  std::shared_ptr<ChatCore> core = amina().core;
  // Removes the key altogether, since the wallet row is hidden when there is no balance.
  core->me().erase("wallet");
  int changes = 0;
  // The sign-out function is left empty on purpose; the last lines of the test click "Log out"
  // with nothing behind it.
  auto* pane = new _MePane([](const QString& code) { appLanguage().setValue(code); }, [&changes] { ++changes; }, core,
                           {}, false, nav_.get());
  pane->resize(400, 900);
  pane->show();
  EXPECT_FALSE(pane->walletRow()->isVisible());
  EXPECT_FALSE(pane->aboutLabel()->isVisible());
  EXPECT_EQ(pane->recoveryRow()->label(), "Make a recovery code");
  QStringList labels;
  for (_MeRow* row : pane->rows())
    if (!row->isHidden()) labels << row->label();
  EXPECT_EQ(labels, (QStringList{"Edit profile", "My Michango", "Events", "Business profile", "My shop orders",
                                 "Daftari la madeni", "Settings", "Make a recovery code", "Log out"}));
  EXPECT_EQ(pane->findChild<QLabel*>("zvMeFooter")->text(), "Powered by Fenwarik Marduvel");

  core->me()["wallet"] = 12500;
  core->me()["about"] = "Mwalimu";
  core->me()["recovery_set_at"] = "2026-01-01";
  // The profile was edited directly in the core, so the pane has to be told to read it again.
  pane->redraw();
  EXPECT_TRUE(pane->walletRow()->isVisible());
  EXPECT_EQ(pane->walletRow()->label(), "Wallet · TSh 12,500");
  EXPECT_TRUE(pane->aboutLabel()->isVisible());
  EXPECT_EQ(pane->recoveryRow()->label(), "Make a new recovery code");
  // One rule for the pane and the first-run offer: an empty, null or missing value is no code yet.
  const std::pair<const char*, bool> made[] = {{R"("")", false}, {"null", false}, {R"("2026-01-01")", true}, {"", false}};
  for (const auto& [value, expected] : made) {
    // An empty C string stands for a missing key, as it is not valid JSON. It differs from the
    // first case, whose two quotes are parsed into an empty JSON string.
    if (*value)
      core->me()["recovery_set_at"] = Json::parse(value);
    else
      core->me().erase("recovery_set_at");
    pane->redraw();
    EXPECT_EQ(recoveryCodeMade(core->me()), expected) << value;
    EXPECT_EQ(pane->recoveryRow()->label(), expected ? "Make a new recovery code" : "Make a recovery code") << value;
  }

  auto chips = pane->findChildren<FilterChipZv*>();
  FilterChipZv* swahili = nullptr;
  for (FilterChipZv* chip : chips)
    if (chip->text() == "Kiswahili") swahili = chip;
  ASSERT_NE(swahili, nullptr);
  // The click goes through the pane's language callback to appLanguage(), and the rows must be in
  // Swahili straight away, with no redraw() from the test.
  swahili->click();
  EXPECT_EQ(appLanguage().value(), "sw");
  EXPECT_TRUE(swahili->selected());
  EXPECT_EQ(pane->rows()[0]->label(), "Hariri wasifu");
  EXPECT_GT(changes, 0);

  pane->findChild<QAbstractButton*>("zvSignOut")->click();
  EXPECT_EQ(signOuts_, 0);  // the pane was made without a sign-out
}

TEST_F(HomeExtrasTest, TheWideLayoutShowsTheMePaneIn420WideDialog) {
  HomeShell* shell = open();
  shell->_showMe();
  auto* pane = shell->window()->findChild<_MePane*>();
  ASSERT_NE(pane, nullptr);
  // Walks up from the pane to the dialog frame around it. If there is none, the walk ends at null
  // and the assertion stops the test.
  QWidget* window = pane;
  while (window && window->objectName() != "zvWindow") window = window->parentWidget();
  ASSERT_NE(window, nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->width(), 420);
  closeZvWindow(pane);
}

TEST_F(HomeExtrasTest, MePaneLogOutSignsOutAtOnce) {
  test::wait(amina().core->load());
  auto* pane = new _MePane({}, [] {}, amina().core, [this] { return countSignOut(); }, false, nav_.get());
  // No question comes in between: this single click has to run the sign-out function, which the
  // counter shows.
  pane->findChild<QAbstractButton*>("zvSignOut")->click();
  EXPECT_TRUE(test::waitUntil([&] { return signOuts_ == 1; }));
}

// ---- ready-made replies ----

class QuickRepliesTest : public HomeExtrasTest {
 protected:
  void SetUp() override {
    HomeExtrasTest::SetUp();
    // Done before the load at the end, so that Amina's core receives the official mark with her
    // profile. The chat is made before it for the same reason.
    server_.withWorld([&](test::World& world) { world.userById(amina().id.toStdString())->extra["official"] = true; });
    chat_ = direct();
    test::wait(amina().core->load());
  }
  QString chat_;
};

TEST_F(QuickRepliesTest, TheComposerOffersThemToTeamAccountsInDirectChats) {
  const QString family = group();
  // The group was made after the load in SetUp, so the core needs another one before it can give
  // its thread.
  test::wait(amina().core->load());
  ASSERT_TRUE(isTeamAccount(*amina().core));
  // This variable hides the fixture's direct() for the rest of the test; the chat from SetUp is
  // used instead.
  Composer direct(amina().core, amina().core->thread(chat_));
  EXPECT_NE(direct.quickRepliesButton(), nullptr);
  Composer inGroup(amina().core, amina().core->thread(family));
  EXPECT_EQ(inGroup.quickRepliesButton(), nullptr);
  test::wait(baraka().core->load());
  EXPECT_FALSE(isTeamAccount(*baraka().core));
  // Only a real boolean counts. The text "true" in the profile does not make a team account.
  amina().core->me()["official"] = "true";
  EXPECT_FALSE(isTeamAccount(*amina().core));
}

TEST_F(QuickRepliesTest, AddUseRemoveAndKeepTheTextOffline) {
  ThreadPtr thread = amina().core->thread(chat_);
  auto* sheet = new _QuickReplies(amina().core, thread, nav_.get());
  auto* empty = sheet->findChild<QLabel*>("zvQuickRepliesEmpty");
  EXPECT_FALSE(empty->isHidden());
  EXPECT_EQ(empty->text(), "No ready-made replies yet.");

  sheet->field()->setPlainText("   ");
  test::wait(sheet->_add());
  EXPECT_TRUE(sheet->_replies().isEmpty());
  // One character over the limit: the field itself cuts the text to 500, before anything is added.
  sheet->field()->setPlainText(QString(501, 'a'));
  EXPECT_EQ(sheet->field()->toPlainText().size(), 500);

  sheet->field()->setPlainText("  Habari {name}, {name} karibu!  ");
  // Spaces at the ends are trimmed but {name} is stored as written. The name is put in only when a
  // reply is used, at every place it occurs.
  test::wait(sheet->_add());
  EXPECT_EQ(sheet->_replies(), QStringList{"Habari {name}, {name} karibu!"});
  EXPECT_TRUE(sheet->field()->toPlainText().isEmpty());
  EXPECT_TRUE(empty->isHidden());
  sheet->_use(sheet->_replies()[0]);
  EXPECT_EQ(sheet->chosen, "Habari Baraka, Baraka karibu!");
  // Only the first word of the name is used, with spaces around it ignored: "  Baraka   Mushi "
  // gives "Baraka". An empty name just leaves the place empty.
  EXPECT_EQ(fillReply("Hi {name}.", "  Baraka   Mushi "), "Hi Baraka.");
  EXPECT_EQ(fillReply("Hi {name}.", ""), "Hi .");

  // The next bootstrap brings the list back from the server.
  restart(amina());
  test::wait(amina().core->load());
  EXPECT_EQ(teamReplies(*amina().core), QStringList{"Habari {name}, {name} karibu!"});

  auto* again = new _QuickReplies(amina().core, amina().core->thread(chat_), nav_.get());
  // The connection is dropped before the server reads the request, so nothing is saved there. The
  // sheet must then show an error, keep "Asante" in the field for another try and leave the list
  // at its one reply.
  server_.control("api", "team_replies_save", dev::Control::dropped(dev::Control::Drop::BeforeReading, 1));
  again->field()->setPlainText("Asante");
  test::wait(again->_add());
  EXPECT_FALSE(again->error().isEmpty());
  EXPECT_FALSE(again->errorLabel()->isHidden());
  EXPECT_EQ(again->field()->toPlainText(), "Asante");
  EXPECT_EQ(again->_replies().size(), 1);

  // A change that succeeds also clears the error left by the failed one, and with the last reply
  // gone the empty hint returns.
  test::wait(again->_remove(0));
  EXPECT_TRUE(again->error().isEmpty());
  EXPECT_TRUE(again->_replies().isEmpty());
  EXPECT_FALSE(again->findChild<QLabel*>("zvQuickRepliesEmpty")->isHidden());
}

TEST_F(QuickRepliesTest, EntriesThatAreNotTextsShowTheirTextForm) {
  // The list comes from the server's JSON, so its entries may be of other types. They are shown as
  // text and not dropped, while a value that is no list at all counts as no replies.
  amina().core->me()["team_replies"] = Json::array({"ok", 5, true});
  EXPECT_EQ(teamReplies(*amina().core), (QStringList{"ok", "5", "true"}));
  amina().core->me()["team_replies"] = "not a list";
  EXPECT_TRUE(teamReplies(*amina().core).isEmpty());
}

TEST_F(QuickRepliesTest, OnlyTeamAccountsMaySaveReplies) {
  test::wait(baraka().core->load());
  // Posts to the API directly, past the composer that would not offer the button to Baraka, to
  // show that the server itself refuses with 403.
  const auto failure = test::failureOf<ApiException>(
      baraka().core->api().post("team_replies_save", Json{{"replies", Json::array({"x"})}}));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->status(), 403);
}

}  // namespace
}  // namespace zv
