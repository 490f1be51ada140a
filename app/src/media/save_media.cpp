/*
 * Saves picture bytes or a copy of a video file under a name that was free, without blocking the
 * caller on the file work. The calling side checks the input, chooses the folder, name stem and
 * extension and packs them into a job. A worker then writes the content to a temporary file in the
 * target folder and moves it to the first free name. Errors inside the job travel back as an empty
 * path, which the coroutine turns into none.
 */
#include "media/save_media.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorofuture.h>

#include "base/work_pool.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

QString g_pictures;
qint64 g_clock = 0;
// The plain name and the suffixes -2 to -1000 are tried, then the save fails.
constexpr int kNameTries = 1000;
// Videos are copied 1 MiB at a time, so a long one is not held in memory whole.
constexpr qint64 kChunk = 1 << 20;

// The source of the bytes: in memory, or a file to copy.
struct SaveJob {
  QString folder;
  QString stem;  // "Zelvoran-" + milliseconds
  QString extension;
  QByteArray bytes;
  // When this is empty, `bytes` is written instead.
  QString copyFrom;
};

// A single write may take fewer bytes than asked, so the loop goes on from `done` until all are
// out. A size of 0 succeeds without a call.
bool writeAll(int fd, const char* data, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
    // A signal interrupted the call before it wrote anything, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Writes the whole content into a new temporary file of the folder; its path, or "" on failure.
QString writeTemporary(const SaveJob& job) {
  const QString temp = QDir(job.folder).filePath(QStringLiteral(".Zelvoran-") +
                                                 QString::fromLatin1(ZvCrypto::randomBytes(6).toHex()) +
                                                 QStringLiteral(".part"));
  const QByteArray name = QFile::encodeName(temp);
  // O_EXCL makes the open fail when the name is already there, so an existing file is not written
  // into.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return {};
  bool ok = true;
  if (job.copyFrom.isEmpty()) {
    ok = writeAll(fd, job.bytes.constData(), job.bytes.size());
  } else {
    QFile source(job.copyFrom);
    ok = source.open(QIODevice::ReadOnly);
    while (ok && !source.atEnd()) {
      const QByteArray chunk = source.read(kChunk);
      // An empty chunk before the end of the source means a failed read. Without this check the
      // loop could spin without moving forward.
      ok = !chunk.isEmpty() && writeAll(fd, chunk.constData(), chunk.size());
    }
  }
  // The calls stand before `&& ok` so that they run even after a failed write. With the order
  // turned round, a failure would skip close and leak the descriptor. An error from either one
  // also fails the save.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(name.constData());
    return {};
  }
  return temp;
}

// Moves the temporary file to `target` unless a file of that name exists; false with errno EEXIST then.
bool moveNoReplace(const QByteArray& from, const QByteArray& target) {
  // RENAME_NOREPLACE checks and renames in one step, so no other program can take the name in
  // between. The caller reads errno after a false result.
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link never replaces either.
  if (::link(from.constData(), target.constData()) != 0) return false;
  ::unlink(from.constData());
  return true;
}

// Runs on a worker: the saved path, or "".
QString saveJob(const SaveJob& job) {
  if (!QDir().mkpath(job.folder)) return {};
  const QString temp = writeTemporary(job);
  if (temp.isEmpty()) return {};
  const QByteArray from = QFile::encodeName(temp);
  // With the stem "Zelvoran-5" and ".jpg", the first try is "Zelvoran-5.jpg" and the second
  // "Zelvoran-5-2.jpg".
  for (int i = 1; i <= kNameTries; ++i) {
    const QString name = job.stem + (i == 1 ? QString() : QLatin1Char('-') + QString::number(i)) + job.extension;
    const QString target = QDir(job.folder).filePath(name);
    if (moveNoReplace(from, QFile::encodeName(target))) return target;
    // Only a taken name is worth another try; other errors would most likely come back for each
    // name.
    if (errno != EEXIST) break;
  }
  ::unlink(from.constData());
  return {};
}

}  // namespace

QString pictureExtension(const QByteArray& bytes) {
  const auto at = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
  // The size tests come first because `at` indexes the bytes directly, so short or empty input
  // falls through to ".jpg".
  if (bytes.size() > 12 && bytes.mid(8, 4) == "WEBP") return QStringLiteral(".webp");
  if (bytes.size() > 4 && at(0) == 0x89 && at(1) == 0x50) return QStringLiteral(".png");
  if (bytes.size() > 4 && bytes.startsWith("GI")) return QStringLiteral(".gif");
  return QStringLiteral(".jpg");
}

QString videoExtension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QStringLiteral(".mp4");
  // The extension keeps its dot, so the size test allows one to eight characters after it:
  // "a.b.mov" gives ".mov", while "clip." gives ".mp4".
  const QString extension = name.mid(dot);
  if (extension.size() < 2 || extension.size() > 9) return QStringLiteral(".mp4");
  for (qsizetype i = 1; i < extension.size(); ++i)
    if (!extension[i].isLetterOrNumber() || extension[i].unicode() > 127) return QStringLiteral(".mp4");
  return extension;
}

std::optional<QString> _picturesFolder() {
  const QString folder =
      g_pictures.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) : g_pictures;
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

// The arguments are taken by value because the coroutine can outlive the caller's own variables. A
// given video path decides the source alone: if it is not a file, the save fails even when bytes
// were passed too.
QCoro::Task<std::optional<QString>> saveToPictures(QByteArray bytes, QString videoPath) {
  try {
    const std::optional<QString> pictures = _picturesFolder();
    if (!pictures) co_return std::nullopt;
    SaveJob job;
    job.folder = QDir(*pictures).filePath(QStringLiteral("Zelvoran"));
    job.stem = QStringLiteral("Zelvoran-") +
               QString::number(g_clock > 0 ? g_clock : QDateTime::currentMSecsSinceEpoch());
    if (!videoPath.isEmpty()) {
      if (!QFileInfo(videoPath).isFile()) co_return std::nullopt;
      job.copyFrom = videoPath;
      job.extension = videoExtension(videoPath);
    } else {
      if (bytes.isEmpty()) co_return std::nullopt;
      job.extension = pictureExtension(bytes);
      job.bytes = std::move(bytes);
    }
    // The worker gets its own copy of the job. The globals for folder and clock were read before
    // this point, so it does not touch them.
    const QString saved = co_await QtConcurrent::run(&workPool(), saveJob, job);
    if (saved.isEmpty()) co_return std::nullopt;
    co_return saved;
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<bool> saveToGallery(QByteArray bytes, QString videoPath) {
  const std::optional<QString> saved = co_await saveToPictures(std::move(bytes), std::move(videoPath));
  co_return saved.has_value();
}

void setPicturesFolderForTests(const QString& folder) { g_pictures = folder; }
void setSaveClockForTests(qint64 ms) { g_clock = ms; }

}  // namespace zv
