#include "ui/kit/assets.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include "base/work_pool.h"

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

namespace {

// Told the format and kept from guessing, the reader asks no plugin whether it knows the file.
QImage readAsset(const QString& file, const QByteArray& format) {
  QImageReader reader(file, format);
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

QByteArray formatOf(const QString& name) { return QFileInfo(name).suffix().toLower().toLatin1(); }

// Pictures being read ahead, each taken by the next assetImage of its name.
struct ReadAhead {
  QMutex lock;
  QHash<QString, QFuture<QImage>> pictures;
};
ReadAhead& readAhead() {
  static ReadAhead ahead;
  return ahead;
}

}  // namespace

void readAssetImageAhead(const QString& name) {
  ReadAhead& ahead = readAhead();
  QMutexLocker held(&ahead.lock);
  if (!ahead.pictures.contains(name))
    ahead.pictures.insert(name, QtConcurrent::run(&workPool(), readAsset, assetFile(name), formatOf(name)));
}

QImage assetImage(const QString& name) {
  QFuture<QImage> pending;
  {
    ReadAhead& ahead = readAhead();
    QMutexLocker held(&ahead.lock);
    pending = ahead.pictures.take(name);
  }
  return pending.isValid() ? pending.result() : readAsset(assetFile(name), formatOf(name));
}

}  // namespace zv
