#include "base/text_lines.h"

#include <algorithm>

namespace zv {

QString brokenLines(QString text, bool singleLine) {
  for (QChar& c : text) {
    if (c == u'\r' || c == u'\t' || (singleLine && c == u'\n'))
      c = u' ';
    else if (c == u'\n')
      c = QChar::LineSeparator;
  }
  return text;
}

QString oneLine(const QString& text) {
  const auto breaks = [](QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
  };
  if (std::none_of(text.begin(), text.end(), breaks)) return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (!breaks(c))
      out.append(c);
    else if (!(c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n'))
      out.append(u' ');  // "\r\n" is one break: its "\n" puts the space
  }
  return out;
}

}  // namespace zv
