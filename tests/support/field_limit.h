#pragma once
// How many characters a line field holds at most, read by what it does with a longer text (however the
// limit is kept); the field gets its own text back afterwards.
#include <QLineEdit>

namespace zv::test {

inline int lineLimit(QLineEdit* field) {
  const QString before = field->text();
  field->setText(QString(1000, QLatin1Char('x')));
  const int held = int(field->text().size());
  field->setText(before);
  return held;
}

}  // namespace zv::test
