/*
 * Turns picture bytes into a scaled image and keeps scaled images by key. decodePicture runs
 * decodePictureNow on a small pool; the decode shares only an atomic counter, so several may run
 * at once. The cache is a separate step for the caller: decoding neither looks there nor stores
 * there. The cache has no lock, so its functions belong on one thread.
 */
#include "ui/kit/picture_decode.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <list>

#include <qcoro/qcorofuture.h>

namespace zv {
namespace {

constexpr qint64 kKeptBytes = 64LL * 1024 * 1024;
std::atomic<qint64> g_decodes{0};

// `images` and `order` hold the same keys, each image with the iterator of its own key in `order`,
// and `bytes` is the sum of the image sizes. Change all three together.
struct Kept {
  QHash<QString, std::pair<QImage, std::list<QString>::iterator>> images;
  std::list<QString> order;  // most recent first
  qint64 bytes = 0;
};

Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

// A 1000x4000 picture at width 300 has a natural height of 1200, which a maxHeight of 400 cuts to
// a 300x400 box. minHeight must not exceed maxHeight, as std::clamp requires.
QSize bubbleBox(QSize original, const PictureFit& fit) {
  if (original.isEmpty() || fit.width <= 0) return {};
  const qint64 natural = static_cast<qint64>(fit.width) * original.height() / original.width();
  return {fit.width, static_cast<int>(std::clamp<qint64>(natural, fit.minHeight, fit.maxHeight))};
}

DecodedPicture decodePictureNow(const QByteArray& bytes, PictureFit fit) {
  ++g_decodes;
  DecodedPicture out;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  if (!stored.isValid() || stored.isEmpty()) return out;
  if (static_cast<qint64>(stored.width()) * stored.height() > kPictureMaxPixels) return out;
  // The 90 degree bit is also set for 270 degrees and the mirrored quarter turns, so all of them
  // swap width and height.
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  const QSize size = turned ? stored.transposed() : stored;
  out.original = size;
  QSize target = size;  // the decoded size, before any cut
  QSize box;            // the cut, for bubbles
  if (fit.width > 0) {
    box = bubbleBox(size, fit);
    // Covers the box: 1000x4000 for a 300x400 box becomes 300x1200, and the cut below then starts
    // at y = 400.
    target = size.scaled(box, Qt::KeepAspectRatioByExpanding);
  } else if (fit.maxSide > 0 && std::max(size.width(), size.height()) > fit.maxSide) {
    target = size.scaled(fit.maxSide, fit.maxSide, Qt::KeepAspectRatio);
  }
  // Pictures are never enlarged, so a small one may end up smaller than its box.
  if (target.width() > size.width() || target.height() > size.height()) target = size;
  // The reader scales before it turns the picture.
  if (target != size) reader.setScaledSize(turned ? target.transposed() : target);
  QImage image;
  if (!reader.read(&image) || image.isNull()) return out;
  // Covers a reader that did not give exactly the size asked for.
  if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (box.isValid()) {
    const QSize cut = box.boundedTo(image.size());
    image = image.copy((image.width() - cut.width()) / 2, (image.height() - cut.height()) / 2, cut.width(), cut.height());
  }
  out.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return out;
}

// Decodes run on a pool of their own at low priority, leaving a core to the UI thread while many
// photos come into sight at once.
QThreadPool& decodePool() {
  static QThreadPool* pool = [] {
    auto* made = new QThreadPool;
    // Half the cores, between 1 and 4: 2 cores give 1 thread, 16 give 4.
    made->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    made->setThreadPriority(QThread::LowPriority);
    return made;
  }();
  return *pool;
}

QCoro::Task<DecodedPicture> decodePicture(QByteArray bytes, PictureFit fit) {
  co_return co_await QtConcurrent::run(&decodePool(), decodePictureNow, std::move(bytes), fit);
}

std::optional<QImage> keptPicture(const QString& key) {
  Kept& k = kept();
  const auto it = k.images.find(key);
  if (it == k.images.end()) return std::nullopt;
  // splice moves the key to the front without invalidating the iterator stored with the image.
  k.order.splice(k.order.begin(), k.order, it->second);
  return it->first;
}

void keepPicture(const QString& key, const QImage& image) {
  Kept& k = kept();
  // An old image under the key goes first, so its bytes are not counted twice and its key is not
  // listed twice.
  if (const auto it = k.images.find(key); it != k.images.end()) {
    k.bytes -= it->first.sizeInBytes();
    k.order.erase(it->second);
    k.images.erase(it);
  }
  k.order.push_front(key);
  k.images.insert(key, {image, k.order.begin()});
  k.bytes += image.sizeInBytes();
  // The newest picture stays even when it alone is over the limit.
  while (k.bytes > kKeptBytes && k.order.size() > 1) {
    const QString last = k.order.back();
    k.order.pop_back();
    k.bytes -= k.images.value(last).first.sizeInBytes();
    k.images.remove(last);
  }
}

qint64 pictureDecodes() { return g_decodes.load(); }

void clearKeptPictures() {
  kept() = Kept{};
}

}  // namespace zv
