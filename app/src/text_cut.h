#pragma once
// Cutting texts to a length limit without breaking a character apart.
#include <QString>

namespace zv {

// The first n Unicode code points; a shorter text comes back unchanged.
QString cutCodePoints(const QString& text, qsizetype n);
// The first n UTF-16 code units, one fewer when the cut would split a surrogate pair.
QString cutUnits(const QString& text, qsizetype n);

}  // namespace zv
