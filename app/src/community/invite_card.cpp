/*
 * Draws an event's invitation as one picture and can hand it on as PNG bytes. The work has two
 * passes: the texts are laid out and measured first, then the photo and QR code are shrunk until
 * the column fits, and only then is anything painted from top to bottom. The measuring sum and the
 * painting code repeat the same gaps, so a spacing changed in one must be changed in the other.
 * The result also carries the texts and positions that were used.
 */
#include "community/invite_card.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>
#include <algorithm>
#include <memory>

#include "base/qr_encode.h"
#include "community/events.h"
#include "base/font_faces.h"
#include "base/lang.h"
#include "base/text_cut.h"
#include "base/text_lines.h"

namespace zv {
namespace {

// The column starts at 110 at the earliest and has 1090 to fill, so it ends by 1200 when it fits,
// which leaves 30 above the organiser line at 1230.
constexpr qreal kColumnRoom = 1090;
constexpr qreal kColumnTop = 110;
constexpr qreal kLineHeight = 1.12;

// fromRgba keeps the alpha byte. The QColor constructor that takes the same number ignores it, and
// the glows would come out opaque.
QColor argb(quint32 value) { return QColor::fromRgba(value); }

const QColor& gold() {
  static const QColor colour = argb(0xFFC9961A);
  return colour;
}
const QColor& orange() {
  static const QColor colour = argb(0xFFFF9F1C);
  return colour;
}
const QColor& ink() {
  static const QColor colour = argb(0xFF1B1830);
  return colour;
}

QFont inviteFont(qreal size, const InviteTextStyle& style) {
  const QString family = QString::fromLatin1(style.display ? kFontTitle : kFontText);
  needFace(family, style.weight, style.italic);
  QFont font(family);
  // Sized in pixels, so the layout does not depend on the screen's resolution. Qt refuses a pixel
  // size below 1.
  font.setPixelSize(std::max(1, qRound(size)));
  font.setWeight(QFont::Weight(style.weight));
  font.setItalic(style.italic);
  if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The line's text cut so that it and "..." fit the width.
QString withEllipsis(const QString& line, const QFontMetricsF& metrics, qreal width) {
  QString cut = line.trimmed();
  const QString dots = QStringLiteral("...");
  while (!cut.isEmpty() && metrics.horizontalAdvance(cut + dots) > width) cut = cutUnits(cut, cut.size() - 1);
  // Trimmed again, so that no space is left before the dots. When not even one character fits, the
  // dots stand alone.
  return cut.trimmed() + dots;
}

void drawText(QPainter& p, const InviteText& block, qreal top) {
  if (block.lines.isEmpty()) return;
  p.setFont(block.font);
  p.setPen(block.colour);
  const QFontMetricsF metrics(block.font);
  const qreal lineHeight = kLineHeight * block.size;
  const qreal left = (kInviteWidth - block.width) / 2;
  for (int i = 0; i < block.lines.size(); ++i) {
    const qreal advance = metrics.horizontalAdvance(block.lines[i]);
    // The block is centred on the card and each line within the block, so short lines sit in the
    // middle under long ones.
    const qreal x = left + (block.width - advance) / 2;
    // The difference between the line height and the font's own height is split evenly above and
    // below the text. It may be negative, and then the lines move closer together.
    const qreal baseline = top + i * lineHeight + (lineHeight - metrics.height()) / 2 + metrics.ascent();
    p.drawText(QPointF(x, baseline), block.lines[i]);
  }
}

// Both stops have the same colour and differ in alpha alone, so the glow fades out without a tint.
// Filling the whole card is harmless, as the gradient stays fully transparent beyond its radius.
void glow(QPainter& p, QPointF centre, qreal radius) {
  QRadialGradient gradient(centre, radius);
  gradient.setColorAt(0, argb(0x8CFFD34E));
  gradient.setColorAt(1, argb(0x00FFD34E));
  p.fillRect(QRectF(0, 0, kInviteWidth, kInviteHeight), gradient);
}

void frame(QPainter& p, const QRectF& box, qreal width) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(gold(), width));
  p.drawRect(box);
}

}  // namespace

// Adds up the same steps that drawInviteCard takes. The 34 + 24 + 34 around the ornament is
// painted there as 34, 12 and 46, 92 either way. A photo of radius 130 takes 320, and a code of
// 230 takes 314 with its gaps.
qreal inviteTotal(const InviteHeights& h, int photoRadius, int qrSize) {
  const qreal photo = photoRadius > 0 ? 2.0 * photoRadius + 16 + 44 : 0;
  const qreal texts = h.header + 14 + h.kind + 20 + h.title + 34 + 24 + 34 + h.date + 8 + h.venue;
  const qreal qr = qrSize > 0 ? 40.0 + qrSize + 28 + 16 : 40;
  return photo + texts + qr + h.answer;
}

// Shrinks in a fixed order: the code to 180, then the photo to 80, then the code to 130. With
// texts of 400 the total starts at 1168; five code steps give 1118, two photo steps of 20 give
// 1078, and the radius ends at 110. An absent photo or code has size 0 and is passed over.
InviteColumn inviteColumn(const InviteHeights& heights, bool photo, bool link) {
  InviteColumn column;
  column.photoRadius = photo ? 130 : 0;
  column.qrSize = link ? 230 : 0;
  column.total = inviteTotal(heights, column.photoRadius, column.qrSize);
  while (column.total > kColumnRoom) {
    if (column.qrSize > 180)
      column.qrSize -= 10;
    else if (column.photoRadius > 80)
      column.photoRadius -= 10;
    else if (column.qrSize > 130)
      column.qrSize -= 10;
    else
      break;
    column.total = inviteTotal(heights, column.photoRadius, column.qrSize);
  }
  // Spare height is split above and below, so a total of 1078 starts at 116. A column still too
  // tall after all the shrinking starts at 110 and runs on downwards.
  column.top = kColumnTop + std::clamp((kColumnRoom - column.total) / 2, 0.0, kColumnRoom);
  return column;
}

InviteText _text(const QString& written, QColor colour, qreal size, qreal width, InviteTextStyle style) {
  InviteText block;
  block.size = size;
  block.width = width;
  block.colour = colour;
  block.font = inviteFont(size, style);
  // Each written line starts a new line; in a one-line slot the lines run on after a space.
  const QString text = style.lines <= 1 ? oneLine(written) : brokenLines(written);
  QTextLayout layout(text, block.font);
  QTextOption option(Qt::AlignHCenter);
  // Breaks between words where it can, and inside a word that is wider than the line by itself.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList all;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    all << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  // The layout can yield one line even for an empty text; clearing it lets an empty block take no
  // height.
  if (text.isEmpty()) all.clear();
  // The count before cutting, which fitInviteTitle needs in order to tell a title that fits from
  // one that was shortened.
  block.needed = int(all.size());
  const int keep = std::min<int>(int(all.size()), std::max(1, style.lines));
  for (int i = 0; i < keep; ++i) block.lines << all[i].trimmed();
  if (all.size() > keep) {
    // The last kept line is rebuilt from everything that follows, so the dots come where the width
    // runs out and not where the wrapping happened to break. Forced breaks become spaces, since
    // this is painted as one line.
    const QString rest = QStringList(all.mid(keep - 1)).join(QString()).replace(QChar::LineSeparator, QLatin1Char(' '));
    block.lines.last() = withEllipsis(rest, QFontMetricsF(block.font), width);
  }
  block.height = block.lines.size() * kLineHeight * size;
  return block;
}

InviteText fitInviteTitle(const QString& title) {
  InviteTextStyle style;
  style.lines = 4;
  style.display = true;
  style.weight = 700;
  // Tries 88, 82, 76 and so on down to 40 and takes the first size at which three lines are
  // enough. At 40 a fourth line is accepted, and what goes beyond it is cut with dots.
  for (int size = 88;; size -= 6) {
    InviteText block = _text(title, ink(), size, 860, style);
    if ((block.needed <= 3) || size <= 40) return block;
  }
}

std::vector<std::vector<bool>> qrModules(const QString& text) { return qrEncode(text, QrLevel::M); }

InviteCard drawInviteCard(const Json& event, const QImage& photo, const std::optional<QString>& link) {
  InviteCard card;
  const bool mourning = isMourningKind(event);
  const std::vector<std::vector<bool>> modules = link ? qrModules(*link) : std::vector<std::vector<bool>>{};
  // Wording, room and painting all hang on the modules and not on the link, so a card without a
  // drawn code does not ask anyone to scan it.
  const bool hasQr = !modules.empty();
  const bool hasPhoto = !photo.isNull() && photo.width() > 0 && photo.height() > 0;

  card.header = mourning ? zv::tr("NOTICE", "TAARIFA") : zv::tr("YOU ARE INVITED", "UMEALIKWA");
  card.kind = eventKindOf(event).label;
  card.title = text(event, "title").value_or(QString());
  card.date = _longWhen(text(event, "starts_at"));
  card.venue = text(event, "venue").value_or(QString());
  if (hasQr)
    card.answer = zv::tr("Scan to answer and get your ticket", "Scan kujibu na kupata tiketi yako");
  else if (mourning)
    card.answer = zv::tr("More details on Zelvoran", "Taarifa zaidi kwenye Zelvoran");
  else
    card.answer = zv::tr("Answer on Zelvoran and get your ticket", "Jibu kwenye Zelvoran upate tiketi yako");
  const QString organiser = text(_m(event, "organiser"), "name").value_or(QString());
  card.organiser = mourning ? organiser + QStringLiteral("  ·  Zelvoran")
                            : QStringLiteral("Karibu sana  ·  ") + organiser + QStringLiteral("  ·  Zelvoran");

  const InviteText header = _text(card.header, orange(), 34, 880, {false, 3, false, 8, 700});
  const InviteText kind = _text(card.kind, gold(), 46, 880, {true, 1, true, 0, 400});
  const InviteText title = fitInviteTitle(card.title);
  const InviteText date = _text(card.date, ink(), 40, 860, {false, 2, false, 0, 600});
  const InviteText venue = _text(card.venue, argb(0xFF3B3656), 36, 840, {false, 2, false, 0, 500});
  const InviteText answer = _text(card.answer, ink(), hasQr ? 28 : 32, 880, {false, 1, false, 0, 600});
  const InviteText organiserLine = _text(card.organiser, gold(), 26, 880, {false, 1, false, 0, 700});
  card.titleSize = title.size;

  InviteHeights heights{header.height, kind.height, title.height, date.height,
                        card.venue.isEmpty() ? 0 : venue.height, answer.height};
  card.column = inviteColumn(heights, hasPhoto, hasQr);
  const int r = card.column.photoRadius;
  const int q = card.column.qrSize;

  card.image = QImage(kInviteWidth, kInviteHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&card.image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(QRectF(0, 0, kInviteWidth, kInviteHeight), argb(0xFFFFF8EC));
  glow(p, {0, 0}, 620);
  glow(p, {1080, 1350}, 680);
  glow(p, {1080, 120}, 360);
  frame(p, QRectF(QPointF(40, 40), QPointF(1040, 1310)), 4);
  frame(p, QRectF(QPointF(56, 56), QPointF(1024, 1294)), 1.5);

  // From here y is the top of the next piece, and each piece moves it on by its own height and the
  // gap after it.
  qreal y = card.column.top;
  if (hasPhoto && r > 0) {
    // The ring has radius r + 8, so this puts its top edge at y; its diameter is the 2r + 16 added
    // below.
    const QPointF centre(540, y + r + 8);
    QPainterPath circle;
    circle.addEllipse(centre, r, r);
    // Saved because of the clip, which would otherwise cut off the ring and all that is painted
    // after it.
    p.save();
    p.setClipPath(circle);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The larger ratio makes the photo cover the circle. At radius 130 a 1000 x 500 photo has 0.26
    // and 0.52, is drawn 520 x 260, and loses its sides to the clip.
    const qreal scale = std::max(2.0 * r / photo.width(), 2.0 * r / photo.height());
    const QSizeF drawn(photo.width() * scale, photo.height() * scale);
    p.drawImage(QRectF(centre.x() - drawn.width() / 2, centre.y() - drawn.height() / 2, drawn.width(), drawn.height()),
                photo);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(gold(), 6));
    p.drawEllipse(centre, r + 8, r + 8);
    y += 2.0 * r + 16 + 44;
  }
  drawText(p, header, y);
  y += header.height + 14;
  drawText(p, kind, y);
  y += kind.height + 20;
  drawText(p, title, y);
  y += title.height + 34;
  y += 12;
  p.setPen(QPen(gold(), 3));
  p.drawLine(QPointF(380, y), QPointF(516, y));
  p.drawLine(QPointF(564, y), QPointF(700, y));
  QPainterPath diamond;
  diamond.moveTo(540, y - 12);
  diamond.lineTo(552, y);
  diamond.lineTo(540, y + 12);
  diamond.lineTo(528, y);
  diamond.closeSubpath();
  p.fillPath(diamond, orange());
  y += 46;
  drawText(p, date, y);
  y += date.height + 8;
  if (!card.venue.isEmpty()) {
    drawText(p, venue, y);
    y += venue.height;
  }
  y += 40;
  if (hasQr && q > 0) {
    const QRectF box(540 - q / 2.0, y, q, q);
    // A light border lets scanners find the code. It reaches 14 up into the gap of 40 and 14 down,
    // within the 28 added below.
    p.fillRect(box.adjusted(-14, -14, 14, 14), Qt::white);
    const qreal module = q / qreal(modules.size());
    // Modules rarely come to whole pixels: 230 over 33 is about 6.97. Smoothed edges would leave
    // pale seams between neighbouring dark squares.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (std::size_t row = 0; row < modules.size(); ++row)
      for (std::size_t col = 0; col < modules.size(); ++col)
        if (modules[row][col])
          p.fillRect(QRectF(box.left() + col * module, box.top() + row * module, module, module), ink());
    p.setRenderHint(QPainter::Antialiasing, true);
    card.qr = box;
    y += q + 28 + 16;
  }
  drawText(p, answer, y);
  // Fixed near the lower frame and not part of the column's flow, so it stays in place however
  // much text stands above.
  card.organiserTop = 1230;
  drawText(p, organiserLine, card.organiserTop);
  // Ended by hand, so that no painter is active on the image when the card is returned.
  p.end();
  return card;
}

std::optional<QByteArray> inviteCardPng(const Json& event, const QImage& photo, const std::optional<QString>& link) {
  const InviteCard card = drawInviteCard(event, photo, link);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // An encoder that reports success but writes nothing counts as a failure too, so a caller that
  // gets a value has bytes in it.
  if (!buffer.open(QIODevice::WriteOnly) || !card.image.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
  return bytes;
}

}  // namespace zv
