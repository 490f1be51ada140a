/*
 * Checks the chat background page from both ends: the widgets it frames and the look it finally
 * publishes. The fixture gives the vault an in-memory storage and sets the shared look to dots
 * before and after each test, because that look lives outside the page and would otherwise carry
 * over. Pages take a picker function, so pickNothing or giving() answers in place of a file
 * dialog. Choices go to the page's own copy, read through pick(), and saving puts that copy into
 * storage and chatLook().
 */
#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "chat/chat_look.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/settings/background_page.h"
#include "account/vault.h"
#include "wait.h"

namespace zv {
namespace {

QCoro::Task<std::optional<QString>> pickNothing() { co_return std::nullopt; }

class BackgroundPage : public ::testing::Test {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    QStandardPaths::setTestModeEnabled(true);
    storage = std::make_shared<test::MemoryStorage>();
    Vault::setStorage(storage);
    chatLook().setValue(Json{{"wallpaper", "dots"}});
  }
  void TearDown() override {
    Vault::setStorage(nullptr);
    chatLook().setValue(Json{{"wallpaper", "dots"}});
    QDir(wallpaperFolder()).removeRecursively();
  }
  // Collects the given property from the named buttons that are marked selected. It returns a list
  // rather than one value, so a comparison also fails when two tiles are framed at once.
  static QStringList chosen(QWidget& page, const char* name, const char* key) {
    QStringList out;
    for (auto* w : page.findChildren<QAbstractButton*>(name))
      if (w->property("selected").toBool()) out << w->property(key).toString();
    return out;
  }
  // A picker that gives one file.
  static PhotoPicker giving(QString path) {
    // The lambda is not a coroutine itself: it hands the path to answer(), whose by-value
    // parameter lives in the coroutine frame. A coroutine lambda would read its capture from the
    // closure, which may be gone by the time it resumes.
    return [path]() -> QCoro::Task<std::optional<QString>> { return answer(path); };
  }
  static QCoro::Task<std::optional<QString>> answer(QString path) { co_return path; }

  std::shared_ptr<test::MemoryStorage> storage;
  QTemporaryDir scratch;
};

TEST_F(BackgroundPage, OpensOnTheStoredLookWithItsTileFramed) {
  ChatBackgroundScreen first(pickNothing);
  EXPECT_EQ(chosen(first, "zvPatternTile", "kind"), QStringList{"dots"});
  EXPECT_EQ(first.findChildren<QAbstractButton*>("zvPatternTile").size(), 8);
  EXPECT_EQ(first.findChildren<QAbstractButton*>("zvSwatch").size(), 8);

  chatLook().setValue(Json{{"wallpaper", "color"}, {"color", "#123b2c"}});
  ChatBackgroundScreen colour(pickNothing);
  EXPECT_TRUE(chosen(colour, "zvPatternTile", "kind").isEmpty());
  EXPECT_EQ(chosen(colour, "zvSwatch", "color"), QStringList{"#123b2c"});
}

TEST_F(BackgroundPage, ChoicesChangeOnlyTheWorkingCopyUntilSaved) {
  chatLook().setValue(Json{{"wallpaper", "color"}, {"color", "#3b1f4a"}});
  ChatBackgroundScreen page(pickNothing);
  page.choosePattern("ocean");
  EXPECT_EQ(chosen(page, "zvPatternTile", "kind"), QStringList{"ocean"});
  // Picking a pattern clears the swatch's frame but not the colour in the look: the saved JSON
  // below still carries #3b1f4a beside ocean.
  EXPECT_TRUE(chosen(page, "zvSwatch", "color").isEmpty());
  EXPECT_EQ(lookKind(chatLook().value()), "color");

  auto* save = page.findChild<QAbstractButton*>("zvSaveButton");
  ASSERT_NE(save, nullptr);
  save->click();
  QCoreApplication::processEvents();
  const Json stored = *parseJson(storage->entries["set_wallpaper"].toUtf8());
  EXPECT_EQ(stored, (Json{{"wallpaper", "ocean"}, {"color", "#3b1f4a"}}));
  EXPECT_EQ(chatLook().value(), stored);
  EXPECT_TRUE(page.isFinished());
}

TEST_F(BackgroundPage, DarkenSliderShowsOnlyForAPhotoFromThreeTenths) {
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString source = scratch.filePath("me.png");
  ASSERT_TRUE(image.save(source));
  ChatBackgroundScreen page(giving(source));
  auto* slider = page.findChild<QSlider*>("zvDimSlider");
  ASSERT_NE(slider, nullptr);
  // The page is never shown here, so isVisible() would be false in either state. isHidden() tells
  // whether the row itself was hidden.
  EXPECT_TRUE(slider->parentWidget()->isHidden());

  test::wait(page._photo());
  EXPECT_EQ(text(page.pick(), "wallpaper"), "photo");
  EXPECT_TRUE(isOwnWallpaperPhoto(text(page.pick(), "photo").value_or("")));
  EXPECT_EQ(number(page.pick(), "dim"), 0.3);
  EXPECT_FALSE(slider->parentWidget()->isHidden());
  // One slider step is 0.05 of dim: 0.3 sits at 6, and the maximum of 14 gives 0.7. The second
  // value is compared with a tolerance because it comes out of floating-point arithmetic.
  EXPECT_EQ(slider->value(), 6);
  EXPECT_EQ(slider->maximum(), 14);
  slider->setValue(14);
  EXPECT_NEAR(number(page.pick(), "dim").value_or(0), 0.7, 1e-9);
  page.choosePattern("kanga");
  EXPECT_TRUE(slider->parentWidget()->isHidden());
}

TEST_F(BackgroundPage, APictureThatCannotBeUsedSaysSoAndKeepsTheCopy) {
  QWidget window;
  window.resize(800, 600);
  // The window owns the page and is also where the message bar is looked up. The path names a file
  // that was never created, so the picker succeeds and using the picture fails.
  auto* page = new ChatBackgroundScreen(giving(scratch.filePath("nothing-here.png")), &window);
  const Json before = page->pick();
  test::wait(page->_photo());
  EXPECT_EQ(page->pick(), before);
  auto* bar = window.findChild<QLabel*>("zvSayBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), "This picture could not be used.");
}

TEST_F(BackgroundPage, SavingSaysSoAndCloses) {
  QWidget window;
  window.resize(800, 600);
  auto* page = new ChatBackgroundScreen(pickNothing, &window);
  page->chooseColor("#f5e6c8");
  test::wait(page->_save());
  EXPECT_TRUE(page->isFinished());
  EXPECT_EQ(window.findChild<QLabel*>("zvSayBar")->text(), "Chat background saved");
  EXPECT_EQ(lookKind(chatLook().value()), "color");
}

}  // namespace
}  // namespace zv
