/*
 * Turns a chat look into a drawing plan and paints it behind a child widget. planOf reads the
 * look's JSON into a plan, and paintWallpaper draws that plan's fill and then its pattern. The
 * widget paints through a pixmap that is shared by key with other wallpapers of the same look and
 * size. Photos are decoded on a worker thread; until one arrives the plain background stands in,
 * and a repaint follows. Text keys tie the decoded photo and the pixmap to the state they were
 * made for.
 */
#include "ui/wallpaper.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include <qcoro/qcorofuture.h>

#include "async.h"
#include "chat_look.h"
#include "lang.h"

namespace zv {
namespace {

// Measured on the file, before decoding; a larger file is treated like one that does not decode.
constexpr qint64 kLargestPhoto = 64 * 1024 * 1024;

struct Named {
  const char* kind;
  Gradient gradient;
};

// planOf looks up the look's kind here by exact text, so these names must match the stored ones.
const Named kGradients[] = {
    {"glow", {QColor::fromRgba(0xFF2E1065), QColor::fromRgba(0xFF0B0A14)}},
    {"sunset", {QColor::fromRgba(0xFFF97316), QColor::fromRgba(0xFFBE185D)}},
    {"ocean", {QColor::fromRgba(0xFF0EA5E9), QColor::fromRgba(0xFF1E3A8A)}},
    {"forest", {QColor::fromRgba(0xFF15803D), QColor::fromRgba(0xFF064E3B)}},
    {"night", {QColor::fromRgba(0xFF1E1B4B), QColor::fromRgba(0xFF020617)}},
};

constexpr int kDotCell = 22;

// One cell of the dots (its dot in the middle), drawn once per colour.
const QImage& dotCell(const QColor& colour) {
  // One cell is kept, for the last colour used; another colour, as after a change of theme, draws
  // it anew. The statics have no lock, so painting must stay on one thread.
  static QImage cell;
  static QRgb cellColour = 0;
  if (cell.isNull() || cellColour != colour.rgba()) {
    cell = QImage(kDotCell, kDotCell, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    QPainter into(&cell);
    into.setRenderHint(QPainter::Antialiasing);
    into.setPen(Qt::NoPen);
    into.setBrush(colour);
    into.drawEllipse(QPointF(kDotCell / 2.0, kDotCell / 2.0), 1.2, 1.2);
    cellColour = colour.rgba();
  }
  return cell;
}

void paintDots(QPainter& p, const QRectF& area) {
  const QColor colour = Zv::grid();
  // On whole device pixels the cells are laid as tiles: a copy of one cell in place of each dot drawn.
  const QTransform& device = p.deviceTransform();
  const QPointF origin = device.map(area.topLeft());
  // Tiles match the drawn dots only without scaling or rotation, with the corner on a whole pixel
  // and a pixel ratio of 1. Otherwise the loop at the end draws each dot.
  const bool whole = device.type() <= QTransform::TxTranslate && origin == QPointF(origin.toPoint()) &&
                     p.device() && p.device()->devicePixelRatio() == 1;
  if (whole) {
    // As far as the last dot whose middle lies inside the area.
    const auto reach = [](qreal length) {
      // Rounds to whole cells so that no sliver of a further dot shows. For a length of 98, (98 -
      // 11) / 22 is 3.95, so 4 cells or 88 are filled; the dot centred at 99 would otherwise show
      // its edge from 97.8. For 100 the result is 5 cells, cut to 100, and the dot at 99 is drawn,
      // as in the loop below.
      const int cells = length > kDotCell / 2 ? static_cast<int>(std::ceil((length - kDotCell / 2) / kDotCell)) : 0;
      return std::min<qreal>(cells * kDotCell, length);
    };
    const QRectF tiled(area.topLeft(), QSizeF(reach(area.width()), reach(area.height())));
    if (tiled.isEmpty()) return;
    // The tiles must start at the area's corner, not the painter's origin. The caller's brush
    // origin is put back afterwards.
    const QPointF brushOrigin = p.brushOrigin();
    p.setBrushOrigin(area.topLeft());
    p.fillRect(tiled, QBrush(dotCell(colour)));
    p.setBrushOrigin(brushOrigin);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The same grid drawn dot by dot: 11 is half a cell and 22 a whole one, so both must follow
  // kDotCell.
  for (qreal y = 11; y < area.height(); y += 22)
    for (qreal x = 11; x < area.width(); x += 22) p.drawEllipse(area.topLeft() + QPointF(x, y), 1.2, 1.2);
}

void paintKanga(QPainter& p, const QRectF& area) {
  p.save();
  p.setClipRect(area);
  const QPen ring(QColor::fromRgba(0x33FBBF24), 2);
  const QColor dot = QColor::fromRgba(0x40DC2626);
  // Runs 40 past the area because a ring centred on or just outside the edge still reaches in. At
  // a width of 100 the centres are 20, 60 and 100, and the last ring shows from 90. The clip cuts
  // off the rest.
  for (qreal y = 20; y < area.height() + 40; y += 40) {
    for (qreal x = 20; x < area.width() + 40; x += 40) {
      const QPointF at = area.topLeft() + QPointF(x, y);
      p.setPen(ring);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(at, 10, 10);
      p.setPen(Qt::NoPen);
      p.setBrush(dot);
      p.drawEllipse(at + QPointF(20, 20), 3, 3);
    }
  }
  p.restore();
}

// On a worker: the photo scaled to cover `pixels` and cropped to it; null when it does not decode.
QImage decodePhoto(QString path, QSize pixels) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestPhoto) return {};
  QImageReader reader(&file);
  // Applies the orientation stored in the photo, so that pictures taken sideways come out upright.
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Lets the reader decode straight to a smaller size, which saves memory with large photos. For
  // 4000x3000 and a target of 800x1000 the height decides, giving 1333x1000.
  if (full.isValid() && !full.isEmpty() && (full.width() > pixels.width() || full.height() > pixels.height()))
    reader.setScaledSize(full.scaled(pixels, Qt::KeepAspectRatioByExpanding));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Brings the picture to the covering size when the reader was given no scaled size, as with a
  // small photo. The crop then takes the middle: for 1333 against 800 it starts at x = 266.
  image = image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return image.copy((image.width() - pixels.width()) / 2, (image.height() - pixels.height()) / 2, pixels.width(),
                    pixels.height());
}

}  // namespace

// The photo is compared by its path; a file rewritten in place is noticed by photoKey, not here.
bool WallpaperPlan::operator==(const WallpaperPlan& o) const {
  return fill == o.fill && pattern == o.pattern && color == o.color && gradient.from == o.gradient.from &&
         gradient.to == o.gradient.to && photo == o.photo && dimAlpha == o.dimAlpha;
}

// A photo outranks the look's kind, which is then not read.
WallpaperPlan planOf(const Json& look) {
  WallpaperPlan plan;
  if (const std::optional<QString> photo = lookPhoto(look)) {
    plan.fill = WallpaperPlan::Fill::Photo;
    plan.pattern = WallpaperPlan::Pattern::None;
    plan.photo = *photo;
    // Turns the dimming share into the alpha of a black layer: 0.4 becomes 102.
    plan.dimAlpha = qRound(lookDim(look) * 255);
    return plan;
  }
  const QString kind = lookKind(look);
  if (kind == QLatin1String("plain")) {
    plan.fill = WallpaperPlan::Fill::Plain;
    plan.pattern = WallpaperPlan::Pattern::None;
  } else if (kind == QLatin1String("color")) {
    plan.fill = WallpaperPlan::Fill::Color;
    plan.color = lookColor(look);
  } else if (kind == QLatin1String("kanga")) {
    plan.fill = WallpaperPlan::Fill::Color;
    plan.color = QColor::fromRgba(0xFF3B1F0E);
    plan.pattern = WallpaperPlan::Pattern::Kanga;
  } else {
    // A kind that is not in the table leaves the plan as it was constructed.
    for (const Named& named : kGradients) {
      if (kind == QLatin1String(named.kind)) {
        plan.fill = WallpaperPlan::Fill::Gradient;
        plan.gradient = named.gradient;
      }
    }
  }
  return plan;
}

// The photo is used only by the Photo fill and may be null while it is being decoded or when it
// cannot be. Painter state is saved and restored, so the caller's settings survive.
void paintWallpaper(QPainter& p, const QRectF& area, const WallpaperPlan& plan, const QImage& photo) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  switch (plan.fill) {
    case WallpaperPlan::Fill::Photo:
      if (photo.isNull()) {
        p.fillRect(area, Zv::bg());
      } else {
        // Scales to cover the area and centres the result; what sticks out is clipped.
        const QSizeF cover = QSizeF(photo.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), cover);
        target.moveCenter(area.center());
        p.save();
        p.setClipRect(area);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, photo);
        p.restore();
      }
      // Also laid over the plain background, so the dimming is there before the photo arrives.
      p.fillRect(area, QColor(0, 0, 0, plan.dimAlpha));
      break;
    case WallpaperPlan::Fill::Plain:
      p.fillRect(area, Zv::bg());
      break;
    case WallpaperPlan::Fill::Color:
      p.fillRect(area, plan.color);
      break;
    case WallpaperPlan::Fill::Gradient:
      p.fillRect(area, plan.gradient.over(area));
      break;
    case WallpaperPlan::Fill::Glow: {
      p.fillRect(area, Zv::bg());
      // Centred on the top right corner, with a radius taken from the shorter side: 520 for an
      // area of 400x800. Both stops share one colour and differ in alpha, so the glow fades
      // without changing hue.
      QRadialGradient glow(area.topRight(), 1.3 * qMin(area.width(), area.height()));
      glow.setColorAt(0, QColor::fromRgba(0x147C5CFF));
      glow.setColorAt(1, QColor::fromRgba(0x007C5CFF));
      p.fillRect(area, glow);
      break;
    }
  }
  if (plan.pattern == WallpaperPlan::Pattern::Dots) paintDots(p, area);
  if (plan.pattern == WallpaperPlan::Pattern::Kanga) paintKanga(p, area);
  p.restore();
}

// ---- ChatWallpaper ----

ChatWallpaper::ChatWallpaper(QWidget* child, std::optional<Json> look, QWidget* parent)
    : QWidget(parent), look_(std::move(look)) {
  setObjectName("zvChatWallpaper");
  if (child) {
    child->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
  }
  // A wallpaper with its own look ignores changes of the shared one.
  connect(&chatLook(), &JsonNotifier::changed, this, [this] {
    if (!look_) update();
  });
  connect(&appTheme(), &TextNotifier::changed, this, qOverload<>(&QWidget::update));
}

// Passing no look returns the widget to the shared one. The new plan is worked out at the next
// paint.
void ChatWallpaper::setLook(std::optional<Json> look) {
  look_ = std::move(look);
  update();
}

Json ChatWallpaper::look() const { return look_ ? *look_ : chatLook().value(); }

// The frame is drawn over the cached pixmap and is not part of its key, so changing it does not
// redraw the wallpaper.
void ChatWallpaper::setFrame(qreal radius, QColor border, qreal borderWidth) {
  radius_ = radius;
  border_ = border;
  borderWidth_ = borderWidth;
  update();
}

// Names one decoded picture by path, file time and size in device pixels. A replaced file, a
// resize or a move to a screen with another ratio therefore gives a new key and a new decode:
// 400x800 at a ratio of 2 ends in 800x1600. Empty for other fills.
QString ChatWallpaper::photoKey(const WallpaperPlan& plan) const {
  if (plan.fill != WallpaperPlan::Fill::Photo) return {};
  const QSize pixels = size() * devicePixelRatioF();
  return QStringLiteral("%1|%2|%3x%4")
      .arg(plan.photo)
      .arg(QFileInfo(plan.photo).lastModified().toMSecsSinceEpoch())
      .arg(pixels.width())
      .arg(pixels.height());
}

// Also true for a photo that failed to decode, since _decode records its key all the same. A
// caller waiting for the photo is thus not left hanging.
bool ChatWallpaper::photoReady() const {
  const WallpaperPlan now = plan();
  return now.fill != WallpaperPlan::Fill::Photo || photoKey_ == photoKey(now);
}

QCoro::Task<> ChatWallpaper::_decode(QString path, QSize pixels, QString key) {
  // The widget can be destroyed while the worker runs, so after the wait members are reached
  // through this pointer.
  QPointer<ChatWallpaper> self(this);
  decodingKey_ = key;
  const QImage image = co_await QtConcurrent::run(decodePhoto, path, pixels);
  // A later decode has replaced decodingKey_ when the look or size changed meanwhile; the outdated
  // picture is dropped.
  if (!self || self->decodingKey_ != key) co_return;
  self->decodingKey_.clear();
  // A null image is stored with its key too, which keeps paintEvent from decoding a broken file
  // again at each paint.
  self->photo_ = image;
  self->photoKey_ = key;
  self->update();
  emit self->photoSettled();
}

void ChatWallpaper::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  const WallpaperPlan now = plan();
  const QString wanted = photoKey(now);
  // Starts a decode for a photo that is neither held nor on its way; without the last test,
  // repaints during a decode would start more of them.
  if (!wanted.isEmpty() && wanted != photoKey_ && wanted != decodingKey_)
    launch(_decode(now.photo, size() * devicePixelRatioF(), wanted));

  const qreal dpr = devicePixelRatioF();
  // The key must name whatever changes the pixels, theme included, because an equal key reuses the
  // old pixmap. A new plan field that affects drawing belongs here as well. "pending" keeps the
  // picture without its photo apart from the finished one.
  const QString key = QStringLiteral("zvWallpaper|%1|%2|%3|%4|%5|%6|%7|%8")
                          .arg(int(now.fill))
                          .arg(int(now.pattern))
                          .arg(now.color.rgba())
                          .arg(now.gradient.from.rgba())
                          .arg(now.gradient.to.rgba())
                          .arg(now.dimAlpha)
                          .arg(appTheme().value())
                          .arg(wanted == photoKey_ ? photoKey_ : QStringLiteral("pending")) +
                      QStringLiteral("|%1x%2@%3").arg(width()).arg(height()).arg(dpr);
  if (key != cacheKey_) {
    // Wallpapers of the same look and size are drawn once for all (a new home screen draws at once).
    if (!QPixmapCache::find(key, &cache_)) {
      // Sized in device pixels and then given the ratio, so painting uses widget coordinates and
      // stays sharp on dense screens.
      cache_ = QPixmap(size() * dpr);
      cache_.setDevicePixelRatio(dpr);
      cache_.fill(Qt::transparent);
      QPainter into(&cache_);
      paintWallpaper(into, QRectF(rect()), now, wanted == photoKey_ ? photo_ : QImage());
      // Painting must have ended before the pixmap is handed to the cache.
      into.end();
      QPixmapCache::insert(key, cache_);
    }
    cacheKey_ = key;
  }

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (radius_ > 0) {
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.setClipPath(frame);
  }
  p.drawPixmap(0, 0, cache_);
  if (borderWidth_ > 0) {
    // The clip is lifted so that it does not roughen the border's outer edge.
    p.setClipping(false);
    // Half the pen width goes inwards, so the line is not cut at the widget's edge. A radius of 20
    // with a border of 2 gives a path inset by 1 with radius 19.
    const qreal half = borderWidth_ / 2;
    p.setPen(QPen(border_, borderWidth_));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), qMax(0.0, radius_ - half),
                      qMax(0.0, radius_ - half));
  }
}

}  // namespace zv
