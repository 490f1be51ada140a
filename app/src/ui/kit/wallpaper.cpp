#include "ui/kit/wallpaper.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QCache>
#include <QPointer>
#include <QRadialGradient>
#include <QtMath>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <qcoro/qcorofuture.h>

#include "base/async.h"
#include "chat/chat_look.h"
#include "base/lang.h"
#include "base/work_pool.h"

namespace zv {
namespace {

constexpr qint64 kLargestPhoto = 64 * 1024 * 1024;

struct Named {
  const char* kind;
  Gradient gradient;
};

const Named kGradients[] = {
    {"glow", {QColor::fromRgba(0xFF2E1065), QColor::fromRgba(0xFF0B0A14)}},
    {"sunset", {QColor::fromRgba(0xFFF97316), QColor::fromRgba(0xFFBE185D)}},
    {"ocean", {QColor::fromRgba(0xFF0EA5E9), QColor::fromRgba(0xFF1E3A8A)}},
    {"forest", {QColor::fromRgba(0xFF15803D), QColor::fromRgba(0xFF064E3B)}},
    {"night", {QColor::fromRgba(0xFF1E1B4B), QColor::fromRgba(0xFF020617)}},
};

constexpr int kDotCell = 22;

// Wallpapers the size of a pane or more are drawn on a worker; smaller ones (previews) where they show.
constexpr qint64 kDrawHereMax = 360 * 360;

// The theme's colours a drawing uses, read on the UI thread.
struct Colours {
  QColor page, grid;
};
Colours themeColours() { return {Zv::bg(), Zv::grid()}; }

// One cell of the dots (its dot in the middle), drawn once per colour and thread.
const QImage& dotCell(const QColor& colour) {
  thread_local QImage cell;
  thread_local QRgb cellColour = 0;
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

void paintDots(QPainter& p, const QRectF& area, const QColor& colour) {
  // On whole device pixels the cells are laid as tiles: a copy of one cell in place of each dot drawn.
  const QTransform& device = p.deviceTransform();
  const QPointF origin = device.map(area.topLeft());
  const bool whole = device.type() <= QTransform::TxTranslate && origin == QPointF(origin.toPoint()) &&
                     p.device() && p.device()->devicePixelRatio() == 1;
  if (whole) {
    // As far as the last dot whose middle lies inside the area.
    const auto reach = [](qreal length) {
      const int cells = length > kDotCell / 2 ? static_cast<int>(std::ceil((length - kDotCell / 2) / kDotCell)) : 0;
      return std::min<qreal>(cells * kDotCell, length);
    };
    const QRectF tiled(area.topLeft(), QSizeF(reach(area.width()), reach(area.height())));
    if (tiled.isEmpty()) return;
    const QPointF brushOrigin = p.brushOrigin();
    p.setBrushOrigin(area.topLeft());
    p.fillRect(tiled, QBrush(dotCell(colour)));
    p.setBrushOrigin(brushOrigin);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  for (qreal y = 11; y < area.height(); y += 22)
    for (qreal x = 11; x < area.width(); x += 22) p.drawEllipse(area.topLeft() + QPointF(x, y), 1.2, 1.2);
}

void paintKanga(QPainter& p, const QRectF& area) {
  p.save();
  p.setClipRect(area);
  const QPen ring(QColor::fromRgba(0x33FBBF24), 2);
  const QColor dot = QColor::fromRgba(0x40DC2626);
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

// The glow: from the corner, fading out over `radius`.
QRadialGradient glowFrom(const QPointF& corner, qreal radius) {
  QRadialGradient glow(corner, radius);
  glow.setColorAt(0, QColor::fromRgba(0x147C5CFF));
  glow.setColorAt(1, QColor::fromRgba(0x007C5CFF));
  return glow;
}

// The page with a faint violet glow from the top right corner. Over a window the glow changes by less
// than a level of colour across many pixels, so there it is worked out on a grid of 8 x 8 device pixels
// and each cell is laid on whole, a band of rows at a time: a gradient worked out per pixel of a window
// (or a scaled picture of it) would be a good part of a start's work. A small area is drawn per pixel.
void paintGlow(QPainter& p, const QRectF& area, const QColor& page) {
  constexpr int kStep = 8, kBandCells = 2;
  // The glow's 20 levels over at least this many device pixels: a cell spans under half a level.
  constexpr qreal kCellsFrom = 320;
  const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1.0;
  const QSize pixels(qCeil(area.width() * dpr), qCeil(area.height() * dpr));
  if (pixels.isEmpty()) return;
  const qreal radius = 1.3 * qMin(pixels.width(), pixels.height());
  if (radius < kCellsFrom) {
    p.fillRect(area, page);
    p.fillRect(area, glowFrom(area.topRight(), 1.3 * qMin(area.width(), area.height())));
    return;
  }
  const QSize grid((pixels.width() + kStep - 1) / kStep, (pixels.height() + kStep - 1) / kStep);
  const QImage::Format format = page.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
  QImage cells(grid, format);
  cells.fill(page);
  {
    QPainter into(&cells);
    // In grid units: the cell i stands for the device pixels from i * kStep.
    into.fillRect(cells.rect(), glowFrom(QPointF(qreal(pixels.width()) / kStep, 0), radius / kStep));
  }
  QImage band(pixels.width(), kBandCells * kStep, format);
  band.setDevicePixelRatio(dpr);
  p.save();
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform, false);
  for (int top = 0; top < grid.height(); top += kBandCells) {
    const int count = qMin(kBandCells, grid.height() - top);
    for (int j = 0; j < count; ++j) {
      const auto* from = reinterpret_cast<const QRgb*>(cells.constScanLine(top + j));
      auto* row = reinterpret_cast<QRgb*>(band.scanLine(j * kStep));
      for (int x = 0; x < pixels.width(); ++x) row[x] = from[x / kStep];
      for (int k = 1; k < kStep; ++k) std::memcpy(band.scanLine(j * kStep + k), row, pixels.width() * sizeof(QRgb));
    }
    const int rows = qMin(count * kStep, pixels.height() - top * kStep);
    p.drawImage(QPointF(area.left(), area.top() + top * kStep / dpr), band, QRect(0, 0, pixels.width(), rows));
  }
  p.restore();
}

// On a worker: the photo scaled to cover `pixels` and cropped to it; null when it does not decode.
QImage decodePhoto(QString path, QSize pixels) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestPhoto) return {};
  QImageReader reader(&file);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (full.isValid() && !full.isEmpty() && (full.width() > pixels.width() || full.height() > pixels.height()))
    reader.setScaledSize(full.scaled(pixels, Qt::KeepAspectRatioByExpanding));
  QImage image = reader.read();
  if (image.isNull()) return {};
  image = image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return image.copy((image.width() - pixels.width()) / 2, (image.height() - pixels.height()) / 2, pixels.width(),
                    pixels.height());
}

}  // namespace

bool WallpaperPlan::operator==(const WallpaperPlan& o) const {
  return fill == o.fill && pattern == o.pattern && color == o.color && gradient.from == o.gradient.from &&
         gradient.to == o.gradient.to && photo == o.photo && dimAlpha == o.dimAlpha;
}

WallpaperPlan planOf(const Json& look) {
  WallpaperPlan plan;
  if (const std::optional<QString> photo = lookPhoto(look)) {
    plan.fill = WallpaperPlan::Fill::Photo;
    plan.pattern = WallpaperPlan::Pattern::None;
    plan.photo = *photo;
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
    for (const Named& named : kGradients) {
      if (kind == QLatin1String(named.kind)) {
        plan.fill = WallpaperPlan::Fill::Gradient;
        plan.gradient = named.gradient;
      }
    }
  }
  return plan;
}

namespace {

void paintWith(QPainter& p, const QRectF& area, const WallpaperPlan& plan, const QImage& photo, const Colours& colours) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  switch (plan.fill) {
    case WallpaperPlan::Fill::Photo:
      if (photo.isNull()) {
        p.fillRect(area, colours.page);
      } else {
        const QSizeF cover = QSizeF(photo.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), cover);
        target.moveCenter(area.center());
        p.save();
        p.setClipRect(area);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, photo);
        p.restore();
      }
      p.fillRect(area, QColor(0, 0, 0, plan.dimAlpha));
      break;
    case WallpaperPlan::Fill::Plain:
      p.fillRect(area, colours.page);
      break;
    case WallpaperPlan::Fill::Color:
      p.fillRect(area, plan.color);
      break;
    case WallpaperPlan::Fill::Gradient:
      p.fillRect(area, plan.gradient.over(area));
      break;
    case WallpaperPlan::Fill::Glow:
      paintGlow(p, area, colours.page);
      break;
  }
  if (plan.pattern == WallpaperPlan::Pattern::Dots) paintDots(p, area, colours.grid);
  if (plan.pattern == WallpaperPlan::Pattern::Kanga) paintKanga(p, area);
  p.restore();
}

// Whether every pixel of a premultiplied picture is opaque.
bool allOpaque(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
    quint32 alpha = 0xFF000000u;
    for (int x = 0; x < image.width(); ++x) alpha &= line[x];
    if (alpha != 0xFF000000u) return false;
  }
  return true;
}

// The picture of a wallpaper at a size, on any thread.
QImage drawnWallpaper(const WallpaperPlan& plan, const QImage& photo, QSize size, qreal dpr, const Colours& colours) {
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter into(&image);
  paintWith(into, QRectF(QPointF(), QSizeF(size)), plan, photo, colours);
  into.end();
  // An opaque picture (the usual case) is marked so: it is then copied onto the window, not blended.
  if (allOpaque(image)) image.reinterpretAsFormat(QImage::Format_RGB32);
  return image;
}

// Drawn wallpapers by look and size, shared by every view (a new home screen draws at once). Kept as
// images: a pixmap made from an image the worker's result still shares would copy it.
QCache<QString, QImage>& drawnWallpapers() {
  static QCache<QString, QImage> cache(24 * 1024);  // in KiB
  return cache;
}
void keepDrawn(const QString& key, const QImage& image) {
  drawnWallpapers().insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
}

// What shows while a wallpaper is drawn on a worker: its main colour.
QColor firstColour(const WallpaperPlan& plan, const Colours& colours) {
  switch (plan.fill) {
    case WallpaperPlan::Fill::Color:
      return plan.color;
    case WallpaperPlan::Fill::Gradient:
      return plan.gradient.from;
    case WallpaperPlan::Fill::Photo: {
      const qreal lit = 1 - plan.dimAlpha / 255.0;
      const QColor page = colours.page;
      return QColor::fromRgbF(page.redF() * lit, page.greenF() * lit, page.blueF() * lit);
    }
    default:
      return colours.page;
  }
}

}  // namespace

void paintWallpaper(QPainter& p, const QRectF& area, const WallpaperPlan& plan, const QImage& photo) {
  paintWith(p, area, plan, photo, themeColours());
}

// ---- ChatWallpaper ----

ChatWallpaper::ChatWallpaper(QWidget* child, std::optional<Json> look, QWidget* parent)
    : QWidget(parent), look_(std::move(look)) {
  setObjectName("zvChatWallpaper");
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (child) {
    child->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
  }
  connect(&chatLook(), &JsonNotifier::changed, this, [this] {
    if (!look_) update();
  });
  // The last picture is of the other look: until the new one is drawn, the look's main colour stands in.
  connect(&appTheme(), &TextNotifier::changed, this, [this] {
    cache_ = QImage();
    cacheKey_.clear();
    update();
  });
}

void ChatWallpaper::setLook(std::optional<Json> look) {
  look_ = std::move(look);
  update();
}

Json ChatWallpaper::look() const { return look_ ? *look_ : chatLook().value(); }

void ChatWallpaper::setFrame(qreal radius, QColor border, qreal borderWidth) {
  radius_ = radius;
  setAttribute(Qt::WA_OpaquePaintEvent, radius <= 0);
  border_ = border;
  borderWidth_ = borderWidth;
  update();
}

QString ChatWallpaper::photoKey(const WallpaperPlan& plan) const {
  if (plan.fill != WallpaperPlan::Fill::Photo) return {};
  const QSize pixels = size() * devicePixelRatioF();
  return QStringLiteral("%1|%2|%3x%4")
      .arg(plan.photo)
      .arg(QFileInfo(plan.photo).lastModified().toMSecsSinceEpoch())
      .arg(pixels.width())
      .arg(pixels.height());
}

bool ChatWallpaper::photoReady() const {
  const WallpaperPlan now = plan();
  return now.fill != WallpaperPlan::Fill::Photo || photoKey_ == photoKey(now);
}

QCoro::Task<> ChatWallpaper::_decode(QString path, QSize pixels, QString key) {
  QPointer<ChatWallpaper> self(this);
  decodingKey_ = key;
  const QImage image = co_await QtConcurrent::run(&workPool(), decodePhoto, path, pixels);
  if (!self || self->decodingKey_ != key) co_return;
  self->decodingKey_.clear();
  self->photo_ = image;
  self->photoKey_ = key;
  self->update();
  emit self->photoSettled();
}

QCoro::Task<> ChatWallpaper::_draw(QString key, WallpaperPlan plan, QImage photo, QSize size, qreal dpr) {
  QPointer<ChatWallpaper> self(this);
  drawingKey_ = key;
  const Colours colours = themeColours();
  const QImage drawn = co_await QtConcurrent::run(&workPool(), drawnWallpaper, plan, photo, size, dpr, colours);
  if (!self) co_return;
  self->drawingKey_.clear();
  keepDrawn(key, drawn);
  self->update();  // draws it, or starts the drawing of the size or look that came meanwhile
  emit self->pictureDrawn();
}

QString ChatWallpaper::pictureKey(const WallpaperPlan& plan, const QString& photo) const {
  return QStringLiteral("zvWallpaper|%1|%2|%3|%4|%5|%6|%7|%8")
             .arg(int(plan.fill))
             .arg(int(plan.pattern))
             .arg(plan.color.rgba())
             .arg(plan.gradient.from.rgba())
             .arg(plan.gradient.to.rgba())
             .arg(plan.dimAlpha)
             .arg(appTheme().value())
             .arg(photo == photoKey_ ? photoKey_ : QStringLiteral("pending")) +
         QStringLiteral("|%1x%2@%3").arg(width()).arg(height()).arg(devicePixelRatioF());
}

bool ChatWallpaper::pictureReady() const {
  const WallpaperPlan now = plan();
  if (inPlace(now)) return true;
  const QString key = pictureKey(now, photoKey(now));
  return key == cacheKey_ || drawnWallpapers().contains(key);
}

bool ChatWallpaper::drawAhead() {
  if (width() <= 0 || height() <= 0) return true;
  const WallpaperPlan now = plan();
  if (now.fill == WallpaperPlan::Fill::Photo || inPlace(now)) return true;
  const QString key = pictureKey(now, QString());
  if (key == cacheKey_ || drawnWallpapers().contains(key)) return true;
  if (drawingKey_.isEmpty()) launch(_draw(key, now, QImage(), size(), devicePixelRatioF()));
  return false;
}

void ChatWallpaper::setPaintedInPlace(bool inPlace) {
  inPlace_ = inPlace;
  cache_ = QImage();
  cacheKey_.clear();
  update();
}

void ChatWallpaper::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  const WallpaperPlan now = plan();
  const bool here = inPlace(now);
  const QString wanted = photoKey(now);
  if (!wanted.isEmpty() && wanted != photoKey_ && wanted != decodingKey_)
    launch(_decode(now.photo, size() * devicePixelRatioF(), wanted));

  const qreal dpr = devicePixelRatioF();
  const QString key = here ? QString() : pictureKey(now, wanted);
  // Wallpapers of the same look and size are drawn once for all (a new home screen draws at once).
  bool stretched = false;
  if (here) {
    cache_ = QImage();
    cacheKey_.clear();
  } else if (key != cacheKey_) {
    if (const QImage* found = drawnWallpapers().object(key)) {
      cache_ = *found;
      cacheKey_ = key;
    } else if (qint64(width()) * height() * dpr * dpr <= kDrawHereMax) {
      cache_ = drawnWallpaper(now, wanted == photoKey_ ? photo_ : QImage(), size(), dpr, themeColours());
      keepDrawn(key, cache_);
      cacheKey_ = key;
    } else {
      // A large one is drawn on a worker; meanwhile the last picture stands in, stretched, or the
      // look's main colour.
      if (drawingKey_.isEmpty())
        launch(_draw(key, now, wanted == photoKey_ ? photo_ : QImage(), size(), dpr));
      stretched = true;
    }
  }

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (radius_ > 0) {
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.setClipPath(frame);
  }
  // Painted as opaque: a see-through look (a colour or photo with transparency) goes over the window's
  // colour, as it showed before.
  const bool seeThrough = here ? now.fill == WallpaperPlan::Fill::Color && now.color.alpha() < 255
                              : stretched || cache_.hasAlphaChannel();
  if (testAttribute(Qt::WA_OpaquePaintEvent) && seeThrough) p.fillRect(rect(), palette().window());
  if (here)
    paintWith(p, QRectF(rect()), now, QImage(), themeColours());
  else if (!stretched)
    p.drawImage(0, 0, cache_);
  else if (!cache_.isNull())
    p.drawImage(rect(), cache_);
  else
    p.fillRect(rect(), firstColour(now, themeColours()));
  if (borderWidth_ > 0) {
    p.setClipping(false);
    const qreal half = borderWidth_ / 2;
    p.setPen(QPen(border_, borderWidth_));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), qMax(0.0, radius_ - half),
                      qMax(0.0, radius_ - half));
  }
}

}  // namespace zv
