/*
 * Lays out, paints and hosts the card of a link preview, and keeps a shared cache of decoded
 * thumbnails. layPreviewCard() wraps the texts and works out the height, and paintPreviewCard()
 * draws that result without measuring the wrapping again, so both must agree on paddings and line
 * heights. Painting asks PreviewThumbs for the picture; a miss starts a decode on a worker and
 * paints an empty square. When the decode ends, ready() makes the card widgets repaint, and the
 * next paint finds the picture in the cache.
 */
#include "ui/thread/cards/link_preview_card.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/laid_text.h"
#include "ui/kit/paint_strips.h"
#include "ui/kit/tokens.h"
#include "base/work_pool.h"

namespace zv {
namespace {

constexpr ZvIcon kLinkIcon{0xf0c1};
constexpr qreal kThumbGap = 10;     // between the thumbnail and the texts
constexpr qreal kTextPad = 6;  // above and below the texts
// Covers the cross of LinkPreviewCard: 28 wide and set 1 from the right edge, it takes 29 of these
// 30.
constexpr qreal kCloseRoom = 30;

QFont cardFont(qreal size, QFont::Weight weight = QFont::Normal, bool italic = false) {
  QFont font = zvFont(size, weight);
  font.setItalic(italic);
  return font;
}

// Black at alpha 0x22 (34 of 255, about 13 %) on own messages and in the dark theme, and at 0x0D
// (13 of 255, about 5 %) on others' messages in the light theme.
QColor tintOf(bool mine) { return mine || !isLight() ? QColor(0, 0, 0, 0x22) : QColor(0, 0, 0, 0x0D); }
QColor mainOf(bool mine) { return mine ? QColor(Qt::white) : Zv::screenText(); }
QColor secondOf(bool mine) { return mine ? QColor(255, 255, 255, 178) : Zv::muted(); }

// At most `most` lines of a text in `width`, its white space folded.
QStringList linesOf(const QString& text, const QFont& font, qreal width, int most) {
  const QString flat = text.simplified();
  return flat.isEmpty() ? QStringList() : wrappedLines(flat, font, width, most);
}

// On a worker: the JPEG bytes of base64 text, scaled to cover a side x side square and cut to it.
QImage decodeThumb(QByteArray base64, int side) {
  const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return {};
  // QBuffer keeps a pointer to this array and does not copy it, so the array is a named local that
  // outlives the reader.
  QByteArray bytes = decoded.decoded;
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  // The size is asked for before the pixels are read, so a picture over 4096 in either direction,
  // or one whose size cannot be told, is turned down without being decoded.
  const QSize full = reader.size();
  if (!full.isValid() || full.isEmpty() || full.width() > 4096 || full.height() > 4096) return {};
  // Scaled while reading, so the full picture need not be kept. With side 112, a 400 x 200 picture
  // becomes 224 x 112: the shorter side fits and the longer one sticks out. The copy at the end
  // then starts at x = (224 - 112) / 2 = 56 and takes the middle.
  reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatioByExpanding));
  QImage image = reader.read();
  if (image.isNull()) return {};
  image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

}  // namespace

PreviewCardText layPreviewCard(const Json& preview, qreal width, qreal scale, bool withClose) {
  PreviewCardText card;
  card.titleFont = cardFont(13 * scale, QFont::Bold);
  card.descriptionFont = cardFont(12 * scale);
  card.hostFont = cardFont(11.5 * scale, QFont::Normal, true);
  card.closeRoom = withClose ? kCloseRoom : 8;
  // A card 300 wide leaves 300 - 56 - 10 - 8 = 226 for the texts, or 204 with the cross. The floor
  // of 1 keeps the width positive in a very narrow card.
  const qreal room = qMax<qreal>(1, width - PreviewCardText::kThumb - kThumbGap - card.closeRoom);
  card.title = linesOf(valueText(preview, "title").value_or(QString()), card.titleFont, room, 2);
  card.description = linesOf(valueText(preview, "description").value_or(QString()), card.descriptionFont, room, 2);
  card.host = QFontMetricsF(card.hostFont)
                  .elidedText(valueText(preview, "host").value_or(QString()).simplified(), Qt::ElideRight, room);
  card.image = text(preview, "image").value_or(QString());
  // The host's line is counted even when the host is empty, because painting steps over it too.
  // Texts 40 high need 40 + 12 = 52, so the thumbnail's 56 wins; texts 70 high give a card of 82.
  const qreal texts = card.title.size() * QFontMetricsF(card.titleFont).height() +
                      card.description.size() * QFontMetricsF(card.descriptionFont).height() +
                      QFontMetricsF(card.hostFont).height();
  card.height = std::ceil(qMax(PreviewCardText::kThumb, texts + 2 * kTextPad));
  return card;
}

void paintPreviewCard(QPainter& p, const QRectF& box, const PreviewCardText& card, bool mine) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // No clip: a clipped painter draws every glyph through a mask. The shapes are rounded themselves and
  // the texts are cut to the card's width.
  QPainterPath surface;
  surface.addRoundedRect(box, PreviewCardText::kRadius, PreviewCardText::kRadius);
  paintInStrips(p, box, [&] { p.fillPath(surface, tintOf(mine)); });
  const QRectF square(box.left(), box.top(), PreviewCardText::kThumb, qMin(PreviewCardText::kThumb, box.height()));
  const qreal r = PreviewCardText::kRadius;
  QPainterPath thumbShape;  // the square with its two left corners rounded
  // Qt measures arc angles counter-clockwise from three o'clock: the first arc runs from the top
  // (90) to the left (180), the second from the left to the bottom (270). The right corners stay
  // square because the text column follows there.
  thumbShape.moveTo(square.right(), square.top());
  thumbShape.lineTo(square.left() + r, square.top());
  thumbShape.arcTo(QRectF(square.left(), square.top(), 2 * r, 2 * r), 90, 90);
  thumbShape.lineTo(square.left(), square.bottom() - r);
  thumbShape.arcTo(QRectF(square.left(), square.bottom() - 2 * r, 2 * r, 2 * r), 180, 90);
  thumbShape.lineTo(square.right(), square.bottom());
  thumbShape.closeSubpath();
  if (!card.image.isEmpty()) {
    // The picture is asked for in device pixels: at a ratio of 1.5 the side is 84. Dividing the
    // pixmap's width by 56 then gives back a ratio of 1.5, so it covers exactly 56 units, also
    // where ceil() rounded the side up.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    QPixmap thumb = PreviewThumbs::instance().thumb(card.image, int(std::ceil(PreviewCardText::kThumb * dpr)));
    if (!thumb.isNull()) {
      thumb.setDevicePixelRatio(qreal(thumb.width()) / PreviewCardText::kThumb);
      QBrush picture(thumb);
      // A texture brush starts at the painter's origin, not at the filled shape; without this
      // shift the picture would be tiled out of place.
      picture.setTransform(QTransform::fromTranslate(square.left(), square.top()));
      paintInStrips(p, square, [&] { p.fillPath(thumbShape, picture); });
    }
  } else {
    paintInStrips(p, square, [&] { p.fillPath(thumbShape, tintOf(mine)); });
    paintIcon(p, square, kLinkIcon, 18, secondOf(mine));
  }
  const qreal left = square.right() + kThumbGap;
  const qreal width = qMax<qreal>(1, box.right() - card.closeRoom - left);
  qreal y = box.top() + kTextPad;
  // Draws one line and moves y down by the same font height that layPreviewCard() added up.
  // Nothing is shortened here, so the lines must come already cut to the column.
  const auto draw = [&](const QString& line, const QFont& font, const QColor& color) {
    const qreal h = QFontMetricsF(font).height();
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(left, y, width, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += h;
  };
  for (const QString& line : card.title) draw(line, card.titleFont, mainOf(mine));
  for (const QString& line : card.description) draw(line, card.descriptionFont, secondOf(mine));
  draw(card.host, card.hostFont, secondOf(mine));
  p.restore();
}

// ---- PreviewThumbs ----

PreviewThumbs& PreviewThumbs::instance() {
  static auto* thumbs = new PreviewThumbs;  // lives as long as the program
  return *thumbs;
}

QString PreviewThumbs::keyOf(const QString& image) {
  // The data link may be long: its hash and length name it.
  return QString::number(qHash(image), 16) + QLatin1Char(':') + QString::number(image.size());
}

// Looks in the failures, then in the cache, then starts a decode. Failures are kept by picture
// alone, so one at any side rules out the others, while pixmaps and running decodes are kept by
// picture and side. decoding_ stops repeated paints from starting the same decode again.
QPixmap PreviewThumbs::thumb(const QString& image, int side) {
  if (image.isEmpty() || side <= 0) return {};
  const QString key = keyOf(image);
  if (failed_.contains(key)) return {};
  const QString sized = key + QLatin1Char('@') + QString::number(side);
  if (const QPixmap* pixmap = pixmaps_.object(sized)) return *pixmap;
  if (!decoding_.contains(sized)) {
    decoding_.insert(sized);
    // Drops the data link's head: "data:image/jpeg;base64,AAAA" leaves "AAAA". Text without a
    // comma is taken whole.
    const qsizetype comma = image.indexOf(QLatin1Char(','));
    launch(_decode(key, (comma >= 0 ? image.mid(comma + 1) : image).toLatin1(), side, generation_));
  }
  return {};
}

// The arguments are values because the coroutine outlives the call in thumb(). Only the decoding
// to a QImage runs on the pool; the QPixmap is made after the wait, as pixmaps belong to the UI
// thread.
QCoro::Task<> PreviewThumbs::_decode(QString key, QByteArray base64, int side, quint64 generation) {
  const QImage image = co_await QtConcurrent::run(&workPool(), decodeThumb, std::move(base64), side);
  // A clear() came during the wait, so the result is dropped. This must stand before the removal
  // below: the same name may by now belong to a newer decode.
  if (generation != generation_) co_return;
  const QString sized = key + QLatin1Char('@') + QString::number(side);
  decoding_.remove(sized);
  // The cache owns the new pixmap and counts its cost in KiB: 112 x 112 at four bytes a pixel is
  // 50176 bytes, a cost of 49 out of 8192. The floor of 1 keeps tiny pictures from being free.
  if (image.isNull())
    failed_.insert(key);
  else
    pixmaps_.insert(sized, new QPixmap(QPixmap::fromImage(image)), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
  emit ready();
}

// Running decodes cannot be called back, so the raised generation makes them discard their results
// when they return.
void PreviewThumbs::clear() {
  ++generation_;
  pixmaps_.clear();
  decoding_.clear();
  failed_.clear();
}

// ---- LinkPreviewCard ----

LinkPreviewCard::LinkPreviewCard(Json preview, bool mine, std::function<void()> onTap, std::function<void()> onClose,
                                 QWidget* parent)
    : QWidget(parent), preview_(std::move(preview)), mine_(mine), onTap_(std::move(onTap)) {
  setObjectName("zvLinkPreviewCard");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  if (onTap_) setCursor(Qt::PointingHandCursor);
  if (onClose) {
    close_ = new ToolButton(icons::xmark, zv::tr("No preview", "Bila hakikisho"), std::move(onClose), 15,
                            mine_ ? QColor(255, 255, 255, 178) : Zv::muted(), this);
    close_->setObjectName("zvLinkPreviewClose");
    close_->setAccessibleName(close_->toolTip());
    close_->resize(28, 28);
  }
  laid_ = layPreviewCard(preview_, 300, 1.0, close_ != nullptr);
  // The signal does not name a picture, so each card repaints whenever a decode ends, failed ones
  // included.
  connect(&PreviewThumbs::instance(), &PreviewThumbs::ready, this, qOverload<>(&QWidget::update));
}

// Lays the texts out afresh for the asked width and leaves laid_ alone, since a layout may probe
// widths the card never gets. resizeEvent() sets laid_ for the real width.
int LinkPreviewCard::heightForWidth(int width) const {
  return int(layPreviewCard(preview_, width, 1.0, close_ != nullptr).height);
}

QSize LinkPreviewCard::sizeHint() const { return {300, heightForWidth(300)}; }

void LinkPreviewCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  laid_ = layPreviewCard(preview_, width(), 1.0, close_ != nullptr);
  if (close_) close_->move(width() - close_->width() - 1, 2);
}

void LinkPreviewCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPreviewCard(p, QRectF(rect()), laid_, mine_);
}

void LinkPreviewCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onTap_ && rect().contains(event->position().toPoint())) onTap_();
}

}  // namespace zv
