// Saving media into the Pictures folder: the extension by first bytes or the video's, exactly the bytes
// given, never over an earlier save, no half files, and the save button's texts.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "base/lang.h"
#include "media/save_media.h"
#include "qt_print.h"
#include "ui/thread/media/save_button.h"
#include "wait.h"

namespace zv {
namespace {

using test::wait;

// Takes the bytes by value, so that the coroutine owns its copy for as long as it runs.
QCoro::Task<QByteArray> givenBytes(QByteArray bytes) { co_return bytes; }

class SaveMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    setPicturesFolderForTests(dir_.path());
    appLanguage().setValue("en");
  }
  // The folder, the clock and the language are settings of the whole process, so they are put back
  // for the tests that follow.
  void TearDown() override {
    setPicturesFolderForTests(QString());
    setSaveClockForTests(0);
    appLanguage().setValue("sw");
  }
  QString folder() const { return dir_.filePath("Zelvoran"); }
  // Hidden files are listed too, so that a leftover temporary file with a leading dot would show
  // up in the comparison.
  QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
  // A file that cannot be opened gives "<missing>", which keeps it apart from a file that is
  // empty.
  static QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  QTemporaryDir dir_;
};

TEST_F(SaveMediaTest, ExtensionsFollowTheFirstBytesOrTheVideoName) {
  struct Case {
    QByteArray bytes;
    const char* extension;
  };
  // Lengths are given where the bytes need them: without the 16, the first RIFF row would end at
  // its first zero byte and hold just 5 bytes.
  const Case cases[] = {
      {QByteArray("\x89PNG\r\n\x1a\n", 8), ".png"},
      {QByteArray("\x89P", 2), ".jpg"},  // too short for the table
      {"GIF89a..", ".gif"},
      {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), ".webp"},
      {QByteArray("RIFF\x10\0\0\0WEBP", 12), ".jpg"},  // WEBP needs more than 12 bytes
      {QByteArray("\x89PRIFFxxWEBPxxxx", 16), ".webp"},  // WEBP wins over the PNG row
      {"\xff\xd8\xff\xe0 JFIF", ".jpg"},
      {"", ".jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(pictureExtension(c.bytes), c.extension) << c.bytes.toHex().toStdString();
  EXPECT_EQ(videoExtension("/tmp/opened/clip.mov"), ".mov");
  // A dot in a folder's name is no extension: the last part is "clip", so the default .mp4 is
  // used.
  EXPECT_EQ(videoExtension("/tmp/my.folder/clip"), ".mp4");
  // The last part here is "v", which has no dot. In the next row the text after the dot holds a
  // space, which is refused as an extension.
  EXPECT_EQ(videoExtension("/tmp/clip.m/o/v"), ".mp4");
  EXPECT_EQ(videoExtension("/tmp/clip.a b"), ".mp4");
}

TEST_F(SaveMediaTest, SavesExactlyTheBytesAndNeverOverwritesAnEarlierSave) {
  setSaveClockForTests(1765700000123);
  const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'p');
  const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(3000, 'j');
  // Two saves in the same millisecond keep both, the second under the next free name.
  const auto first = wait(saveToPictures(png));
  const auto second = wait(saveToPictures(png + "x"));
  // The JPEG needs no number although the clock is the same: its extension differs, so the name is
  // still free.
  const auto third = wait(saveToPictures(jpeg));
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*first, folder() + "/Zelvoran-1765700000123.png");
  EXPECT_EQ(*second, folder() + "/Zelvoran-1765700000123-2.png");
  EXPECT_EQ(*third, folder() + "/Zelvoran-1765700000123.jpg");
  EXPECT_EQ(read(*first), png);
  EXPECT_EQ(read(*second), png + "x");
  EXPECT_EQ(read(*third), jpeg);
  // No temporary file stays behind.
  EXPECT_EQ(files(), (QStringList{"Zelvoran-1765700000123-2.png", "Zelvoran-1765700000123.jpg",
                                  "Zelvoran-1765700000123.png"}));
}

TEST_F(SaveMediaTest, AVideoIsCopiedWithItsExtensionAndTheSourceStays) {
  setSaveClockForTests(42);
  const QString source = dir_.filePath("clip.mov");
  QFile out(source);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // 17 bytes over 3 MiB, so a copy made in blocks of a power of two must also write a short last
  // block.
  out.write(QByteArray(3 * 1024 * 1024 + 17, 'v'));
  out.close();
  // Empty bytes together with a path select the copy of a file, and the extension comes from that
  // path.
  const auto saved = wait(saveToPictures({}, source));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, folder() + "/Zelvoran-42.mov");
  EXPECT_EQ(read(*saved), read(source));
  EXPECT_TRUE(QFile::exists(source));
}

TEST_F(SaveMediaTest, FailuresGiveFalse) {
  EXPECT_FALSE(wait(saveToGallery(QByteArray())));
  EXPECT_FALSE(wait(saveToGallery({}, dir_.filePath("missing.mp4"))));
  // A Pictures folder that cannot hold the product folder (a file is in the way).
  QFile blocker(folder());
  // A plain file now has the name of the folder to be created, so making the folder fails and the
  // save gives false.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(wait(saveToGallery(QByteArray("\xff\xd8\xff", 3))));
}

TEST_F(SaveMediaTest, TheButtonSavesTheShownBytesAndSaysHowItWent) {
  setSaveClockForTests(7);
  QWidget window;
  window.resize(400, 300);
  const QByteArray gif = "GIF89a-picture-bytes";
  int asked = 0;
  // The window owns the button. The callback counts its calls in asked, which shows below that the
  // second click did not fetch the bytes again.
  auto* button = new SaveToPhoneButton(
      [&asked, gif] {
        ++asked;
        return givenBytes(gif);
      },
      {}, Qt::white, &window);
  window.show();
  // The signal carries an empty path on failure, so the starting value must differ from both a
  // real path and "" for the wait to notice either.
  QString path = "<none>";
  QObject::connect(button, &SaveToPhoneButton::saved, [&path](const QString& p) { path = p; });
  EXPECT_EQ(button->toolTip(), "Save to this computer");
  QTest::mouseClick(button, Qt::LeftButton);
  // The state is set within the click itself, before any bytes arrive; that is what makes the
  // second click harmless.
  EXPECT_TRUE(button->saving());
  QTest::mouseClick(button, Qt::LeftButton);  // ignored while saving
  ASSERT_TRUE(test::waitUntil([&] { return path != "<none>"; }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(path, folder() + "/Zelvoran-7.gif");
  EXPECT_EQ(read(path), gif);
  auto* bar = window.findChild<QLabel*>("zvSayBar");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text(), "Saved to Pictures > Zelvoran");

  // Now the Pictures path itself is a plain file, created empty by the next line, so no folder can
  // be made below it.
  setPicturesFolderForTests(dir_.filePath("file-not-folder"));
  QFile(dir_.filePath("file-not-folder")).open(QIODevice::WriteOnly);
  path = "<none>";
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return path != "<none>"; }));
  EXPECT_EQ(path, "");
  // The same label is read again: the second message replaces the first one's text.
  EXPECT_EQ(bar->text(), "It could not be saved on this computer.");
}

}  // namespace
}  // namespace zv
