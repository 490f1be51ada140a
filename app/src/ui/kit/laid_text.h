#pragma once
// Texts laid out once and drawn again and again. Shaping a text costs far more than drawing its glyphs,
// and a list, a bar or a tile draws the same few texts on every frame: on the UI thread each text is
// shaped when first drawn and kept (a bounded cache, by font, text and the room it wraps or is cut to).
// The pixels are those of QPainter::drawText with the same box and flags.
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPaintDevice;
class QPainter;

namespace zv {

// Wraps at words as Qt::TextWordWrap does, and breaks a word longer than the line at the line's edge
// instead of letting it run past (a person's text is drawn whole).
inline constexpr int kWrapLongWords = int(Qt::TextWordWrap) | int(Qt::TextWrapAnywhere);

// Draws the text in the box as p.drawText(box, flags, text) would with the font, in the painter's pen;
// flags: alignment, Qt::TextSingleLine, Qt::TextWordWrap or kWrapLongWords, Qt::TextDontClip. With
// cutTo >= 0 the text is first cut at its end with "…" to fit that width, as QFontMetricsF::elidedText
// does. Every line break of the text starts a new line (see brokenLines). Gives the advance of its
// widest line (how far a text drawn after it starts).
qreal drawLaidText(QPainter& p, const QRectF& box, int flags, const QFont& font, const QString& text,
                   qreal cutTo = -1);

// The height drawLaidText takes for the text wrapped to `width` with these flags, on `device` (null:
// the screen).
qreal laidTextHeight(const QFont& font, int flags, qreal width, const QString& text,
                     const QPaintDevice* device = nullptr);

// At most `most` lines of a text wrapped to `width`, each trimmed; the last is cut with "…" when more
// follows. Line breaks in the text count as spaces.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int most);

// How many laid texts are kept; for tests.
int laidTextsKept();

}  // namespace zv
