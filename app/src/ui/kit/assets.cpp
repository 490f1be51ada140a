#include "ui/kit/assets.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace zv {
namespace {
QString g_root;
}  // namespace

void setAssetsRoot(const QString& path) { g_root = path; }
const QString& assetsRoot() { return g_root; }

QString assetFile(const QString& name) {
  QString relative = name;
  if (relative.startsWith(QLatin1String("assets/"))) relative.remove(0, 7);
  return QDir(g_root).filePath(relative);
}

// Told the format and kept from guessing, the reader asks no plugin whether it knows the file.
QImage assetImage(const QString& name) {
  QImageReader reader(assetFile(name), QFileInfo(name).suffix().toLower().toLatin1());
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

}  // namespace zv
