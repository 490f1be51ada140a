// The account tool pages driven like a user would: the backup page makes a file through the save dialog
// and opens it into the viewer; the viewer's lists; my data, number change and deletion against the
// fake server.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "net/api.h"
#include "auth_actions.h"
#include "backup_support.h"
#include "chat_ops_fixture.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "account/native_kdf.h"
#include "time_zone.h"
#include "ui/account/account_parts.h"
#include "ui/account/account_pages.h"
#include "ui/account/backup_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/account/backup_view.h"
#include "ui/kit/frame.h"

namespace zv {
namespace {

using test::wait;
using test::waitUntil;

// The desktop's dialogs, answered by the test.
class ScriptedFiles : public FileSelectionPlugin {
 public:
  // Both dialogs count their calls, so a test can prove that a dialog was never reached. An empty
  // openPaths means nothing was chosen, and an empty savePlace means the save was cancelled.
  QCoro::Task<QStringList> openFiles(QString, QStringList, bool) override {
    ++opens;
    const QStringList paths = openPaths;  // a copy: `co_return member` may move from it
    co_return paths;
  }
  QCoro::Task<std::optional<QString>> saveFile(QString, QString suggestedName) override {
    ++saves;
    suggested = suggestedName;
    // Copied into a local for the same reason as in openFiles: the member must keep its value for
    // a second call.
    const std::optional<QString> place = savePlace;
    co_return place;
  }
  std::optional<QString> savePlace;
  QStringList openPaths;
  QString suggested;
  int opens = 0, saves = 0;
};

// Lives outside the fixture because countSignOut is a plain function with no object to count in.
// It keeps its value between tests, so a test that reads it sets it to zero first.
int signOuts = 0;
QCoro::Task<> countSignOut() {
  ++signOuts;
  co_return;
}

// Takes the wrapping field and fills the line edit inside it. A failed ASSERT here returns from
// this helper only, and the calling test goes on.
void typeInto(QWidget* field, const QString& text) {
  ASSERT_NE(field, nullptr);
  auto* edit = field->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->setText(text);
}

void press(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  // A disabled widget would ignore the click, and the test would then fail later at some unrelated
  // wait. Checking here names the widget at once.
  ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
  QTest::mouseClick(widget, Qt::LeftButton);
}

class AccountToolsTest : public test::ChatOpsFixture {
 protected:
  // As a member it is in force before SetUp runs and until after TearDown, so times formatted
  // anywhere in a test use the same zone.
  const test::TimeZoneScope zone_;  // local dates here are East Africa Time
  void SetUp() override {
    appLanguage().setValue("en");  // before the engines are made: their server clients keep it
    ChatOpsFixture::SetUp();
    messenger_.setHandler(kCryptoChannel, test::backupQuickHost);
    plugins_.registerPlugin(FileSelectionPlugin::kName, files_);
    // The bridge gets plain pointers to two members of this fixture, so TearDown has to clear it
    // before they are destroyed.
    setHostBridge(&messenger_, &plugins_);
    ASSERT_TRUE(folder_.isValid());
    nav_ = std::make_unique<Navigator>();
    nav_->resize(500, 800);
    nav_->open(new ZvPage);  // the page the tools open over
    nav_->show();
  }
  void TearDown() override {
    // The navigator goes first, while the bridge and the base fixture's server are still there for
    // its pages. Objects released with deleteLater() wait for an event, which is delivered by hand
    // here so that they do not outlive the parts they use.
    nav_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setHostBridge(nullptr, nullptr);
    ChatOpsFixture::TearDown();
  }

  template <class Page>
  Page* show(Page* page) {
    // Hands back the same pointer with its own type, so that a test can create, open and keep a
    // page in one expression.
    nav_->open(page);
    return page;
  }
  template <class W = QWidget>
  W* part(QWidget* page, const char* name) {
    return page->findChild<W*>(QString::fromLatin1(name));
  }
  QString path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

  Messenger messenger_;
  PluginRegistry plugins_;
  std::shared_ptr<ScriptedFiles> files_ = std::make_shared<ScriptedFiles>();
  QTemporaryDir folder_;
  std::unique_ptr<Navigator> nav_;
};

TEST_F(AccountToolsTest, PasswordsAreCheckedBeforeAnythingIsRead) {
  auto* page = show(new BackupScreen(amina().core));
  // Seven characters fail on length. The second pair differs only by a trailing space. The third
  // compares eight spaces with seven, which would be equal if either were trimmed, so it must fail
  // as a mismatch.
  const struct {
    const char* first;
    const char* second;
    const char* error;
  } cases[] = {
      {"1234567", "1234567", "The backup password needs at least 8 characters."},
      {"12345678", "12345678 ", "The two passwords are not the same."},
      {"        ", "       ", "The two passwords are not the same."},
  };
  for (const auto& c : cases) {
    typeInto(part(page, "zvBackupPassword"), c.first);
    typeInto(part(page, "zvBackupAgain"), c.second);
    wait(page->_make());
    EXPECT_EQ(page->error(), c.error) << c.first;
  }
  // Neither the server nor the save dialog was touched by the three refused attempts, so the
  // password checks come before both.
  EXPECT_EQ(server_.count("api", "backup_messages"), 0);
  EXPECT_EQ(files_->saves, 0);

  // Eight spaces are a password: passwords are never trimmed.
  typeInto(part(page, "zvBackupPassword"), "        ");
  typeInto(part(page, "zvBackupAgain"), "        ");
  files_->savePlace = std::nullopt;  // the user cancels the save dialog
  wait(page->_make());
  // Cancelling counts as a normal end: there is no error, the busy state and status text are
  // cleared, and no file is left in the folder.
  EXPECT_EQ(page->error(), "");
  EXPECT_EQ(files_->saves, 1);
  EXPECT_FALSE(page->busy());
  EXPECT_EQ(page->status(), "");
  EXPECT_TRUE(QDir(folder_.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(AccountToolsTest, ABackupIsSavedAndOpensInTheViewer) {
  const QString direct = loaded("direct", {&amina(), &baraka()});
  const QString group = loaded("group", {&amina(), &baraka(), &neema()});
  send(amina(), direct, "Tuonane kesho");
  send(baraka(), direct, "Sawa");
  send(neema(), group, "Karibuni wote");
  wait(amina().core->load());

  auto* page = show(new BackupScreen(amina().core));
  typeInto(part(page, "zvBackupPassword"), "siri ya familia");
  typeInto(part(page, "zvBackupAgain"), "siri ya familia");
  files_->savePlace = path("backup.zelvoran");
  press(part(page, "zvMakeBackup"));
  // The click returns while the work is still running. Both conditions matter: the dialog is
  // counted before the file is written, and busy() alone could be false before the work begins.
  ASSERT_TRUE(waitUntil([&] { return files_->saves == 1 && !page->busy(); }));
  EXPECT_EQ(page->error(), "");
  EXPECT_EQ(files_->suggested, "Zelvoran-backup-" + QDate::currentDate().toString("yyyy-MM-dd") + ".zelvoran");
  ASSERT_TRUE(QFile::exists(path("backup.zelvoran")));
  // Only the finished file is there: the write went through a temporary file.
  EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList{"backup.zelvoran"});
  auto* bar = nav_->window()->findChild<QLabel*>("zvSayBar");
  ASSERT_NE(bar, nullptr);
  // Two messages from the direct chat and one from the group.
  EXPECT_EQ(bar->text(), "Backup saved: 3 messages");

  // Opening: an empty password asks for it before any file is chosen.
  wait(page->_open());
  EXPECT_EQ(page->error(), "Enter the backup password.");
  // The count is still zero, so the next attempt is the first to reach the dialog. That attempt
  // adds a trailing space to the right password, which must not open the file.
  EXPECT_EQ(files_->opens, 0);
  files_->openPaths = {path("backup.zelvoran")};
  typeInto(part(page, "zvOpenPassword"), "siri ya familia ");
  wait(page->_open());
  EXPECT_EQ(page->error(), "This password does not open the backup.");

  typeInto(part(page, "zvOpenPassword"), "siri ya familia");
  press(part(page, "zvChooseBackup"));
  BackupViewScreen* viewer = nullptr;
  // The condition stores the top page in viewer as it polls, so the pointer is set once the wait
  // succeeds. Until then the top is still the backup page and the cast gives null.
  ASSERT_TRUE(waitUntil([&] { return (viewer = qobject_cast<BackupViewScreen*>(nav_->top())) != nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(viewer->title(), "Backup");
  // Only the start is compared, because the time the backup was made follows and changes with each
  // run.
  EXPECT_TRUE(viewer->header().startsWith("Amina · +255712000000 · ")) << viewer->header().toStdString();
  auto* chats = part<QListView>(viewer, "zvBackupChats");
  ASSERT_NE(chats, nullptr);
  ASSERT_EQ(chats->model()->rowCount(), 2);
  // The order of the two chats is not part of this test, so the group's row is found by its name.
  int groupRow = chats->model()->index(0, 0).data().toString() == "Familia" ? 0 : 1;
  viewer->openChat(groupRow);
  auto* chat = qobject_cast<BackupViewScreen*>(nav_->top());
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->title(), "Familia");
  // The chat was opened over the chat list, so the two viewer pages are closed from the top down.
  // The backup page stays busy until the list has closed.
  chat->finish();
  viewer->finish();
  // The page's wait for the viewer resumes on a queued call: delivered before the viewer goes.
  QCoreApplication::processEvents();
  ASSERT_TRUE(waitUntil([&] { return !page->busy(); }));
  EXPECT_EQ(nav_->top(), page);
}

TEST_F(AccountToolsTest, OnlyTheTickedChatsGoIn) {
  const QString direct = loaded("direct", {&amina(), &baraka()});
  const QString group = loaded("group", {&amina(), &baraka(), &neema()});
  send(baraka(), direct, "Habari");
  send(neema(), group, "Kikao");
  wait(amina().core->load());
  auto* page = show(new BackupScreen(amina().core));
  QListWidget* choice = page->chatChoice();
  ASSERT_EQ(choice->count(), 2);
  EXPECT_FALSE(page->chosenChats().has_value());  // all ticked: every listed chat
  typeInto(part(page, "zvBackupPassword"), "siri ya familia");
  typeInto(part(page, "zvBackupAgain"), "siri ya familia");
  // With nothing ticked and good passwords, the refusal must come from the chat choice. The server
  // count below shows that no messages were read for it.
  for (int i = 0; i < 2; ++i) choice->item(i)->setCheckState(Qt::Unchecked);
  wait(page->_make());
  EXPECT_EQ(page->error(), "Choose at least one chat.");
  EXPECT_EQ(server_.count("api", "backup_messages"), 0);

  // Rows carry the chat id under Qt::UserRole, so the group is ticked by id and not by its
  // position.
  for (int i = 0; i < 2; ++i)
    if (choice->item(i)->data(Qt::UserRole).toString() == group) choice->item(i)->setCheckState(Qt::Checked);
  files_->savePlace = path("group.zelvoran");
  wait(page->_make());
  QFile file(path("group.zelvoran"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Reads the file back with openBackup instead of the page, which shows what was really written:
  // one chat, with the direct chat left out.
  const BackupContents opened = wait(openBackup(file.readAll(), "siri ya familia"));
  ASSERT_EQ(opened.chats.size(), 1u);
  EXPECT_EQ(opened.chats[0].name, "Familia");
  EXPECT_EQ(opened.chats[0].messages.at(0).text, "Kikao");
}

TEST_F(AccountToolsTest, ClosingThePageStopsTheMakingQuietly) {
  const QString direct = loaded("direct", {&amina(), &baraka()});
  send(baraka(), direct, "Habari");
  // Holds the server's answer back for 300 ms, so the page can be closed while it is still reading
  // chats.
  server_.control("api", "backup_messages", dev::Control::delayed(std::chrono::milliseconds(300)));
  auto* page = show(new BackupScreen(amina().core));
  typeInto(part(page, "zvBackupPassword"), "siri ya familia");
  typeInto(part(page, "zvBackupAgain"), "siri ya familia");
  files_->savePlace = path("never.zelvoran");
  // A QCoro task starts running when it is called, so the page is busy before anything waits on
  // it. The task is kept in a variable so that it can be awaited after the page is closed.
  auto making = page->_make();
  EXPECT_TRUE(page->busy());
  EXPECT_TRUE(waitUntil([&] { return page->status() == "Reading chats... 0 of 1"; }));
  page->finish();
  // Waits for the abandoned work to come to its end, so the checks below see its final result: it
  // stopped before the save dialog, although a place was ready.
  wait(std::move(making));
  EXPECT_EQ(files_->saves, 0);
  EXPECT_FALSE(QFile::exists(path("never.zelvoran")));
}

TEST_F(AccountToolsTest, OpeningShowsTheMessageOfADamagedFile) {
  auto* page = show(new BackupScreen(amina().core));
  // The first file is no backup at all. The second has a rounds value of 700000 and must give the
  // newer-version message, not the one for a wrong password. The third is made with the matching
  // key but holds a JSON list, so it fails on its content after the password has been accepted.
  const struct {
    const char* name;
    QByteArray bytes;
    const char* error;
  } cases[] = {
      {"notes.txt", "hello", "This is not a Zelvoran backup file."},
      {"newer.zelvoran",
       test::backupFileAround("{}", test::backupQuickKey("password", "salt"), "salt", QByteArray(12, 'i'), true,
                              {{"rounds", 700000}}),
       "This backup was made by a newer Zelvoran. Update the app and try again."},
      {"list.zelvoran",
       test::backupFileAround("[]", test::backupQuickKey("password", "salt"), "salt", QByteArray(12, 'i'), true),
       "This backup could not be opened."},
  };
  typeInto(part(page, "zvOpenPassword"), "password");
  for (const auto& c : cases) {
    QFile file(path(c.name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    // Closing flushes the bytes to disk before the page reads the file through its path.
    file.close();
    files_->openPaths = {path(c.name)};
    wait(page->_open());
    EXPECT_EQ(page->error(), c.error) << c.name;
    EXPECT_FALSE(page->busy());
  }
  // An empty file is passed over without a word.
  QFile empty(path("empty"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  files_->openPaths = {path("empty")};
  wait(page->_open());
  // The page is still on top, so no viewer was opened for the empty file.
  EXPECT_EQ(nav_->top(), page);
}

// ---- the viewer ----

std::shared_ptr<const BackupContents> bigBackup(int messages) {
  // Builds a direct chat with the given number of messages, counting the system line at row 0, and
  // a second chat with none. After row 0, odd rows come from Amina and even rows from Baraka. Each
  // text is repeated one to seven times so that row heights vary: row 9 has 1 + 9 % 7 = 3 copies,
  // and arg() fills the number into each of them.
  BackupContents contents;
  contents.accountName = "Amina";
  contents.accountPhone = "+255712000000";
  contents.madeAt = "2026-05-01T06:30:00.000Z";
  BackupChat chat{"Baraka", "direct", {}};
  chat.messages.reserve(std::size_t(messages));
  chat.messages.push_back({"2026-05-01T06:00:00.000Z", std::nullopt, "Messages are end-to-end encrypted"});
  for (int i = 1; i < messages; ++i)
    chat.messages.push_back({"2026-05-01T06:00:00.000Z", i % 2 ? QString("Amina") : QString("Baraka"),
                             QString("Ujumbe namba %1 ").repeated(1 + i % 7).arg(i)});
  // Moved, so that the messages are not copied; chat must not be used after this.
  contents.chats.push_back(std::move(chat));
  contents.chats.push_back({"Kazi", "channel", {}});
  return std::make_shared<const BackupContents>(std::move(contents));
}

TEST_F(AccountToolsTest, TheViewerShowsAHugeChatFromTheBottomAndMeasuresOnlyWhatIsInSight) {
  const auto contents = bigBackup(100000);
  auto* list = show(new BackupViewScreen(contents));
  // The backup was made at 06:30 UTC, which is 09:30 in the fixture's zone.
  EXPECT_EQ(list->header(), "Amina · +255712000000 · 1/5/2026 09:30");
  list->openChat(0);
  auto* screen = qobject_cast<BackupViewScreen*>(nav_->top());
  ASSERT_NE(screen, nullptr);
  auto* view = screen->findChild<BackupChatView*>();
  ASSERT_NE(view, nullptr);
  // Rows in sight depend on the size of the viewport, so the checks wait until the view has been
  // laid out.
  ASSERT_TRUE(waitUntil([&] { return view->isVisible() && view->viewport()->height() > 100; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(view->rowCount(), 100000);
  EXPECT_TRUE(view->atBottom());
  EXPECT_EQ(view->rowsInSight().second, 99999);
  // Far fewer rows are measured than the chat holds. Measuring the whole chat would still pass the
  // checks above but make opening it slow, so the limit guards the cost.
  EXPECT_LT(view->measuredCount(), 200);

  view->scrollToTop();
  EXPECT_EQ(view->rowsInSight().first, 0);
  EXPECT_FALSE(view->atBottom());
  // Scrolled by the reader into the middle, the row at the top stays there, even when a narrower
  // window makes every row taller.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
  // Remembers the row at the top before the resize. It must lie well away from row 0, or the later
  // comparison would pass even if the view had jumped to the start.
  const int top = view->rowsInSight().first;
  EXPECT_GT(top, 1000);
  // The limit is wider than before because the view has by now been at the bottom, at the top and
  // in the middle.
  EXPECT_LT(view->measuredCount(), 600);
  nav_->resize(330, 800);
  // Waits until the narrower width has reached the viewport; before that the top row would be
  // unchanged for the wrong reason.
  ASSERT_TRUE(waitUntil([&] { return view->viewport()->width() < 330; }));
  EXPECT_EQ(view->rowsInSight().first, top);
  EXPECT_FALSE(view->atBottom());
  view->scrollToBottom();
  EXPECT_EQ(view->rowsInSight().second, 99999);

  // The account's own messages sit on the right, a namesake's too; system lines have no side.
  EXPECT_TRUE(view->onRight(1));
  // The rows follow bigBackup: row 1 is from Amina, the account's name, row 2 is from Baraka, and
  // row 0 has no sender.
  EXPECT_FALSE(view->onRight(2));
  EXPECT_FALSE(view->onRight(0));

  // The first chat is closed before the second opens, so the list is again the page underneath.
  screen->finish();
  list->openChat(1);
  auto* empty = qobject_cast<BackupViewScreen*>(nav_->top());
  ASSERT_NE(empty, nullptr);
  auto* label = part<QLabel>(empty, "zvBackupEmpty");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "No messages in this chat.");
}

TEST(BackupTimeText, IsoTimesShowInLocalTime) {
  const test::TimeZoneScope zone;  // UTC+3
  // Three hours on from 21:07 is 00:07 the next day, so the date has to move with the time. Day
  // and month have no leading zero, but hours and minutes do.
  EXPECT_EQ(backupTimeText("2026-01-05T21:07:00.000Z"), "6/1/2026 00:07");
  EXPECT_EQ(backupTimeText("2026-11-15T08:30:00.123456Z"), "15/11/2026 11:30");
  // Text that is not a time gives an empty string, so a caller can show the result without
  // checking it first.
  EXPECT_EQ(backupTimeText("yesterday"), "");
  EXPECT_EQ(backupTimeText(""), "");
}

TEST(RowHeightsIndex, FindsRowsByHeightAfterChanges) {
  RowHeights heights;
  // The four rows start at 0, 10, 30 and 60, so top(2) is 10 + 20 = 30 and the total is 100.
  heights.reset({10, 20, 30, 40});
  EXPECT_EQ(heights.total(), 100);
  EXPECT_EQ(heights.top(2), 30);
  // A position on a border belongs to the row that starts there: 9.9 is still row 0 and 10 is row
  // 1. Positions outside are clamped, so -5 gives the first row and 500 the last.
  const struct {
    double y;
    std::size_t row;
  } cases[] = {{-5, 0}, {0, 0}, {9.9, 0}, {10, 1}, {29, 1}, {30, 2}, {99, 3}, {500, 3}};
  for (const auto& c : cases) EXPECT_EQ(heights.rowAt(c.y), c.row) << c.y;
  // Shrinking row 1 from 20 to 5 moves the later rows up by 15: row 2 now starts at 15 and row 3
  // at 45. A stale sum would still put 15 in row 1.
  heights.set(1, 5);
  EXPECT_EQ(heights.total(), 85);
  EXPECT_EQ(heights.top(3), 45);
  EXPECT_EQ(heights.rowAt(15), 2u);
}

// ---- my data, number change, deletion ----

TEST_F(AccountToolsTest, MyDataIsSavedIndentedInTheServersOrder) {
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->password = "siri yangu"; });
  auto* page = show(new MyDataScreen(amina().core));
  // An empty password still asks the server, which refuses it in its own words.
  wait(page->_download());
  EXPECT_EQ(page->error(), "This password is not right.");
  EXPECT_EQ(files_->saves, 0);

  // The keys are deliberately out of alphabetical order, z before m and b before a, so a step that
  // sorts them would show up in the saved text.
  server_.control("api", "my_data", dev::Control::answer(200, R"({"success":true,"data":{"z":{"b":1,"a":[true]},"m":null}})", 1));
  files_->savePlace = path("data.json");
  typeInto(part(page, "zvMyDataPassword"), " siri ");
  press(part(page, "zvDownload"));
  ASSERT_TRUE(waitUntil([&] { return files_->saves == 1 && !page->busy(); }));
  // The request must carry the spaces around the password exactly as typed.
  EXPECT_EQ(text(parseJson(QByteArray::fromStdString(server_.requests().back().body)).value(), "password"), " siri ");
  EXPECT_EQ(files_->suggested, "Zelvoran-my-data-" + QDate::currentDate().toString("yyyy-MM-dd") + ".json");
  QFile saved(path("data.json"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // Compares the whole file: two spaces for each level, the server's key order, and no line break
  // at the end.
  EXPECT_EQ(saved.readAll(), "{\n  \"z\": {\n    \"b\": 1,\n    \"a\": [\n      true\n    ]\n  },\n  \"m\": null\n}");
  EXPECT_EQ(page->error(), "");

  // A cancelled dialog says nothing; a failed write says the file could not be saved.
  files_->savePlace = std::nullopt;
  typeInto(part(page, "zvMyDataPassword"), "siri yangu");
  wait(page->_download());
  EXPECT_EQ(page->error(), "");
  // The folder does not exist, so the dialog gives a place but the write to it fails.
  files_->savePlace = path("no/such/folder/data.json");
  wait(page->_download());
  EXPECT_EQ(page->error(), "The file could not be saved.");
}

TEST_F(AccountToolsTest, TheNumberMovesInTwoSteps) {
  // The password starts with a space, so the first attempt without it must be refused and the
  // second, typed in full, accepted.
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->password = " siri yangu"; });
  auto* page = show(new ChangeNumberScreen(amina().core));
  QVariant result;
  bool closed = false;
  // Connected before the first step, because the page reports its result only through this signal.
  QObject::connect(page, &ZvPage::finished, [&](const QVariant& value) {
    closed = true;
    result = value;
  });
  typeInto(part(page, "zvNewNumber"), "  0713 999 888 ");
  typeInto(part(page, "zvChangePassword"), "siri yangu");
  wait(page->_go());
  EXPECT_EQ(page->error(), "This password is not right.");
  EXPECT_FALSE(page->codeStep());

  typeInto(part(page, "zvChangePassword"), " siri yangu");
  press(part(page, "zvChangeGo"));
  ASSERT_TRUE(waitUntil([&] { return page->codeStep() && !page->busy(); }));
  // The text shows the number in international form, while the request below still holds it as
  // typed, without the outer spaces but with the inner ones.
  EXPECT_EQ(part<QLabel>(page, "zvChangeIntro")->text(), "We sent a 6-digit code by SMS to +255713999888");
  const Json started = parseJson(QByteArray::fromStdString(server_.requests().back().body)).value();
  EXPECT_EQ(started["phone"], "0713 999 888");
  EXPECT_EQ(started["password"], " siri yangu");

  typeInto(part(page, "zvChangeCode"), " 9999 ");
  wait(page->_go());
  EXPECT_EQ(page->error(), "This code is not right. Check it and try again.");
  // The code is trimmed before sending, unlike the password. A wrong code leaves the page on the
  // code step, so the user can try again.
  EXPECT_EQ(parseJson(QByteArray::fromStdString(server_.requests().back().body)).value()["code"], "9999");
  EXPECT_TRUE(page->codeStep());
  // Takes the real code from the fake server's last SMS to this number.
  typeInto(part(page, "zvChangeCode"), QString::fromStdString(dev::lastSmsCode(server_, "0713999888")));
  wait(page->_go());
  EXPECT_TRUE(closed);
  EXPECT_EQ(result, QVariant(true));
  EXPECT_EQ(text(amina().core->me(), "phone"), "+255713999888");
}

TEST_F(AccountToolsTest, AFinishWithoutAProfileKeepsTheOldOne) {
  amina().core->setMe(Json{{"name", "Amina"}, {"phone", "+255712000000"}});
  auto* page = show(new ChangeNumberScreen(amina().core));
  server_.control("api", "phone_change_start", dev::Control::answer(200, R"({"success":true})", 1));
  // Nothing was typed, yet the page moves on: it sends the empty fields, and a success answer
  // without any data is enough to reach the code step.
  wait(page->_go());
  EXPECT_TRUE(page->codeStep());
  // Here "me" is a string and not an object. The number change still counts as done and the page
  // closes, but the profile in the core must not be replaced by it.
  server_.control("api", "phone_change_finish", dev::Control::answer(200, R"({"success":true,"me":"x"})", 1));
  bool closed = false;
  QObject::connect(page, &ZvPage::finished, [&] { closed = true; });
  wait(page->_go());
  EXPECT_TRUE(closed);
  EXPECT_EQ(amina().core->me(), (Json{{"name", "Amina"}, {"phone", "+255712000000"}}));
}

TEST_F(AccountToolsTest, DeletingNeedsTheTickAndThePasswordThenSignsOut) {
  // Three spaces are a real password here, so the page must tell them apart from an empty field.
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->password = "   "; });
  signOuts = 0;
  auto* page = show(new DeleteAccountScreen(amina().core, &countSignOut));
  auto* button = part<QAbstractButton>(page, "zvDeleteAccount");
  auto* tick = part<QCheckBox>(page, "zvUnderstand");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(tick, nullptr);
  // The button follows the tick in both directions, so taking the tick away disables it again.
  EXPECT_FALSE(button->isEnabled());
  tick->setChecked(true);
  EXPECT_TRUE(button->isEnabled());
  tick->setChecked(false);
  EXPECT_FALSE(button->isEnabled());
  tick->setChecked(true);

  press(button);
  // The error can be read right after the click because an empty password is refused before the
  // page waits for anything.
  EXPECT_EQ(page->error(), "Enter your password.");
  EXPECT_EQ(server_.count("api", "delete_account"), 0);
  typeInto(part(page, "zvDeletePassword"), "wrong one");
  wait(page->_delete());
  EXPECT_EQ(page->error(), "This password is not right.");
  // A refusal by the server must not sign the user out, since the account still exists.
  EXPECT_EQ(signOuts, 0);

  typeInto(part(page, "zvDeletePassword"), "   ");
  wait(page->_delete());
  // Signing out happens once, after the server has accepted the deletion; the check below confirms
  // that the user is gone from its world.
  EXPECT_EQ(signOuts, 1);
  EXPECT_TRUE(server_.withWorld([&](dev::World& world) { return world.userById(amina().id.toStdString()) == nullptr; }));
}

TEST_F(AccountToolsTest, TheSettingsRowsOpenTheirPages) {
  nav_->open(new SettingsScreen(amina().core, {}, nullptr));
  const struct {
    const char* row;
    const char* page;
  } cases[] = {{"zvRowBackup", "zvBackupScreen"},
               {"zvRowChangeNumber", "zvChangeNumberScreen"},
               {"zvRowMyData", "zvMyDataScreen"},
               {"zvRowDeleteAccount", "zvDeleteAccountScreen"}};
  // Kept because each opened page covers the settings. Finishing it brings this page back, ready
  // for the next row to be pressed.
  ZvPage* base = nav_->top();
  for (const auto& c : cases) {
    press(part(base, c.row));
    // An ASSERT, because if the page did not open, finish() below would close the settings page
    // that the next round needs.
    ASSERT_EQ(nav_->top()->objectName(), c.page);
    nav_->top()->finish();
  }
}

}  // namespace
}  // namespace zv
