/*
 * Draws avatars and builds the kit's fonts and text labels. A ZvAvatar asks the shared
 * AvatarPictures store for its picture by source and pixel size. If it is still loading, the
 * widget paints initials until the store's settled signal leads to takePicture, which looks it up
 * again. Widgets and lists both paint through paintAvatar, which caches finished faces. A
 * generation counter drops a settled notice that was queued for earlier info.
 */
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <cmath>

#include "ui/kit/controls.h"
#include "ui/kit/avatar_pictures.h"
#include "ui/kit/fonts.h"

namespace zv {

QFont zvFont(qreal pixelSize, QFont::Weight weight) {
  needFace(QString::fromLatin1(kFontText), weight);
  QFont font;
  // Colour emoji come from the emoji font, never digits or letters.
  font.setFamilies({QString::fromLatin1(kFontText), QStringLiteral("Noto Color Emoji")});
  font.setPixelSize(qMax(1, qRound(pixelSize)));
  font.setWeight(weight);
  return font;
}

// The text is shown as plain text, so markup in a name or message appears as typed instead of
// being rendered. The colour goes into both the palette and the style sheet, in a form that
// carries its alpha.
QLabel* zvTextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, bool wrap) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(colour.name(QColor::HexArgb)));
  return label;
}

QLabel* zvNamedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, const char* name,
                     bool wrap) {
  QLabel* label = zvTextLabel(text, font, colour, parent, wrap);
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

// Takes the first grapheme of the first two words, so an accented letter or a joined emoji is not
// cut in half. "anna maria lopez" gives "AM". A blank name gives "", which makes the face fall
// back to an icon.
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
  // The store is shared and reports every load, so the widget reacts to a notice for its own
  // source and pixel size alone. The comparison uses the info held when the signal arrives, not
  // the info that began the load.
  connect(&AvatarPictures::instance(), &AvatarPictures::settled, this,
          [this](const QString& source, int side) {
            if (side == side_ && source == AvatarPictures::sourceKeyOf(info_)) takePicture();
          });
  setInfo(std::move(info));
}

// Clears the old picture first, so one person's photo can't show under another's name. The widget
// is sized in logical pixels and the picture in device pixels: size 40 at ratio 1.5 gives a
// 40-pixel widget and a 60-pixel picture. An avatar without a picture source returns early and
// queues no notice.
void ZvAvatar::setInfo(AvatarInfo info) {
  info_ = std::move(info);
  picture_ = {};
  const int side = qCeil(info_.size);
  setFixedSize(side, side);
  side_ = qMax(1, qCeil(info_.size * devicePixelRatioF()));
  update();
  if (source() == Source::None) return;
  const quint64 generation = ++generation_;
  const AvatarPictures::Lookup found = AvatarPictures::instance().lookup(info_, side_);
  picture_ = found.picture;
  // A picture at hand or a load that will not run settles at once, told after the caller connected.
  if (!found.loading)
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == generation_) emit pictureSettled();
    });
}

// Lets a caller pass the info again on each refresh: with the same id, name, address, size and api
// the widget keeps its picture and no new lookup is made.
void keepAvatar(ZvAvatar* avatar, AvatarInfo info) {
  const AvatarInfo& held = avatar->info();
  if (held.id == info.id && held.name == info.name && held.address == info.address && held.size == info.size &&
      held.api == info.api)
    return;
  avatar->setInfo(std::move(info));
}

// Runs when the store has settled this source and size. Raising the generation cancels a notice
// still queued by setInfo, so one is not sent twice. After a failed load the lookup gives a null
// picture and the initials stay.
void ZvAvatar::takePicture() {
  picture_ = AvatarPictures::instance().lookup(info_, side_).picture;
  ++generation_;
  update();
  emit pictureSettled();
}

ZvAvatar::Source ZvAvatar::source() const { return AvatarPictures::sourceOf(info_); }

QSize ZvAvatar::sizeHint() const { return {qCeil(info_.size), qCeil(info_.size)}; }

namespace {

// The avatar without its online dot, at the given pixel ratio, drawn from (0, 0).
void drawAvatarFace(QPainter& p, const AvatarInfo& info, const QImage& picture) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const qreal size = info.size;
  const QRectF box(0, 0, size, size);
  QPainterPath shape;
  if (info.square)
    shape.addRoundedRect(box, 0.29 * size, 0.29 * size);
  else
    shape.addEllipse(box);
  // The id picks the background gradient, so a person keeps the same colour when the name changes.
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
  // The picture covers the initials drawn before it and is clipped to the same shape. Where it is
  // transparent, the face beneath shows through.
  if (!picture.isNull()) {
    p.setClipPath(shape);
    p.drawImage(box, picture);
  }
}

}  // namespace

// Lists paint the same avatars frame after frame: each face is drawn once into a pixmap, kept in the
// shared pixmap cache under everything that shapes it.
void paintAvatar(QPainter& p, QPointF topLeft, const AvatarInfo& info, const QImage& picture) {
  const qreal size = info.size;
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // The picture's cache key is part of this key, so a face drawn with initials (0) is not reused
  // once the picture arrives. Square and group share one number: square adds 2, group adds 1.
  const QString key = QStringLiteral("zv-avatar|%1|%2|%3|%4|%5|%6|%7")
                          .arg(info.id, info.name)
                          .arg(size)
                          .arg(ratio)
                          .arg(int(info.square) * 2 + int(info.group))
                          .arg(picture.isNull() ? 0 : picture.cacheKey());
  QPixmap face;
  if (!QPixmapCache::find(key, &face)) {
    const int side = qMax(1, qCeil(size * ratio));
    face = QPixmap(side, side);
    // With the ratio set, drawAvatarFace can work in logical units: size 40 at ratio 2 fills an
    // 80-pixel pixmap.
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    drawAvatarFace(painter, info, picture);
    // The painter must let go of the pixmap before the cache and drawPixmap use it.
    painter.end();
    QPixmapCache::insert(key, face);
  }
  p.drawPixmap(topLeft, face);
  // The dot is left out of the cached face, so going online or offline needs no new pixmap. It is
  // a 13-pixel disc in the panel colour with an 8-pixel disc on top, which leaves a 2.5-pixel
  // ring.
  if (info.online) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(topLeft, QSizeF(size, size));
    const QRectF dot(box.right() - 13, box.bottom() - 13, 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::panel());
    p.drawEllipse(dot);
    p.setBrush(Zv::ok());
    p.drawEllipse(dot.adjusted(2.5, 2.5, -2.5, -2.5));
    p.restore();
  }
}

void ZvAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintAvatar(p, QPointF(0, 0), info_, picture_);
}

}  // namespace zv
