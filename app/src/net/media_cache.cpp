/*
 * Keeps media bytes on disk, one file per id, in a folder that is resolved on first use and then
 * remembered. Reading and writing go to the work pool; the worker functions get all they need as
 * arguments and leave the globals alone. A read renews the file's modification time, and trimming
 * after a write deletes by that time, so the two together give the least-recently-used order.
 */
#include "net/media_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

#include "base/work_pool.h"

namespace zv {
namespace {

MediaCacheLimits g_limits;
QString g_folder;          // remembered once made
QString g_folderOverride;  // tests

// QSaveFile collects the bytes in a temporary file, so leaving early or failing to commit keeps an
// older file at `path` as it was. The permissions are narrowed before any content is written.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (file.write(bytes) != bytes.size()) return false;
  return file.commit();  // flushed and renamed into place
}

std::optional<QByteArray> readFile(const QString& path) {
  QFile file(path);
  // Opened for writing as well because the next step changes the file's time. This mode would
  // create a missing file, so read() checks that it exists first.
  if (!file.open(QIODevice::ReadWrite)) return std::nullopt;
  file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
  QByteArray bytes = file.readAll();
  // readAll gives no sign of failure, so the error state is what tells a broken read from an empty
  // file.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

QFileInfoList filesIn(const QString& folder) {
  return QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
}

}  // namespace

// No slash or dot survives, so an id cannot lead out of the folder: "../a" becomes "___a".
QString MediaCache::fileNameOf(const QString& mediaId) {
  QString name = mediaId;
  for (QChar& c : name) {
    const char16_t u = c.unicode();
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                      u == '-';
    if (!keep) c = QLatin1Char('_');
  }
  return name;
}

void MediaCache::setLimits(MediaCacheLimits limits) { g_limits = limits; }

void MediaCache::setFolderForTests(const QString& folder) {
  g_folderOverride = folder;
  // Without this, _folder() would go on returning the remembered path and the override would have
  // no effect.
  g_folder.clear();
}

std::optional<QString> MediaCache::_folder() {
  if (!g_folder.isEmpty()) return g_folder;
  const QString base = g_folderOverride.isEmpty()
                           ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/media")
                           : g_folderOverride;
  // A base of just "/media" means the platform named no cache location. Failure is not remembered,
  // so the next call tries again.
  if (base.isEmpty() || base == QLatin1String("/media") || !QDir().mkpath(base)) return std::nullopt;
  QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  g_folder = base;
  return g_folder;
}

// The parameters are taken by value because the coroutine still needs them after the caller's own
// arguments may be gone. A file of exactly largestFile bytes is kept.
QCoro::Task<> MediaCache::write(QString mediaId, QByteArray bytes) {
  const auto folder = _folder();
  if (!folder || bytes.size() > g_limits.largestFile || mediaId.isEmpty()) co_return;
  const QString path = QDir(*folder).filePath(fileNameOf(mediaId));
  const bool written = co_await QtConcurrent::run(&workPool(), writeFile, path, bytes);
  if (written) _trim(*folder);
}

QCoro::Task<std::optional<QByteArray>> MediaCache::read(QString mediaId) {
  const auto folder = _folder();
  if (!folder || mediaId.isEmpty()) co_return std::nullopt;
  const QString path = QDir(*folder).filePath(fileNameOf(mediaId));
  if (!QFileInfo::exists(path)) co_return std::nullopt;
  co_return co_await QtConcurrent::run(&workPool(), readFile, path);
}

bool MediaCache::has(const QString& mediaId) {
  const auto folder = _folder();
  return folder && !mediaId.isEmpty() && QFileInfo::exists(QDir(*folder).filePath(fileNameOf(mediaId)));
}

qint64 MediaCache::size() {
  const auto folder = _folder();
  if (!folder) return 0;
  qint64 total = 0;
  for (const QFileInfo& info : filesIn(*folder)) total += info.size();
  return total;
}

void MediaCache::clear() {
  const auto folder = _folder();
  if (!folder) return;
  for (const QFileInfo& info : filesIn(*folder))
    if (!QFile::remove(info.absoluteFilePath()))
      throw std::runtime_error("a cached file could not be deleted");
}

// Two limits keep a full cache from being trimmed at each write. With the defaults, 160,000,000
// bytes is above trimAbove, so the oldest files go until at most 125,829,120 remain, which frees
// at least 34,170,880.
void MediaCache::_trim(const QString& folder) {
  QFileInfoList files = filesIn(folder);
  qint64 total = 0;
  for (const QFileInfo& info : files) total += info.size();
  if (total <= g_limits.trimAbove) return;
  std::sort(files.begin(), files.end(),
            [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
  for (const QFileInfo& info : files) {
    if (total <= g_limits.trimTo) break;
    const qint64 length = info.size();
    // A file that cannot be deleted still counts in the total, so the loop goes on to newer ones.
    if (QFile::remove(info.absoluteFilePath())) total -= length;
  }
}

}  // namespace zv
