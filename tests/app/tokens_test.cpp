/*
 * Checks how the language, the theme colours, the drawn controls and the pictures from the assets
 * folder follow a few settings that are global to the process. Language, theme and assets root are
 * shared by all tests here, so those that set an assets root clear it at the end, and the theme is
 * left at light. Tests that draw controls set the theme first, then apply it with zvTheme, and
 * only then build widgets and inspect them. The remaining tests call plain functions and compare
 * their results.
 */
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "base/lang.h"
#include "looks_probe.h"
#include "qt_print.h"
#include "test_paths.h"
#include "ui/account/account_parts.h"
#include "ui/kit/assets.h"
#include "ui/kit/controls.h"
#include "ui/kit/one_line_label.h"
#include "ui/kit/tokens.h"
#include "ui/settings/settings_parts.h"

namespace zv {
namespace {

// The saved language decides if it is exactly "sw" or "en". Otherwise an East African time zone
// gives Swahili, then a device set to "sw" does, and English is what remains. A saved "EN" with
// device "sw" is thus skipped and the device gives "sw", while a saved "fr" with device "fr" ends
// at "en".
TEST(StartingLanguage, FirstRuleThatAppliesWins) {
  struct Case {
    std::optional<QString> saved, zone;
    QString device, expected;
  };
  const Case cases[] = {
      {QString("sw"), std::nullopt, "en", "sw"},
      {QString("en"), QString("Africa/Nairobi"), "sw", "en"},
      {QString("EN"), std::nullopt, "sw", "sw"},  // only exact lower-case codes count
      {QString("Sw"), std::nullopt, "fr", "en"},
      {QString("fr"), std::nullopt, "sw", "sw"},
      {QString("fr"), std::nullopt, "fr", "en"},
      {std::nullopt, QString("Africa/Nairobi"), "en", "sw"},
      {std::nullopt, QString("Indian/Comoro"), "de", "sw"},
      {std::nullopt, QString("Africa/Lagos"), "en", "en"},
      {std::nullopt, std::nullopt, "sw", "sw"},
      {std::nullopt, std::nullopt, "", "en"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(startingLanguage(c.saved, c.zone, c.device), c.expected)
        << c.saved.value_or("-").toStdString() << " " << c.zone.value_or("-").toStdString();
}

TEST(Language, TrFollowsTheNotifier) {
  appLanguage().setValue("en");
  EXPECT_EQ(zv::tr("Send", "Tuma"), "Send");
  // The choice is made on each call, so text obtained earlier keeps its old language until the
  // caller asks again.
  appLanguage().setValue("sw");
  EXPECT_EQ(zv::tr("Send", "Tuma"), "Tuma");
}

TEST(Tokens, FollowTheThemeOnEveryRead) {
  appTheme().setValue("light");
  EXPECT_EQ(Zv::bg().rgba(), 0xFFF6F5FBu);
  EXPECT_EQ(Zv::surface().rgba(), 0xBFFFFFFFu);
  // Only the exact word "light" selects the light look. An empty value and "Light" with a capital
  // give the same colours as "dark".
  for (const char* other : {"dark", "", "Light"}) {
    appTheme().setValue(other);
    // The numbers are alpha, red, green, blue. The grid colour is white with alpha 0x09, that is 9
    // of 255, so it barely tints what lies under it.
    EXPECT_EQ(Zv::bg().rgba(), 0xFF08070Fu) << other;
    EXPECT_EQ(Zv::grid().rgba(), 0x09FFFFFFu) << other;
    EXPECT_EQ(Zv::onBrand().rgba(), 0xFF1A1300u);
  }
  appTheme().setValue("light");
  EXPECT_EQ(Zv::onBrand().rgba(), 0xFF1A1300u);
  EXPECT_EQ(zvLogo(), "assets/img/logo-light.png");
}

// Pixels of the picture near the colour, channel by channel.
int pixelsNear(const QImage& image, QRgb colour, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      // The tolerance is inclusive and alpha is ignored. With 6, a green value of 0x5C (92)
      // matches from 86 to 98, and all three channels have to match.
      if (std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
          std::abs(qBlue(p) - qBlue(colour)) <= tolerance)
        ++count;
    }
  return count;
}

TEST(Tokens, CheckBoxesAreVioletWithAWhiteTickWhenTickedAndClearOtherwise) {
  setAssetsRoot(QString::fromUtf8(test::assetsDir()));
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    appTheme().setValue(theme);
    // Applied after the theme value has changed and before the widgets are made, so that the box
    // is drawn in the look under test.
    zvTheme(*app);
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    // The host paints the page colour behind the box, so the grabbed picture has a known
    // background.
    pal.setColor(QPalette::Window, Zv::bg());
    host.setPalette(pal);
    host.resize(40, 40);
    auto* box = new QCheckBox(&host);
    box->move(8, 8);
    box->resize(24, 24);
    box->setChecked(true);
    const QImage ticked = host.grab().toImage();
    EXPECT_GT(pixelsNear(ticked, qRgb(0x7C, 0x5C, 0xFF), 6), 60);
    EXPECT_GT(pixelsNear(ticked, qRgb(0xFF, 0xFF, 0xFF), 40), 6);
    box->setChecked(false);
    const QImage clear = host.grab().toImage();
    EXPECT_EQ(pixelsNear(clear, qRgb(0x7C, 0x5C, 0xFF), 6), 0);
    // The tolerance has to stay small here. The light page colour is 246, 245, 251, so its red is
    // 9 and its green 10 away from white; with a tolerance of 10 the page itself would be counted.
    EXPECT_EQ(pixelsNear(clear, qRgb(0xFF, 0xFF, 0xFF), 4), 0);
  }
  appTheme().setValue("light");
  zvTheme(*app);
  setAssetsRoot(QString());
}

// The marks of radio buttons, check boxes and switches, chosen or not, stand out from each surface they
// are drawn on, in both looks.
TEST(Tokens, MarksOfRadioButtonsCheckBoxesAndSwitchesStandOutFromEverySurface) {
  setAssetsRoot(QString::fromUtf8(test::assetsDir()));
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  const struct {
    const char* name;
    // A pointer to the colour function and not a colour, because the value depends on the theme,
    // which changes while the table stays the same.
    QColor (*colour)();
  } surfaces[] = {{"page", &Zv::bg}, {"panel", &Zv::panel}, {"menu", &Zv::menu}, {"bubble", &Zv::bubbleIn}};
  for (const char* theme : {"light", "dark"}) {
    appTheme().setValue(theme);
    zvTheme(*app);
    for (const auto& surface : surfaces)
      for (const bool on : {false, true}) {
        SCOPED_TRACE(std::string(theme) + " on the " + surface.name + (on ? ", chosen" : ", not chosen"));
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, surface.colour());
        host.setPalette(pal);
        host.resize(160, 40);
        auto* radio = new QRadioButton(&host);
        auto* box = new QCheckBox(&host);
        auto* toggle = new SettingsSwitch(on, &host);
        int left = 8;
        for (QAbstractButton* control : {static_cast<QAbstractButton*>(radio), static_cast<QAbstractButton*>(box),
                                         static_cast<QAbstractButton*>(toggle)}) {
          control->setChecked(on);
          control->setGeometry(QRect(QPoint(left, 8), control->sizeHint()));
          // Places the controls side by side with a gap of 16 pixels, so that none covers another
          // while the probe looks at them.
          left += control->width() + 16;
        }
        const QStringList problems = test::looksProblems(&host);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
      }
  }
  appTheme().setValue("light");
  zvTheme(*app);
  setAssetsRoot(QString());
}

// A one-line label that its layout gives a pixel less than it asks for, with nothing beside it, is cut
// by the window's room: the probe finds nothing wrong. Given the width it asks for, it shows it whole.
TEST(LooksProbe, ALabelSqueezedByItsLayoutIsNoLabelThatAsksTooLittle) {
  const QString whole = QStringLiteral("Last seen today at 21:11");
  QWidget host;
  auto* label = new OneLineLabel(&host);
  label->setLineFont(zvFont(12.5));
  label->setText(whole);
  const QSize asks = label->sizeHint();
  host.resize(asks);
  host.show();
  // The host stays as wide as the label asks, and only the label's own width changes, first to the
  // full width and then to one pixel less.
  for (const int width : {asks.width(), asks.width() - 1}) {
    label->setGeometry(QRect(QPoint(), QSize(width, asks.height())));
    const QStringList problems = test::looksProblems(&host, {whole});
    EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join("\n").toStdString();
  }
}

// A picture read ahead is the one read when asked; asked again, it is read again; one that is not there
// is null either way.
TEST(Assets, APictureReadAheadIsThePictureRead) {
  setAssetsRoot(QString::fromUtf8(test::assetsDir()));
  const QString logo = QStringLiteral("assets/img/logo.png"), missing = QStringLiteral("assets/img/none.png");
  const QImage direct = assetImage(logo);
  ASSERT_FALSE(direct.isNull());
  readAssetImageAhead(logo);
  readAssetImageAhead(missing);
  // The first call may use the picture read ahead and the second has to read the file. QImage
  // compares contents, so both must match the direct read pixel by pixel.
  EXPECT_EQ(assetImage(logo), direct);
  EXPECT_EQ(assetImage(logo), direct);
  EXPECT_TRUE(assetImage(missing).isNull());
  setAssetsRoot(QString());
}

// The sign-in pages read their logo once for a look: a rebuild for the language keeps it, another look
// takes its own.
TEST(Assets, AnAccountPageReadsItsLogoOncePerLook) {
  setAssetsRoot(QString::fromUtf8(test::assetsDir()));
  appTheme().setValue("light");
  AccountPage page;
  // Finds the logo as the first label that carries a picture. Asked again after each restyle,
  // because the page may have replaced its labels.
  const auto logo = [&page] {
    for (const QLabel* label : page.findChildren<QLabel*>())
      if (!label->pixmap().isNull()) return label->pixmap();
    return QPixmap();
  };
  const QPixmap light = logo();
  ASSERT_FALSE(light.isNull());
  page.restyle();
  // Equal cache keys mean the same pixmap data. A second read of the file would give equal pixels
  // under another key, so comparing the images would not notice it.
  EXPECT_EQ(logo().cacheKey(), light.cacheKey());
  appTheme().setValue("dark");
  page.restyle();
  EXPECT_NE(logo().toImage(), light.toImage());
  appTheme().setValue("light");
  page.restyle();
  // Here only the pixels are compared, so the light logo may have been read again after the dark
  // one.
  EXPECT_EQ(logo().toImage(), light.toImage());
  setAssetsRoot(QString());
}

TEST(Tokens, AvatarGradientDependsOnTheIdAlone) {
  // The hash starts at 7, and each UTF-16 unit makes it h * 31 + unit; the index is the remainder
  // by 6. Empty gives 7 % 6 = 1. "1" gives 217 + 49 = 266, remainder 2. "ab" gives 314, then 9734
  // + 98 = 9832, remainder 4.
  EXPECT_EQ(Zv::colorIndexOf(""), 1);
  EXPECT_EQ(Zv::colorIndexOf("1"), 2);
  EXPECT_EQ(Zv::colorIndexOf("ab"), 4);
  // A character outside the basic plane counts as its two UTF-16 units.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  // Unsigned, so that the sum wraps on overflow and the remainder cannot be negative. For these
  // two units it is 1779626, which gives index 2.
  quint32 h = 7;
  h = h * 31 + 0xD83D;
  h = h * 31 + 0xDE00;
  EXPECT_EQ(Zv::colorIndexOf(emoji), static_cast<int>(h % 6));
  EXPECT_EQ(Zv::colorOf("ab").from, QColor::fromRgba(0xFFFB923C));
  EXPECT_EQ(Zv::brand().to, QColor::fromRgba(0xFFFF9F1C));
}

}  // namespace
}  // namespace zv
