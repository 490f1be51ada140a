/*
 * Checks how a chat look, held as a JSON object, turns into a wallpaper and how it is loaded and
 * saved. planOf reads the look into a WallpaperPlan, paintWallpaper draws the plan, and
 * ChatWallpaper shows the result, drawing large pictures and decoding photos off the UI thread.
 * Most painting tests compare the result with a reference made in a simpler way. The current look,
 * the theme and the vault's storage are shared by the process, so the fixture replaces and resets
 * them, and tests that change the theme set it back to light.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRadialGradient>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <qcoro/qcorosignal.h>

#include "chat/chat_look.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/kit/wallpaper.h"
#include "account/vault.h"
#include "wait.h"

namespace zv {
namespace {

// Photo files go to the test's own data folder.
class ChatLook : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the folder is looked up, because test mode redirects the standard data
    // locations. In the other order the removal below could reach the user's real folder.
    QStandardPaths::setTestModeEnabled(true);
    QDir(wallpaperFolder()).removeRecursively();
    // The test keeps its own pointer to the storage, so it can plant entries, read what was saved
    // and make a write fail.
    storage = std::make_shared<test::MemoryStorage>();
    Vault::setStorage(storage);
    chatLook().setValue(Json{{"wallpaper", "dots"}});
  }
  void TearDown() override {
    Vault::setStorage(nullptr);
    // Leaves the dots behind for tests outside this fixture, since the starting look test reads
    // the shared look as it finds it.
    chatLook().setValue(Json{{"wallpaper", "dots"}});
    QDir(wallpaperFolder()).removeRecursively();
  }
  // A picture file outside the data folder.
  QString picture(const char* name, QSize size = {64, 40}) {
    // The bytes are PNG whatever ending the name has. The flat colour lets the photo test work out
    // the expected pixel after dimming.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0x33, 0x99, 0xCC));
    const QString path = scratch.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  // Copies a fresh picture into the wallpaper folder through the app's own function and gives back
  // the path of the copy, which is the one a look must name.
  QString kept(const char* name) { return test::wait(keepWallpaperPhoto(picture(name))); }

  QTemporaryDir scratch;
  std::shared_ptr<test::MemoryStorage> storage;
};

// One '#' is dropped wherever it stands, but a second one makes the text invalid. The rest is read
// as one number, of which the low 24 bits count: "80ff7c5cff" gives 7C5CFF and "#abc" gives
// 000ABC, not the doubled short form of CSS. Extra length does no harm, alpha is set to full, and
// text that is empty or not hex gives 26262B.
TEST(ColorFromHex, ReadsTheLow24BitsOrFallsBack) {
  const struct {
    const char* text;
    QRgb color;
  } cases[] = {
      {"#7c5cff", 0xFF7C5CFF}, {"7c5cff", 0xFF7C5CFF},   {"7c5c#ff", 0xFF7C5CFF}, {"#abc", 0xFF000ABC},
      {"80ff7c5cff", 0xFF7C5CFF}, {"ff7c5cff", 0xFF7C5CFF}, {"", 0xFF26262B},       {"#", 0xFF26262B},
      {"teal", 0xFF26262B},    {"#12 34 56", 0xFF26262B}, {"##123456", 0xFF26262B},
      {"0000000000000000000000ff", 0xFF0000FF},
  };
  for (const auto& c : cases) EXPECT_EQ(colorFromHex(QString::fromLatin1(c.text)).rgba(), c.color) << c.text;
}

TEST_F(ChatLook, PlansFollowTheKind) {
  // planOf looks for the photo on disk, so the photo cases need a file that really exists.
  const QString photo = kept("a.png");
  using Fill = WallpaperPlan::Fill;
  using Pattern = WallpaperPlan::Pattern;
  // A kind that is missing, unknown or not text, and a photo that is not there, fall back to glow
  // with dots. dimAlpha is the dim share of 255: 0.7 gives 178.5, rounded to 179, and 3 is held at
  // 255. No dim, or one that is not a number, gives 77, about 0.3 of 255. A leftover photo path
  // does not matter to "ocean".
  const struct {
    Json look;
    Fill fill;
    Pattern pattern;
    int dimAlpha;
  } cases[] = {
      {Json{{"wallpaper", "dots"}}, Fill::Glow, Pattern::Dots, 0},
      {Json::object(), Fill::Glow, Pattern::Dots, 0},
      {Json{{"wallpaper", "marble"}}, Fill::Glow, Pattern::Dots, 0},
      {Json{{"wallpaper", 7}}, Fill::Glow, Pattern::Dots, 0},
      {Json{{"wallpaper", "photo"}}, Fill::Glow, Pattern::Dots, 0},
      {Json{{"wallpaper", "photo"}, {"photo", "/no/such/wallpaper_1.jpg"}}, Fill::Glow, Pattern::Dots, 0},
      {Json{{"wallpaper", "photo"}, {"photo", photo}}, Fill::Photo, Pattern::None, 77},
      {Json{{"wallpaper", "photo"}, {"photo", photo}, {"dim", 0.7}}, Fill::Photo, Pattern::None, 179},
      {Json{{"wallpaper", "photo"}, {"photo", photo}, {"dim", 3}}, Fill::Photo, Pattern::None, 255},
      {Json{{"wallpaper", "photo"}, {"photo", photo}, {"dim", "dark"}}, Fill::Photo, Pattern::None, 77},
      {Json{{"wallpaper", "plain"}}, Fill::Plain, Pattern::None, 0},
      {Json{{"wallpaper", "color"}}, Fill::Color, Pattern::Dots, 0},
      {Json{{"wallpaper", "kanga"}}, Fill::Color, Pattern::Kanga, 0},
      {Json{{"wallpaper", "ocean"}, {"photo", photo}}, Fill::Gradient, Pattern::Dots, 0},
  };
  for (const auto& c : cases) {
    const WallpaperPlan plan = planOf(c.look);
    EXPECT_EQ(plan.fill, c.fill) << c.look.dump();
    EXPECT_EQ(plan.pattern, c.pattern) << c.look.dump();
    EXPECT_EQ(plan.dimAlpha, c.dimAlpha) << c.look.dump();
  }
  // A colour look without a colour gets the same fallback that colorFromHex gives for empty text.
  EXPECT_EQ(planOf(Json{{"wallpaper", "color"}}).color.rgba(), 0xFF26262Bu);
  EXPECT_EQ(planOf(Json{{"wallpaper", "kanga"}}).color.rgba(), 0xFF3B1F0Eu);
  EXPECT_EQ(planOf(Json{{"wallpaper", "ocean"}}).gradient.from.rgba(), 0xFF0EA5E9u);
  EXPECT_EQ(planOf(Json{{"wallpaper", "night"}}).gradient.to.rgba(), 0xFF020617u);
  // A removed photo falls back to the dots on the next drawing.
  QFile::remove(photo);
  // The same look gave a photo plan earlier in this test. The plan therefore has to check the disk
  // on each call and not remember the answer.
  EXPECT_EQ(planOf(Json{{"wallpaper", "photo"}, {"photo", photo}}), planOf(Json{{"wallpaper", "dots"}}));
}

TEST(Wallpaper, DotsSitOnA22GridInTheThemesGridColour) {
  // The grid colour depends on the theme, so the dots are checked in both.
  for (const char* theme : {"light", "dark"}) {
    appTheme().setValue(theme);
    QImage image(44, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Black below the dots adds nothing to the mix, so a dot's colour is simply the grid colour
    // times its alpha.
    paintWallpaper(p, QRectF(0, 0, 44, 44), planOf(Json{{"wallpaper", "color"}, {"color", "#000000"}}));
    p.end();
    EXPECT_EQ(image.pixelColor(0, 0).rgba(), 0xFF000000u) << theme;
    const QColor dot = image.pixelColor(11, 11);
    const QColor grid = Zv::grid();
    // The dot's centre is the grid colour laid over black.
    EXPECT_NEAR(dot.red(), grid.red() * grid.alphaF(), 2) << theme;
    EXPECT_NEAR(dot.blue(), grid.blue() * grid.alphaF(), 2) << theme;
    // Dot centres lie at 11, 33 and so on, 22 apart. The point (22, 22) is halfway between them
    // and must show the bare ground, while (33, 33) must repeat the first dot exactly.
    EXPECT_EQ(image.pixelColor(22, 22).rgba(), 0xFF000000u) << theme;
    EXPECT_EQ(image.pixelColor(33, 33), dot) << theme;
  }
  appTheme().setValue("light");
}

// The dots are laid as copies of one cell: the same picture as each dot drawn on its own, to the edges.
TEST(Wallpaper, LaidDotsMatchDotsDrawnOneByOne) {
  // Apart from the cell size of 22, the sizes are chosen for their edges. 10 by 10 ends before the
  // first centre at 11, and 33 by 34 just takes in the centres at y = 33 but not those at x = 33.
  for (const QSize size : {QSize(200, 100), QSize(101, 57), QSize(10, 10), QSize(33, 34)}) {
    QImage laid(size, QImage::Format_ARGB32_Premultiplied);
    laid.fill(Qt::transparent);
    QPainter p(&laid);
    paintWallpaper(p, QRectF(QPointF(), QSizeF(size)), planOf(Json{{"wallpaper", "color"}, {"color", "#102030"}}));
    p.end();
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(QColor("#102030"));
    QPainter q(&drawn);
    q.setRenderHint(QPainter::Antialiasing);
    q.setPen(Qt::NoPen);
    q.setBrush(Zv::grid());
    for (qreal y = 11; y < size.height(); y += 22)
      for (qreal x = 11; x < size.width(); x += 22) q.drawEllipse(QPointF(x, y), 1.2, 1.2);
    q.end();
    int worst = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        const QColor a = laid.pixelColor(x, y), b = drawn.pixelColor(x, y);
        // Keeps the largest difference of any channel at any pixel. A limit of 1 allows for
        // rounding but not for a dot that is missing or shifted.
        worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
      }
    EXPECT_LE(worst, 1) << size.width() << "x" << size.height();
  }
}

TEST(Wallpaper, StartingLookIsThePageColourWithAVioletGlowAtTheTopRight) {
  appTheme().setValue("dark");
  QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
  // The image is not cleared first, so the wallpaper itself has to cover every pixel.
  QPainter p(&image);
  paintWallpaper(p, QRectF(0, 0, 200, 100), planOf(chatLook().value()));
  p.end();
  const QColor bg = Zv::bg();
  // The lower left corner lies outside the glow and must be close to the page colour. The upper
  // right corner must be clearly bluer than it.
  const QColor farCorner = image.pixelColor(0, 99);
  const QColor glowCorner = image.pixelColor(199, 1);
  EXPECT_NEAR(farCorner.red(), bg.red(), 3);
  EXPECT_GT(glowCorner.blue(), bg.blue() + 5);
  appTheme().setValue("light");
}

// Over a large area the glow is worked out on a coarse grid: it stays within a level of the gradient
// worked out per pixel, at any size (not a multiple of the grid), pixel ratio and theme, and a small area
// is drawn per pixel.
TEST(Wallpaper, TheGlowLaidInCellsMatchesTheGradientDrawnPerPixel) {
  // The pattern is switched off so that only the glow is compared; dots would add differences of
  // their own.
  WallpaperPlan glow;
  glow.fill = WallpaperPlan::Fill::Glow;
  glow.pattern = WallpaperPlan::Pattern::None;
  struct Case {
    QSize size;
    qreal ratio;
    const char* theme;
  };
  // 333 by 257 and 301 by 211 leave a remainder at the edges, and a ratio of 2 makes the latter
  // 602 by 422 real pixels. The last two cases are small enough for the per-pixel way.
  for (const Case& c : {Case{{640, 400}, 1, "dark"}, Case{{333, 257}, 1, "light"}, Case{{301, 211}, 2, "dark"},
                        Case{{120, 90}, 1, "dark"}, Case{{1, 3}, 1, "dark"}}) {
    appTheme().setValue(c.theme);
    QImage laid(c.size * c.ratio, QImage::Format_RGB32), perPixel(c.size * c.ratio, QImage::Format_RGB32);
    laid.setDevicePixelRatio(c.ratio);
    perPixel.setDevicePixelRatio(c.ratio);
    const QRectF area(QPointF(), QSizeF(c.size));
    {
      // The painter lives in its own block so that it has finished with the image before pixels
      // are read.
      QPainter p(&laid);
      paintWallpaper(p, area, glow);
    }
    {
      QPainter p(&perPixel);
      p.fillRect(area, Zv::bg());
      // The reference glow starts at the top right corner with a radius of 1.3 times the shorter
      // side, so 520 for 640 by 400. Both stops share the same red, green and blue; only the alpha
      // fades to zero.
      QRadialGradient gradient(area.topRight(), 1.3 * qMin(area.width(), area.height()));
      gradient.setColorAt(0, QColor::fromRgba(0x147C5CFF));
      gradient.setColorAt(1, QColor::fromRgba(0x007C5CFF));
      p.fillRect(area, gradient);
    }
    int worst = 0;
    for (int y = 0; y < laid.height(); ++y)
      for (int x = 0; x < laid.width(); ++x) {
        const QColor a = laid.pixelColor(x, y), b = perPixel.pixelColor(x, y);
        worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
      }
    EXPECT_LE(worst, 1) << c.size.width() << "x" << c.size.height() << " at " << c.ratio;
  }
  appTheme().setValue("light");
}

// A pane-sized wallpaper is drawn on a worker: its look's main colour shows first, then the same
// picture as one drawn in place; a new size shows the last picture stretched until its own is drawn.
TEST_F(ChatLook, ALargeWallpaperIsDrawnOffTheUiThread) {
  const Json look{{"wallpaper", "color"}, {"color", "#102030"}};
  const auto inPlace = [&](QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintWallpaper(p, QRectF(QPointF(), QSizeF(size)), planOf(look));
    return image;
  };
  const auto settled = [](ChatWallpaper& wall) {
    // The first grab sets the drawing going. The wait is skipped when the picture is already
    // there, because its signal may have been sent before and would not come again.
    wall.grab();
    if (!wall.pictureReady()) test::wait(qCoro(&wall, &ChatWallpaper::pictureDrawn));
    EXPECT_TRUE(wall.pictureReady());
    // Both sides need the same pixel format, since images are compared with == as a whole.
    return wall.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  ChatWallpaper wall(nullptr, look);
  wall.resize(700, 500);
  // The first paint shows the main colour. (The worker may be done before the paint's drawing task
  // waits for it, on a busy machine: then the picture is ready at once, and shows at the next paint.)
  const QImage first = wall.grab().toImage();
  EXPECT_EQ(first.pixelColor(11, 11).rgb(), QColor("#102030").rgb());  // no dot yet
  EXPECT_EQ(settled(wall), inPlace({700, 500}));

  wall.resize(720, 500);
  // The picture for 700 by 500 does not count as ready for the new width, although it goes on
  // being shown.
  EXPECT_FALSE(wall.pictureReady());
  // Stretching from 700 to 720 moves the dot centre from 11 to about 11.3, so the same pixel is
  // still on a dot. The plain colour here would mean that the old picture had been dropped.
  EXPECT_NE(wall.grab().toImage().pixelColor(11, 11).rgb(), QColor("#102030").rgb());  // stretched dots
  EXPECT_EQ(settled(wall), inPlace({720, 500}));

  // Another view of the same look and size takes the drawn picture at once.
  ChatWallpaper twin(nullptr, look);
  twin.resize(720, 500);
  // Checked before twin has painted anything, so the picture can only come from what the first
  // view had drawn.
  EXPECT_TRUE(twin.pictureReady());
  EXPECT_EQ(twin.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), inPlace({720, 500}));
}

// The sign-in pages keep no picture of their size: the first frame has the whole look at once, as the
// drawn picture would show it.
TEST_F(ChatLook, AWallpaperPaintedInPlaceShowsTheLookAtOnceAndKeepsNoPicture) {
  // One look for each way of filling that needs no photo: glow, flat colour, pattern over a
  // colour, and gradient.
  for (const Json& look : {Json{{"wallpaper", "glow"}}, Json{{"wallpaper", "color"}, {"color", "#102030"}},
                           Json{{"wallpaper", "kanga"}}, Json{{"wallpaper", "sunset"}}}) {
    SCOPED_TRACE(look.dump());
    QImage expected(QSize(900, 600), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter p(&expected);
    paintWallpaper(p, QRectF(0, 0, 900, 600), planOf(look));
    p.end();
    ChatWallpaper wall(nullptr, look);
    // Set before the widget gets its size, so that no picture is started for that size on a
    // worker.
    wall.setPaintedInPlace(true);
    wall.resize(900, 600);
    // Ready before the first paint, because there is no picture to wait for.
    EXPECT_TRUE(wall.pictureReady());
    EXPECT_TRUE(wall.drawAhead());
    EXPECT_EQ(wall.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
  }
}

TEST_F(ChatLook, LoadTakesOnlyAStoredObject) {
  // The stored text and the kind expected after loading. The nested case names forest and is
  // well-formed, but its 5000 open brackets are too deep to accept, so the whole text is turned
  // down. Only the plain object in the last row is taken.
  const struct {
    std::optional<QString> stored;
    const char* kind;
  } cases[] = {{std::nullopt, "dots"},       {QString("not json"), "dots"}, {QString("[1]"), "dots"},
               {QString("\"ocean\""), "dots"}, {QString("null"), "dots"},
               {QString(R"({"wallpaper":"forest","x":)") + QString(5000, '[') + QString(5000, ']') + '}', "dots"},
               {QString(R"({"wallpaper":"forest"})"), "forest"}};
  for (const auto& c : cases) {
    // Resets the look for each case, so that a value loaded by one case cannot pass for the result
    // of the next.
    chatLook().setValue(Json{{"wallpaper", "dots"}});
    storage->entries.erase("set_wallpaper");
    if (c.stored) storage->entries["set_wallpaper"] = *c.stored;
    test::wait(loadChatLook());
    // Cuts the stored text to 40 characters, because the nested case would otherwise print over
    // 10,000 of them on failure.
    EXPECT_EQ(lookKind(chatLook().value()), c.kind) << c.stored.value_or("absent").left(40).toStdString();
  }
}

TEST_F(ChatLook, KeptPhotosArePrivateJpegsInTheDataFolder) {
  const QString path = test::wait(keepWallpaperPhoto(picture("big.png", {2400, 1200})));
  const QFileInfo file(path);
  EXPECT_TRUE(isOwnWallpaperPhoto(path));
  EXPECT_TRUE(file.fileName().startsWith("wallpaper_") && file.fileName().endsWith(".jpg"));
  // Masks out the owner's bits and expects nothing to remain: neither the group nor others may
  // read or write the photo.
  EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
  EXPECT_EQ(QFileInfo(wallpaperFolder()).permissions() & (QFile::ReadOther | QFile::ExeOther), 0);
  QImageReader reader(path);
  EXPECT_EQ(reader.format(), "jpeg");
  // The longer side is brought down to 1600 and the shape is kept, so 2400 by 1200 becomes 1600 by
  // 800. The PNG has also been encoded anew as JPEG.
  EXPECT_EQ(reader.size(), QSize(1600, 800));

  const QString junk = scratch.filePath("junk.jpg");
  QFile out(junk);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("this is not a picture");
  out.close();
  // A file that is no picture, a path with nothing there and a folder all end in the same kind of
  // error instead of an empty path.
  for (const QString& bad : {junk, scratch.filePath("missing.png"), scratch.path()})
    EXPECT_THROW(test::wait(keepWallpaperPhoto(bad)), std::runtime_error) << bad.toStdString();
}

TEST_F(ChatLook, SavingANewPhotoDeletesTheOldOneOnly) {
  const QString first = kept("1.png");
  test::wait(saveChatLook(Json{{"wallpaper", "photo"}, {"photo", first}, {"dim", 0.3}}));
  // What is written to storage is the same JSON that the app now holds, so the next start gets the
  // look just saved.
  EXPECT_EQ(storage->entries["set_wallpaper"], QString::fromUtf8(dumpJson(chatLook().value())));

  // The same photo again, and a pattern that still names it: nothing is deleted.
  test::wait(saveChatLook(Json{{"wallpaper", "photo"}, {"photo", first}, {"dim", 0.5}}));
  test::wait(saveChatLook(Json{{"wallpaper", "ocean"}, {"photo", first}, {"dim", 0.5}}));
  EXPECT_TRUE(QFile::exists(first));

  const QString second = kept("2.png");
  // This look no longer names the first photo, so nothing needs that file any more and the save
  // removes it.
  test::wait(saveChatLook(Json{{"wallpaper", "photo"}, {"photo", second}, {"dim", 0.5}}));
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_TRUE(QFile::exists(second));

  // A stored path that this app did not make is never deleted.
  const QString foreign = picture("wallpaper_1.jpg");
  // Set directly, without a save, to make the foreign file the photo that the next save replaces.
  // Its name looks like one of the app's own, but it lies outside the wallpaper folder, so the
  // name alone must not decide.
  chatLook().setValue(Json{{"wallpaper", "photo"}, {"photo", foreign}});
  test::wait(saveChatLook(Json{{"wallpaper", "dots"}}));
  EXPECT_TRUE(QFile::exists(foreign));
}

TEST_F(ChatLook, AFailedWriteKeepsTheNewLookAndTheOldPhoto) {
  const QString first = kept("1.png");
  test::wait(saveChatLook(Json{{"wallpaper", "photo"}, {"photo", first}}));
  const QString second = kept("2.png");
  // Makes the storage refuse this one key, so the save fails at the write, after the second photo
  // has already been copied.
  storage->refused.insert("set_wallpaper");
  EXPECT_THROW(test::wait(saveChatLook(Json{{"wallpaper", "photo"}, {"photo", second}})), VaultError);
  // The look on screen changes even though it could not be stored. The first photo has to stay,
  // because the stored look still names it; deleting may only follow a write that succeeded.
  EXPECT_EQ(text(chatLook().value(), "photo"), second);
  EXPECT_TRUE(QFile::exists(first));
}

TEST_F(ChatLook, WallpaperDecodesThePhotoOffTheUiThreadAndDims) {
  const QString photo = kept("p.png");
  ChatWallpaper wall(nullptr, Json{{"wallpaper", "photo"}, {"photo", photo}});
  wall.resize(120, 80);
  wall.grab();  // the first drawing asks for the photo
  // Waits only while the photo is still outstanding, since a signal that has already been sent
  // would not come again.
  if (!wall.photoReady()) test::wait(qCoro(&wall, &ChatWallpaper::photoSettled));
  const QColor drawn = wall.grab().toImage().pixelColor(60, 40);
  // 0x3399CC under black at 77/255.
  EXPECT_NEAR(drawn.red(), qRound(0x33 * (1 - 77 / 255.0)), 3);
  EXPECT_NEAR(drawn.blue(), qRound(0xCC * (1 - 77 / 255.0)), 3);

  // A photo that does not decode draws the page colour under the same black layer.
  const QString broken = scratch.filePath("broken.jpg");
  QFile out(broken);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("garbage");
  out.close();
  // The file exists, so the plan is still a photo and the failure shows only in decoding. A dim of
  // 0 makes the black layer invisible, so the page colour can be compared exactly.
  wall.setLook(Json{{"wallpaper", "photo"}, {"photo", broken}, {"dim", 0}});
  wall.grab();
  // A photo that fails to decode also counts as settled; otherwise the wait would not end.
  if (!wall.photoReady()) test::wait(qCoro(&wall, &ChatWallpaper::photoSettled));
  EXPECT_EQ(wall.grab().toImage().pixelColor(60, 40).rgb(), Zv::bg().rgb());
}

TEST_F(ChatLook, WallpaperWithoutALookFollowsTheAppLook) {
  ChatWallpaper follows;
  ChatWallpaper fixed(nullptr, Json{{"wallpaper", "kanga"}});
  // Changed after both widgets exist, so the one without a look must pick up the new value by
  // itself, while the one given a look keeps it.
  chatLook().setValue(Json{{"wallpaper", "sunset"}});
  EXPECT_EQ(lookKind(follows.look()), "sunset");
  EXPECT_EQ(lookKind(fixed.look()), "kanga");
}

}  // namespace
}  // namespace zv
