/*
 * Writes bytes to uniquely named files in one folder that only the current user can enter, and
 * empties that folder again. writePrivateFile resolves and checks the folder on the calling
 * thread, then hands a cleaned name and the bytes to a worker, which creates the file and returns
 * its path. Between these steps an empty string stands for failure; writePrivateFile turns it into
 * an exception, while clearPrivateFiles just returns. g_override is read without a lock, so set it
 * before other threads ask for the folder.
 */
#include "base/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorofuture.h>

#include "base/work_pool.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

QString g_override;

// The last path part, with anything but letters, digits, ".", "_", "-" and " " replaced; never empty,
// never a dot file.
QString safeName(const QString& suggested) {
  // Both separators count on every platform: "a/b\c.txt" gives "c.txt".
  QString name = suggested.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
  for (QChar& c : name)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-') ||
          c == QLatin1Char(' ')))
      c = QLatin1Char('_');
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  // A name made only of dots, such as "..", has become empty by now.
  if (name.isEmpty()) name = QStringLiteral("file");
  return name.left(120);
}

// Runs on a worker: a new file under a random prefix.
QString writeNew(const QString& folder, const QString& name, const QByteArray& bytes) {
  const QString unique = QString::fromLatin1(ZvCrypto::randomBytes(6).toHex()) + QLatin1Char('-') + name;
  const QString path = QDir(folder).filePath(unique);
  return writeNewPrivateFile(path, bytes) ? path : QString();
}

}  // namespace

bool makePrivateFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  if (!QDir().mkpath(folder)) return false;
  struct stat info {};
  // lstat does not follow a link in the last path part, so such a link fails S_ISDIR. This has to
  // come before chmod, which would follow it.
  if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  return chmod(path.constData(), S_IRWXU) == 0;
}

bool writeNewPrivateFile(const QString& path, const QByteArray& bytes) {
  const QByteArray encoded = QFile::encodeName(path);
  // O_EXCL makes open fail when the name exists, even as a link, so the unlink below can only hit
  // a file this call created.
  const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  qsizetype done = 0;
  // write may take fewer bytes than asked, so the loop resumes at done. Empty input skips it and
  // still makes an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n <= 0) break;
    done += n;
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) ::unlink(encoded.constData());
  return ok;
}

void setPrivateFilesFolderForTests(const QString& folder) { g_override = folder; }

QString privateFilesFolder() {
  // An empty override brings back the cache location.
  const QString folder = g_override.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/opened")
                             : g_override;
  return makePrivateFolder(folder) ? folder : QString();
}

QCoro::Task<QString> writePrivateFile(QString suggestedName, QByteArray bytes) {
  const QString folder = privateFilesFolder();
  if (folder.isEmpty()) throw std::runtime_error("the private folder could not be made");
  const QString path = co_await QtConcurrent::run(&workPool(), writeNew, folder, safeName(suggestedName), bytes);
  if (path.isEmpty()) throw std::runtime_error("the file could not be written");
  co_return path;
}

void clearPrivateFiles() {
  const QString folder = privateFilesFolder();
  if (folder.isEmpty()) return;
  for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
    QFile::remove(info.absoluteFilePath());
}

}  // namespace zv
