#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>
#include <gtest/gtest.h>

#include "test_paths.h"
#include "ui/fonts.h"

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

}  // namespace
}  // namespace zv
