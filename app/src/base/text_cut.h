#pragma once
// Cutting texts to a length limit without breaking a character apart: a cut never splits a surrogate
// pair, a letter from its accents, an emoji from its modifiers or joined parts, or a flag in two.
#include <QString>

namespace zv {

// At most the first n Unicode code points, ending where a whole character ends; a shorter text comes
// back unchanged.
QString cutCodePoints(const QString& text, qsizetype n);
// At most the first n UTF-16 code units, ending where a whole character ends.
QString cutUnits(const QString& text, qsizetype n);
// The number of code points, as cutCodePoints counts them (a lone surrogate counts as one).
qsizetype countCodePoints(const QString& text);

}  // namespace zv
