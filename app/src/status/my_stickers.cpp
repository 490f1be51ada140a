#include "status/my_stickers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

#include "private_files.h"

namespace zv {
namespace {

QString& folderSet() {
  static QString held;
  return held;
}

// Newest first, by the time of the last change, then by name (names carry the time they were made).
QStringList stickerFiles(const QString& folder) {
  if (!makePrivateFolder(folder)) return {};
  QFileInfoList found = QDir(folder).entryInfoList({QStringLiteral("*.png")}, QDir::Files);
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
  QString path;
  for (int n = 0; path.isEmpty() || QFile::exists(path); ++n)
    path = dir.filePath(QStringLiteral("s%1_%2.png").arg(QDateTime::currentMSecsSinceEpoch(), 15, 10, QLatin1Char('0')).arg(n));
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
  const bool stored = co_await QtConcurrent::run(storeSticker, folder(), std::move(png));
  if (!stored) throw std::runtime_error("The sticker could not be saved.");
}

// Only a sticker file of the folder goes; anything else is left alone.
static void dropSticker(QString folder, QString file) {
  const QFileInfo info(file);
  if (info.absoluteDir() != QDir(folder) || info.suffix() != QLatin1String("png")) return;
  QFile::remove(info.absoluteFilePath());
}

QCoro::Task<> MyStickers::remove(QString file) { co_await QtConcurrent::run(dropSticker, folder(), std::move(file)); }

QCoro::Task<QStringList> MyStickers::list() { co_return co_await QtConcurrent::run(stickerFiles, folder()); }

}  // namespace zv
