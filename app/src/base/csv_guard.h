#pragma once
// The one guard of the CSV files the app writes (the wallet statement, the attendance records).
#include <QString>

namespace zv {

// A cell text that a spreadsheet would run as a formula: one that starts with "=", "+", "-", "@", a tab
// or a carriage return. The writers put an apostrophe before it.
inline bool csvRunsAsFormula(const QString& text) {
  if (text.isEmpty()) return false;
  const QChar first = text.front();
  return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r';
}

}  // namespace zv
