#include "base/text_cut.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace zv {
namespace {

bool pairAt(const QString& text, qsizetype at) {
  return text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
}

// `at` itself when a character starts there, else the start of the character it falls inside. Whether
// a character starts at `at` depends on the text before it and on the code point at `at` only.
qsizetype characterStart(const QString& text, qsizetype at) {
  if (at <= 0) return 0;
  if (at >= text.size()) return text.size();
  const qsizetype end = std::min(text.size(), at + 2);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), end);
  finder.setPosition(at);
  if (finder.isAtBoundary()) return at;
  return std::max<qsizetype>(finder.toPreviousBoundary(), 0);
}

}  // namespace

QString cutCodePoints(const QString& text, qsizetype n) {
  if (text.size() <= n) return text;
  qsizetype at = 0;
  for (qsizetype points = 0; points < n && at < text.size(); ++points) at += pairAt(text, at) ? 2 : 1;
  return text.left(characterStart(text, at));
}

QString cutUnits(const QString& text, qsizetype n) {
  if (text.size() <= n) return text;
  return text.left(characterStart(text, n));
}

qsizetype countCodePoints(const QString& text) {
  qsizetype points = 0;
  for (qsizetype at = 0; at < text.size(); ++points) at += pairAt(text, at) ? 2 : 1;
  return points;
}

}  // namespace zv
