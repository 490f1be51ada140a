/*
 * Registers the fonts folder's .ttf and .otf files with Qt by name; a refused file is logged and
 * left uncounted, and a missing folder gives 0.
 */
#include "ui/kit/fonts.h"

#include <QDir>
#include <QFontDatabase>

#include "base/guard.h"

namespace zv {

int loadAppFonts(const QString& assetsPath) {
  const QDir dir(QDir(assetsPath).filePath("fonts"));
  int loaded = 0;
  for (const QString& name : dir.entryList({"*.ttf", "*.otf"}, QDir::Files, QDir::Name)) {
    if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0)
      ++loaded;
    else
      logError(("font could not be loaded: " + name).toStdString());
  }
  return loaded;
}

}  // namespace zv
