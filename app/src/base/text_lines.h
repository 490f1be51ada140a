#pragma once
// Line breaks in texts a person wrote, for drawing them without a label: QTextLayout, QStaticText and
// QPainterPath do not break at a line feed, and a one-line place must not glue the words together.
#include <QString>

namespace zv {

// The text as a text layout breaks it, character for character (positions keep their meaning): each
// line break ("\r\n", "\r", "\n" or a Unicode line or paragraph separator) starts a new line, a Unicode
// line separator, or on a single line is a space; the "\r" of "\r\n" and tabs are spaces.
QString brokenLines(QString text, bool singleLine = false);

// The text on one line: each line break ("\r\n", "\r", "\n" or a Unicode line or paragraph separator)
// becomes one space. A text without line breaks comes back as it is.
QString oneLine(const QString& text);

}  // namespace zv
