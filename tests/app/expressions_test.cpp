// Stickers, the emoji grid, view-once media and announcements: the built-in sticker tables, emoji
// insertion, my sticker store and panel, then against the fake server with two or three users: a
// view-once photo opened once, a view-once video's file, announcements confirmed and failed, and the
// conversation pane's panel sending stickers.
#include <QAbstractButton>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QPainter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStyleHints>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <qcoro/qcorotimer.h>

#include "chat_fixture.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "net/media_cache.h"
#include "base/private_files.h"
#include "qt_print.h"
#include "status/my_stickers.h"
#include "ui/kit/controls.h"
#include "ui/home/home_state.h"
#include "ui/thread/media/photo_viewer.h"
#include "ui/thread/cards/notice_card.h"
#include "ui/thread/stickers/stickers.h"
#include "ui/thread/composer.h"
#include "ui/thread/expressions.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_attach.h"
#include "ui/thread/thread_pane.h"
#include "ui/thread/media/view_once.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

using test::wait;

// ---- the built-in stickers ----

TEST(StickerTables, WordStickersLinesTiltsAndSizes) {
  struct Case {
    const char* key;
    int lines;
    qreal tilt;
  };
  // The tilts repeat every four places of the sticker table: -6, 4, -3, 5. This list leaves some
  // stickers out, so neighbours here need not be neighbours there; "pole" is the ninth sticker and
  // starts a new round with -6.
  const Case cases[] = {{"mambo", 1, -6}, {"poa", 1, 4},     {"asante", 1, -3},  {"karibu", 1, 5},
                        {"hongera", 1, -6}, {"safi", 2, 4},  {"pole", 1, -6},    {"asubuhi", 2, -3},
                        {"usiku", 2, 5},   {"hakuna", 2, -6}, {"subiri", 2, -3}, {"nimefika", 1, 5}};
  for (const Case& c : cases) {
    // The shape is optional, so it is asserted before its fields are read.
    const auto shape = wordStickerShape(c.key, 140);
    ASSERT_TRUE(shape) << c.key;
    EXPECT_EQ(shape->lines.size(), c.lines) << c.key;
    EXPECT_EQ(shape->tilt, c.tilt) << c.key;
    // 0.7 is 140 / 200. At size 140 the width is 176 * 0.7 = 123.2, and the height is 92.4 for two
    // lines or 75.6 for one.
    EXPECT_DOUBLE_EQ(shape->outer.width(), 176 * 0.7) << c.key;
    EXPECT_DOUBLE_EQ(shape->outer.height(), (c.lines == 2 ? 132 : 108) * 0.7) << c.key;
    EXPECT_GT(shape->textScale, 0) << c.key;
    // The text may be shrunk to fit its frame but is never enlarged.
    EXPECT_LE(shape->textScale, 1) << c.key;
  }
  EXPECT_EQ(wordStickerShape("safi", 84)->lines, (QStringList{"Safi", "sana!"}));
  EXPECT_EQ(wordStickerShape("hakuna", 84)->lines, (QStringList{"Hakuna", "matata"}));
  EXPECT_EQ(wordStickerShape("pole", 84)->lines, QStringList{"Pole sana"});
  // Three words: the first line takes two.
  EXPECT_EQ(stickerLines("Habari ya asubuhi"), (QStringList{"Habari ya", "asubuhi"}));
  // A single word stays on one line, however long it is.
  EXPECT_EQ(stickerLines("Kilimanjaro"), QStringList{"Kilimanjaro"});
  // Row 5 turns like row 1.
  EXPECT_EQ(stickerTilt(4), stickerTilt(0));
  // These two counts also fix the panel's size: 16 words, 16 emoji and the Make cell give the 33
  // cells checked further down.
  EXPECT_EQ(wordStickers().size(), 16u);
  EXPECT_EQ(emojiStickers().size(), 16);
  EXPECT_DOUBLE_EQ(emojiStickerFontSize(140), 86.8);
  EXPECT_DOUBLE_EQ(wordStickerShape("poa", 200)->fontSize, 40);
}

TEST(StickerTables, IdsPickWhatIsDrawn) {
  // The prefix chooses the table and the rest has to match an entry exactly. A known word without
  // "sw:", a prefix with nothing after it and an emoji that is not in the table are all unknown.
  // The heart matches only together with its variation selector.
  const std::pair<QString, StickerKind> cases[] = {
      {"sw:pole", StickerKind::Word},
      {"sw:nimefika", StickerKind::Word},
      {"sw:habari", StickerKind::Unknown},
      {"sw:", StickerKind::Unknown},
      {QString("em:") + QString::fromUcs4(U"\U0001F602"), StickerKind::Emoji},
      {QString("em:") + QString::fromUcs4(U"\u2764\uFE0F"), StickerKind::Emoji},
      {QString("em:") + QString::fromUcs4(U"\u2764"), StickerKind::Unknown},  // without the selector
      {QString("em:") + QString::fromUcs4(U"\U0001F1F9\U0001F1FF"), StickerKind::Emoji},
      {QString("em:") + QString::fromUcs4(U"\U0001F642"), StickerKind::Unknown},
      {"mambo", StickerKind::Unknown},
      {"", StickerKind::Unknown}};
  for (const auto& [id, kind] : cases) EXPECT_EQ(stickerKind(id), kind) << id.toStdString();

  // The accessible names checked below are English, so the language is set here and put back to
  // Swahili at the end of the test.
  appLanguage().setValue("en");
  StickerView emoji(QString("em:") + emojiStickers()[0], 140);
  EXPECT_EQ(emoji.size(), QSize(140, 140));
  StickerView word("sw:safi", 84);
  EXPECT_EQ(word.size(), QSize(84, 84));
  // The two drawn lines are joined with a space for screen readers.
  EXPECT_EQ(word.accessibleName(), "Safi sana!");
  StickerView unknown("sw:habari", 140);
  EXPECT_EQ(unknown.kind(), StickerKind::Unknown);
  EXPECT_EQ(unknown.accessibleName(), "Sticker");
  // An unknown sticker shows a fallback that is lower than the full square.
  EXPECT_LT(unknown.height(), 140);
  // Every sticker paints without trouble at the list's and the panel's sizes.
  QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
  // Covers a word sticker, the last emoji of the table and an id without a prefix, which takes the
  // fallback path.
  for (const QString& id : {QString("sw:hakuna"), QString("em:") + emojiStickers()[15], QString("nothing")}) {
    canvas.fill(Qt::transparent);
    // The painter lives for one pass only, so it has let go of the image before the next pass
    // clears it.
    QPainter p(&canvas);
    paintSticker(p, QRectF(0, 0, 140, 140), id);
  }
  appLanguage().setValue("sw");
}

// ---- the emoji grid ----

TEST(EmojiPanel, InsertingMovesTheCursorByTheEmojisLength) {
  const QStringList& list = panelEmoji();
  // Asserted, since the lines below index as far as 40.
  ASSERT_EQ(list.size(), 50);
  // The flag is two code points outside the basic plane, each stored as a surrogate pair, so it
  // takes four UTF-16 units. Its position is fixed here because other tests pick it by index.
  EXPECT_EQ(list[40], QString::fromUcs4(U"\U0001F1F9\U0001F1FF"));
  EXPECT_EQ(list[26], QString::fromUcs4(U"\u270C\uFE0F"));
  struct Case {
    const char* text;
    int start, end;
    QString emoji;
    QString made;
    int cursor;
  };
  const QString flag = list[40], star = list[39], smile = list[0];
  // The cursor lands after the inserted emoji, counted in UTF-16 units. At 6 the flag gives 6 + 4
  // = 10. Replacing units 7 to 11 with a smile gives 7 + 2 = 9, whichever end the selection
  // started from. A start of -1 means no cursor yet, so the emoji is appended: 6 + 1 = 7.
  const Case cases[] = {
      {"Habari", 6, 6, flag, "Habari" + flag, 10},         // the flag: 4 units
      {"Habari", 0, 0, star, star + "Habari", 1},          // the star: 1 unit
      {"Habari", 3, 3, smile, "Hab" + smile + "ari", 5},   // most: 2 units
      {"Habari yako", 7, 11, smile, "Habari " + smile, 9},  // a selected word is replaced
      {"Habari yako", 11, 7, smile, "Habari " + smile, 9},  // either way round
      {"Habari", -1, -1, star, "Habari" + star, 7},        // never had the cursor: at the end
      {"", -1, -1, flag, flag, 4}};
  for (const Case& c : cases) {
    const EmojiInsert made = insertEmoji(c.text, c.start, c.end, c.emoji);
    EXPECT_EQ(made.text, c.made) << c.text << " " << c.start;
    EXPECT_EQ(made.cursor, c.cursor) << c.text << " " << c.start;
  }
  // Most emoji of the grid are one pair of UTF-16 units.
  int two = 0;
  // The comparison adds 1 for each emoji of exactly two units.
  for (const QString& emoji : list) two += emoji.size() == 2;
  EXPECT_GE(two, 40);
}

// ---- my stickers and the panel ----

QByteArray pngOf(QColor color, int side = 40) {
  QImage image(side, side, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is filled before it is saved.
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The buffer writes into bytes and must be open before the image is saved to it.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Gives each test its own sticker folder and a visible window for the panel. window_ is declared
// after dir_ and so is destroyed first: the panel it owns is gone before the folder is deleted.
class StickerStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Points the store at a temporary folder, so the tests never touch real stickers of the user
    // running them.
    MyStickers::setFolder(dir_.filePath("stickers"));
    appLanguage().setValue("en");
    window_.resize(420, 700);
    window_.show();
  }
  void TearDown() override {
    // The store lets go of the folder before dir_ deletes it, so the next test does not inherit a
    // path that is gone.
    MyStickers::setFolder(QString());
    appLanguage().setValue("sw");
  }
  QTemporaryDir dir_;
  QWidget window_;
};

TEST_F(StickerStore, KeepsTheNewestThirtyInAPrivateFolderNewestFirst) {
  QStringList added;
  // 32 additions go past the number kept, so the oldest have to drop out. The hues run from 0 to
  // 310, which makes each picture different.
  for (int i = 0; i < 32; ++i) {
    wait(MyStickers::add(pngOf(QColor::fromHsv(i * 10, 200, 200))));
    // The list is read after every addition because its first entry is how the test learns the new
    // file's path.
    const QStringList now = wait(MyStickers::list());
    ASSERT_FALSE(now.isEmpty());
    added.prepend(now.front());
  }
  const QStringList files = wait(MyStickers::list());
  ASSERT_EQ(files.size(), MyStickers::kKept);
  // added is newest first as well, so its first kKept entries are exactly the files that should
  // remain, in the same order.
  EXPECT_EQ(files, added.mid(0, MyStickers::kKept));
  struct stat folder {};
  ASSERT_EQ(stat(QFile::encodeName(MyStickers::folder()).constData(), &folder), 0);
  // The mask drops the file type bits and leaves the permissions. Only the owner may enter the
  // folder, or read and write the files in it.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  struct stat file {};
  ASSERT_EQ(stat(QFile::encodeName(files.front()).constData(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);

  // Removing takes only a sticker of the folder; anything else is left alone.
  QFile outside(dir_.filePath("keep.png"));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.write("x");
  outside.close();
  wait(MyStickers::remove(outside.fileName()));
  // This path begins with the folder's own path but leads out of it through "..", so comparing the
  // start of the text would not be enough to protect the file.
  wait(MyStickers::remove(MyStickers::folder() + "/../keep.png"));
  EXPECT_TRUE(QFile::exists(outside.fileName()));
  wait(MyStickers::remove(files[3]));
  wait(MyStickers::remove(files[3]));  // gone already: ignored
  EXPECT_EQ(wait(MyStickers::list()).size(), MyStickers::kKept - 1);

  // A folder that cannot be made gives an empty list.
  QFile blocker(dir_.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A plain file stands where the parent folder would have to be, so the folder cannot be created,
  // whatever rights the tests run with.
  MyStickers::setFolder(dir_.filePath("blocked/stickers"));
  EXPECT_TRUE(wait(MyStickers::list()).isEmpty());
}

TEST_F(StickerStore, ThePanelMakesSendsAndRemovesMyStickers) {
  QStringList sent;
  QList<QByteArray> pictures;
  // The panel reports through two callbacks: ids for built-in stickers, bytes for the user's own.
  // window_ owns it.
  auto* panel = new StickerPanel([&](QString id) { sent << id; }, [&](QByteArray png) { pictures << png; }, &window_);
  panel->resize(400, 230);
  panel->show();
  // The cell rectangles follow from the grid's width, so no click can be aimed before the layout
  // has run.
  ASSERT_TRUE(test::waitUntil([&] { return panel->grid()->width() > 0; }));
  // No stickers of my own: Make, the 16 word stickers, then the emoji.
  QCoreApplication::processEvents();
  // One Make cell, 16 words and 16 emoji.
  EXPECT_EQ(panel->cellCount(), 33);
  EXPECT_EQ(panel->cellAt(0), "make");
  EXPECT_EQ(panel->cellAt(1), "sw:mambo");
  EXPECT_EQ(panel->cellAt(16), "sw:nimefika");
  EXPECT_EQ(panel->cellAt(17), "em:" + emojiStickers()[0]);
  // Four cells of 92 would cover only 368 of the panel's 400, so a fifth column is needed to stay
  // under the limit.
  EXPECT_EQ(panel->grid()->columns(), 5);  // cells at most 92 wide
  EXPECT_LE(panel->grid()->cellRect(0).width(), 92);

  // A tap on a built-in sticker sends its id.
  QTest::mouseClick(panel->grid(), Qt::LeftButton, {}, panel->grid()->cellRect(9).center().toPoint());
  EXPECT_EQ(sent, QStringList{"sw:pole"});

  // Make: the maker's bytes go out as a picture sticker and the panel shows the new one.
  const QByteArray made = pngOf(Qt::red);
  // Replaces the real sticker maker, so the Make cell yields known bytes without a window to
  // operate.
  panel->maker = [made](QWidget*) -> QCoro::Task<std::optional<QByteArray>> {
    // The bytes go to the inner coroutine as a parameter, which is copied into its frame. A
    // captured value would live in the lambda object and could be gone when the coroutine resumes.
    return [](QByteArray png) -> QCoro::Task<std::optional<QByteArray>> {
      // The maker stores the picture itself, before returning it. That is why the panel then finds
      // one file to list.
      co_await MyStickers::add(png);
      co_return png;
    }(made);
  };
  QTest::mouseClick(panel->grid(), Qt::LeftButton, {}, panel->grid()->cellRect(0).center().toPoint());
  ASSERT_TRUE(test::waitUntil([&] { return panel->files().size() == 1; }));
  EXPECT_EQ(pictures, QList<QByteArray>{made});
  // Own stickers come right after Make, so the first word sticker moves from cell 1 to cell 2.
  EXPECT_EQ(panel->cellAt(1), "file:" + panel->files()[0]);
  EXPECT_EQ(panel->cellAt(2), "sw:mambo");

  // A tap on my sticker sends its bytes.
  panel->tap(1);
  // The bytes arrive after tap returns, so the test has to wait for them.
  ASSERT_TRUE(test::waitUntil([&] { return pictures.size() == 2; }));
  EXPECT_EQ(pictures[1], made);

  // A right click asks; Cancel keeps it, Remove takes it away.
  const QPoint at = panel->grid()->cellRect(1).center().toPoint();
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, panel->grid()->mapToGlobal(at));
  QCoreApplication::sendEvent(panel->grid(), &menu);
  QAbstractButton* cancel = nullptr;
  // The condition both looks for the button and keeps it, so the pointer is set once the wait
  // succeeds.
  ASSERT_TRUE(test::waitUntil([&] { return (cancel = window_.findChild<QAbstractButton*>("zvConfirmCancel")); }));
  cancel->click();
  // Leaves time for a removal to happen, so the count below shows that Cancel really kept the
  // sticker.
  QTest::qWait(50);
  EXPECT_EQ(panel->files().size(), 1);
  // hold brings up the same question as the right click above.
  panel->hold(1);
  QAbstractButton* remove = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (remove = window_.findChild<QAbstractButton*>("zvConfirmAction")); }));
  remove->click();
  ASSERT_TRUE(test::waitUntil([&] { return panel->files().isEmpty(); }));
  EXPECT_TRUE(wait(MyStickers::list()).isEmpty());
  // The built-in cells do not ask.
  panel->hold(5);
  // A question would come up late, so the test waits a moment before checking that there is none.
  QTest::qWait(30);
  EXPECT_EQ(window_.findChild<QAbstractButton*>("zvConfirmAction"), nullptr);
}

// ---- against the fake server ----

struct OnceVideoLog {
  // made counts the players ever created and alive those not yet destroyed, so alive at 0 means
  // that no viewer has left a player behind.
  int made = 0, alive = 0;
  // Set by a test to make the next open fail.
  bool fails = false;
  QStringList paths;
};

// A player without a decoder: it notes the path it is given and reports fixed times and
// proportions. The log is shared, so it can still be read after the player is destroyed.
class OnceVideoPlayer final : public VideoPlayer {
 public:
  explicit OnceVideoPlayer(std::shared_ptr<OnceVideoLog> log) : log_(std::move(log)) {
    ++log_->made;
    ++log_->alive;
  }
  ~OnceVideoPlayer() override { --log_->alive; }
  QCoro::Task<> open(QString path) override {
    log_->paths << path;
    // The path is already logged at this point. As open is a coroutine, the error reaches the
    // caller when it awaits the task, just as a real decoding error would.
    if (log_->fails) throw std::runtime_error("no decoder");
    co_return;
  }
  QCoro::Task<> start() override {
    playing_ = true;
    co_return;
  }
  void play() override { playing_ = true; }
  void pause() override { playing_ = false; }
  void seek(qint64) override {}
  bool playing() const override { return playing_; }
  qint64 position() const override { return 0; }
  qint64 duration() const override { return 3000; }
  double aspectRatio() const override { return 16.0 / 9.0; }

 private:
  std::shared_ptr<OnceVideoLog> log_;
  bool playing_ = false;
};

// Hands out the players above, all writing to one log, so a test can follow them through video_
// without reaching into the viewer.
struct OnceVideoPlayback final : VideoPlaybackPlugin {
  std::shared_ptr<OnceVideoLog> log = std::make_shared<OnceVideoLog>();
  bool available() const override { return true; }
  std::unique_ptr<VideoPlayer> newPlayer() override { return std::make_unique<OnceVideoPlayer>(log); }
};

// Runs the media tests with folders, a video player and a plugin registry of their own. These
// settings are shared by the whole process, so SetUp redirects them and TearDown puts them back.
class ExpressionsTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    appLanguage().setValue("en");
    setPrivateFilesFolderForTests(dir_.filePath("private"));
    MediaCache::setFolderForTests(dir_.filePath("media"));
    MyStickers::setFolder(dir_.filePath("stickers"));
    // The plugin is registered before the registry is handed to the host bridge, so it is there
    // from the first lookup.
    registry_.registerPlugin(VideoPlaybackPlugin::kName, video_);
    setHostBridge(nullptr, &registry_);
    window_.resize(500, 760);
    window_.show();
  }
  void TearDown() override {
    // The bridge was given a pointer to registry_, a member of this object, so it has to be
    // cleared before the object is destroyed.
    setHostBridge(nullptr, nullptr);
    setPrivateFilesFolderForTests(QString());
    MediaCache::setFolderForTests(QString());
    MyStickers::setFolder(QString());
    // The set of ids opened on this device outlives a test. An id left in it could make a later
    // test's message read as opened.
    _openedHere().clear();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  QString sayBar() const {
    const auto* bar = window_.findChild<QLabel*>("zvSayBar");
    // A bar that is missing and one that is hidden both give an empty string, so tests can wait
    // for any text to appear.
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  // Gives a copy, which stays valid when a later poll changes the thread. An empty thread gives a
  // blank message instead of failing, so the result can be used inside a wait.
  ChatMessage lastOf(test::Person& person, const QString& chat) {
    const auto& messages = person.core->thread(chat)->messages;
    return messages.empty() ? ChatMessage{} : messages.back();
  }

  // Sends a view-once photo or video from Amina; gives the chat.
  QString sendOnce(const QString& kind, const QByteArray& bytes, const QString& mime) {
    const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    // Both sides load first because sending and reading look the chat up with thread(). Baraka
    // then checks once more to fetch what was sent in between.
    wait(amina().core->load());
    wait(baraka().core->load());
    MediaExtras extras;
    extras.viewOnce = true;
    wait(amina().core->sendMedia(amina().core->thread(chat), kind, bytes, mime, extras));
    wait(baraka().core->check());
    return chat;
  }

  // Builds a card as this person would see it: the sender's id decides whether it counts as their
  // own. There is no layout here, so the card is given its preferred size.
  ViewOnceCard* card(test::Person& person, const QString& chat) {
    const ChatMessage message = lastOf(person, chat);
    auto* made = new ViewOnceCard(person.core, person.core->thread(chat), message, message.senderId == person.id, &window_);
    made->resize(made->sizeHint());
    made->show();
    return made;
  }

  // Counts the requests the fake server has received for an action, which shows whether a tap
  // really reached it.
  int requestsOf(const std::string& action) const { return server_.count("api", action); }

  QTemporaryDir dir_;
  PluginRegistry registry_;
  std::shared_ptr<OnceVideoPlayback> video_ = std::make_shared<OnceVideoPlayback>();
  QWidget window_;
};

TEST_F(ExpressionsTest, AViewOncePhotoOpensOnceForTheReceiverAndReadsOpenedOnBothSides) {
  const QByteArray photo = pngOf(Qt::blue, 64);
  const QString chat = sendOnce("image", photo, "image/png");
  const ChatMessage received = lastOf(baraka(), chat);
  // The message arrives with the kind "viewonce" although it was sent as "image".
  ASSERT_EQ(received.kind, "viewonce");
  ViewOnceCard* mine = card(amina(), chat);
  ViewOnceCard* theirs = card(baraka(), chat);
  EXPECT_EQ(mine->title(), "View once photo");
  EXPECT_EQ(mine->subtitle(), "Sent");
  EXPECT_EQ(mine->ringColor(), QColor(Qt::white));
  EXPECT_EQ(theirs->subtitle(), "Tap to view. It opens once.");
  EXPECT_EQ(theirs->ringColor(), Zv::gold());

  // The sender cannot open it.
  QTest::mouseClick(mine, Qt::LeftButton);
  // Calls _open directly as well as clicking, so the refusal does not depend on the card ignoring
  // the mouse.
  wait(mine->_open());
  EXPECT_FALSE(mine->busy());
  EXPECT_EQ(requestsOf("view_once_open"), 0);

  QWidget* shown = nullptr;
  // Connected before the click, so the signal cannot be missed.
  QObject::connect(theirs, &ViewOnceCard::viewerShown, theirs, [&](QWidget* viewer) { shown = viewer; });
  QTest::mouseClick(theirs, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return shown != nullptr; }));
  // Opened here before the viewer showed, and told to the server.
  EXPECT_TRUE(_openedHere().contains(received.id));
  EXPECT_EQ(theirs->subtitle(), "Opened");
  EXPECT_FALSE(theirs->tappable());
  auto* viewer = qobject_cast<_ViewOnceViewer*>(shown);
  ASSERT_TRUE(viewer);
  EXPECT_FALSE(viewer->video());
  // The picture is ready some time after the viewer appears, so the test waits for it.
  ASSERT_TRUE(test::waitUntil([&] { return viewer->photo()->hasImage(); }));
  EXPECT_EQ(viewer->findChild<QLabel*>("zvViewOnceTitle")->text(), "View once");
  EXPECT_EQ(viewer->findChild<QLabel*>("zvViewOnceNote")->text(), "Closing it removes it");
  // The report to the server may arrive after the viewer is shown, so this is waited for and not
  // checked at once.
  ASSERT_TRUE(test::waitUntil([&] { return requestsOf("view_once_open") == 1; }));
  viewer->finish();
  // Nothing of it is kept on this device: neither the opened bytes nor the sealed ones.
  EXPECT_FALSE(baraka().core->isOpened(*received.media));
  EXPECT_FALSE(wait(MediaCache::read(received.media->mediaId)));

  // A second tap does nothing.
  QTest::mouseClick(theirs, Qt::LeftButton);
  // Gives a wrongly sent second request time to show up in the count.
  QTest::qWait(30);
  EXPECT_EQ(requestsOf("view_once_open"), 1);

  // After the poll both records carry the mark.
  wait(amina().core->check());
  wait(baraka().core->check());
  // With the local mark gone, "Opened" below can only come from the records the server sent.
  _openedHere().clear();
  mine->setMessage(lastOf(amina(), chat));
  theirs->setMessage(lastOf(baraka(), chat));
  EXPECT_EQ(mine->subtitle(), "Opened");
  EXPECT_EQ(theirs->subtitle(), "Opened");
  EXPECT_EQ(mine->ringColor(), QColor(255, 255, 255, 200));
  EXPECT_EQ(theirs->ringColor(), Zv::muted());

  // The server no longer hands the media to Baraka, and refuses the sender's own open.
  const Json body{{"id", received.id.toStdString()}, {"media", received.media->mediaId.toStdString()}};
  // Opening it has used up Baraka's access on the server, so fetching the same media again fails.
  EXPECT_THROW(wait(baraka().core->api().download(received.media->mediaId, 0)), std::exception);
  EXPECT_THROW(wait(amina().core->api().post("view_once_open", body)), ApiException);
}

TEST_F(ExpressionsTest, InAGroupTheServerMarksItOpenedForTheOpenerAndTheSenderOnly) {
  const QString chat = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
  for (auto* person : {&amina(), &baraka(), &neema()}) wait(person->core->load());
  MediaExtras extras;
  extras.viewOnce = true;
  wait(amina().core->sendMedia(amina().core->thread(chat), "image", pngOf(Qt::red), "image/png", extras));
  wait(baraka().core->check());
  const ChatMessage once = lastOf(baraka(), chat);
  ASSERT_EQ(once.kind, "viewonce");
  ASSERT_TRUE(once.media);
  // Posts the raw request, since the card would never send an open with a wrong id or from the
  // sender.
  const auto post = [&](test::Person& person, const std::string& id, const std::string& media) {
    Json body = Json::object();
    body["id"] = id;
    body["media"] = media;
    return person.core->api().post("view_once_open", std::move(body));
  };
  const std::string id = once.id.toStdString(), media = once.media->mediaId.toStdString();
  // Refused: the sender, an unknown message, an unknown media id.
  EXPECT_THROW(wait(post(amina(), id, media)), ApiException);
  EXPECT_THROW(wait(post(baraka(), "999999", media)), ApiException);
  EXPECT_THROW(wait(post(baraka(), id, "m-none")), ApiException);
  wait(post(baraka(), id, media));
  wait(post(baraka(), id, media));  // again: nothing changes
  for (auto* person : {&amina(), &baraka(), &neema()}) wait(person->core->check());
  EXPECT_TRUE(isTrue(lastOf(amina(), chat).data, "opened"));
  EXPECT_TRUE(isTrue(lastOf(baraka(), chat).data, "opened"));
  // Each member has their own mark. Baraka's open shows for him and for Amina, but not for Neema,
  // who can still open hers.
  EXPECT_FALSE(isTrue(lastOf(neema(), chat).data, "opened"));
  // Neema still gets the media once; Baraka no longer.
  EXPECT_FALSE(wait(neema().core->api().download(once.media->mediaId, 0)).isEmpty());
  EXPECT_THROW(wait(baraka().core->api().download(once.media->mediaId, 0)), std::exception);
}

TEST_F(ExpressionsTest, ATapOnTheCardInTheListOpensItWithoutTheMessageMenu) {
  const QString chat = sendOnce("image", pngOf(Qt::blue, 64), "image/png");
  _Changes changes;
  auto* pane = new ThreadPane(baraka().core, baraka().core->thread(chat), &changes, nullptr, nullptr, nullptr, &window_);
  pane->resize(500, 760);
  pane->show();
  ViewOnceCard* inList = nullptr;
  // The list builds its cards some time after the pane is shown, so the test waits for a visible
  // one.
  ASSERT_TRUE(test::waitUntil([&] { return (inList = pane->list()->findChild<ViewOnceCard*>()) && inList->isVisible(); }));
  QWidget* shown = nullptr;
  QObject::connect(inList, &ViewOnceCard::viewerShown, inList, [&](QWidget* viewer) { shown = viewer; });
  QTest::mouseClick(inList, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return shown != nullptr; }));
  // Past the hold time no menu came up over the pane.
  QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
  // Buttons of that name may exist without being shown, so the check is on visibility.
  for (auto* action : window_.findChildren<QAbstractButton*>("zvAction")) EXPECT_FALSE(action->isVisible());
  static_cast<ZvPage*>(shown)->finish();
  // An opened card hands its presses to the list again: a long press there opens the menu.
  EXPECT_FALSE(inList->tappable());
}

TEST_F(ExpressionsTest, AFailedFetchLeavesItUnopenedAndMediaLessItemsNeverOpen) {
  const QString chat = sendOnce("image", pngOf(Qt::green), "image/png");
  // This answer stays in place until clearControls below, so the fetch fails for as long as the
  // test needs it to.
  server_.control("api", "media", dev::Control::answer(500, R"({"error":"Try again later"})"));
  ViewOnceCard* theirs = card(baraka(), chat);
  QTest::mouseClick(theirs, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !sayBar().isEmpty(); }));
  EXPECT_EQ(sayBar(), "This photo could not be opened. It may have been opened already.");
  EXPECT_FALSE(theirs->busy());
  // Nothing was shown, so the photo is not marked here and not reported to the server, and the
  // receiver can tap again.
  EXPECT_FALSE(theirs->opened());
  EXPECT_TRUE(theirs->tappable());
  EXPECT_EQ(requestsOf("view_once_open"), 0);

  ChatMessage bare = lastOf(baraka(), chat);
  // Without media there is nothing to fetch: the card takes no taps, and even a direct _open
  // neither marks the message nor stays busy.
  bare.media.reset();
  auto* empty = new ViewOnceCard(baraka().core, baraka().core->thread(chat), bare, false, &window_);
  EXPECT_FALSE(empty->tappable());
  wait(empty->_open());
  EXPECT_FALSE(empty->busy());
  EXPECT_FALSE(_openedHere().contains(bare.id));

  // A card gone before the bytes came still counts the media opened, and shows nothing.
  server_.clearControls();
  ViewOnceCard* leaving = card(baraka(), chat);
  bool shown = false;
  QObject::connect(leaving, &ViewOnceCard::viewerShown, &window_, [&] { shown = true; });
  QTest::mouseClick(leaving, Qt::LeftButton);
  // The card is deleted right after the click, while its fetch is still running. The rest of the
  // work must go on without the card.
  delete leaving;
  // The server is told even though no viewer came up.
  ASSERT_TRUE(test::waitUntil([&] { return requestsOf("view_once_open") == 1; }));
  EXPECT_TRUE(_openedHere().contains(bare.id));
  EXPECT_FALSE(shown);
}

TEST_F(ExpressionsTest, AViewOnceVideoPlaysFromAPrivateFileThatGoesWithTheViewer) {
  // These bytes need not be a video, because the player in this test never decodes them.
  const QString chat = sendOnce("video", QByteArray("not really a video"), "video/webm");
  ViewOnceCard* theirs = card(baraka(), chat);
  EXPECT_EQ(theirs->title(), "View once video");
  QWidget* shown = nullptr;
  QObject::connect(theirs, &ViewOnceCard::viewerShown, theirs, [&](QWidget* viewer) { shown = viewer; });
  QTest::mouseClick(theirs, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return shown != nullptr; }));
  auto* viewer = qobject_cast<_ViewOnceViewer*>(shown);
  ASSERT_TRUE(viewer && viewer->video());
  // The player is made after the viewer is shown, once there is a file for it to open.
  ASSERT_TRUE(test::waitUntil([&] { return viewer->player() != nullptr; }));
  // The path is copied now, as it is needed after the viewer has finished.
  const QString file = viewer->file();
  // In the private per-user folder, never the shared temporary one.
  EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(dir_.filePath("private")).absoluteFilePath());
  EXPECT_TRUE(QFileInfo(file).fileName().startsWith("vo_"));
  // The name ends in .mp4 although the video was sent as video/webm.
  EXPECT_TRUE(file.endsWith(".mp4"));
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(file).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The player was given this very file, and no other copy was opened.
  EXPECT_EQ(video_->log->paths, QStringList{file});
  viewer->finish();
  // The player goes at once; the file may take a little longer, so its removal is waited for.
  EXPECT_EQ(viewer->player(), nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return !QFile::exists(file); }));
  EXPECT_EQ(video_->log->alive, 0);

  // A video that cannot play closes the viewer and leaves no file; the card reads opened.
  video_->log->fails = true;
  // Built directly and without a parent, so the test deletes it itself further down.
  auto* broken = new _ViewOnceViewer(QByteArray("broken"), true);
  ASSERT_TRUE(test::waitUntil([&] { return broken->isFinished(); }));
  // The whole private folder must be empty, which also covers a file whose name the test never
  // learnt.
  ASSERT_TRUE(test::waitUntil([&] { return QDir(dir_.filePath("private")).entryList(QDir::Files).isEmpty(); }));
  EXPECT_EQ(video_->log->alive, 0);
  delete broken;
  EXPECT_EQ(theirs->subtitle(), "Opened");
}

// Adds a helper for announcement cards to the fixture above.
class NoticeTest : public ExpressionsTest {
 protected:
  NoticeCard* noticeCard(test::Person& person, const QString& chat) {
    const ChatMessage message = lastOf(person, chat);
    auto* made = new NoticeCard(person.core, person.core->thread(chat), message, message.senderId == person.id, &window_);
    // The text wraps, so the height has to be worked out from the width.
    made->resize(NoticeCard::kMaxWidth, made->heightForWidth(NoticeCard::kMaxWidth));
    made->show();
    return made;
  }
};

TEST_F(NoticeTest, TheOtherMembersConfirmationCountsForTheSender) {
  const QString chat = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  wait(baraka().core->load());
  wait(amina().core->sendNotice(amina().core->thread(chat), "Mkutano ni Jumamosi."));
  wait(baraka().core->check());
  NoticeCard* mine = noticeCard(amina(), chat);
  NoticeCard* theirs = noticeCard(baraka(), chat);
  EXPECT_EQ(theirs->textLabel()->text(), "Mkutano ni Jumamosi.");
  EXPECT_TRUE(theirs->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
  // The sender is left out of the total: two members give "0 of 1".
  EXPECT_EQ(mine->countLine()->text(), "0 of 1 have read it");
  // My own notice: the count, no button.
  EXPECT_TRUE(mine->confirmButton()->isHidden());
  EXPECT_TRUE(mine->confirmedLine()->isHidden());
  EXPECT_FALSE(theirs->confirmButton()->isHidden());

  QTest::mouseClick(theirs->confirmButton(), Qt::LeftButton);
  // The ack set changes first: "You confirmed" before the server answers.
  EXPECT_FALSE(theirs->confirmedLine()->isHidden());
  EXPECT_TRUE(theirs->confirmButton()->isHidden());
  EXPECT_EQ(theirs->countLine()->text(), "1 of 1 have read it");
  ASSERT_TRUE(test::waitUntil([&] { return !theirs->busy(); }));
  // Amina's card learns of the confirmation in two steps: the poll updates her thread, then
  // refresh redraws the card from it.
  wait(amina().core->check());
  mine->refresh();
  EXPECT_EQ(mine->countLine()->text(), "1 of 1 have read it");

  // The readers sheet lists the reader under its heading.
  QTest::mouseClick(mine->countLine(), Qt::LeftButton);
  QLabel* title = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (title = window_.findChild<QLabel*>("zvReadersTitle")); }));
  EXPECT_EQ(title->text(), "Who has read it");
  EXPECT_EQ(window_.findChild<QLabel*>("zvReadersReadHeading")->text(), "Read it (1)");
  // With nobody left to read it, the heading for those still waiting is not made at all.
  EXPECT_EQ(window_.findChild<QLabel*>("zvReadersWaitingHeading"), nullptr);
  ZvLayer::closeAll(&window_);
}

TEST_F(NoticeTest, TheCountLineInTheListOpensTheSheetWithoutTheMessageMenu) {
  const QString chat = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  wait(amina().core->sendNotice(amina().core->thread(chat), "Karibuni."));
  _Changes changes;
  auto* pane = new ThreadPane(amina().core, amina().core->thread(chat), &changes, nullptr, nullptr, nullptr, &window_);
  pane->resize(500, 760);
  pane->show();
  NoticeCard* inList = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (inList = pane->list()->findChild<NoticeCard*>()) && inList->isVisible(); }));
  // The click lands on the count line inside the card. The list must not take it for a press on
  // the message, so the hold time is waited out again below.
  QTest::mouseClick(inList->countLine(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return window_.findChild<QLabel*>("zvReadersTitle") != nullptr; }));
  QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
  for (auto* action : window_.findChildren<QAbstractButton*>("zvAction")) EXPECT_FALSE(action->isVisible());
  ZvLayer::closeAll(&window_);
}

TEST_F(NoticeTest, AFailedConfirmationBringsTheButtonBack) {
  const QString chat = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
  wait(amina().core->load());
  wait(baraka().core->load());
  wait(amina().core->sendNotice(amina().core->thread(chat), "Tafadhali someni."));
  wait(baraka().core->check());
  NoticeCard* theirs = noticeCard(baraka(), chat);
  // Three members without the sender make two readers.
  EXPECT_EQ(theirs->countLine()->text(), "0 of 2 have read it");
  // A confirmation goes out through the same "send" action as a message, so that is the action to
  // fail.
  server_.control("api", "send", dev::Control::answer(500, R"({"error":"Try again later"})", 1));
  QTest::mouseClick(theirs->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return sayBar() == "Try again later"; }));
  ASSERT_TRUE(test::waitUntil([&] { return !theirs->busy(); }));
  // The card had already switched to "You confirmed"; the failure undoes this, and both the button
  // and the count return to where they were.
  EXPECT_FALSE(theirs->confirmButton()->isHidden());
  EXPECT_TRUE(theirs->confirmButton()->isEnabled());
  EXPECT_TRUE(theirs->confirmedLine()->isHidden());
  EXPECT_EQ(theirs->countLine()->text(), "0 of 2 have read it");

  // The sheet: the others in member order, me as "You", the sender never among them.
  QTest::mouseClick(theirs->countLine(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return window_.findChild<QLabel*>("zvReadersWaitingHeading") != nullptr; }));
  EXPECT_EQ(window_.findChild<QLabel*>("zvReadersWaitingHeading")->text(), "Not yet (2)");
  QStringList names;
  // Other labels may sit in the same row, so the names are picked out by their readerName
  // property.
  for (QWidget* row : window_.findChildren<QWidget*>("zvReaderWaiting"))
    for (QLabel* label : row->findChildren<QLabel*>())
      if (label->property("readerName").isValid()) names << label->text();
  // Member order leaves Baraka first, shown as "You" because he is the one looking, and then
  // Neema. Amina sent the notice and is left out.
  EXPECT_EQ(names, (QStringList{"You", "Neema"}));
  ZvLayer::closeAll(&window_);
}

TEST_F(NoticeTest, AChatWithoutMembersReadsNoneOfNone) {
  // This thread has no member list, so there is nobody to count and the total is 0 instead of an
  // error.
  ChatThread bare(Json{{"id", "d1"}, {"type", "direct"}, {"title", ""}});
  ChatMessage notice;
  notice.id = "5";
  notice.kind = "notice";
  notice.senderId = amina().id;
  const NoticeReaders readers = noticeReaders(bare, notice);
  EXPECT_TRUE(readers.others.empty());
  EXPECT_EQ(readers.read, 0);
  auto thread = std::make_shared<ChatThread>(Json{{"id", "d1"}, {"type", "direct"}});
  // The card lives on the stack although window_ is its parent. It is destroyed first and removes
  // itself from the parent, so it is not deleted twice.
  NoticeCard card(baraka().core, thread, notice, false, &window_);
  EXPECT_EQ(card.countLine()->text(), "0 of 0 have read it");
}

TEST_F(NoticeTest, TheAnnouncementWindowGivesTheTrimmedTextOrNone) {
  struct Case {
    const char* typed;
    const char* button;
    std::optional<QString> result;
  };
  // Spaces at the ends are cut, so text made of spaces counts as empty and gives no result even
  // with Send. Cancel gives none whatever was typed.
  const Case cases[] = {{"  Ibada saa mbili  ", "zvNoticeSend", QString("Ibada saa mbili")},
                        {"    ", "zvNoticeSend", std::nullopt},
                        {"Habari", "zvNoticeCancel", std::nullopt}};
  for (const Case& c : cases) {
    // The task is kept and awaited only after the button click, because it cannot finish before
    // the window is answered.
    auto task = askNotice(&window_);
    QPlainTextEdit* field = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (field = window_.findChild<QPlainTextEdit*>("zvNoticeField")); }));
    EXPECT_EQ(window_.findChild<QLabel*>("zvNoticeNote")->text(),
              "Each member gets an \"I have read it\" button. You see who has read it.");
    field->setPlainText(c.typed);
    window_.findChild<QAbstractButton*>(c.button)->click();
    EXPECT_EQ(wait(std::move(task)), c.result) << c.typed;
    // Gives the closed window time to go, as the next pass looks for a field of the same name.
    QTest::qWait(10);
  }
  // At most 2000 characters.
  auto task = askNotice(&window_);
  QPlainTextEdit* field = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (field = window_.findChild<QPlainTextEdit*>("zvNoticeField")); }));
  field->setPlainText(QString(2100, 'a'));
  // The field itself cuts the text to the limit as it is set, so what is sent is never longer than
  // what is shown.
  EXPECT_EQ(field->toPlainText().size(), kNoticeMax);
  window_.findChild<QAbstractButton*>("zvNoticeSend")->click();
  EXPECT_EQ(wait(std::move(task))->size(), kNoticeMax);
}

TEST_F(ExpressionsTest, ThePanesEmojiButtonInsertsEmojiAndSendsStickers) {
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  wait(baraka().core->load());
  _Changes changes;
  auto* pane = new ThreadPane(amina().core, amina().core->thread(chat), &changes, nullptr, nullptr, nullptr, &window_);
  pane->resize(500, 760);
  pane->show();
  Composer* composer = pane->composer();
  composer->setText("Habari");
  QTest::mouseClick(composer->emojiButton(), Qt::LeftButton);
  ExpressionsPanel* panel = composer->expressions();
  ASSERT_TRUE(composer->emojiOpen());
  ASSERT_TRUE(test::waitUntil([&] { return panel->isVisible(); }));
  EXPECT_FALSE(panel->stickersTab());
  // Before the field ever had the cursor, the emoji goes to the end.
  EmojiGrid* grid = panel->emojiGrid();
  // Clicks are aimed through cellRect, which needs a laid-out grid.
  ASSERT_GT(grid->width(), 0);
  EXPECT_LE(grid->cellRect(0).width(), 46);
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(39).center().toPoint());  // the star
  EXPECT_EQ(composer->text(), "Habari" + panelEmoji()[39]);
  // Six letters and the star's single unit put the cursor at 7.
  EXPECT_EQ(composer->field()->textCursor().position(), 7);
  // With the cursor placed, at the cursor.
  composer->field()->setFocus();
  QTextCursor cursor = composer->field()->textCursor();
  // The cursor moves to the start, so the next emoji can be told apart from one that is appended.
  cursor.setPosition(0);
  composer->field()->setTextCursor(cursor);
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(40).center().toPoint());  // the flag
  EXPECT_EQ(composer->text(), panelEmoji()[40] + "Habari" + panelEmoji()[39]);
  // The flag is four units long, and the cursor stands right after it.
  EXPECT_EQ(composer->field()->textCursor().position(), 4);
  // The panel stays open after an emoji, so several can be picked in a row; a sticker closes it.
  EXPECT_TRUE(composer->emojiOpen());

  // The Stickers tab is kept when the panel closes and opens again.
  QTest::mouseClick(panel->stickersChip(), Qt::LeftButton);
  EXPECT_TRUE(panel->stickersTab());
  QTest::mouseClick(composer->emojiButton(), Qt::LeftButton);
  EXPECT_FALSE(composer->emojiOpen());
  QTest::mouseClick(composer->emojiButton(), Qt::LeftButton);
  // Opening again brings back the tab last used, not the emoji tab.
  EXPECT_TRUE(panel->stickersTab());
  EXPECT_TRUE(panel->stickerPanel()->isVisible());

  // A sticker goes out and the panel closes.
  StickerGrid* stickers = panel->stickerPanel()->grid();
  ASSERT_TRUE(test::waitUntil([&] { return stickers->width() > 0 && stickers->isVisible(); }));
  // The sticker folder is new and empty, so cell 1 is the first word sticker, right after Make.
  QTest::mouseClick(stickers, Qt::LeftButton, {}, stickers->cellRect(1).center().toPoint());
  EXPECT_FALSE(composer->emojiOpen());
  // Waits for a message id as well, so a sticker that is shown but has no id yet does not count as
  // sent.
  ASSERT_TRUE(test::waitUntil([&] { return lastOf(amina(), chat).kind == "sticker" && !lastOf(amina(), chat).id.isEmpty(); }));
  EXPECT_EQ(valueText(lastOf(amina(), chat).data, "id"), QString("sw:mambo"));
  ASSERT_TRUE(test::waitUntil([&] { return !composer->busy(); }));
  ASSERT_TRUE(test::waitUntil([&] { return pane->list()->findChild<StickerView*>() != nullptr; }));
  wait(baraka().core->check());
  EXPECT_EQ(valueText(lastOf(baraka(), chat).data, "id"), QString("sw:mambo"));

  // A failing picture sticker send still closes the panel, and says why.
  QTest::mouseClick(composer->emojiButton(), Qt::LeftButton);
  ASSERT_TRUE(composer->emojiOpen());
  // A picture sticker is uploaded first, so failing "upload" stops it before any message goes out.
  server_.control("api", "upload", dev::Control::answer(500, R"({"error":"Try again later"})", 1));
  wait(pane->attach()->sendPictureSticker(pngOf(Qt::yellow)));
  EXPECT_FALSE(composer->emojiOpen());
  EXPECT_FALSE(composer->busy());
  EXPECT_EQ(sayBar(), "Try again later");

  // A picture sticker that does not decode shows the fallback in the list.
  wait(pane->attach()->sendPictureSticker(QByteArray("not a png")));
  // The bytes are sent without being decoded, so a broken picture does reach the other side.
  wait(baraka().core->check());
  const ChatMessage broken = lastOf(baraka(), chat);
  ASSERT_EQ(broken.kind, "sticker");
  ASSERT_TRUE(broken.media);
  PictureStickerView view(baraka().core, baraka().core->thread(chat), *broken.media, 140);
  // The fetch works and the decoding fails, which must end in the failed state and not in endless
  // loading.
  ASSERT_TRUE(test::waitUntil([&] { return view.failed(); }));
  EXPECT_FALSE(view.loaded());
}

}  // namespace
}  // namespace zv
