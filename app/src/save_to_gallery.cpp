/*
 * Saves pictures and videos as new files in the gallery folder. Both public savers choose an
 * extension and pass writeNew a callback that fills the opened file; writeNew picks the name,
 * creates the file and removes it again if filling fails. Exceptions from either path end as
 * false.
 */
#include "save_to_gallery.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <functional>

namespace zv {
namespace {

// A new file in the gallery folder; never writes over one that is there.
bool writeNew(const QString& extension, const std::function<bool(QFile&)>& fill) {
  const QString pictures = picturesFolder();
  if (pictures.isEmpty()) return false;
  const QString folder = QDir(pictures).filePath(QStringLiteral("Zelvoran"));
  if (!QDir().mkpath(folder)) return false;
  const QString stem = QStringLiteral("Zelvoran-") + QString::number(QDateTime::currentMSecsSinceEpoch());
  // Saves within the same millisecond share a stem, so later ones get a suffix:
  // "Zelvoran-1700000000000.png", then "Zelvoran-1700000000000-1.png". After 100 taken names the
  // save gives up.
  for (int n = 0; n < 100; ++n) {
    const QString name = stem + (n ? QStringLiteral("-") + QString::number(n) : QString()) + extension;
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      // Only a taken name is worth another try; for other causes, such as a folder that cannot be
      // written, a new number would not help.
      if (file.exists()) continue;
      return false;
    }
    // The flush brings out errors of buffered writes before success is reported. `fill` runs at
    // most once, so a callback that reads from a stream need not rewind it.
    if (fill(file) && file.flush()) return true;
    file.close();
    file.remove();
    return false;
  }
  return false;
}

}  // namespace

QString picturesFolder() {
  const QString profile = qEnvironmentVariable("USERPROFILE");
  if (!profile.isEmpty()) return QDir(profile).filePath(QStringLiteral("Pictures"));
  return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString pictureExtension(const QByteArray& bytes) {
  // -1 past the end matches no signature, so short input is fine. The cast matters where char is
  // signed: byte 137 would otherwise read as -119.
  const auto at = [&bytes](int i) { return i < bytes.size() ? quint8(bytes[i]) : -1; };
  if (at(0) == 137 && at(1) == 80) return QStringLiteral(".png");
  if (at(0) == 71 && at(1) == 73) return QStringLiteral(".gif");
  if (bytes.size() >= 12 && bytes.mid(8, 4) == "WEBP") return QStringLiteral(".webp");
  return QStringLiteral(".jpg");
}

bool saveToGallery(const QByteArray& bytes) {
  try {
    if (bytes.isEmpty()) return false;
    return writeNew(pictureExtension(bytes), [&bytes](QFile& file) { return file.write(bytes) == bytes.size(); });
  } catch (...) {
    return false;
  }
}

bool saveVideoToGallery(const QString& path) {
  try {
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) return false;
    const QString suffix = QFileInfo(path).suffix();
    const QString extension = QStringLiteral(".") + (suffix.isEmpty() ? QStringLiteral("mp4") : suffix);
    return writeNew(extension, [&source](QFile& file) {
      while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        // An empty chunk before the end means a failed read; going on would loop without progress.
        if (chunk.isEmpty() || file.write(chunk) != chunk.size()) return false;
      }
      return true;
    });
  } catch (...) {
    return false;
  }
}

}  // namespace zv
