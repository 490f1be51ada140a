#include "ui/kit/assets.h"

#include <QDir>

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

}  // namespace zv
