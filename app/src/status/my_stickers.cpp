#include "status/my_stickers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

namespace zv {
namespace {

QString& folderSet() {
  static QString held;
  return held;
}

// Newest first, by the time of the last change, then by name.
QStringList stickerFiles(const QString& folder) {
  QDir dir(folder);
  if (!dir.mkpath(QStringLiteral("."))) return {};
  QStringList out;
  for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Time))
    out << file.absoluteFilePath();
  return out;
}

bool storeSticker(QString folder, QByteArray png) {
  QDir dir(folder);
  if (!dir.mkpath(QStringLiteral("."))) return false;
  QString path;
  for (int n = 0; path.isEmpty() || QFile::exists(path); ++n)
    path = dir.filePath(QStringLiteral("s%1_%2.png").arg(QDateTime::currentMSecsSinceEpoch()).arg(n));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(png) != png.size()) return false;
  file.close();
  const QStringList files = stickerFiles(folder);
  for (qsizetype i = MyStickers::kKept; i < files.size(); ++i) QFile::remove(files[i]);
  return true;
}

}  // namespace

QString MyStickers::folder() {
  if (!folderSet().isEmpty()) return folderSet();
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/stickers");
}

void MyStickers::setFolder(QString folder) { folderSet() = std::move(folder); }

QCoro::Task<> MyStickers::add(QByteArray png) {
  const bool stored = co_await QtConcurrent::run(storeSticker, folder(), std::move(png));
  if (!stored) throw std::runtime_error("The sticker could not be saved.");
}

QCoro::Task<QStringList> MyStickers::list() { co_return co_await QtConcurrent::run(stickerFiles, folder()); }

}  // namespace zv
