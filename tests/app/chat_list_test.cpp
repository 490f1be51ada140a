/*
 * Checks the chat list from the data up: ranking and filtering of threads, the content of one row,
 * the model's change signals, and at last painted pixels, mouse presses and avatar downloads. JSON
 * records enter a ChatCore through _chats, and the model or view reads that same core, so a test
 * edits a record there and then calls refresh with the ids it touched. The app language and the
 * avatar store are shared by the whole process. Fixtures therefore prepare them before a test, and
 * English tests put Swahili back for the tests that count on it.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include "net/api.h"
#include "chat/chat_list.h"
#include "dev_server.h"
#include "base/lang.h"
#include "qt_print.h"
#include "ui/home/chat_list_view.h"
#include "ui/kit/avatar_pictures.h"
#include "ui/kit/tokens.h"
#include "wait.h"

namespace zv {
namespace {

// The account the core is built for. A message with this senderId is an own message and can carry
// ticks; "u-2" plays the other side.
const QString kMe = QStringLiteral("u-me");
// A fixed "now" in local time, so that the expected times and the muting check do not depend on
// the day the tests run.
const QDateTime kNow(QDate(2024, 5, 10), QTime(15, 0));

// Hands the records straight to _chats instead of loading them over the api, so what the core
// holds is exactly the JSON in the test.
std::shared_ptr<ChatCore> coreWith(const char* records) {
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), kMe, QByteArray());
  core->_chats(Json::parse(records));
  return core;
}

// Keeps the order of the threads, so one comparison checks both which chats are listed and how
// they are ranked.
QStringList idsOf(const std::vector<ThreadPtr>& threads) {
  QStringList ids;
  for (const ThreadPtr& thread : threads) ids << thread->id();
  return ids;
}

// The time is one hour before kNow, which is why rows built from this message are expected to show
// 14:00. An empty id stands for a message still waiting to be sent.
ChatMessage message(const char* id, const QString& sender, const char* kind = "text", const char* text = "Habari") {
  ChatMessage m;
  m.id = QString::fromUtf8(id);
  m.senderId = sender;
  m.kind = QString::fromUtf8(kind);
  m.text = QString::fromUtf8(text);
  m.time = kNow.addSecs(-3600);
  return m;
}

// Runs a test in English and puts Swahili back afterwards. The Swahili tests below are plain TESTs
// that set no language themselves, so leaving out the restore would make their result depend on
// the order of the tests.
class ChatListLanguage : public ::testing::Test {
 protected:
  void SetUp() override { appLanguage().setValue(QStringLiteral("en")); }
  void TearDown() override { appLanguage().setValue(QStringLiteral("sw")); }
};

// ---- ranking ----

TEST(ChatRanking, OfficialFirstThenPinnedThenNewestAndMissingSortAtLast) {
  // Each record isolates one ranking rule. "pinned" is older than "newest" but pinned, "none" has
  // no sort_at, and "fake-pin" holds the text "true" instead of a boolean, so it must rank by its
  // date alone, between 2024-05-09 and 2024-05-01.
  auto core = coreWith(R"([
    {"id":"old","type":"direct","sort_at":"2024-05-01"},
    {"id":"none","type":"direct"},
    {"id":"pinned","type":"direct","pinned":true,"sort_at":"2024-04-01"},
    {"id":"newest","type":"direct","sort_at":"2024-05-09"},
    {"id":"help","type":"direct","other":{"official":true},"sort_at":"2023-01-01"},
    {"id":"pinned-help","type":"direct","pinned":true,"other":{"official":true},"sort_at":"2022-01-01"},
    {"id":"fake-pin","type":"direct","pinned":"true","sort_at":"2024-05-08"},
    {"id":"group","type":"group","pinned":true,"sort_at":"2024-05-10"},
    {"id":"gone","type":"direct","archived":true,"sort_at":"2024-05-10"}])");
  // Among official chats the pin gives no lead: "help" from 2023 stands before "pinned-help" from
  // 2022 because it is newer. Both still beat every other chat, however recent.
  EXPECT_EQ(idsOf(threadsOf(*core, "chats")),
            QStringList({"help", "pinned-help", "pinned", "newest", "fake-pin", "old", "none"}));
  // Being pinned and newest does not carry the group into the chats tab; the type picks the tab
  // before ranking matters. Archived chats are listed and counted per tab in the same way.
  EXPECT_EQ(idsOf(threadsOf(*core, "groups")), QStringList({"group"}));
  EXPECT_EQ(idsOf(archivedOf(*core, "chats")), QStringList({"gone"}));
  EXPECT_EQ(archivedCountOf(*core, "chats"), 1);
  EXPECT_EQ(archivedCountOf(*core, "groups"), 0);
  EXPECT_TRUE(threadsOf(*core, "calls").empty());
}

TEST(ChatRanking, UnreadChatsCountEveryNotArchivedChatOfTheTab) {
  // Chats are counted, not messages: "a" adds one despite its 3 unread, "b" adds one through its
  // mark alone, "c" adds nothing and "d" is left out as archived. That makes 2 for the chats tab.
  auto core = coreWith(R"([
    {"id":"a","type":"direct","unread":3},
    {"id":"b","type":"direct","marked_unread":true},
    {"id":"c","type":"direct","unread":0},
    {"id":"d","type":"direct","unread":2,"archived":true},
    {"id":"e","type":"group","unread":1}])");
  EXPECT_EQ(unreadChatsOf(*core, "chats"), 2);
  EXPECT_EQ(unreadChatsOf(*core, "groups"), 1);
  EXPECT_EQ(unreadChatsOf(*core, "channels"), 0);
  EXPECT_EQ(unreadChatsOf(*core, "calls"), 0);
  EXPECT_EQ(unreadChatsOf(*core, "me"), 0);
}

// ---- filters and search ----

struct KeepCase {
  // The thread as JSON, the key of the chosen filter, the search as typed before searchNeedle has
  // worked on it, and whether the chat should stay in the list.
  const char* record;
  const char* filterKey;
  const char* search;
  bool kept;
};

class ChatFilter : public ::testing::TestWithParam<KeepCase> {};

TEST_P(ChatFilter, KeepsByFilterKeyAndName) {
  const KeepCase& c = GetParam();
  ChatThread thread(Json::parse(c.record));
  // Every case gets a message with the text "kikao". The case that searches for that word expects
  // no match, which shows that the search looks at the chat's name and not at its messages.
  thread.messages.push_back(message("1", "u-2", "text", "kikao"));
  EXPECT_EQ(keepsChat(thread, c.filterKey, searchNeedle(c.search)), c.kept);
}

// Filter and search must both agree: "waz" matches the title Wazazi, yet the chat is dropped
// because it is no favourite. A favorite of 1 is not the boolean true and does not count. A search
// of blanks keeps everything, and a saved name replaces the person's own, so "amina" misses a chat
// saved as Mama.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatFilter,
    ::testing::Values(KeepCase{R"({"id":"a","type":"direct"})", "all", "", true},
                      KeepCase{R"({"id":"a","type":"direct","unread":0,"marked_unread":true})", "unread", "", true},
                      KeepCase{R"({"id":"a","type":"direct","unread":4})", "unread", "", true},
                      KeepCase{R"({"id":"a","type":"direct","unread":0})", "unread", "", false},
                      KeepCase{R"({"id":"a","type":"direct","favorite":true})", "fav", "", true},
                      KeepCase{R"({"id":"a","type":"direct","favorite":1})", "fav", "", false},
                      KeepCase{R"({"id":"a","type":"group","title":"Wazazi wa Shule"})", "all", "  SHULE ", true},
                      KeepCase{R"({"id":"a","type":"group","title":"Wazazi"})", "all", "   ", true},
                      KeepCase{R"({"id":"a","type":"group","title":"Wazazi"})", "all", "kikao", false},
                      KeepCase{R"({"id":"a","type":"direct","other":{"name":"Amina","saved_name":"Mama"}})", "all",
                               "amina", false},
                      KeepCase{R"({"id":"a","type":"direct","other":{"name":"Amina","saved_name":"Mama"}})", "all",
                               "mam", true},
                      KeepCase{R"({"id":"a","type":"group","title":"Wazazi"})", "fav", "waz", false}));

// The first four fields describe the state of the list; findChannels and empty are the results
// expected from it.
struct ListTextCase {
  const char* tab;
  const char* search;
  const char* filterKey;
  bool selecting;
  bool findChannels;
  const char* empty;
};

// Takes the parameter through WithParamInterface because ChatListLanguage already derives from
// testing::Test. TestWithParam would bring in a second Test base and make its members ambiguous.
class ChatListTexts : public ChatListLanguage, public ::testing::WithParamInterface<ListTextCase> {};

TEST_P(ChatListTexts, FindChannelsRowAndEmptyText) {
  const ListTextCase& c = GetParam();
  EXPECT_EQ(showsFindChannels(c.tab, c.search, c.filterKey, c.selecting), c.findChannels);
  EXPECT_EQ(emptyListText(c.tab, c.search, c.filterKey), QString::fromUtf8(c.empty));
}

// The find-channels row needs all four at once: the channels tab, a search that is blank, the
// filter "all" and no selecting. Changing any one of them hides it. A search or filter turns the
// empty text into "Nothing here.", except in the calls tab, which keeps its own text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatListTexts,
    ::testing::Values(ListTextCase{"channels", "", "all", false, true, "You follow no channels yet."},
                      ListTextCase{"channels", "  ", "all", false, true, "You follow no channels yet."},
                      ListTextCase{"channels", "", "all", true, false, "You follow no channels yet."},
                      ListTextCase{"channels", "x", "all", false, false, "Nothing here."},
                      ListTextCase{"channels", "", "fav", false, false, "Nothing here."},
                      ListTextCase{"groups", "", "all", false, false, "No groups yet."},
                      ListTextCase{"chats", "", "all", false, false, "No chats yet."},
                      ListTextCase{"chats", "", "unread", false, false, "Nothing here."},
                      ListTextCase{"calls", "", "all", false, false,
                                   "Voice and video calls you make will show up here."},
                      ListTextCase{"calls", "x", "fav", false, false,
                                   "Voice and video calls you make will show up here."}));

// Sets no language and so reads the Swahili that is in force outside the ChatListLanguage
// fixtures.
TEST(ChatListTextsSwahili, EmptyTextFollowsTheLanguage) {
  EXPECT_EQ(emptyListText("channels", "", "all"), "Bado hufuati channel yoyote.");
  EXPECT_EQ(emptyListText("chats", "a", "all"), "Hakuna kitu hapa.");
  EXPECT_EQ(emptyListText("calls", "", "all"), "Simu za sauti na video unazopiga zitaonekana hapa.");
}

// ---- one row ----

class ChatRowTest : public ChatListLanguage {
 protected:
  // Builds one row from a record, its messages and the view state that does not belong to the
  // thread: whether the chat is open and what draft it has. The thread ends with this call, so the
  // checks rest on the returned ChatRow alone.
  ChatRow rowOf(const char* record, std::vector<ChatMessage> messages, bool open = false, QString draft = {}) {
    ChatThread thread(Json::parse(record));
    thread.messages = std::move(messages);
    return chatRowOf(thread, RowContext{kMe, kNow, open, std::move(draft)});
  }
};

TEST_F(ChatRowTest, MyLastMessageIsSeenOnlyWhenTheOtherSideReadThatMessage) {
  // The read mark may arrive as text or as a number; "7" and 7 both match message 7. A mark on
  // message 6, a missing mark or a message from the other side leaves seen false.
  EXPECT_TRUE(rowOf(R"({"id":"c","type":"direct","others_read":"7"})", {message("7", kMe)}).seen);
  EXPECT_TRUE(rowOf(R"({"id":"c","type":"direct","others_read":7})", {message("7", kMe)}).seen);
  EXPECT_FALSE(rowOf(R"({"id":"c","type":"direct","others_read":"6"})", {message("7", kMe)}).seen);
  EXPECT_FALSE(rowOf(R"({"id":"c","type":"direct"})", {message("7", kMe)}).seen);
  EXPECT_FALSE(rowOf(R"({"id":"c","type":"direct","others_read":"7"})", {message("7", "u-2")}).seen);
  // A message waiting in the outbox has no id: never seen, even against an empty mark.
  const ChatRow waiting = rowOf(R"({"id":"c","type":"direct","others_read":""})", {message("", kMe)});
  // The waiting message is still mine and still shows ticks; only seen stays false. Comparing the
  // two empty strings alone would wrongly report it as read.
  EXPECT_TRUE(waiting.mine);
  EXPECT_FALSE(waiting.seen);
  EXPECT_TRUE(waiting.showsTicks());
}

TEST_F(ChatRowTest, TypingHidesTicksDraftAndPreview) {
  // Own message, draft and typing are all present here, so the row has to choose: typing takes the
  // preview and suppresses the other two.
  const ChatRow row = rowOf(R"({"id":"c","type":"direct","typing":["u-2"]})", {message("7", kMe)}, false, "Sawa");
  EXPECT_EQ(row.preview, "typing...");
  EXPECT_FALSE(row.showsTicks());
  EXPECT_FALSE(row.showsDraft());
}

TEST_F(ChatRowTest, DraftStandsInOneLineExceptInTheOpenChat) {
  const char* record = R"({"id":"c","type":"direct","typing":[]})";
  // Line breaks, including the pair \r\n, become single spaces and the ends are trimmed, so a
  // draft of three lines fits the one preview line. While it shows, it takes the place of the
  // ticks.
  const ChatRow row = rowOf(record, {message("7", kMe)}, false, "  Tuonane\nkesho\r\nasubuhi ");
  EXPECT_TRUE(row.showsDraft());
  EXPECT_FALSE(row.showsTicks());
  EXPECT_EQ(row.preview, "Tuonane kesho asubuhi");
  // With the chat open the draft is passed in but not shown, so the preview comes from the last
  // message again. A voice message is named by its kind, not by the text it carries.
  const ChatRow open = rowOf(record, {message("7", kMe, "voice")}, true, "Tuonane");
  EXPECT_FALSE(open.showsDraft());
  EXPECT_TRUE(open.showsTicks());
  EXPECT_EQ(open.preview, "Voice message");
  // A draft made only of blanks and line breaks counts as no draft.
  EXPECT_FALSE(rowOf(record, {}, false, "  \n ").showsDraft());
}

TEST_F(ChatRowTest, OfficialChatWithoutMessagesInvitesAndShowsNoTime) {
  // With no message there is nothing to take a preview or a time from. The official chat fills the
  // gap with an invitation, while an ordinary empty group below keeps an empty preview.
  const ChatRow row = rowOf(R"({"id":"c","type":"direct","other":{"name":"Zelvoran","official":true}})", {});
  EXPECT_EQ(row.preview, "Need help? Write to us here");
  EXPECT_TRUE(row.time.isEmpty());
  EXPECT_TRUE(row.official);
  EXPECT_TRUE(rowOf(R"({"id":"c","type":"group"})", {}).preview.isEmpty());
}

TEST_F(ChatRowTest, MarksAndCounts) {
  // muted_until lies after kNow, so the chat counts as muted. A deleted message gives a fixed text
  // instead of the text it still holds.
  const ChatRow muted = rowOf(
      R"({"id":"c","type":"group","title":"Kikundi","unread":5,"muted_until":"2025-01-01","pinned":true,
          "team_state":"waiting"})",
      {message("9", "u-2", "deleted")});
  EXPECT_TRUE(muted.muted && muted.pinned && muted.teamWaiting && muted.unread);
  EXPECT_FALSE(muted.person || muted.teamSolved);
  EXPECT_EQ(muted.unreadCount, 5);
  EXPECT_EQ(muted.preview, "This message was deleted");
  // kNow is 15:00 and the message is 3600 seconds older, which gives 14:00 on the same day.
  EXPECT_EQ(muted.time, "14:00");
  // A chat marked by hand is unread with a count of 0, so code that tests only the count would
  // miss it. The record has no "other" person, which is what gives the name "Deleted account".
  const ChatRow marked = rowOf(R"({"id":"c","type":"direct","unread":0,"marked_unread":true,"team_state":"solved"})",
                               {message("9", "u-2")});
  EXPECT_TRUE(marked.unread && marked.markedUnread && marked.teamSolved);
  EXPECT_EQ(marked.unreadCount, 0);
  EXPECT_EQ(marked.name, "Deleted account");
}

// Calls chatRowOf directly, because the rowOf helper belongs to a fixture that switches to
// English.
TEST(ChatRowSwahili, TextsFollowTheLanguage) {
  ChatThread thread(Json::parse(R"({"id":"c","type":"direct","typing":["x"]})"));
  EXPECT_EQ(chatRowOf(thread, RowContext{kMe, kNow, false, {}}).preview, "anaandika...");
}

// ---- the model ----

const char* kTabRecords = R"([
  {"id":"a","type":"direct","other":{"name":"Amina"},"sort_at":"2024-05-03"},
  {"id":"b","type":"direct","other":{"name":"Baraka"},"sort_at":"2024-05-02","unread":1},
  {"id":"c","type":"direct","other":{"name":"Neema"},"sort_at":"2024-05-01"},
  {"id":"g","type":"group","title":"Kikundi","sort_at":"2024-05-09"}])";

// The members depend on each other in the order they stand: the model needs the core and the
// tester needs the model. Destruction runs backwards, so the tester goes before the model it
// watches. In Fatal mode it ends the run when the model breaks the rules of QAbstractItemModel, so
// every test here checks the signals too.
class ChatModel : public ::testing::Test {
 protected:
  std::shared_ptr<ChatCore> core_ = coreWith(kTabRecords);
  ChatListModel model_{core_};
  QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::Fatal};

  // Starts after the lead rows, so the result holds chats only, whatever stands above them.
  QStringList ids() const {
    QStringList out;
    for (int row = model_.leadCount(); row < model_.rowCount(); ++row) out << model_.rowAt(row).id;
    return out;
  }
  // Works on a copy of the record and sets it back whole. The model is not told about it here; a
  // test must call refresh with the same id to see the change in the rows.
  void change(const char* id, const char* field, const Json& value) {
    Json record = core_->thread(id)->data();
    record[field] = value;
    core_->thread(id)->setData(std::move(record));
  }
};

TEST_F(ChatModel, ListsTheTabInRankOrder) {
  EXPECT_EQ(ids(), QStringList({"a", "b", "c"}));
  // Moves from one scope to the next on the same model, so the rows of the earlier scope must be
  // gone. Only "b" has unread messages, and "g" appears only once the tab is groups, although it
  // is the newest record.
  model_.setScope({.tab = "chats", .filterKey = "unread", .search = "", .archived = false, .only = std::nullopt});
  EXPECT_EQ(ids(), QStringList({"b"}));
  model_.setScope({.tab = "groups", .filterKey = "all", .search = "", .archived = false, .only = std::nullopt});
  EXPECT_EQ(ids(), QStringList({"g"}));
}

TEST_F(ChatModel, ANothingPollTouchesNothing) {
  QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model_, &QAbstractItemModel::modelReset);
  QSignalSpy moved(&model_, &QAbstractItemModel::rowsMoved);
  // An empty set of ids means that no chat changed. Any signal here would make the view repaint
  // for nothing.
  model_.refresh({});
  EXPECT_EQ(changed.count() + reset.count() + moved.count(), 0);
}

TEST_F(ChatModel, AChangedChatUpdatesOnlyItsRow) {
  QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
  QSignalSpy moved(&model_, &QAbstractItemModel::rowsMoved);
  change("b", "unread", 4);
  model_.refresh({"b"});
  // An ASSERT, because the lines below read the first recorded signal and there must be one.
  ASSERT_EQ(changed.count(), 1);
  // The first two arguments of dataChanged are the top and bottom index. Both are row 1, so the
  // repaint covers "b" and neither neighbour.
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
  EXPECT_EQ(moved.count(), 0);
  EXPECT_EQ(model_.rowAt(1).unreadCount, 4);
}

TEST_F(ChatModel, ANewerChatMovesUpAndKeepsItsSelection) {
  QItemSelectionModel selection(&model_);
  // The selection sits on "c" in the last row. A selection model follows rows through moves but is
  // cleared by a reset, so the checks below hold only if the model reports a real move.
  selection.setCurrentIndex(model_.index(2), QItemSelectionModel::ClearAndSelect);
  QSignalSpy reset(&model_, &QAbstractItemModel::modelReset);
  change("c", "sort_at", "2024-05-10");
  model_.refresh({"c"});
  EXPECT_EQ(ids(), QStringList({"c", "a", "b"}));
  EXPECT_EQ(selection.currentIndex().row(), 0);
  EXPECT_TRUE(selection.isRowSelected(0));
  EXPECT_EQ(reset.count(), 0);
  // The same chat now goes down, from row 0 to row 2. Moves in both directions matter, because Qt
  // counts the target row of a downward move differently from an upward one.
  change("c", "sort_at", "2024-01-01");
  model_.refresh({"c"});
  EXPECT_EQ(ids(), QStringList({"a", "b", "c"}));
  EXPECT_EQ(selection.currentIndex().row(), 2);
}

TEST_F(ChatModel, ManyChangesAtOnceLayTheRowsOutAgainKeepingTheSelection) {
  QItemSelectionModel selection(&model_);
  selection.setCurrentIndex(model_.index(0), QItemSelectionModel::ClearAndSelect);  // "a"
  QSignalSpy reset(&model_, &QAbstractItemModel::modelReset);
  change("c", "sort_at", "2024-05-10");
  change("b", "archived", true);
  QSet<QString> many{"b", "c"};
  // Fills the set with ids of chats that do not exist until it is larger than kRowByRow, the limit
  // up to which changes are handled row by row. Ids without a chat must be passed over.
  for (int i = 0; many.size() <= ChatListModel::kRowByRow; ++i) many.insert("gone" + QString::number(i));
  model_.refresh(many);
  // "c" is now newest, "b" has left as archived, and the selected "a" has gone from row 0 to row
  // 1, taking the selection along without a reset.
  EXPECT_EQ(ids(), QStringList({"c", "a"}));
  EXPECT_EQ(selection.currentIndex().row(), 1);
  EXPECT_EQ(reset.count(), 0);
}

TEST_F(ChatModel, ChatsEnterAndLeaveTheirTab) {
  change("a", "archived", true);
  // "a" leaves because it is archived. "g" belongs to the groups tab and had no row here, so
  // naming it must change nothing.
  model_.refresh({"a", "g"});
  EXPECT_EQ(ids(), QStringList({"b", "c"}));
  // This list brings the new chat "n". It is pinned, so it enters at the top although its sort_at
  // is the oldest of the three.
  core_->_chats(Json::parse(R"([
    {"id":"b","type":"direct","sort_at":"2024-05-02","unread":1},
    {"id":"c","type":"direct","sort_at":"2024-05-01"},
    {"id":"n","type":"direct","pinned":true,"sort_at":"2020-01-01"}])"));
  // "a" and "g" have no row in this tab at this point, and refresh has to accept them next to the
  // id that does enter.
  model_.refresh({"a", "g", "n"});
  EXPECT_EQ(ids(), QStringList({"n", "b", "c"}));
}

TEST_F(ChatModel, TheOpenChatHidesItsDraftUntilAnotherOpens) {
  // The model asks this function for the draft of a chat id. Only "a" has one; an empty string
  // means none.
  model_.setDraftSource([](const QString& id) { return id == u"a" ? QStringLiteral("Sawa") : QString(); });
  EXPECT_EQ(model_.rowAt(0).draft, "Sawa");
  model_.setOpenId("a");
  EXPECT_TRUE(model_.rowAt(0).draft.isEmpty());
  // Opening "b" must bring back the draft of "a" without a refresh, so setOpenId has to renew the
  // row of the chat that was open before as well as the new one.
  model_.setOpenId("b");
  EXPECT_EQ(model_.rowAt(0).draft, "Sawa");
}

TEST_F(ChatModel, ASearchKeepsTheRowsThatStayAndTakesBackTheOthers) {
  QSignalSpy reset(&model_, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&model_, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
  // The search is trimmed and ignores case, so " NE" finds Neema, which is chat "c".
  model_.setScope({.tab = "chats", .filterKey = "all", .search = " NE", .archived = false, .only = std::nullopt});
  EXPECT_EQ(ids(), QStringList({"c"}));
  model_.setScope({.tab = "chats", .filterKey = "all", .search = "", .archived = false, .only = std::nullopt});
  EXPECT_EQ(ids(), QStringList({"a", "b", "c"}));
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(removed.count(), 1);   // a and b leave together
  EXPECT_EQ(inserted.count(), 1);  // and come back together
  // "only" narrows the tab to the given ids. This step makes no reset either, since the final
  // count of 1 belongs to the change of tab.
  model_.setScope({.tab = "chats", .filterKey = "all", .search = "", .archived = false, .only = QSet<QString>{"b"}});
  EXPECT_EQ(ids(), QStringList({"b"}));
  model_.setScope({.tab = "groups", .filterKey = "all", .search = "", .archived = false, .only = std::nullopt});
  EXPECT_EQ(reset.count(), 1);  // another tab starts over
}

TEST_F(ChatModel, LeadRowsStandAboveTheChatsThroughMovesAndChanges) {
  // Two lead rows and three chats give five rows. rowOf counts in model rows, so the first chat
  // stands at 2, not at 0.
  model_.setLeads({{LeadRow::FindChannels}, {LeadRow::Archived, 2}});
  EXPECT_EQ(model_.rowCount(), 5);
  EXPECT_EQ(model_.rowOf("a"), 2);
  // The move of "c" must be worked out with the two lead rows added: from row 4 to row 2. The
  // tester would catch a move reported without that offset.
  change("c", "sort_at", "2024-05-10");
  model_.refresh({"c"});
  EXPECT_EQ(ids(), QStringList({"c", "a", "b"}));
  // Made after the move, so it counts only what setLeads sends. The same kinds of lead with
  // another count should update one row and leave the rest.
  QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
  model_.setLeads({{LeadRow::FindChannels}, {LeadRow::Archived, 3}});
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(model_.leadAt(1).count, 3);
  // One lead row instead of two shifts all the chats up by one, so "c" goes from row 2 to row 1.
  model_.setLeads({{LeadRow::BackToChats}});
  EXPECT_EQ(model_.leadCount(), 1);
  EXPECT_EQ(model_.rowOf("c"), 1);
}

TEST_F(ChatModel, ChoosingAChatRepaintsOnlyItsRow) {
  // Sets an empty choice before the spy exists, so the spy counts only the step from nothing
  // chosen to "b" chosen.
  model_.setChosen(QSet<QString>());
  QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
  model_.setChosen(QSet<QString>{"b"});
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
}

// ---- drawing ----

class ChatRowPaint : public ChatListLanguage {};

// The height is exactly three rows, so row n of the list starts at n * kRowHeight in the image and
// the pixel helpers can find it by number. The panel colour is laid down first as the ground for
// anything the view paints translucent.
QImage paintedList(ChatListView& view) {
  view.resize(360, 3 * ChatRowDelegate::kRowHeight);
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Zv::panel());
  view.render(&image);
  return image;
}

// A translucent colour laid over an opaque one.
QColor over(const QColor& top, const QColor& bottom) {
  // Each channel is mixed by the alpha of the top colour. White at alpha 0.25 over black gives
  // 0.25 in each channel, and the result is opaque, ready to compare with image pixels.
  const qreal a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                          top.blueF() * a + bottom.blueF() * (1 - a));
}

// Counts the pixels of one row that have about the given colour. The image must reach down to the
// end of that row.
int pixelsNear(const QImage& image, int row, const QColor& color) {
  int count = 0;
  for (int y = row * ChatRowDelegate::kRowHeight; y < (row + 1) * ChatRowDelegate::kRowHeight; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The three channel differences are added up: 3 + 4 + 4 = 11 still counts, 4 + 4 + 4 = 12
      // does not. The slack absorbs rounding when colours are blended.
      if (qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) + qAbs(c.blue() - color.blue()) < 12) ++count;
    }
  }
  return count;
}

TEST_F(ChatRowPaint, TheOpenRowStandsOutAndUnreadRowsCarryGold) {
  auto core = coreWith(kTabRecords);
  // "b" needs a message to have a time to draw. Its unread state comes from the record, not from
  // this message.
  core->thread("b")->messages.push_back(message("5", "u-2"));
  ChatListView view(core);
  view.chats().setClock([] { return kNow; });
  view.chats().setOpenId("c");
  const QImage image = paintedList(view);
  const QColor ground = image.pixelColor(300, 60);  // an empty spot of the first row
  // The highlight is translucent, so its final colour depends on what lies below it. It is worked
  // out from the ground of an ordinary row instead of being compared directly.
  const QColor open = over(Zv::active(), ground);
  EXPECT_GT(pixelsNear(image, 2, open), 1000);
  EXPECT_EQ(pixelsNear(image, 0, open), 0);
  // Text and badge have soft edges, so only a part of their pixels comes near the full gold. The
  // limit is therefore low, while the read row above must have none at all.
  EXPECT_GT(pixelsNear(image, 1, Zv::gold()), 10);   // time and badge of the unread chat
  EXPECT_EQ(pixelsNear(image, 0, Zv::gold()), 0);
}


TEST(ChatListViewPress, ALongPressAsksForTheMenuAndIsNoTap) {
  auto core = coreWith(kTabRecords);
  ChatListView view(core);
  view.resize(360, 300);
  view.show();
  QSignalSpy tapped(&view, &ChatListView::chatTapped);
  QSignalSpy held(&view, &ChatListView::chatLongPressed);
  // Row 1 is "b" in rank order, which is why both signals are expected to carry that id.
  const QPoint second = view.visualRect(view.chats().index(1)).center();
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, second);
  // The button stays down while this waits for the signal, up to five seconds. Without it there
  // would be no held[0] to read below.
  ASSERT_TRUE(held.wait(5000));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(held[0][0].toString(), "b");
  EXPECT_EQ(tapped.count(), 0);
  // An ordinary click at the same spot must still tap. The long press may swallow its own release
  // but not the next click.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, second);
  ASSERT_EQ(tapped.count(), 1);
  EXPECT_EQ(tapped[0][0].toString(), "b");
}

// ---- avatar pictures ----

QByteArray solidPng(const QColor& color) {
  // Encodes the picture in memory, so the server has real PNG bytes to send without a file on
  // disk.
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Gives the avatar store a local server to fetch from: "pic" answers with a red PNG and "gone"
// with a 404. The server counts the requests per action, which is how the tests see whether a
// picture was fetched again.
class AvatarPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is one instance for the process. Without clearing it, pictures or failures from an
    // earlier test could answer in place of the server.
    AvatarPictures::instance().clear();
    ASSERT_GT(server_.start(), 0);
    server_.addSession("tok", "u-me");
    const std::string png = solidPng(Qt::red).toStdString();
    // The handler keeps its own copy of the bytes, because it runs long after SetUp and its local
    // variables are gone.
    server_.handle("api", "pic", [png](const dev::Request&) {
      dev::Reply reply;
      reply.body = png;
      reply.contentType = "image/png";
      return reply;
    });
    server_.handle("api", "gone", [](const dev::Request&) { return dev::Reply::fail("Not found", 404); });
    // Built after start, so that the address it is given is that of the running server.
    api_ = std::make_shared<ZeloApi>(QStringLiteral("tok"), QString::fromStdString(server_.baseUrl()));
  }
  void TearDown() override { server_.stop(); }

  // Makes three chats, of which "a" and "b" share one picture address and "c" has none. The id
  // doubles as sort_at, and newest comes first, so the rows stand as c, b, a.
  std::shared_ptr<ChatCore> coreWithPictures(const char* address) {
    auto core = std::make_shared<ChatCore>(api_, kMe, QByteArray());
    Json records = Json::array();
    for (const char* id : {"a", "b", "c"}) {
      Json other{{"name", "Mtu"}};
      // Wrapped in std::string so that the text is compared; two char pointers would be compared
      // by address.
      if (std::string(id) != "c") other["avatar_url"] = address;
      records.push_back({{"id", id}, {"type", "direct"}, {"sort_at", id}, {"other", other}});
    }
    core->_chats(std::move(records));
    return core;
  }

  dev::DevServer server_;
  std::shared_ptr<ZeloApi> api_;
};

// The middle of the avatar of a row in a painted list.
QColor avatarMiddle(const QImage& image, int row) {
  // x is 14 + 24 = 38, the middle of an avatar 48 wide that starts 14 from the left edge.
  return image.pixelColor(14 + 24, row * ChatRowDelegate::kRowHeight + ChatRowDelegate::kRowHeight / 2);
}

TEST_F(AvatarPicturesTest, EachAddressIsFetchedOnceAndTheRowsThatShowItRepaint) {
  auto core = coreWithPictures("api?action=pic");
  ChatListView view(core);
  view.show();
  const QImage before = paintedList(view);
  EXPECT_NE(avatarMiddle(before, 1), QColor(Qt::red));  // initials on the gradient while it loads
  // A second paint while the picture is still loading. It must not start another request, which
  // the count at the end confirms.
  paintedList(view);
  int paints = 0;
  struct Filter : QObject {
    int* paints;
    explicit Filter(int* p) : paints(p) {}
    // Only counts the paint events. Returning false lets them go on to the viewport, so the view
    // still draws.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++*paints;
      return false;
    }
  } filter(&paints);
  view.viewport()->installEventFilter(&filter);
  test::wait(qCoro(&AvatarPictures::instance(), &AvatarPictures::settled));
  // Repaints asked for by an arriving picture are queued as events; this delivers them before the
  // count is read.
  QCoreApplication::processEvents();
  EXPECT_GT(paints, 0);
  const QImage after = paintedList(view);
  EXPECT_NE(avatarMiddle(after, 0), QColor(Qt::red));  // "c" has no picture
  EXPECT_EQ(avatarMiddle(after, 1), QColor(Qt::red));  // "b" and "a" share one
  EXPECT_EQ(avatarMiddle(after, 2), QColor(Qt::red));
  // Another size is made from the kept bytes.
  const AvatarInfo small{"b", "Mtu", QStringLiteral("api?action=pic"), api_, 32};
  // The first lookup at 32 reports loading because only the size used by the rows is ready. The
  // new size arrives through the same settled signal.
  EXPECT_TRUE(AvatarPictures::instance().lookup(small, 32).loading);
  test::wait(qCoro(&AvatarPictures::instance(), &AvatarPictures::settled));
  EXPECT_EQ(AvatarPictures::instance().lookup(small, 32).picture.size(), QSize(32, 32));
  // Two rows, several paints and a second size together cost a single request.
  EXPECT_EQ(server_.count("api", "pic"), 1);
}

TEST_F(AvatarPicturesTest, AFailedPictureIsNotAskedForAgainAtOnce) {
  auto core = coreWithPictures("api?action=gone");
  ChatListView view(core);
  paintedList(view);
  // A failed fetch ends in settled too; otherwise this wait would not return.
  test::wait(qCoro(&AvatarPictures::instance(), &AvatarPictures::settled));
  paintedList(view);
  // Asks with the same address, api and size as the rows do. A result that is not loading means
  // the failure is remembered, and the count shows that the second paint sent nothing.
  EXPECT_FALSE(AvatarPictures::instance().lookup({"a", "Mtu", QStringLiteral("api?action=gone"), api_, 48}, 48).loading);
  EXPECT_EQ(server_.count("api", "gone"), 1);
}

}  // namespace
}  // namespace zv
