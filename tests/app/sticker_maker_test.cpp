// The sticker maker: the rendered PNG, the offset bounds, gestures, the words field and chips, the store's
// limit, and the failures of reading, rendering and storing.
#include <QAbstractButton>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "base/lang.h"
#include "qt_print.h"
#include "status/my_stickers.h"
#include "track.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/thread/stickers/stickers.h"
#include "ui/status/sticker_maker.h"
#include "ui/thread/attach_panel.h"
#include "wait.h"

namespace zv {
namespace {

using test::wait;

// The left half is painted over the blue fill, so the picture is not symmetric. An odd width gives
// the extra column to the blue side, since w / 2 rounds down.
QImage makerPhoto(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0x2e, 0x86, 0xc1));
  QPainter p(&image);
  p.fillRect(QRect(0, 0, w / 2, h), QColor(0xe6, 0x7e, 0x22));
  return image;
}

// PNG keeps pixels without loss and the result stays in memory, so the same bytes can be written
// to a file or handed straight to the store and compared later.
QByteArray makerPng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(StickerRender, A400SquarePngTransparentOutsideAndOpaqueInsideForBothShapes) {
  for (const bool round : {true, false}) {
    for (const QString& words : {QString(), QString("Poa kichizi"), QString("   ")}) {
      // The photo is wide, zoomed and shifted sideways on purpose: the corners and the centre must
      // hold for a moved picture too, not just for a centred one.
      const auto png = stickerPng(makerPhoto(1200, 800), QPointF(0.1, 0), round, words, 1.5);
      ASSERT_TRUE(png.has_value());
      // The hex escape ends at P, which is no hex digit, so this is the byte 0x89 followed by the
      // letters PNG.
      EXPECT_TRUE(png->startsWith("\x89PNG"));
      const QImage image = QImage::fromData(*png, "PNG");
      // Stops the test on a wrong size, because the pixel reads below go up to 399, the last valid
      // index of a 400 pixel side.
      ASSERT_EQ(image.size(), QSize(400, 400));
      EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << round;
      EXPECT_EQ(qAlpha(image.pixel(399, 399)), 0) << round;
      EXPECT_EQ(qAlpha(image.pixel(200, 200)), 255) << round;
      // The white outline runs along the shape's edge at the middle of each side.
      EXPECT_EQ(image.pixel(200, 30), qRgb(255, 255, 255)) << round;
    }
  }
  // Words only of spaces print nothing: the same picture as no words.
  EXPECT_EQ(stickerPng(makerPhoto(300, 300), {}, true, "   ", 1), stickerPng(makerPhoto(300, 300), {}, true, "", 1));
  // Guards the equality above, which would also hold if words were never drawn or if both renders
  // gave nothing.
  EXPECT_NE(stickerPng(makerPhoto(300, 300), {}, true, "Hongera!", 1), stickerPng(makerPhoto(300, 300), {}, true, "", 1));
  // Words drawn before are not reused for other words or another side.
  const auto hongera = stickerPng(makerPhoto(300, 300), {}, true, "Hongera!", 1);
  // Same photo, shape and side as the line before, so only the words can make the bytes differ.
  const auto karibu = stickerPng(makerPhoto(300, 300), {}, true, "Karibu", 1);
  EXPECT_NE(hongera, karibu);
  // Paints the same words at half the side between two 400 pixel renders. If drawn words were kept
  // by text alone, the later render would pick up the small ones.
  QImage small(200, 200, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels until it is filled.
  small.fill(Qt::transparent);
  {
    QPainter p(&small);
    _paintSticker(p, makerPhoto(300, 300), {}, true, "Hongera!", 200, 1);
  }
  // Must equal the first render byte for byte, although other words and another side were drawn in
  // between.
  EXPECT_EQ(stickerPng(makerPhoto(300, 300), {}, true, "Hongera!", 1), hongera);
  EXPECT_FALSE(stickerPng(QImage(), {}, true, "x", 1).has_value());
}

TEST(StickerRender, LongWordsShrinkInStepsAndAreCutAfterTwoLines) {
  // Short words keep the starting size, an eighth of the side: 400 / 8 = 50.
  EXPECT_DOUBLE_EQ(stickerFontSize("Poa", 400), 50.0);
  const QString longWords = "Habari za asubuhi rafiki yangu mpendwa sana wa siku nyingi";
  const qreal f = stickerFontSize(longWords, 400);
  EXPECT_LT(f, 50.0);
  // The smallest size is 50 * 0.9^7, about 23.91, so 23.9 lies just under the last step.
  EXPECT_GE(f, 23.9);
  const QStringList lines = stickerWordLines(longWords, f, 400);
  ASSERT_LE(lines.size(), 2);
  // 320 characters, far too many for two lines even at the smallest size, so both the shrinking
  // and the cutting are reached.
  const QString huge = QString("Kwaheri ").repeated(40);
  const qreal smallest = stickerFontSize(huge, 400);
  EXPECT_NEAR(smallest, 50 * std::pow(0.9, 7), 0.01);
  const QStringList cut = stickerWordLines(huge, smallest, 400);
  // Needs exactly two lines before cut[1] is read; the dots mark that text was left out.
  ASSERT_EQ(cut.size(), 2);
  EXPECT_TRUE(cut[1].endsWith("..."));
}

// Offsets are fractions of the square's side, and the photo's shorter side fills the square at
// scale 1. The limit per axis is (scale * length / shorter - 1) / 2. For 1200x800 at scale 2 that
// is (3 - 1) / 2 = 1.0 across and (2 - 1) / 2 = 0.5 down; at scale 1 it is 0.25 and 0.
TEST(StickerClamp, OffsetLimitsForSquareAndWidePhotos) {
  struct Case {
    QSize photo;
    qreal scale;
    QPointF asked;
    QPointF kept;
  };
  const Case cases[] = {
      {{800, 800}, 1, {0.4, -0.3}, {0, 0}},
      {{800, 800}, 2, {0.9, -0.9}, {0.5, -0.5}},
      {{1200, 800}, 1, {0.9, 0.9}, {0.25, 0}},
      {{1200, 800}, 1, {-0.9, -0.2}, {-0.25, 0}},
      {{1200, 800}, 1, {0.1, 0}, {0.1, 0}},
      {{1200, 800}, 2, {3, 3}, {1.0, 0.5}},
      {{1200, 800}, 2, {-3, -3}, {-1.0, -0.5}},
      {{800, 1200}, 1, {0.9, 0.9}, {0, 0.25}},
  };
  for (const Case& c : cases) {
    const QPointF kept = stickerClamp(c.asked, c.scale, c.photo);
    EXPECT_NEAR(kept.x(), c.kept.x(), 1e-9) << c.photo.width() << "x" << c.photo.height() << " at " << c.scale;
    EXPECT_NEAR(kept.y(), c.kept.y(), 1e-9) << c.photo.width() << "x" << c.photo.height() << " at " << c.scale;
  }
}

class StickerMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(dir_.isValid());
    MyStickers::setFolder(dir_.filePath("stickers"));
    // The tests compare messages with their English text, so the language must be set before a
    // screen is built.
    appLanguage().setValue("en");
    window_.resize(420, 800);
    stack_ = new Navigator(&window_);
    stack_->resize(420, 800);
    home_ = new ZvPage;
    stack_->replaceAll(home_);
    // A child widget counts as visible only when its window is shown, and the tests wait for
    // isVisible.
    window_.show();
  }
  // The picker, the sticker folder and the language live outside the fixture, so they would carry
  // over into the next test if not set back.
  void TearDown() override {
    setFilePicker({});
    MyStickers::setFolder(QString());
    appLanguage().setValue("sw");
  }
  // Searches the widget tree afresh on each call and gives null while no maker is open, so wait
  // for it before using the result.
  _StickerMakerScreen* maker() const { return window_.findChild<_StickerMakerScreen*>(); }
  // Takes in hidden labels and those of every page under the window, so a message from an earlier
  // step can still be found here.
  QStringList saidTexts() const {
    QStringList out;
    for (QLabel* label : window_.findChildren<QLabel*>()) out << label->text();
    return out;
  }
  void pickFile(const QString& path) {
    setFilePicker([path](QWidget*, PickKind) -> QCoro::Task<QStringList> {
      // The path goes in as a parameter because a coroutine copies its parameters into its own
      // frame. A capture would live in the lambda object, which may be gone when the coroutine
      // resumes.
      return [](QString chosen) -> QCoro::Task<QStringList> { co_return QStringList{chosen}; }(path);
    });
  }
  QString writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(dir_.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // The file is closed, and its bytes flushed, when the local QFile is destroyed on return.
    return file.fileName();
  }
  // Declared before the window, so it is destroyed after it and the folder outlives the widgets.
  QTemporaryDir dir_;
  QWidget window_;
  Navigator* stack_ = nullptr;
  ZvPage* home_ = nullptr;
};

TEST_F(StickerMakerTest, GesturesStayWithinScaleAndOffsetBounds) {
  auto* screen = new _StickerMakerScreen(makerPhoto(1200, 800));
  stack_->open(screen);
  ASSERT_TRUE(test::waitUntil([&] { return screen->isVisible(); }));
  // Finger movement is given in pixels and offsets in fractions of this width, so the movements
  // below are multiples of it.
  const qreal side = screen->preview()->width();
  EXPECT_LE(side, 320);
  screen->gestureStart({100, 100});
  screen->gestureUpdate(9, {100, 100});
  EXPECT_DOUBLE_EQ(screen->scale(), 4.0);
  screen->gestureStart({100, 100});
  screen->gestureUpdate(0.01, {100, 100});
  EXPECT_DOUBLE_EQ(screen->scale(), 1.0);
  // At scale 1 a wide photo moves only sideways, one to one with the finger, up to a quarter side.
  screen->gestureStart({100, 100});
  screen->gestureUpdate(1, {100 + side * 0.1, 100 + side * 0.1});
  EXPECT_NEAR(screen->offset().x(), 0.1, 1e-9);
  EXPECT_NEAR(screen->offset().y(), 0, 1e-9);
  // Asks for a whole side, but at scale 1 the spare width of a 1200x800 photo is half a side, a
  // quarter each way.
  screen->gestureUpdate(1, {100 + side, 100});
  EXPECT_NEAR(screen->offset().x(), 0.25, 1e-9);
  // A mouse drag on the preview pans the same way.
  const QPoint centre = screen->preview()->rect().center();
  QTest::mousePress(screen->preview(), Qt::LeftButton, {}, centre);
  // Built by hand because the event takes fractional positions, while QTest's mouse helpers take
  // whole pixels and would round side * 0.2.
  QMouseEvent move(QEvent::MouseMove, QPointF(centre) - QPointF(side * 0.2, 0),
                   screen->preview()->mapToGlobal(QPointF(centre) - QPointF(side * 0.2, 0)), Qt::LeftButton,
                   Qt::LeftButton, {});
  QCoreApplication::sendEvent(screen->preview(), &move);
  // The drag starts from the limit reached above: 0.25 - 0.2 = 0.05.
  EXPECT_NEAR(screen->offset().x(), 0.05, 1e-6);
  // Nothing changed, nothing repainted.
  QCoreApplication::processEvents();
  // Counted only after pending events have run, so paints still due from the drag are not blamed
  // on the next gesture.
  const int paints = screen->preview()->paints();
  screen->gestureStart({0, 0});
  screen->gestureUpdate(0.5, {0, 0});  // below 1: stays where it is
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->preview()->paints(), paints);
}

TEST_F(StickerMakerTest, WordsAreFilteredAndCutAndSuggestionsToggle) {
  auto* screen = new _StickerMakerScreen(makerPhoto(400, 400));
  stack_->open(screen);
  ASSERT_TRUE(test::waitUntil([&] { return screen->isVisible(); }));
  QLineEdit* field = screen->wordsField();
  field->setFocus();
  QTest::keyClicks(field, "Po<a> ");
  QTest::keyClick(field, Qt::Key_Return);
  // The angle brackets are dropped while typing, the space at the end is kept, and Return adds
  // nothing.
  EXPECT_EQ(screen->words(), "Poa ");
  field->clear();
  QTest::keyClicks(field, QString(29, QLatin1Char('a')));
  EXPECT_EQ(screen->words().size(), 28);
  // Sets the text without key presses, so the filter must also cover text that arrives in one
  // piece.
  field->setText("Safi\nsana<b>");
  EXPECT_EQ(screen->words(), "Safi sanab") << "a line break parts the words";

  ASSERT_EQ(screen->suggestionChips().size(), 12);
  EXPECT_EQ(screen->suggestionChips()[0]->text(), "Poa kichizi");
  EXPECT_EQ(screen->suggestionChips()[11]->text(), "Nimefika");
  // A chip replaces whatever the field holds, here "Safi sanab", rather than adding to it; a
  // second click on the same chip empties the field.
  screen->suggestionChips()[0]->click();
  EXPECT_EQ(screen->words(), "Poa kichizi");
  EXPECT_TRUE(screen->suggestionChips()[0]->selected());
  screen->suggestionChips()[0]->click();
  EXPECT_EQ(screen->words(), "");
  EXPECT_FALSE(screen->suggestionChips()[0]->selected());

  screen->squareChip()->click();
  EXPECT_FALSE(screen->isRound());
  EXPECT_TRUE(screen->squareChip()->selected());
  EXPECT_FALSE(screen->roundChip()->selected());
}

TEST_F(StickerMakerTest, MakeStickerStoresAndGivesThePng) {
  pickFile(writeFile("photo.png", makerPng(makerPhoto(1600, 1000))));
  // Tracked rather than waited for, since the task ends only after save() is called on the screen
  // it opens.
  auto made = test::track(makeSticker(home_));
  ASSERT_TRUE(test::waitUntil([&] { return maker() != nullptr; }));
  // Decoded at most 1200 px.
  EXPECT_EQ(maker()->photo().size(), QSize(1200, 750));
  maker()->suggestionChips()[0]->click();
  maker()->save();
  ASSERT_TRUE(test::waitUntil([&] { return made->has_value(); }));
  // Two layers of optional: the outer one tells that the task has finished, the inner one whether
  // it gave a sticker.
  const std::optional<QByteArray> png = made->value();
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(QImage::fromData(*png).size(), QSize(400, 400));
  const QStringList files = wait(MyStickers::list());
  ASSERT_EQ(files.size(), 1);
  QFile stored(files[0]);
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll(), *png);
  // The name is the time of writing in microseconds.
  const qint64 micros = QFileInfo(files[0]).completeBaseName().toLongLong();
  // A name that is not a number converts to 0 and fails here as well.
  EXPECT_NEAR(double(micros) / 1e6, QDateTime::currentSecsSinceEpoch(), 60);
}

TEST_F(StickerMakerTest, APhotoThatCannotBeReadOrRenderedSaysSoAndAFailedStoreStillSends) {
  // Not a picture: said, and nothing.
  pickFile(writeFile("note.png", "not a picture at all"));
  auto unreadable = test::track(makeSticker(home_));
  ASSERT_TRUE(test::waitUntil([&] { return unreadable->has_value(); }));
  EXPECT_FALSE(unreadable->value().has_value());
  EXPECT_EQ(maker(), nullptr);
  EXPECT_TRUE(saidTexts().contains("This photo cannot be used."));

  // The renderer gives nothing: busy clears, the screen stays and says so.
  pickFile(writeFile("photo.png", makerPng(makerPhoto(500, 500))));
  auto failed = test::track(makeSticker(home_));
  ASSERT_TRUE(test::waitUntil([&] { return maker() != nullptr; }));
  maker()->renderer = [](QImage, QPointF, bool, QString, qreal) -> std::optional<QByteArray> { return std::nullopt; };
  // The first part left the same message in a label; without clearing, the check below could pass
  // on the old text.
  for (QLabel* label : window_.findChildren<QLabel*>()) label->clear();
  maker()->save();
  ASSERT_TRUE(test::waitUntil([&] { return !maker()->busy(); }));
  EXPECT_TRUE(saidTexts().contains("This photo cannot be used."));
  EXPECT_FALSE(maker()->saveButton()->busy());
  // The task is still pending after a failed render, so the same screen can try again; the later
  // save completes this very task.
  EXPECT_FALSE(failed->has_value());

  // A store that cannot be written: the bytes are still given, to be sent.
  QFile blocker(dir_.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  MyStickers::setFolder(dir_.filePath("blocked/stickers"));
  maker()->renderer = stickerPng;
  maker()->save();
  ASSERT_TRUE(test::waitUntil([&] { return failed->has_value(); }));
  ASSERT_TRUE(failed->value().has_value());
  EXPECT_EQ(QImage::fromData(*failed->value()).size(), QSize(400, 400));
  EXPECT_TRUE(wait(MyStickers::list()).isEmpty());
}

TEST_F(StickerMakerTest, TheThirtyFirstStickerDropsTheOldestAndOtherFilesStay) {
  const QString folder = MyStickers::folder();
  ASSERT_TRUE(QDir().mkpath(folder));
  // Starting a day back keeps all prepared files older than the stickers added later.
  const QDateTime base = QDateTime::currentDateTime().addDays(-1);
  for (int i = 0; i < 30; ++i) {
    QFile file(folder + QString("/%1.png").arg(1000 + i));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(makerPng(makerPhoto(4, 4)));
    // Flushed before the time is set, because buffered bytes written afterwards would move the
    // modification time to now.
    file.flush();
    // The oldest by modification time has the largest name, so the order cannot come from names.
    ASSERT_TRUE(file.setFileTime(base.addSecs(60 * (30 - i)), QFileDevice::FileModificationTime));
  }
  QFile photo(folder + "/kept.jpg");
  ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
  photo.write("jpeg");
  photo.flush();
  // Far older than any sticker, so it would be the first to go if the limit counted files of other
  // types.
  ASSERT_TRUE(photo.setFileTime(base.addDays(-30), QFileDevice::FileModificationTime));
  photo.close();
  QFile upper(folder + "/OLD.PNG");
  ASSERT_TRUE(upper.open(QIODevice::WriteOnly));
  upper.close();
  // The folder holds 32 files; the jpg and the upper-case PNG are not listed.
  EXPECT_EQ(wait(MyStickers::list()).size(), 30);
  wait(MyStickers::add(makerPng(makerPhoto(5, 5))));
  const QStringList files = wait(MyStickers::list());
  ASSERT_EQ(files.size(), 30);
  // With i = 29 this file got base plus 1 minute, the oldest time, while 1000.png got base plus 30
  // minutes. Dropping by name would have removed 1000.png instead.
  EXPECT_FALSE(QFile::exists(folder + "/1029.png"));
  EXPECT_TRUE(QFile::exists(folder + "/1000.png"));
  EXPECT_TRUE(QFile::exists(folder + "/kept.jpg"));
  EXPECT_TRUE(QFile::exists(folder + "/OLD.PNG"));
  EXPECT_FALSE(files.contains(folder + "/OLD.PNG"));
  // Saving the same bytes twice gives two files.
  const QByteArray same = makerPng(makerPhoto(6, 6));
  wait(MyStickers::add(same));
  wait(MyStickers::add(same));
  const QStringList after = wait(MyStickers::list());
  // Both copies must come first in the list, which therefore runs from newest to oldest.
  QFile first(after[0]), second(after[1]);
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_EQ(first.readAll(), same);
  EXPECT_EQ(second.readAll(), same);
}

}  // namespace
}  // namespace zv
