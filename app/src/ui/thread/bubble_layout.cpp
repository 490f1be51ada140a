/*
 * Measures and places one chat row (an encryption notice, a day mark, a system line or a message
 * bubble), then answers hits and paints from the stored result. make() picks a lay function by row
 * kind. It fills the part rectangles, the single lines, the wrapped texts and the reaction chips,
 * and paint(), hit(), links() and painted() only read them. For a bubble, blocks are first
 * collected with their sizes, then the frame width is chosen, and only then does each block get
 * its place. Many paddings appear twice, once when measuring and once when placing or painting,
 * and the two must stay equal. estimate() gives a height without laying out any text.
 */
#include "ui/thread/bubble_layout.h"

#include <QPixmapCache>

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>
#include <algorithm>
#include <cmath>

#include "base/dates.h"
#include "base/text_lines.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "chat/links.h"
#include "chat/previews.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/laid_text.h"
#include "ui/thread/cards/link_preview_card.h"
#include "ui/thread/text/message_text.h"
#include "ui/kit/paint_strips.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

constexpr qreal kGap = 3;        // above and below a bubble row
constexpr qreal kPadX = 12;      // inside the frame, left and right
constexpr qreal kCardPad = RowLayout::kCardPad;
constexpr qreal kPadTop = 8;
constexpr qreal kPadBottom = 6;
constexpr qreal kSpace = 4;      // between the parts of a bubble
constexpr qreal kChipLift = 6;   // reaction chips overlap the frame's lower edge
// Body text of 14.5 gets lines of 14.5 * 1.45 = about 21, the line height estimate() counts with.
constexpr qreal kBodyLine = 1.45;

constexpr ZvIcon kShare{0xf064};
constexpr ZvIcon kEye{0xf06e};
constexpr ZvIcon kClock{0xf017, true};
constexpr ZvIcon kFailed{0xf06a};
constexpr ZvIcon kCheck{0xf00c};
constexpr ZvIcon kCheckDouble{0xf560};
constexpr ZvIcon kLock{0xf023};
constexpr ZvIcon kShield{0xf3ed};
constexpr ZvIcon kWarning{0xf071};
constexpr ZvIcon kReply{0xf3e5};

const QColor kWhite70 = QColor(255, 255, 255, 178);
const QColor kWhite85 = QColor(255, 255, 255, 217);
// The own bubble's purple, deep enough that white text and its softer shades read on it.
const Gradient kOwnBubble{QColor::fromRgba(0xFF5E3BD8), QColor::fromRgba(0xFF6A28B0)};
const QColor kFailedRed = QColor::fromRgba(0xFFFFB4B4);
const QColor kSeenBlue = QColor::fromRgba(0xFF7DD3FC);

// These five pick by bubble side: white and its shades on the own purple frame, theme colours on
// the other side.
QColor inkOf(bool mine) { return mine ? QColor(Qt::white) : Zv::screenText(); }
QColor softOf(bool mine) { return mine ? kWhite85 : Zv::muted(); }
QColor metaOf(bool mine) { return mine ? kWhite85 : Zv::dim(); }
QColor accentOf(bool mine) { return mine ? QColor(Qt::white) : Zv::gold(); }
QColor tileOf(bool mine) { return mine ? QColor(255, 255, 255, 0x24) : Zv::surface2(); }

QFont fontOf(qreal size, QFont::Weight weight = QFont::Normal, bool italic = false) {
  QFont font = zvFont(size, weight);
  font.setItalic(italic);
  return font;
}

// Widths are only right when the text is later drawn with the very same font, so each caller
// measures and draws with equal sizes, weights and italics.
qreal advance(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }
qreal lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

// The icon of a card kind, for its plain card.
char32_t kindIcon(const QString& kind) {
  static const QHash<QString, char32_t> icons{
      {"image", 0xf03e},    {"video", 0xf03d},    {"voice", 0xf130},  {"file", 0xf15b},    {"sticker", 0xf118},
      {"contact", 0xf007},  {"location", 0xf3c5}, {"live", 0xf3c5},   {"sos", 0xf071},     {"poll", 0xf080},
      {"game", 0xf43c},     {"notice", 0xf0a1},   {"debt", 0xf02d},   {"order", 0xf290},   {"product", 0xf02b},
      {"event", 0xf133},    {"michango", 0xf4be}, {"viewonce", 0xf06e}};
  // A kind that is not in the table still gets an icon, the general one.
  return icons.value(kind, 0xf05a);
}

// The layout is shared by pointer, so copying a row does not lay its text out again.
struct Laid {
  std::shared_ptr<QTextLayout> layout;
  QSizeF size;  // the widest line and the total height
};

// Lays a text out in lines of at most `width`, each line `factor` times the font size high.
Laid layText(const QString& text, const QFont& font, qreal width, qreal factor,
             const QList<QTextLayout::FormatRange>& formats = {}, Qt::Alignment align = Qt::AlignLeft) {
  auto layout = std::make_shared<QTextLayout>(brokenLines(text), font);  // the length stays: positions keep their meaning
  QTextOption option(align);
  // A word longer than a whole line, such as a long address, is broken inside instead of running
  // out of the bubble.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->setFormats(formats);
  layout->setCacheEnabled(true);
  // This needs a font sized in pixels: for one sized in points pixelSize() is -1, the step turns
  // negative and the factor has no effect.
  const qreal step = font.pixelSize() * factor;
  qreal y = 0, widest = 0;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(qMax<qreal>(1, width));
    const qreal h = qMax(step, line.height());
    line.setPosition(QPointF(0, y + (h - line.height()) / 2));
    y += h;
    widest = qMax(widest, line.naturalTextWidth());
  }
  layout->endLayout();
  // Rounded up, so laying the same text out again at this width, as laySystem does, does not wrap
  // it sooner. The rounding may pass `width` by less than one pixel.
  return {std::move(layout), QSizeF(std::ceil(qMin(widest, width)), std::ceil(y))};
}

// Emoji drawn from the colour emoji font first: a few (the heart) also exist as plain glyphs in the text font.
QFont emojiFont(qreal size) {
  QFont font = zvFont(size);
  // The text font's first family stays as the second choice for glyphs the emoji font lacks.
  font.setFamilies({QStringLiteral("Noto Color Emoji"), font.families().value(0)});
  return font;
}

// Room can come out negative in a narrow row, and it then counts as zero.
QString elided(const QFont& font, const QString& text, qreal width) {
  return QFontMetricsF(font).elidedText(text, Qt::ElideRight, qMax<qreal>(0, width));
}

// Runs clockwise from the end of the top left corner. The corners have a radius of 18, except the
// lower one on the writer's side with 6: right for own bubbles, left for the others.
QPainterPath bubblePath(const QRectF& r, bool mine) {
  constexpr qreal big = 18, small = 6;
  const qreal tl = big, tr = big, bl = mine ? big : small, br = mine ? small : big;
  QPainterPath path;
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  // arcTo takes the box of the full circle, hence twice the radius, and counts angles
  // anticlockwise from three o'clock. The sweep of -90 keeps the path clockwise.
  path.arcTo(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr, 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  path.arcTo(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  path.arcTo(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  path.arcTo(r.left(), r.top(), 2 * tl, 2 * tl, 180, -90);
  path.closeSubpath();
  return path;
}

void fillRounded(QPainter& p, const QRectF& r, qreal radius, const QColor& fill, const QColor& border = {}) {
  p.setPen(border.isValid() && border.alpha() > 0 ? QPen(border, 1) : Qt::NoPen);
  p.setBrush(fill);
  // A pen one wide is centred on the edge, so a bordered shape is inset by half a pixel to keep
  // its outline inside the rectangle.
  paintInStrips(p, r, [&] { p.drawRoundedRect(border.isValid() ? r.adjusted(0.5, 0.5, -0.5, -0.5) : r, radius, radius); });
}

void drawLine(QPainter& p, const QString& text, const QFont& font, const QColor& color, const QRectF& rect,
              Qt::Alignment align = Qt::AlignLeft) {
  p.setFont(font);
  p.setPen(color);
  p.drawText(rect, align | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// Colour emoji are slow to draw: the font's bitmaps are decoded and scaled again on every draw (a
// millisecond or more each). Each is drawn once per font size, colour and pixel ratio into a pixmap
// that later frames reuse.
void drawEmoji(QPainter& p, const QString& emoji, const QFont& font, const QColor& color, const QRectF& rect) {
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
  // Whatever changes the pixels must be part of this key. Without the ratio, a pixmap made for a
  // plain screen would be reused, blurred, on one with ratio 2.
  const QString key = QStringLiteral("zv-emoji|%1|%2|%3|%4|%5")
                          .arg(emoji)
                          .arg(font.key())
                          .arg(font.pointSizeF())
                          .arg(dpr)
                          .arg(color.rgba());
  QPixmap pixmap;
  if (!QPixmapCache::find(key, &pixmap)) {
    const QFontMetricsF metrics(font);
    const QSizeF size(std::ceil(metrics.horizontalAdvance(emoji)) + 2, std::ceil(metrics.height()));
    // The size is in logical units and the pixmap in device pixels: 20 by 18 at a ratio of 2 makes
    // 40 by 36. Setting the ratio on the pixmap lets the font size below stay logical.
    pixmap = QPixmap((size * dpr).toSize());
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter into(&pixmap);
    into.setFont(font);
    into.setPen(color);
    into.drawText(QRectF(QPointF(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, emoji);
    // The painter has to let go of the pixmap before it is cached and drawn.
    into.end();
    QPixmapCache::insert(key, pixmap);
  }
  const QSizeF drawn = pixmap.deviceIndependentSize();
  // Placed as drawLine would place left-aligned text: at the left edge, centred by height.
  p.drawPixmap(QPointF(rect.left(), rect.center().y() - drawn.height() / 2), pixmap);
}

}  // namespace

// One part of a bubble before it is placed: its size and how it stretches.
struct RowLayout::Block {
  // A block holds no text itself. Its lines and texts sit in lines_ and texts_ in the same order
  // as the blocks, and layBubble pairs them up again when it places them.
  Part part;
  QSizeF size;
  qreal pad = kPadX;     // left and right room inside the frame
  bool stretch = false;  // as wide as the bubble's inside
  qreal gap = kSpace;    // room above it
  int lines = 0;         // how many single lines it owns, in order
};

// The number shows from two on: a count of 1 gives the bare emoji, a count of 3 gives the emoji, a
// space and 3.
QString RowLayout::Chip::label() const {
  return count > 1 ? emoji + QLatin1Char(' ') + QString::number(count) : emoji;
}

// A part that was never laid out keeps a null rectangle, which is how its absence is told.
bool RowLayout::has(Part part) const { return !parts_[static_cast<int>(part)].isNull(); }

// The area a resting row draws on: frame, parts and chips joined, with 8 to spare on both sides
// and the full row height. The swipe shift and the full-width highlight of paint() are not counted
// in.
QRectF RowLayout::painted() const {
  QRectF area = frame_;
  for (const QRectF& part : parts_)
    if (!part.isNull()) area = area.isNull() ? part : area.united(part);
  for (const Chip& chip : chips_) area = area.united(chip.rect);
  // The width of a day's pill is only known while painting, so a day row reports its full width,
  // and so does a row with nothing laid out.
  if (kind_ == RowKind::Day || area.isNull()) return QRectF(0, 0, width_, height_);
  return QRectF(area.left() - 8, 0, area.width() + 16, height_);
}
QRectF RowLayout::rect(Part part) const { return parts_[static_cast<int>(part)]; }

// Links come in reading order, and one that is written twice is listed twice.
QStringList RowLayout::links() const {
  QStringList out;
  for (const Text& text : texts_)
    for (const Piece& piece : text.pieces)
      if (!piece.link.isEmpty()) out << piece.link;
  return out;
}

// A quick guess from character counts. With scale 1 and a width limit of 312, a line holds (312 -
// 24) / 7.2 = 40 characters, so 100 characters without a break make 3 lines or 63, plus 36 for
// gaps, paddings and the meta row: 99.
qreal RowLayout::estimate(const RowInput& in, const RowMetrics& mx) {
  const qreal s = mx.scale;
  switch (in.kind) {
    case RowKind::Notice:
      return 96;
    case RowKind::Day:
      return 42;
    case RowKind::System:
      return std::ceil(36 * s);
    case RowKind::Message:
      break;
  }
  // Message rows must carry a message; it is read without a check here and in layBubble.
  const ChatMessage& m = *in.message;
  qreal h = 2 * kGap + kPadTop + kPadBottom + 16 * s;
  if (in.card) {
    h += in.card->make ? 160 : 56 * s;
  } else {
    const qreal perLine = qMax<qreal>(8, (mx.widthLimit - 2 * kPadX) / (7.2 * s));
    // Each line break adds a whole line, though the text around it may not fill its own, so texts
    // with many short lines are guessed a little high.
    const qreal lines = std::ceil(m.text.size() / perLine) + m.text.count(QLatin1Char('\n'));
    h += qMax<qreal>(1, lines) * 21 * s;
  }
  if (in.facts.showSender) h += 20 * s;
  if (m.forwarded) h += 20 * s;
  if (m.replySnippet) h += 56 * s;
  if (!in.facts.reactions.empty()) h += 18 * s;
  return std::ceil(h);
}

// The result is a snapshot. Widths, wording and the colours of lines and bubble texts are fixed
// here, while frames and tiles ask for theirs when painted, so a new width, scale, language or
// theme needs a new row.
RowLayout RowLayout::make(const RowInput& input, const RowMetrics& metrics) {
  RowLayout row;
  row.kind_ = input.kind;
  row.width_ = metrics.itemWidth;
  switch (input.kind) {
    case RowKind::Notice:
      row.layNotice(input, metrics);
      break;
    case RowKind::Day:
      row.layDay(input, metrics);
      break;
    case RowKind::System:
      row.laySystem(input, metrics);
      break;
    case RowKind::Message:
      row.layBubble(input, metrics);
      break;
  }
  return row;
}

// Gives the first wrapped text of the part. Sender, quote and the other single-line parts live in
// lines_ and give an empty string here.
QString RowLayout::laidText(Part part) const {
  for (const Text& laid : texts_)
    if (laid.part == part && laid.layout) return laid.layout->text();
  return {};
}

void RowLayout::layNotice(const RowInput& in, const RowMetrics& mx) {
  e2e_ = in.e2e;
  const QString words =
      e2e_ ? zv::tr("Your messages and calls are end-to-end encrypted. Nobody outside this chat, not even Zelvoran, "
                    "can read them.",
                    "Ujumbe na simu zako ziko salama kwa encryption. Hakuna mtu nje ya chat hii, hata Zelvoran, "
                    "anayeweza kuziona.")
           : zv::tr("Channel posts are encrypted on Zelvoran servers, but not end-to-end.",
                    "Jumbe za channel zimelindwa kwenye seva za Zelvoran, lakini si end-to-end.");
  const qreal width = qMin<qreal>(420, mx.itemWidth);
  const QFont font = fontOf(12 * mx.scale);
  // 24 is the padding of 12 on both sides and 22 the room for the icon on the left. The same
  // numbers return in the box size and the text position below; a full panel of 420 leaves 374 for
  // text.
  const qreal textWidth = width - 24 - 22;
  Laid laid = layText(words, font, textWidth, 1.4);
  const QSizeF box(laid.size.width() + 24 + 22, laid.size.height() + 20);
  const QRectF panel((mx.itemWidth - box.width()) / 2, 0, box.width(), box.height());
  setPart(Part::Notice, panel);
  texts_.push_back({laid.layout, {}, panel.topLeft() + QPointF(12 + 22, 10), QColor(), Part::Notice});
  height_ = panel.bottom() + 10;
}

void RowLayout::layDay(const RowInput& in, const RowMetrics& mx) {
  // Only the date is kept; the label and its pill are worked out in paint().
  day_ = in.message ? in.message->time : QDateTime();
  // 8 above, 26 for the band and 8 below make the 42 that estimate() also gives.
  setPart(Part::Day, QRectF(0, 8, mx.itemWidth, 26));
  height_ = 42;
}

void RowLayout::laySystem(const RowInput& in, const RowMetrics& mx) {
  if (in.message->text.trimmed().isEmpty()) return;  // nothing to say: the row takes no room
  const QFont font = fontOf(12.5 * mx.scale);
  const qreal most = qMax<qreal>(40, mx.widthLimit - 24);
  // Laid out twice: the first pass finds the widest line, the second centres the lines within that
  // width. Centred in one pass at 300, a text 120 wide would sit around 150 instead of 60 and miss
  // its panel.
  Laid laid = layText(in.message->text, font, most, 1.35);
  laid = layText(in.message->text, font, qMax<qreal>(1, laid.size.width()), 1.35, {}, Qt::AlignHCenter);
  const QRectF panel((mx.itemWidth - laid.size.width() - 24) / 2, 4, laid.size.width() + 24, laid.size.height() + 12);
  setPart(Part::System, panel);
  texts_.push_back({laid.layout, {}, panel.topLeft() + QPointF(12, 6), QColor(), Part::System});
  height_ = panel.bottom() + 4;
}

// Works in three steps: collect the blocks from top to bottom, fit the frame to the widest, then
// place each block. Code that adds a block must push its lines or texts at the same moment, since
// placing takes them strictly in order.
void RowLayout::layBubble(const RowInput& in, const RowMetrics& mx) {
  const ChatMessage& m = *in.message;
  const BubbleFacts& f = in.facts;
  const qreal s = mx.scale;
  mine_ = f.mine;
  tick_ = f.tick;
  // Only a plugged-in card that has a size and asks for no frame goes without one.
  framed_ = !(in.card && in.card->make && in.cardSize && !in.card->framed);
  const qreal limit = qMax<qreal>(80, mx.widthLimit);
  // Text room within the side paddings: a limit of 300 leaves 276.
  const qreal inner = limit - 2 * kPadX;
  qreal frameLimit = limit;
  std::vector<Block> blocks;

  if (f.showSender) {
    // showSender may only be set for a message that has a sender name, as the name is read without
    // a check.
    const QFont font = fontOf(13 * s, QFont::Bold);
    const QString name = elided(font, *m.senderName, inner);
    lines_.push_back({name, font, Zv::gold(), {}});
    blocks.push_back({Part::Sender, {advance(font, name), lineHeight(font)}, kPadX, false, kSpace, 1});
  }
  if (m.forwarded) {
    const QFont font = fontOf(12 * s, QFont::Normal, true);
    const QString label = zv::tr("Forwarded", "Imesambazwa");
    lines_.push_back({label, font, softOf(mine_), {}});
    // The 16 * s is room for the share icon; placing shifts the label right by the same amount.
    blocks.push_back({Part::Forwarded, {16 * s + advance(font, label), lineHeight(font)}, kPadX, false, kSpace, 1});
  }
  if (m.replySnippet) {
    // With no id the quote is still drawn, but hit() treats a tap on it as one on the bubble.
    quoteId_ = m.replyId.value_or(QString());
    const QFont nameFont = fontOf(12.5 * s, QFont::Bold);
    const QFont snippetFont = fontOf(13 * s);
    // 19 is 11 on the left, with the gold bar, and 8 on the right. The starting height of 12 is 6
    // above and 6 below; the Quote case below insets its box by the same numbers.
    const qreal room = inner - 19;
    qreal widest = 0, h = 12;
    const std::size_t before = lines_.size();
    if (!f.quoteName.isEmpty()) {
      const QString name = elided(nameFont, f.quoteName, room);
      lines_.push_back({name, nameFont, accentOf(mine_), {}});
      widest = advance(nameFont, name);
      h += lineHeight(nameFont);
    }
    // Line breaks become spaces, so a snippet of many short lines still shows as running text in
    // at most two lines.
    for (const QString& line : wrappedLines(QString(*m.replySnippet).replace(QLatin1Char('\n'), QLatin1Char(' ')), snippetFont, room, 2)) {
      lines_.push_back({line, snippetFont, softOf(mine_), {}});
      widest = qMax(widest, advance(snippetFont, line));
      h += lineHeight(snippetFont);
    }
    if (lines_.size() == before) h += lineHeight(snippetFont);  // an empty snippet keeps one line of room
    blocks.push_back({Part::Quote, {qMin(room, widest) + 19, h}, kPadX, true, kSpace, int(lines_.size() - before)});
  }

  // The body.
  const QFont bodyFont = fontOf(14.5 * s);
  // The background behind a mention of the user: faint gold, or faint white on the own purple.
  QColor tint = Zv::gold();
  tint.setAlpha(0x28);
  if (mine_) tint = QColor(255, 255, 255, 0x33);
  // Lays out a wrapped text, appends it to texts_ and returns its size. Its position stays open
  // until the blocks are placed, so calls must follow the block order.
  auto textBlock = [&](const QString& words, Part part, const QFont& font, const QColor& color, bool pieces,
                       qreal width) {
    QList<QTextLayout::FormatRange> formats;
    std::vector<Piece> kept;
    if (pieces) {
      for (const TextPiece& piece : textPieces(words, f.mentions)) {
        const int start = piece.start, length = piece.end - piece.start;
        const QString& link = piece.link;
        const bool targetsMe = piece.targetsMe;
        QTextCharFormat format;
        format.setForeground(accentOf(mine_));
        // A piece without a link is a mention and goes bold, with the tint only when it means the
        // user; links are underlined instead.
        if (link.isEmpty()) {
          format.setFontWeight(QFont::Bold);
          if (targetsMe) format.setBackground(tint);
        } else {
          format.setFontUnderline(true);
        }
        formats.append({start, length, format});
        // Kept beside the layout because links() and linkAt() need the character ranges and
        // targets later.
        kept.push_back({start, length, link, targetsMe});
      }
    }
    Laid laid = layText(words, font, width, kBodyLine, formats);
    texts_.push_back({laid.layout, std::move(kept), {}, color, part});
    return laid.size;
  };

  const MessageCardRule* card = in.card;
  if (card && card->make && in.cardSize) {
    const qreal pad = framed_ ? kCardPad : 0;
    // A card narrower than its least width would cut it: the frame widens to hold it, within the row.
    frameLimit = qBound(limit, in.cardSize->width() + 2 * pad, qMax(limit, mx.itemWidth));
    const QSizeF size(qMin<qreal>(in.cardSize->width(), frameLimit - 2 * pad), in.cardSize->height());
    blocks.push_back({Part::Card, size, pad});
  } else if (card) {
    // A card kind whose card is not plugged in: its preview in a plain tile.
    bodyIcon_ = kindIcon(m.kind);
    const QFont font = fontOf(14 * s);
    // 58 is 48 up to the text (8, the icon tile of 36, 4) and 10 after it.
    const QSizeF text = textBlock(previewOf(m), Part::PlainCard, font, inkOf(mine_), false, qMin<qreal>(inner, 260) - 58);
    blocks.push_back({Part::PlainCard, {text.width() + 58, qMax<qreal>(text.height(), 36) + 16}});
    // An offset within the tile for now; placing adds the tile's corner. A text 20 high starts at
    // 8 + 8 = 16, level with the middle of the icon.
    texts_.back().at = QPointF(48, 8 + qMax<qreal>(0, (36 - text.height()) / 2));  // inside the tile
  } else if (m.kind == QLatin1String("sos_end")) {
    bodyIcon_ = icons::circleCheck.glyph;
    const QFont font = fontOf(14.5 * s, QFont::Bold);
    const QString words = mine_ ? zv::tr("You said you are safe", "Umesema uko salama")
                                : zv::tr("They are safe now", "Sasa yuko salama");
    // Shortened with the icon's 24 * s already taken off, the same shift the SafeNote case
    // applies.
    lines_.push_back({elided(font, words, inner - 24 * s), font, inkOf(mine_), {}});
    blocks.push_back({Part::SafeNote, {24 * s + advance(font, lines_.back().text), lineHeight(font)}, kPadX, false, kSpace, 1});
  } else if (m.kind == QLatin1String("text")) {
    blocks.push_back({Part::Text, textBlock(m.text, Part::Text, bodyFont, inkOf(mine_), true, inner)});
  } else {
    const QFont font = fontOf(14.5 * s, QFont::Normal, true);
    // Any other kind without a card rule shows its preview in soft italics, so an unknown message
    // still says something.
    blocks.push_back({Part::Preview, textBlock(previewOf(m), Part::Preview, font, softOf(mine_), false, inner)});
  }

  // Applies to plugged-in and plain cards alike, and comes after the body so that its text follows
  // the body's in texts_.
  if (card && card->caption && !m.text.isEmpty()) {
    Block caption{Part::Caption, textBlock(m.text, Part::Caption, bodyFont, inkOf(mine_), true, inner)};
    caption.gap = 6;
    blocks.push_back(caption);
  }
  if (m.kind == QLatin1String("text")) {
    if (const Json* lp = member(m.data, "lp"); lp && lp->is_object()) {
      // Without an address the preview is drawn but does not react to taps.
      linkPreviewUrl_ = text(*lp, "url").value_or(QString());
      const qreal width = qMin<qreal>(inner, 260);
      previewCard_ = std::make_shared<const PreviewCardText>(layPreviewCard(*lp, width, s));
      // The preview has a set width of up to 260, so it can widen the bubble of a very short text.
      blocks.push_back({Part::LinkPreview, {width, previewCard_->height}, kPadX, false, 6, 0});
    }
  }
  if (f.warning && !f.warning->isEmpty()) {
    const QFont font = fontOf(12.5 * s, QFont::DemiBold);
    // 36 is 28 before the text, where the icon sits, and 8 after it. The 16 added to the height is
    // 8 above and below, matching the offset used when placing.
    Laid laid = layText(*f.warning, font, inner - 36, 1.35);
    texts_.push_back({laid.layout, {}, {}, Zv::bad(), Part::Warning});
    blocks.push_back({Part::Warning, {laid.size.width() + 36, laid.size.height() + 16}, kPadX, true, 6});
  }

  // The meta row: edited, views, time, delivery mark.
  metaSize_ = 11 * s;
  const QFont metaFont = fontOf(metaSize_);
  const QFont editedFont = fontOf(metaSize_, QFont::Normal, true);
  edited_ = m.edited ? zv::tr("edited", "imehaririwa") : QString();
  views_ = f.views ? viewCountText(*f.views) : QString();
  time_ = clock(m.time);
  // This sum must follow paintMeta step by step. At scale 1 an eye with its count takes 14 + the
  // text + 6, and a delivery mark 4 + 14.
  qreal metaWidth = advance(metaFont, time_);
  if (!edited_.isEmpty()) metaWidth += advance(editedFont, edited_) + 6;
  if (!views_.isEmpty()) metaWidth += 14 * s + advance(metaFont, views_) + 6;
  if (tick_ != Tick::None) metaWidth += 4 + 14 * s;
  const qreal metaHeight = lineHeight(metaFont);
  // The 6 beside an unframed card leaves room for the pill that paintMeta draws 6 beyond the row.
  blocks.push_back({Part::Meta, {metaWidth, metaHeight}, framed_ ? kPadX : 6, false, 2});

  // The frame fits the widest part.
  qreal widest = 0;
  for (const Block& b : blocks) widest = qMax(widest, b.size.width() + 2 * b.pad);
  // A frame is at least 56 wide, so a one-letter message still looks like a bubble. The upper
  // limit wins over the widest part.
  const qreal frameWidth = std::ceil(qMin(frameLimit, qMax<qreal>(widest, framed_ ? 56 : 0)));
  // Own bubbles end at the right edge: a frame of 250 in a row of 400 starts at 150.
  const qreal left = mine_ ? mx.itemWidth - frameWidth : 0;
  qreal y = kGap + (framed_ ? kPadTop : 0);
  // The meta block is always there, so front() is valid. A card at the very top sits closer to the
  // frame than text does.
  if (blocks.front().part == Part::Card) y = kGap + (framed_ ? kCardPad : 0);
  bool first = true;
  // How many texts and lines have been handed out so far.
  std::size_t text = 0, line = 0;
  // Gives the next `count` lines their places within the box, each below the last by its own
  // font's height.
  auto nextLines = [&](int count, QRectF box) {
    for (int i = 0; i < count && line < lines_.size(); ++i, ++line) {
      const qreal h = lineHeight(lines_[line].font);
      lines_[line].rect = QRectF(box.left(), box.top(), box.width(), h);
      box.setTop(box.top() + h);
    }
  };
  for (const Block& b : blocks) {
    if (!first) y += b.gap;
    first = false;
    // Stretched parts fill the frame's inside; the others keep their size unless the frame is
    // narrower.
    const qreal width = b.stretch ? frameWidth - 2 * b.pad : qMin(b.size.width(), frameWidth - 2 * b.pad);
    // The meta row ends at the right side and the other parts start at the left.
    const qreal x = b.part == Part::Meta ? left + frameWidth - b.pad - width : left + b.pad;
    const QRectF box(x, y, width, b.size.height());
    setPart(b.part, box);
    switch (b.part) {
      case Part::Forwarded:
        nextLines(b.lines, box.adjusted(16 * s, 0, 0, 0));
        break;
      case Part::Quote:
        nextLines(b.lines, box.adjusted(11, 6, -8, -6));
        break;
      case Part::SafeNote:
        nextLines(b.lines, box.adjusted(24 * s, 0, 0, 0));
        break;
      case Part::Sender:
        nextLines(b.lines, box);
        break;
      case Part::Text:
      case Part::Preview:
      case Part::Caption:
        texts_[text++].at = box.topLeft();
        break;
      case Part::PlainCard:
        // Added, not set: the offset within the tile is already there.
        texts_[text].at += box.topLeft();
        ++text;
        break;
      case Part::Warning:
        texts_[text++].at = box.topLeft() + QPointF(28, 8);
        break;
      // Cards, link previews and the meta row own no entry in either list, so the counters stay.
      default:
        break;
    }
    y += b.size.height();
  }
  // y still includes the gap above the frame, so it is taken off to get the height.
  frame_ = QRectF(left, kGap, frameWidth, y + (framed_ ? kPadBottom : 0) - kGap);

  // Reaction chips under the frame, wrapping when they do not fit.
  y = frame_.bottom();
  if (!f.reactions.empty()) {
    const QFont font = fontOf(13 * s);
    const qreal chipHeight = std::ceil(24 * s);
    const qreal room = mx.itemWidth - 16;
    // Starts with one empty row, so back() is valid and a chip wider than the room still gets a
    // row of its own.
    std::vector<std::vector<Chip>> rows(1);
    qreal used = 0;
    const QFont emoji = emojiFont(13 * s);
    for (const ReactionCount& r : f.reactions) {
      Chip chip{r.emoji, r.count, r.mine, {}};
      const QString count = r.count > 1 ? QStringLiteral(" %1").arg(r.count) : QString();
      // 16 is the 8 on both sides that paintChips insets by; the number is measured with the
      // leading space it is drawn with.
      const qreal w = std::ceil(advance(emoji, r.emoji) + advance(font, count) + 16);
      if (!rows.back().empty() && used + w > room) {
        rows.emplace_back();
        used = 0;
      }
      chip.rect = QRectF(0, 0, w, chipHeight);
      used += w + 4;
      rows.back().push_back(chip);
    }
    qreal top = frame_.bottom() - kChipLift;
    for (auto& chips : rows) {
      // Starts at -4 because each chip adds a gap but the last needs none: chips of 30 and 40 give
      // -4 + 34 + 44 = 74.
      qreal total = -4;
      for (const Chip& c : chips) total += c.rect.width() + 4;
      qreal x = mine_ ? frame_.right() - 8 - total : frame_.left() + 8;
      // Keeps the chips inside the row when the bubble is narrower than they are. The inner qMax
      // keeps the bounds in order when a single chip is wider than the row.
      x = qBound<qreal>(0, x, qMax<qreal>(0, mx.itemWidth - total));
      for (Chip& c : chips) {
        c.rect.moveTopLeft(QPointF(x, top));
        x += c.rect.width() + 4;
        chips_.push_back(c);
      }
      top += chipHeight + 4;
    }
    // Takes off the gap after the last row. With the frame ending at 100 and chips 24 high, one
    // row runs from 94 to 118.
    y = top - 4;
    QRectF all;
    for (const Chip& c : chips_) all = all.united(c.rect);
    setPart(Part::Chips, all);
  }
  height_ = std::ceil(y + kGap);
}

// ---- hits ----

std::optional<QString> RowLayout::linkAt(const Text& text, QPointF point) const {
  if (text.pieces.empty()) return std::nullopt;
  // Line positions and cursor columns are relative to the text's own corner.
  const QPointF local = point - text.at;
  for (int i = 0; i < text.layout->lineCount(); ++i) {
    const QTextLine line = text.layout->lineAt(i);
    // The box covers the words only, so a tap on the empty space after a short line does not open
    // its link.
    const QRectF box = line.naturalTextRect();
    if (local.y() < box.top() || local.y() >= box.bottom() || local.x() < box.left() || local.x() > box.right())
      continue;
    // Asks for the character under the point. The usual mode rounds to the nearest gap between
    // characters and would miss half of a link's last letter.
    const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
    for (const Piece& piece : text.pieces)
      if (!piece.link.isEmpty() && at >= piece.start && at < piece.start + piece.length) return piece.link;
    return std::nullopt;
  }
  return std::nullopt;
}

// Takes a point in the row's own coordinates, without any swipe. The order matters: chips come
// first because they overlap the frame, then quote and preview, then links in the text, and the
// bubble is what remains. A point beside the frame gives Row.
RowLayout::Hit RowLayout::hit(QPointF point) const {
  if (kind_ != RowKind::Message) return {Hit::Kind::None, {}};
  for (const Chip& chip : chips_)
    if (chip.rect.contains(point)) return {Hit::Kind::Chip, chip.emoji};
  if (!frame_.contains(point)) return {Hit::Kind::Row, {}};
  if (has(Part::Quote) && !quoteId_.isEmpty() && rect(Part::Quote).contains(point)) return {Hit::Kind::Quote, quoteId_};
  if (has(Part::LinkPreview) && !linkPreviewUrl_.isEmpty() && rect(Part::LinkPreview).contains(point))
    return {Hit::Kind::LinkPreview, linkPreviewUrl_};
  for (const Text& text : texts_) {
    // These are the two parts laid out with pieces; previews, plain cards and warnings hold no
    // links.
    if (text.part != Part::Text && text.part != Part::Caption) continue;
    if (auto link = linkAt(text, point)) return {Hit::Kind::Link, *link};
  }
  return {Hit::Kind::Bubble, {}};
}

// ---- painting ----

void RowLayout::paint(QPainter& p, const Look& look) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  switch (kind_) {
    case RowKind::Notice: {
      fillRounded(p, rect(Part::Notice), 12, Zv::panel(), Zv::border());
      const QRectF panel = rect(Part::Notice);
      paintIcon(p, QRectF(panel.left() + 10, panel.top() + 10, 20, 18), e2e_ ? kLock : kShield, 12, Zv::gold());
      p.setPen(Zv::muted());
      texts_.front().layout->draw(&p, texts_.front().at);
      break;
    }
    case RowKind::Day: {
      const QString label = dayLabel(day_);
      const QFont font = fontOf(12, QFont::DemiBold);
      const qreal w = advance(font, label) + 24;
      const QRectF band = rect(Part::Day);
      const QRectF pill(band.center().x() - w / 2, band.top(), w, band.height());
      fillRounded(p, pill, band.height() / 2, Zv::panel(), Zv::border());
      drawLine(p, label, font, Zv::muted(), pill, Qt::AlignHCenter);
      break;
    }
    case RowKind::System:
      // A system message of blanks has no text laid out, and front() would be invalid.
      if (texts_.empty()) break;
      fillRounded(p, rect(Part::System), 10, Zv::panel(), Zv::border());
      p.setPen(Zv::muted());
      texts_.front().layout->draw(&p, texts_.front().at);
      break;
    case RowKind::Message:
      if (look.highlight > 0) {
        QColor tint = Zv::gold();
        // The strongest highlight is a fifth opaque; a value of 0.5 gives 0.1.
        tint.setAlphaF(0.2 * qBound<qreal>(0, look.highlight, 1));
        fillRounded(p, QRectF(0, 0, width_, height_), 14, tint);
      }
      // The reply arrow appears once the swipe passes 12 and is half visible at 28 and full at 56.
      // It moves by half the swipe, so it stays in the middle of the gap that opens.
      if (look.swipe > 12) {
        p.setOpacity(qBound<qreal>(0, look.swipe / 56, 1));
        const QRectF box(frame_.left() + look.swipe / 2 - 12, frame_.center().y() - 12, 24, 24);
        paintIcon(p, box, kReply, 16, Zv::gold());
        // Otherwise the bubble would be drawn as faded as the arrow.
        p.setOpacity(1);
      }
      // Comes after the highlight and the arrow, so that only the bubble moves by the full swipe.
      p.translate(look.swipe, 0);
      paintBubble(p);
      break;
  }
  p.restore();
}

void RowLayout::paintFrame(QPainter& p) const {
  if (!framed_) return;
  const QPainterPath path = bubblePath(frame_, mine_);
  if (mine_) {
    const QPainterPath shadow = path.translated(0, 2);
    const QBrush fill = kOwnBubble.over(frame_);
    p.setPen(Qt::NoPen);
    // The area reaches 2 further down because the shadow is the same shape moved by 2.
    paintInStrips(p, frame_.adjusted(0, 0, 0, 2), [&] {
      p.setBrush(QColor(0x3B, 0x1D, 0x8F, 0x22));  // a soft shadow under the gradient
      p.drawPath(shadow);
      p.setBrush(fill);
      p.drawPath(path);
    });
  } else {
    // Inset by half a pixel so that the outline stays inside the frame.
    const QPainterPath outlined = bubblePath(frame_.adjusted(0.5, 0.5, -0.5, -0.5), false);
    p.setPen(QPen(Zv::border(), 1));
    p.setBrush(Zv::bubbleIn());
    paintInStrips(p, frame_, [&] { p.drawPath(outlined); });
  }
}

// Backgrounds and icons come first, then lines and texts on top of them, then meta row and chips.
// A plugged-in card gets only its rectangle from the row; its content is not drawn here.
void RowLayout::paintBubble(QPainter& p) const {
  paintFrame(p);
  if (has(Part::Forwarded)) {
    const QRectF box = rect(Part::Forwarded);
    paintIcon(p, QRectF(box.left(), box.top(), 12 * metaSize_ / 11, box.height()), kShare, 10 * metaSize_ / 11,
              softOf(mine_));
  }
  if (has(Part::Quote)) {
    const QRectF box = rect(Part::Quote);
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    paintInStrips(p, box, [&] {
      p.save();
      // Intersecting keeps a clip that is already set on the painter in force.
      p.setClipPath(clip, Qt::IntersectClip);
      p.fillRect(box, tileOf(mine_));
      p.fillRect(QRectF(box.left(), box.top(), 3, box.height()), Zv::gold());
      p.restore();
    });
  }
  if (has(Part::LinkPreview) && previewCard_) paintPreviewCard(p, rect(Part::LinkPreview), *previewCard_, mine_);
  if (has(Part::PlainCard)) {
    const QRectF box = rect(Part::PlainCard);
    fillRounded(p, box, 12, tileOf(mine_));
    const QRectF tile(box.left() + 8, box.top() + 8, 36, 36);
    fillRounded(p, tile, 10, mine_ ? QColor(255, 255, 255, 0x30) : Zv::active());
    paintIcon(p, tile, ZvIcon{bodyIcon_}, 16, accentOf(mine_));
  }
  if (has(Part::SafeNote)) {
    const QRectF box = rect(Part::SafeNote);
    paintIcon(p, QRectF(box.left(), box.top(), 18 * metaSize_ / 11, box.height()), ZvIcon{bodyIcon_},
              15 * metaSize_ / 11, mine_ ? QColor(Qt::white) : Zv::ok());
  }
  if (has(Part::Warning)) {
    const QRectF box = rect(Part::Warning);
    QColor fill = Zv::bad();
    fill.setAlpha(0x1F);
    fillRounded(p, box, 10, mine_ ? QColor(255, 255, 255, 0x30) : fill);
    paintIcon(p, QRectF(box.left() + 6, box.top() + 6, 18, 18), kWarning, 12, Zv::bad());
  }
  for (const Line& line : lines_) drawLine(p, line.text, line.font, line.color, line.rect);
  for (const Text& text : texts_) {
    p.setPen(text.color);
    text.layout->draw(&p, text.at);
  }
  paintMeta(p);
  paintChips(p);
}

void RowLayout::paintMeta(QPainter& p) const {
  QRectF box = rect(Part::Meta);
  const qreal s = metaSize_ / 11;
  const QColor color = framed_ ? metaOf(mine_) : Zv::muted();
  // Without a frame the meta row gets its own pill, so the time stays readable on the chat's
  // background.
  if (!framed_) fillRounded(p, box.adjusted(-6, -1, 6, 1), box.height() / 2 + 1, Zv::panel());
  const QFont font = fontOf(metaSize_);
  qreal x = box.left();
  if (!edited_.isEmpty()) {
    const QFont italic = fontOf(metaSize_, QFont::Normal, true);
    // The rectangle keeps the full row width although it starts further right, so rounding cannot
    // cut off the last letter. The steps of x repeat the sum in layBubble.
    drawLine(p, edited_, italic, color, QRectF(x, box.top(), box.width(), box.height()));
    x += advance(italic, edited_) + 6;
  }
  if (!views_.isEmpty()) {
    paintIcon(p, QRectF(x, box.top(), 12 * s, box.height()), kEye, 10 * s, color);
    x += 14 * s;
    drawLine(p, views_, font, color, QRectF(x, box.top(), box.width(), box.height()));
    x += advance(font, views_) + 6;
  }
  drawLine(p, time_, font, color, QRectF(x, box.top(), box.width(), box.height()));
  x += advance(font, time_) + 4;
  const QRectF mark(x, box.top(), 14 * s, box.height());
  switch (tick_) {
    case Tick::None:
      break;
    case Tick::Waiting:
      // Waiting and sent marks are soft white in a frame and take the pill's text colour without
      // one.
      paintIcon(p, mark, kClock, 10 * s, framed_ ? kWhite70 : color);
      break;
    case Tick::Failed:
      paintIcon(p, mark, kFailed, 10 * s, kFailedRed);
      break;
    case Tick::Seen:
      paintIcon(p, mark, kCheckDouble, 10 * s, kSeenBlue);
      break;
    case Tick::Sent:
      paintIcon(p, mark, kCheck, 10 * s, framed_ ? kWhite70 : color);
      break;
  }
}

void RowLayout::paintChips(QPainter& p) const {
  if (chips_.empty()) return;
  const QFont font = fontOf(13 * metaSize_ / 11);
  const QFont emoji = emojiFont(13 * metaSize_ / 11);
  for (const Chip& chip : chips_) {
    if (chip.mine) {
      QColor fill = Zv::violet();
      fill.setAlpha(isLight() ? 0x38 : 0x55);
      // The violet is see-through, so an opaque base goes first; otherwise the edge of the bubble
      // would show through the chip.
      fillRounded(p, chip.rect, chip.rect.height() / 2, Zv::panel());
      fillRounded(p, chip.rect, chip.rect.height() / 2, fill, Zv::violet());
    } else {
      fillRounded(p, chip.rect, chip.rect.height() / 2, Zv::panel(), Zv::border());
    }
    const QRectF room = chip.rect.adjusted(8, 0, -8, 0);
    drawEmoji(p, chip.emoji, emoji, Zv::text(), room);
    // The number starts where the emoji ends, measured with the emoji font as in layBubble.
    if (chip.count > 1)
      drawLine(p, QStringLiteral(" %1").arg(chip.count), font, Zv::text(), room.adjusted(advance(emoji, chip.emoji), 0, 0, 0));
  }
}

}  // namespace zv
