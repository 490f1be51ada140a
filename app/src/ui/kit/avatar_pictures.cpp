/*
 * Loads, decodes and caches avatar pictures. A lookup answers from the image cache or starts the
 * least work that will do: decoding bytes already held, reading the app icon, or fetching from the
 * server. The coroutines hand decoding to the worker pool and end in finish, which stores the
 * image or the time of failure and queues the settled signal. Each carries the generation it began
 * with, so results that arrive after clear are dropped.
 */
#include "ui/kit/avatar_pictures.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include "net/api.h"
#include "base/async.h"
#include "ui/kit/assets.h"
#include "ui/kit/picture_fetch.h"
#include "base/work_pool.h"

namespace zv {
namespace {

constexpr qint64 kLargestPicture = 8 * 1024 * 1024;
constexpr int kFetchWaitMs = 15000;
constexpr qint64 kRetryAfterMs = 60000;
const QString kAppIcon = QStringLiteral("assets/img/icon.png");

// Cache cost in KiB, rounded down but at least 1, so a tiny entry still counts: 500 bytes cost 1,
// and a 64 x 64 image of 4 bytes per pixel costs 16.
qsizetype kibOf(qsizetype bytes) { return qMax<qsizetype>(1, bytes / 1024); }

// On a worker: the picture scaled to cover a side x side square and cropped to it. A known format is
// read by its decoder alone; without one every image plugin is asked.
QImage decodeCover(QByteArray bytes, int side, QByteArray format) {
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(format.isEmpty());
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Asking the reader for the smaller size lets decoders that can scale while reading skip the
  // full-size image. For side 100, a 400 x 200 picture is read at 200 x 100, and the crop below
  // starts at x = 50.
  if (full.isValid() && !full.isEmpty()) reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatioByExpanding));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Still needed when the reader could not tell the size beforehand and the image came in at full
  // size.
  image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

QImage decodeCoverFile(QString path, int side) {
  QFile file(path);
  // The size is checked before the file is read into memory.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestPicture) return {};
  return decodeCover(file.readAll(), side, QFileInfo(path).suffix().toLower().toLatin1());
}


}  // namespace

AvatarPictures& AvatarPictures::instance() {
  // The clock must run before the first lookup, because failure times are measured on it.
  static auto* pictures = [] {
    auto* made = new AvatarPictures;  // lives as long as the app
    made->clock_.start();
    return made;
  }();
  return *pictures;
}

// An asset address needs no api and always stands for the app icon, whichever asset it names. Any
// other address needs an api to be fetched.
ZvAvatar::Source AvatarPictures::sourceOf(const AvatarInfo& info) {
  if (!info.address || info.address->isEmpty()) return ZvAvatar::Source::None;
  if (info.address->startsWith(QLatin1String("../assets/"))) return ZvAvatar::Source::AppIcon;
  return info.api ? ZvAvatar::Source::Server : ZvAvatar::Source::None;
}

QString AvatarPictures::sourceKeyOf(const AvatarInfo& info) {
  switch (sourceOf(info)) {
    case ZvAvatar::Source::AppIcon:
      return kAppIcon;
    case ZvAvatar::Source::Server:
      return info.api->base() + QStringLiteral("/chat/") + *info.address;
    case ZvAvatar::Source::None:
      break;
  }
  return {};
}

QString AvatarPictures::keyOf(const QString& sourceKey, int side) {
  return sourceKey + QLatin1Char('|') + QString::number(side);
}

// The checks run from cheapest to dearest: image at hand, load under way, recent failure, then a
// new load. Failures are held per source, so one failed size holds back new loads of its other
// sizes for a minute, while sizes already cached are still served.
AvatarPictures::Lookup AvatarPictures::lookup(const AvatarInfo& info, int side) {
  const QString source = sourceKeyOf(info);
  if (source.isEmpty() || side < 1) return {};
  const QString key = keyOf(source, side);
  if (const QImage* image = images_.object(key)) return {*image, false};
  if (loading_.contains(key)) return {{}, true};
  const auto failed = failedAt_.constFind(source);
  if (failed != failedAt_.constEnd() && clock_.elapsed() - *failed < kRetryAfterMs) return {};
  // Marked before the launch, because a load may finish inside it and finish removes the mark.
  // Marking afterwards would leave the key loading for good.
  loading_.insert(key);
  if (sourceOf(info) == ZvAvatar::Source::AppIcon) {
    launch(_decodeAppIcon(side, generation_));
  } else if (const QByteArray* bytes = bytes_.object(source)) {
    launch(_decode(source, *bytes, side, generation_));
  } else {
    // An entry in waiting_ means a fetch of this address is running. A second size joins it
    // instead of fetching again, so this must be read before the next line creates the entry.
    const bool fetching = waiting_.contains(source);
    waiting_[source].insert(side);
    // The token goes along only when the api says the address is on its own origin.
    if (!fetching) startFetch(source, info.api->onBaseOrigin(source) ? info.api->token() : std::nullopt);
  }
  return {{}, true};
}

void AvatarPictures::startFetch(const QString& url, std::optional<QString> token) {
  ++fetches_;
  launch(_fetch(url, std::move(token), generation_));
}

// Arguments are taken by value because the coroutine outlives its caller's variables.
QCoro::Task<> AvatarPictures::_fetch(QString url, std::optional<QString> token, quint64 generation) {
  const QByteArray bytes = co_await fetchPictureBytes(QUrl(url), std::move(token), kLargestPicture, std::chrono::milliseconds(kFetchWaitMs));
  // Checked before waiting_ is touched: after clear, a newer fetch of the same address may have
  // sizes waiting there, and this one must not take them.
  if (generation != generation_) co_return;
  const QSet<int> sides = waiting_.take(url);
  // The cache gets its own copy, so the decodes below work even if it refuses or drops the bytes.
  if (!bytes.isEmpty()) bytes_.insert(url, new QByteArray(bytes), kibOf(bytes.size()));
  for (const int side : sides) {
    if (bytes.isEmpty())
      finish(url, side, {});
    else
      launch(_decode(url, bytes, side, generation));
  }
}

QCoro::Task<> AvatarPictures::_decode(QString sourceKey, QByteArray bytes, int side, quint64 generation) {
  // The empty format makes decodeCover detect the type from the bytes.
  const QImage image = co_await QtConcurrent::run(&workPool(), decodeCover, std::move(bytes), side, QByteArray());
  if (generation == generation_) finish(sourceKey, side, image);
}

QCoro::Task<> AvatarPictures::_decodeAppIcon(int side, quint64 generation) {
  const QImage image = co_await QtConcurrent::run(&workPool(), decodeCoverFile, assetFile(kAppIcon), side);
  if (generation == generation_) finish(kAppIcon, side, image);
}

void AvatarPictures::finish(const QString& sourceKey, int side, QImage image) {
  const QString key = keyOf(sourceKey, side);
  // The loading mark goes first, so a lookup made on the settled signal sees the outcome and not a
  // running load.
  loading_.remove(key);
  if (image.isNull()) {
    failedAt_.insert(sourceKey, clock_.elapsed());
  } else {
    failedAt_.remove(sourceKey);
    const qsizetype cost = kibOf(image.sizeInBytes());
    // The cache refuses and deletes an image that costs more than its whole room. That counts as a
    // failure, otherwise each lookup would decode it again.
    if (!images_.insert(key, new QImage(std::move(image)), cost)) failedAt_.insert(sourceKey, clock_.elapsed());
  }
  // Told from the event loop: a load may end inside lookup() itself, before its caller listens.
  QTimer::singleShot(0, this, [this, sourceKey, side] { emit settled(sourceKey, side); });
}

// Raising the generation makes running coroutines drop their results. With the marks gone too, the
// same pictures can be loaded afresh at once.
void AvatarPictures::clear() {
  ++generation_;
  images_.clear();
  bytes_.clear();
  loading_.clear();
  waiting_.clear();
  failedAt_.clear();
}

}  // namespace zv
