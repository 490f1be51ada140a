#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include "test_paths.h"
#include "ui/kit/fonts.h"
#include "ui/home/home_text.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"
#include "wait.h"

namespace zv {
namespace {

TEST(AppFonts, BundledFamiliesLoadAndAreUsableByName) {
  EXPECT_GE(loadAppFonts(QString::fromUtf8(zv::test::assetsDir())), 13);
  const QStringList families = QFontDatabase::families();
  for (const char* family : {kFontText, kFontTitle, kFontIcons})
    EXPECT_TRUE(families.contains(family)) << family;

  QFont solid(kFontIcons);
  solid.setWeight(QFont::Black);
  EXPECT_EQ(QFontInfo(solid).family(), kFontIcons);
  // The icon font has the glyph for "paper-plane" in the private use area.
  EXPECT_TRUE(QFontMetrics(solid).inFont(QChar(0xf1d8)));
  QFont title(kFontTitle);
  title.setWeight(QFont::ExtraBold);
  EXPECT_EQ(QFontInfo(title).family(), kFontTitle);
}

TEST(AppFonts, MissingFolderLoadsNothing) { EXPECT_EQ(loadAppFonts("/nonexistent"), 0); }

// The home screen's fonts are made ready in turns of the event loop: the end is told once, and nothing
// is left running after it.
TEST(AppFonts, HomeFontsAreMadeReadyThenToldOnce) {
  loadAppFonts(QString::fromUtf8(zv::test::assetsDir()));
  const auto runners = [] { return QCoreApplication::instance()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(); };
  const qsizetype before = runners();
  int told = 0;
  readyHomeFonts([&told] { ++told; });
  EXPECT_EQ(told, 0);  // nothing is done before the event loop turns
  ASSERT_TRUE(test::waitUntil([&] { return told > 0; }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(runners(), before);
}

// The app registers a bundled face when a font first asks for it, the face nearest to the weight asked,
// and each once; the rest of the family stays unread.
TEST(FontFaces, AFaceIsRegisteredWhenFirstAskedForAndOnlyOnce) {
  if (QFontDatabase::families().contains(kFontTitle) || QFontDatabase::families().contains(kFontIcons))
    GTEST_SKIP() << "the system has the title or icon family";
  setFontFolder(QString::fromUtf8(test::assetsDir()) + QStringLiteral("/fonts"));
  EXPECT_TRUE(registeredFaces().isEmpty());
  const QFont title = Zv::titleFont(22);
  Zv::titleFont(30);
  EXPECT_EQ(registeredFaces(), QStringList{"PlusJakartaSans-800.ttf"});
  EXPECT_EQ(QFontInfo(title).family(), kFontTitle);
  needFace(QString::fromLatin1(kFontTitle), 720);
  iconFont(icons::lock, 14);  // solid
  needFace(QStringLiteral("DejaVu Sans"), QFont::Normal);  // not one of the app's
  EXPECT_EQ(registeredFaces(),
            (QStringList{"PlusJakartaSans-800.ttf", "PlusJakartaSans-700.ttf", "fa-solid-900.ttf"}));
  EXPECT_TRUE(QFontMetrics(iconFont(icons::lock, 14)).inFont(QChar(static_cast<char16_t>(icons::lock.glyph))));
}

// A family the system has is used from the system, never registered a second time beside it; without it
// the text family comes whole, as widgets derive bold and italic from it without asking.
TEST(FontFaces, TheTextFamilyComesFromTheSystemOrWholeFromTheBundle) {
  const bool systemHasIt = QFontDatabase::families().contains(kFontText);
  setFontFolder(QString::fromUtf8(test::assetsDir()) + QStringLiteral("/fonts"));
  const QFont text = zvFont(14, QFont::DemiBold);
  needFace(QString::fromLatin1(kFontText), QFont::Normal, true);
  QStringList inter;
  for (const QString& file : registeredFaces())
    if (file.startsWith(QLatin1String("Inter-"))) inter.append(file);
  EXPECT_EQ(inter.size(), systemHasIt ? 0 : 6) << inter.join(' ').toStdString();
  EXPECT_EQ(QFontInfo(text).family(), kFontText);
}

}  // namespace
}  // namespace zv
