#pragma once
// Downloaded media, still sealed, kept on disk under the cache folder's "media" so nothing is fetched
// twice. Least recently used files go first when the folder grows past its limit.
#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zv {

struct MediaCacheLimits {
  qint64 largestFile = 41'943'040;  // 40 MiB; larger items are not kept
  qint64 trimAbove = 157'286'400;   // 150 MiB
  qint64 trimTo = 125'829'120;      // 120 MiB
};

class MediaCache {
 public:
  // Never fails: a broken cache behaves as an empty one.
  static QCoro::Task<> write(QString mediaId, QByteArray bytes);
  static QCoro::Task<std::optional<QByteArray>> read(QString mediaId);
  static bool has(const QString& mediaId);
  // Total bytes of the folder's files; 0 without a folder.
  static qint64 size();
  // Deletes every file; throws std::runtime_error at the first file that cannot be deleted.
  static void clear();

  // The file name of a media id: every character but A-Z, a-z, 0-9, "_" and "-" becomes "_".
  static QString fileNameOf(const QString& mediaId);
  // Tests use small limits and their own folder.
  static void setLimits(MediaCacheLimits limits);
  static void setFolderForTests(const QString& folder);

 private:
  static std::optional<QString> _folder();
  static void _trim(const QString& folder);
};

}  // namespace zv
