/*
 * Both cuts hand a short enough text back whole and otherwise keep a surrogate pair in one piece.
 */
#include "text_cut.h"

namespace zv {

QString cutCodePoints(const QString& text, qsizetype n) {
  if (text.size() <= n) return text;
  qsizetype at = 0;
  for (qsizetype points = 0; points < n && at < text.size(); ++points) {
    const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
    at += pair ? 2 : 1;
  }
  return text.left(at);
}

QString cutUnits(const QString& text, qsizetype n) {
  if (text.size() <= n) return text;
  // With n = 3, a pair at units 2 and 3 moves the cut to 2.
  if (n > 0 && text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate()) --n;
  return text.left(std::max<qsizetype>(n, 0));
}

}  // namespace zv
