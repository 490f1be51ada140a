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

}  // namespace
}  // namespace zv
