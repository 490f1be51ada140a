#include "base/text_lines.h"

#include <algorithm>

namespace zv {
namespace {

bool isBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

}  // namespace

QString brokenLines(QString text, bool singleLine) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar& c = text[i];
    if (c == u'\t' || (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n'))
      c = u' ';  // "\r\n" is one break: its "\n" breaks
    else if (isBreak(c))
      c = singleLine ? QChar(u' ') : QChar(QChar::LineSeparator);
  }
  return text;
}

QString oneLine(const QString& text) {
  if (std::none_of(text.begin(), text.end(), isBreak)) return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (!isBreak(c))
      out.append(c);
    else if (!(c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n'))
      out.append(u' ');  // "\r\n" is one break: its "\n" puts the space
  }
  return out;
}

}  // namespace zv
