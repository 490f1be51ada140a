/*
 * Fetches event cover pictures, decodes them to the pixel size a widget needs and paints them,
 * with a drawn gradient until one is ready. Painting drives the work: paintEvent asks lookup,
 * which answers at once from memory or starts a fetch or decode and returns null. When that work
 * ends, settled makes the matching covers repaint and ask again. Downloaded bytes are shared per
 * address, decoded pictures are kept per address and size. Running work carries the generation it
 * began in, and clear raises that number so late results are dropped.
 */
#include "ui/community/event_cover.h"


#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include "net/api.h"
#include "account/account_store.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "community/events.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/picture_fetch.h"
#include "ui/kit/frame.h"
#include "base/work_pool.h"

namespace zv {
namespace {

// A download right at this limit costs 8388608 / 1024 = 8192 KiB, exactly the capacity of bytes_.
constexpr qint64 kCoverLargest = 8 * 1024 * 1024;
constexpr int kCoverWaitMs = 15000;
constexpr qint64 kCoverRetryMs = 60000;

// Counts from its first use instead of telling the time of day, so a change of the computer's
// clock does not shorten or stretch the pause after a failure.
QElapsedTimer& coverClock() {
  static QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock;
}


// On a worker: the picture scaled to cover the size and cropped to it (first frame).
QImage evDecodeCover(QByteArray bytes, QSize size) {
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Scaling during the read lets decoders that can do so avoid the full-size picture. A 1600x1200
  // file wanted at 320x130 takes the larger factor, 0.2, and comes out as 320x240.
  if (full.isValid() && !full.isEmpty()) reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatioByExpanding));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // The reader's size is the one before the automatic turn, so a picture turned on its side
  // arrives with its sides swapped and may not cover the target yet.
  image = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  // Cuts out the middle: from 320x240 to 320x130 the cut starts at y = (240 - 130) / 2 = 55.
  return image.copy((image.width() - size.width()) / 2, (image.height() - size.height()) / 2, size.width(),
                    size.height());
}

// Gives text such as 320x130, which _fetch splits at the x to get the size back, so both must keep
// the same form.
QString sizeKey(QSize size) { return QString::number(size.width()) + u'x' + QString::number(size.height()); }

}  // namespace

QCoro::Task<Json> eventRsvp(QWidget* context, std::shared_ptr<ChatCore> core, QString id, QString answer,
                            qint64 people) {
  QPointer<QWidget> screen(context);
  // The answer is copied while the other values are moved, because the confirmation below still
  // needs it.
  Json record = co_await postEventRsvp(std::move(core), std::move(id), answer, people);
  if (screen && screen->isVisible()) _say(screen.data(), rsvpSaid(answer));
  co_return record;
}

// ---- EventCovers ----

EventCovers& EventCovers::instance() {
  static EventCovers* covers = [] {
    auto* made = new EventCovers;  // lives as long as the app
    onSignOut([made] { made->clear(); });
    return made;
  }();
  return *covers;
}

QImage EventCovers::lookup(const std::shared_ptr<ChatCore>& core, const QString& coverUrl, QSize size) {
  if (!core || coverUrl.isEmpty() || size.isEmpty()) return {};
  const QString url = core->api().base() + QStringLiteral("/chat/") + coverUrl;
  const QString key = url + u'|' + sizeKey(size);
  if (const QImage* image = images_.object(key)) return *image;
  if (loading_.contains(key)) return {};
  const auto failed = failedAt_.constFind(url);
  // The pause is kept per address, so a failure at one size holds back new work for the others
  // too. Pictures already decoded are returned above and stay visible.
  if (failed != failedAt_.cend() && coverClock().elapsed() - *failed < kCoverRetryMs) return {};
  // Marked before launching, because the coroutine runs at once up to its first wait and further
  // paints may ask for the same key meanwhile.
  loading_.insert(key);
  if (const QByteArray* bytes = bytes_.object(url)) {
    launch(_decode(url, *bytes, size, generation_));
  } else {
    // Read before waiting_[url] creates the entry, since the entry's presence is what tells that a
    // fetch is running. Asking for 640x260 and then 320x130 during the download makes one fetch
    // and two decodes.
    const bool fetching = waiting_.contains(url);
    waiting_[url].insert(sizeKey(size));
    if (!fetching) {
      ++fetches_;
      // The account token goes along only when the address is on the server's own origin.
      launch(_fetch(url, core->api().onBaseOrigin(url) ? core->api().token() : std::nullopt, generation_));
    }
  }
  return {};
}

QCoro::Task<> EventCovers::_fetch(QString url, std::optional<QString> token, quint64 generation) {
  const QByteArray bytes = co_await fetchPictureBytes(QUrl(url), std::move(token), kCoverLargest, std::chrono::milliseconds(kCoverWaitMs));
  // After a clear, waiting_ may already hold sizes for a newer fetch of the same address, and a
  // late result must leave them alone.
  if (generation != generation_) co_return;
  const QSet<QString> sizes = waiting_.take(url);
  if (bytes.isEmpty()) {
    // Recorded before settled goes out: the signal repaints the covers, each repaint calls lookup,
    // and without this time the address would be fetched again straight away, over and over.
    failedAt_.insert(url, coverClock().elapsed());
    for (const QString& size : sizes) loading_.remove(url + u'|' + size);
    emit settled(url);
    co_return;
  }
  bytes_.insert(url, new QByteArray(bytes), std::max<qsizetype>(1, bytes.size() / 1024));
  for (const QString& size : sizes) {
    const QStringList parts = size.split(u'x');
    launch(_decode(url, bytes, QSize(parts.value(0).toInt(), parts.value(1).toInt()), generation));
  }
}

QCoro::Task<> EventCovers::_decode(QString url, QByteArray bytes, QSize size, quint64 generation) {
  const QImage image = co_await QtConcurrent::run(&workPool(), evDecodeCover, std::move(bytes), size);
  if (generation != generation_) co_return;
  const QString key = url + u'|' + sizeKey(size);
  loading_.remove(key);
  // Bytes that cannot be decoded hold the address back for the same minute. A picture costs its
  // size in KiB: 640x260 at four bytes a pixel is 650, so about 25 of them fit in images_.
  if (image.isNull())
    failedAt_.insert(url, coverClock().elapsed());
  else
    images_.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
  emit settled(url);
}

void EventCovers::clear() {
  // Emptying the containers does not stop running fetches and decodes; the new number makes them
  // drop their results instead of filling the caches again.
  ++generation_;
  images_.clear();
  bytes_.clear();
  loading_.clear();
  waiting_.clear();
  failedAt_.clear();
}

// ---- EventCover ----

EventCover::EventCover(std::shared_ptr<ChatCore> core, const Json& record, qreal height, qreal radius, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), height_(height), radius_(radius) {
  setObjectName("zvEventCover");
  url_ = text(record, "cover_url").value_or(QString());
  const EventKindShown kind = eventKindOf(record);
  glyph_ = kind.glyph;
  regular_ = kind.regular;
  setFixedHeight(qCeil(height_));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (!url_.isEmpty())
    connect(&EventCovers::instance(), &EventCovers::settled, this, [this](const QString& url) {
      // The signal carries the full address and url_ only the part from the record, so the ends
      // are compared. A chance match costs one needless repaint.
      if (url.endsWith(url_)) update();
    });
}

QSize EventCover::sizeHint() const { return {300, qCeil(height_)}; }

// This goes through lookup, so merely asking can start a fetch or a decode.
bool EventCover::showsPicture() const {
  if (url_.isEmpty()) return false;
  const qreal ratio = devicePixelRatioF();
  return !EventCovers::instance().lookup(core_, url_, (QSizeF(size()) * ratio).toSize()).isNull();
}

void EventCover::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  if (!url_.isEmpty()) {
    const qreal ratio = devicePixelRatioF();
    // The size is in device pixels: 300x130 at a ratio of 1.5 asks for 450x195. A new width is
    // therefore a new key, and the placeholder shows until its decode is done.
    const QImage picture = EventCovers::instance().lookup(core_, url_, (QSizeF(size()) * ratio).toSize());
    if (!picture.isNull()) {
      QPainterPath clip;
      clip.addRoundedRect(box, radius_, radius_);
      p.setClipPath(clip);
      p.drawImage(box, picture);
      return;
    }
  }
  p.drawPixmap(QPointF(0, 0), placeholder());
}

QPixmap EventCover::placeholder() const {
  // Made once per size, kind and screen density, then only copied.
  static QCache<QString, QPixmap> made(64);
  const qreal ratio = devicePixelRatioF();
  const QString key = QStringLiteral("%1x%2@%3|%4%5|%6")
                          .arg(width())
                          .arg(height())
                          .arg(ratio)
                          .arg(quint32(glyph_))
                          .arg(regular_ ? 'r' : 's')
                          .arg(radius_);
  if (const QPixmap* held = made.object(key)) return *held;
  QPixmap picture((QSizeF(size()) * ratio).toSize());
  // From here the painter works in logical units, so the box and radius are the same numbers as in
  // paintEvent at any density.
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(QPointF(0, 0), QSizeF(size()));
  QPainterPath clip;
  clip.addRoundedRect(box, radius_, radius_);
  p.setClipPath(clip);
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, QColor(0xEC, 0x48, 0x99));
  gradient.setColorAt(1, Zv::violet());
  p.fillRect(box, gradient);
  paintIcon(p, box, ZvIcon{glyph_, regular_}, 0.32 * height_, Qt::white);
  // The painter has to let go of the pixmap before it is copied into the cache.
  p.end();
  made.insert(key, new QPixmap(picture));
  return picture;
}

}  // namespace zv
