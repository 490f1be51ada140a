#include "status/my_stickers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

#include "base/private_files.h"
#include "base/work_pool.h"

namespace zv {
namespace {

QString& folderSet() {
  static QString held;
  return held;
}

// Newest first, by the time of the last change, then by name (names carry the time they were made).
QStringList stickerFiles(const QString& folder) {
  if (!makePrivateFolder(folder)) return {};
  QFileInfoList found = QDir(folder).entryInfoList({QStringLiteral("*.png")}, QDir::Files | QDir::CaseSensitive);
  std::sort(found.begin(), found.end(), [](const QFileInfo& a, const QFileInfo& b) {
    const QDateTime at = a.lastModified(), bt = b.lastModified();
    if (at != bt) return at > bt;
    return a.fileName() > b.fileName();
  });
  QStringList out;
  for (const QFileInfo& file : found) out << file.absoluteFilePath();
  return out;
}

bool storeSticker(QString folder, QByteArray png) {
  if (!makePrivateFolder(folder)) return false;
  QDir dir(folder);
  // Named by the time of writing in microseconds; a name in use takes the next microsecond.
  qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  QString path;
  for (;; ++micros) {
    path = dir.filePath(QString::number(micros) + QStringLiteral(".png"));
    if (!QFile::exists(path)) break;
  }
  if (!writeNewPrivateFile(path, png)) return false;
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
  const bool stored = co_await QtConcurrent::run(&workPool(), storeSticker, folder(), std::move(png));
  if (!stored) throw std::runtime_error("The sticker could not be saved.");
}

// Only a sticker file of the folder goes; anything else is left alone.
static void dropSticker(QString folder, QString file) {
  const QFileInfo info(file);
  if (info.absoluteDir() != QDir(folder) || info.suffix() != QLatin1String("png")) return;
  QFile::remove(info.absoluteFilePath());
}

QCoro::Task<> MyStickers::remove(QString file) {
  co_await QtConcurrent::run(&workPool(), dropSticker, folder(), std::move(file));
}

QCoro::Task<QStringList> MyStickers::list() {
  co_return co_await QtConcurrent::run(&workPool(), stickerFiles, folder());
}

}  // namespace zv
