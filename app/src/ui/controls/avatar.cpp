/*
 * Draws round or square avatars and loads their pictures without blocking the interface. setInfo
 * shows the gradient with initials or an icon at once and starts _load, which takes the picture
 * from the shared cache, the app's own icon file or the server. Decoding runs on a worker; the
 * cache and the widget are touched only by the coroutine outside it. A picture that cannot be had
 * comes back as a null image, and paintAvatar then leaves the initials showing.
 */
#include <QBuffer>
#include <QCache>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include "api.h"
#include "async.h"
#include "ui/assets.h"
#include "ui/controls.h"
#include "ui/fonts.h"

namespace zv {
namespace {

// Limits both the icon file and a download, so that neither fills memory before decoding.
constexpr qint64 kLargestPicture = 8 * 1024 * 1024;
constexpr int kFetchWaitMs = 15000;
const QString kAppIcon = QStringLiteral("assets/img/icon.png");

// A network reply must not be deleted directly while one of its signals is being handled, and the
// awaiting coroutine resumes from such a signal.
struct LaterDeleter {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

// Decoded pictures by source and pixel size, shared by every avatar.
QCache<QString, QImage>& pictureCache() {
  // The limit comes to 24 MiB. A 96 x 96 picture at 4 bytes a pixel costs 36 KiB, so about 680 of
  // them fit before the least recently used are dropped.
  static QCache<QString, QImage> cache(24 * 1024);  // cost in KiB
  return cache;
}

// On a worker: the picture scaled to cover a side x side square and cropped to it.
QImage decodeCover(QByteArray bytes, int side) {
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Lets the reader scale while decoding, which saves memory on large photos. For side 100, a 4000
  // x 3000 picture is read as 133 x 100.
  if (full.isValid() && !full.isEmpty()) reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatioByExpanding));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Still needed when the reader could not tell the size beforehand and gave the full picture.
  image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  // Crops around the middle: 133 x 100 with side 100 starts at x = 16 and y = 0.
  return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

QImage decodeCoverFile(QString path, int side) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestPicture) return {};
  return decodeCover(file.readAll(), side);
}

// The picture's bytes from the server; empty when it cannot be had within the wait.
QCoro::Task<QByteArray> fetchPicture(QString url, std::optional<QString> token) {
  static auto* manager = new QNetworkAccessManager;  // outlives every request
  QNetworkRequest request{QUrl(url)};
  // A redirect is not followed, so the token header goes to the requested address only. The
  // redirect then arrives without an error but with a status other than 200, and the check below
  // turns it into an empty result.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (token && !token->isEmpty()) request.setRawHeader("X-Zelvoran-Token", token->toUtf8());
  std::unique_ptr<QNetworkReply, LaterDeleter> reply(manager->get(request));
  QNetworkReply* raw = reply.get();
  QTimer deadline;
  deadline.setSingleShot(true);
  // Aborting finishes the reply with an error, which ends the wait below; the size check does the
  // same in mid-transfer.
  QObject::connect(&deadline, &QTimer::timeout, raw, &QNetworkReply::abort);
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw](qint64 received, qint64) {
    if (received > kLargestPicture) raw->abort();
  });
  deadline.start(kFetchWaitMs);
  co_await raw;
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (raw->error() != QNetworkReply::NoError || status != 200) co_return QByteArray();
  co_return raw->readAll();
}

}  // namespace

QFont zvFont(qreal pixelSize, QFont::Weight weight) {
  QFont font;
  // Colour emoji come from the emoji font, never digits or letters.
  font.setFamilies({QString::fromLatin1(kFontText), QStringLiteral("Noto Color Emoji")});
  // Qt wants a pixel size above zero, so tiny values become 1; 11.5 is rounded to 12.
  font.setPixelSize(qMax(1, qRound(pixelSize)));
  font.setWeight(weight);
  return font;
}

// Takes the first grapheme of the first two words, so "amina wa juma" gives "AW" and a letter with
// combining marks stays whole. A blank name gives an empty string, for which paintAvatar draws an
// icon.
QString initialsOf(const QString& name) {
  const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString initials;
  for (qsizetype i = 0; i < qMin<qsizetype>(2, words.size()); ++i) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, words[i]);
    const qsizetype end = finder.toNextBoundary();
    initials += words[i].left(end > 0 ? end : words[i].size()).toUpper();
  }
  return initials;
}

ZvAvatar::ZvAvatar(AvatarInfo info, QWidget* parent) : QWidget(parent) {
  setObjectName("zvAvatar");
  setAttribute(Qt::WA_TranslucentBackground);
  setInfo(std::move(info));
}

void ZvAvatar::setInfo(AvatarInfo info) {
  info_ = std::move(info);
  // Dropped at once so that the previous picture is not shown under the new name while loading.
  picture_ = {};
  const int side = qCeil(info_.size);
  setFixedSize(side, side);
  update();
  if (source() != Source::None) launch(_load(++generation_));
}

ZvAvatar::Source ZvAvatar::source() const {
  if (!info_.address || info_.address->isEmpty()) return Source::None;
  // Any address with this prefix gets the one app icon, whatever file it names.
  if (info_.address->startsWith(QLatin1String("../assets/"))) return Source::AppIcon;
  return info_.api ? Source::Server : Source::None;
}

QSize ZvAvatar::sizeHint() const { return {qCeil(info_.size), qCeil(info_.size)}; }

// Copies what it needs from info_ before the first wait, since the widget may be changed or
// destroyed afterwards.
QCoro::Task<> ZvAvatar::_load(quint64 generation) {
  QPointer<ZvAvatar> self(this);
  const Source from = source();
  // In device pixels: size 40 at a ratio of 1.5 gives 60. The side is part of the cache key, so
  // each scale has its own sharp copy.
  const int side = qMax(1, qCeil(info_.size * devicePixelRatioF()));
  QString url;
  std::optional<QString> token;
  if (from == Source::Server) {
    url = info_.api->base() + QStringLiteral("/chat/") + *info_.address;
    token = info_.api->token();
  }
  const QString key = (from == Source::AppIcon ? kAppIcon : url) + QLatin1Char('|') + QString::number(side);
  QImage image;
  if (const QImage* cached = pictureCache().object(key)) {
    image = *cached;
  } else if (from == Source::AppIcon) {
    image = co_await QtConcurrent::run(decodeCoverFile, assetFile(kAppIcon), side);
  } else {
    const QByteArray bytes = co_await fetchPicture(url, token);
    if (!bytes.isEmpty()) image = co_await QtConcurrent::run(decodeCover, bytes, side);
  }
  // Stored before the check on self, so a finished download serves other avatars even if this one
  // is gone. Two avatars may have fetched the same picture at once, hence the contains test. The
  // cost is at least 1, as a picture under 1 KiB would otherwise count as free.
  if (!image.isNull() && !pictureCache().contains(key))
    pictureCache().insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
  // When two loads overlap, the older one finds a higher generation_ here and its picture is
  // dropped.
  if (!self || self->generation_ != generation) co_return;
  self->picture_ = image;
  self->update();
  emit self->pictureSettled();
}

// Paints in layers: gradient, initials or icon, picture, online dot. The picture simply covers the
// initials, so they need no separate case for a missing one.
void paintAvatar(QPainter& p, QPointF topLeft, const AvatarInfo& info, const QImage& picture) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const qreal size = info.size;
  const QRectF box(topLeft, QSizeF(size, size));
  QPainterPath shape;
  if (info.square)
    shape.addRoundedRect(box, 0.29 * size, 0.29 * size);
  else
    shape.addEllipse(box);
  const int gradient = Zv::colorIndexOf(info.id);
  p.fillPath(shape, Zv::avatar(gradient).over(box));

  const QColor ink = gradient == 5 ? Zv::onBrand() : QColor(Qt::white);
  const QString initials = initialsOf(info.name);
  if (!initials.isEmpty()) {
    p.setFont(zvFont(0.31 * size, QFont::Bold));
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter, initials);
  } else {
    paintIcon(p, box, info.group ? icons::users : icons::user, 0.36 * size, Qt::white);
  }
  if (!picture.isNull()) {
    p.setClipPath(shape);
    p.drawImage(box, picture);
    // The dot sits in the corner of the box, partly outside the circle, and would be cut off by
    // the clip.
    p.setClipping(false);
  }
  if (info.online) {
    // The dot is 13 units wide at any avatar size; the inset of 2.5 leaves a ring in the panel
    // colour around an 8 unit centre.
    const QRectF dot(box.right() - 13, box.bottom() - 13, 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::panel());
    p.drawEllipse(dot);
    p.setBrush(Zv::ok());
    p.drawEllipse(dot.adjusted(2.5, 2.5, -2.5, -2.5));
  }
  p.restore();
}

void ZvAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintAvatar(p, QPointF(0, 0), info_, picture_);
}

}  // namespace zv
