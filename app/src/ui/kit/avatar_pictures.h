#pragma once
// The pictures of avatars, shared by every ZvAvatar and every painted list. A server picture is
// fetched once per address (bytes kept), decoded once per pixel size on a worker, and kept while room
// allows; painting only looks it up, so a row paints its avatar without a widget of its own.
#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/kit/controls.h"

namespace zv {

class AvatarPictures : public QObject {
  Q_OBJECT
 public:
  // The one store of the app.
  static AvatarPictures& instance();

  // Where an avatar's picture comes from.
  static ZvAvatar::Source sourceOf(const AvatarInfo& info);
  // The name of that source as settled() gives it: the full address of a server picture, the app
  // icon's asset name, or "" for an avatar without a picture.
  static QString sourceKeyOf(const AvatarInfo& info);

  struct Lookup {
    QImage picture;        // null until it is at hand
    bool loading = false;  // settled() follows
  };
  // The picture at `side` device pixels. When it is not at hand, loading starts, unless it runs
  // already or it failed less than a minute ago.
  Lookup lookup(const AvatarInfo& info, int side);

  // Forgets every picture and failure; loads still running are dropped (sign-out).
  void clear();
  // Number of server fetches begun (tests and benchmarks).
  int fetchesBegun() const { return fetches_; }

 signals:
  // The load of a source at a side ended, with or without a picture.
  void settled(const QString& sourceKey, int side);

 private:
  AvatarPictures() = default;
  static QString keyOf(const QString& sourceKey, int side);
  void startFetch(const QString& url, std::optional<QString> token);
  QCoro::Task<> _fetch(QString url, std::optional<QString> token, quint64 generation);
  QCoro::Task<> _decode(QString sourceKey, QByteArray bytes, int side, quint64 generation);
  QCoro::Task<> _decodeAppIcon(int side, quint64 generation);
  void finish(const QString& sourceKey, int side, QImage image);

  QCache<QString, QImage> images_{24 * 1024};     // by source and side; cost in KiB
  QCache<QString, QByteArray> bytes_{8 * 1024};   // fetched bytes by address; cost in KiB
  QSet<QString> loading_;                         // source and side keys on their way
  QHash<QString, QSet<int>> waiting_;             // address -> sides to decode once its bytes arrive
  QHash<QString, qint64> failedAt_;               // source and side key -> clock of the failure
  QElapsedTimer clock_;
  quint64 generation_ = 0;
  int fetches_ = 0;
};

}  // namespace zv
