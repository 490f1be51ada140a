/*
 * Lays texts out into lines, keeps the results and paints them aligned in a box. drawLaidText and
 * laidTextHeight build a LaidKey with keyOf, and laidOf looks it up or has made() lay the text
 * out. The cache is shared by the whole process and has no lock, so only the UI thread may reach
 * it; on another thread the caller's `own` pointer holds the result. wrappedLines does its own
 * layout and keeps nothing.
 */
#include "ui/kit/laid_text.h"

#include <QCache>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPaintDevice>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QThread>

#include <cmath>
#include <memory>

#include "base/text_lines.h"

namespace zv {
namespace {

// Each insert costs 1, QCache's default, so this counts texts; past it the least recently used go
// first.
constexpr int kKept = 512;  // a few screens of rows, tiles and bars

// Whatever changes the result of layOut() must be a field here, or texts laid out differently
// would share an entry.
struct LaidKey {
  QFont font;
  QString text;
  int flags = 0;         // those that change the layout
  // Rounded to whole steps, so that nearly equal widths share an entry: 100.3 px becomes 6419.
  qint64 wrapWidth = 0;  // in 1/64 px, when wrapping
  qint64 cutTo = -1;     // in 1/64 px; -1: never cut
  int dpi = 0;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  bool operator==(const LaidKey&) const = default;
};
size_t qHash(const LaidKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.font, key.text, key.flags, key.wrapWidth, key.cutTo, key.dpi, int(key.direction));
}

struct Laid {
  Laid(const QString& text, const QFont& font, const QPaintDevice* device) : layout(text, font, device) {}
  QTextLayout layout;
  qreal width = 0;    // the widest line's natural width
  qreal advance = 0;  // the widest line's advance
  qreal height = 0;   // the block's, counted as drawText counts it
};

qint64 sixtyFourths(qreal value) { return std::llround(value * 64); }

// Other flags, such as alignment, are masked off, so one layout serves a text drawn left, centred
// or right.
constexpr int kLayoutFlags = Qt::TextSingleLine | Qt::TextWordWrap | Qt::TextWrapAnywhere;

// Lays the text out as QPainter::drawText does: lines a whole pixel apart with the font's leading
// between them, trailing spaces counted on a line that does not wrap.
void layOut(Laid& laid, int flags, qreal wrapWidth, Qt::LayoutDirection direction, const QFontMetricsF& metrics) {
  const bool wraps = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
  QTextOption option;
  // Tested first, since kWrapLongWords also holds the TextWrapAnywhere bit. Plain TextWordWrap
  // needs no branch: it is QTextOption's default mode.
  if ((flags & kWrapLongWords) == kWrapLongWords)
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  else if (flags & Qt::TextWrapAnywhere)
    option.setWrapMode(QTextOption::WrapAnywhere);
  if (!wraps) option.setFlags(QTextOption::IncludeTrailingSpaces);
  option.setTextDirection(direction);
  laid.layout.setTextOption(option);
  laid.layout.setCacheEnabled(true);
  // 16777216 px is in effect no limit, so an unwrapped text breaks only at its own line
  // separators.
  const qreal lineWidth = wraps ? qMax<qreal>(0, wrapWidth) : 0x01000000;
  const qreal leading = metrics.leading();
  // Starts at minus one leading, so that the first line lands at 0. With leading 1.5 and lines of
  // 14.2, the second stands at ceil(15.7) = 16 and the height ends at 30.2.
  qreal height = -leading;
  laid.width = laid.advance = 0;
  laid.layout.beginLayout();
  for (QTextLine line = laid.layout.createLine(); line.isValid(); line = laid.layout.createLine()) {
    // The width comes first: it decides which characters the line takes, and the metrics read
    // below depend on that.
    line.setLineWidth(lineWidth);
    height = std::ceil(height + leading);
    line.setPosition(QPointF(0, height));
    height += line.ascent() + line.descent();  // not line.height(), which is rounded up
    laid.width = qMax(laid.width, line.naturalTextWidth());
    laid.advance = qMax(laid.advance, line.horizontalAdvance());
  }
  laid.layout.endLayout();
  laid.height = height;
}

std::unique_ptr<Laid> made(const LaidKey& key, const QPaintDevice* device) {
  const QFontMetricsF metrics(key.font, device);
  const QString text = brokenLines(key.text, key.flags & Qt::TextSingleLine);
  auto laid = std::make_unique<Laid>(text, key.font, device);
  layOut(*laid, key.flags, key.wrapWidth / 64.0, key.direction, metrics);
  if (key.cutTo >= 0 && laid->advance > key.cutTo / 64.0) {
    // Too wide: cut as elidedText cuts, and laid out again.
    const QString cut = brokenLines(QFontMetricsF(key.font).elidedText(key.text, Qt::ElideRight, key.cutTo / 64.0),
                                    key.flags & Qt::TextSingleLine);
    laid = std::make_unique<Laid>(cut, key.font, device);
    layOut(*laid, key.flags, key.wrapWidth / 64.0, key.direction, metrics);
  }
  return laid;
}

// The laid texts of the UI thread; other threads lay theirs out afresh. New fonts lay everything out again.
QCache<LaidKey, Laid>& kept() {
  // Never deleted, so it lasts as long as the process. It is reached only after onUiThread() has
  // found qGuiApp set, which the connect needs.
  static QCache<LaidKey, Laid>* cache = [] {
    auto* made = new QCache<LaidKey, Laid>(kKept);
    QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, [made] { made->clear(); });
    return made;
  }();
  return *cache;
}

bool onUiThread() { return qGuiApp && QThread::currentThread() == qGuiApp->thread(); }

// The laid text of the key: kept on the UI thread, else in `own`.
const Laid* laidOf(LaidKey key, const QPaintDevice* device, std::unique_ptr<Laid>& own) {
  if (!onUiThread()) {
    own = made(key, device);
    return own.get();
  }
  // The cache owns what it returns and a later insert may evict it, so the pointer is for use
  // within the current call.
  if (const Laid* found = kept().object(key)) return found;
  own = made(key, device);
  const Laid* laid = own.get();
  kept().insert(std::move(key), own.release());
  return laid;
}

LaidKey keyOf(const QFont& font, int flags, qreal width, const QString& text, qreal cutTo, const QPaintDevice* device,
              Qt::LayoutDirection direction) {
  // Without wrapping the width goes in as 0, so a box that changes its width keeps finding the
  // same entry.
  const bool wraps = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
  return {font,
          text,
          flags & kLayoutFlags,
          wraps ? sixtyFourths(width) : 0,
          cutTo >= 0 ? sixtyFourths(cutTo) : -1,
          device ? device->logicalDpiY() : 0,
          direction};
}

}  // namespace

qreal drawLaidText(QPainter& p, const QRectF& box, int flags, const QFont& font, const QString& text, qreal cutTo) {
  if (text.isEmpty()) return 0;
  const QPaintDevice* device = p.device();
  std::unique_ptr<Laid> own;
  const Laid* laid = laidOf(keyOf(font, flags, box.width(), text, cutTo, device, p.layoutDirection()), device, own);

  // Swaps left and right for a right-to-left painter, so the tests below deal in visual sides.
  const Qt::Alignment align = QStyle::visualAlignment(p.layoutDirection(), Qt::Alignment(flags & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)));
  qreal top = box.y();
  if (align & Qt::AlignBottom)
    top += box.height() - laid->height;
  else if (align & Qt::AlignVCenter)
    top += (box.height() - laid->height) / 2;
  qreal left = box.x();
  if (align & Qt::AlignRight)
    left += box.width() - laid->width;
  else if (align & Qt::AlignHCenter)
    left += (box.width() - laid->width) / 2;
  const bool clip = !(flags & Qt::TextDontClip) && !box.contains(QRectF(left, top, laid->width, laid->height));
  if (clip) {
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
  }
  for (int i = 0; i < laid->layout.lineCount(); ++i) {
    const QTextLine line = laid->layout.lineAt(i);
    // Each line is aligned by its own advance. Its height offset was set in layOut(), so `top`
    // serves all the lines.
    qreal x = box.x();
    if (align & Qt::AlignRight)
      x += box.width() - line.horizontalAdvance();
    else if (align & Qt::AlignHCenter)
      x += (box.width() - line.horizontalAdvance()) / 2;
    line.draw(&p, QPointF(x, top));
  }
  if (clip) p.restore();
  return laid->advance;
}

qreal laidTextHeight(const QFont& font, int flags, qreal width, const QString& text, const QPaintDevice* device) {
  if (text.isEmpty()) return 0;
  std::unique_ptr<Laid> own;
  return laidOf(keyOf(font, flags, width, text, -1, device, QGuiApplication::layoutDirection()), device, own)->height;
}

int laidTextsKept() { return onUiThread() ? int(kept().size()) : 0; }

QStringList wrappedLines(const QString& given, const QFont& font, qreal width, int most) {
  const QString text = oneLine(given);
  QStringList out;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(qMax<qreal>(1, width));
    // On the last allowed line the whole rest of the text goes to elidedText, not just this line's
    // part, so "…" appears when the rest is too wide. With most = 2 that happens once `out` holds
    // 1 line.
    if (out.size() == most - 1) {
      out << QFontMetricsF(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, qMax<qreal>(1, width));
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

}  // namespace zv
