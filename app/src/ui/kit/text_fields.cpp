/*
 * Limits fields in two ways. A line field gets a validator that shortens the input before it is
 * accepted; a plain text edit has no validators, so it is cut just after each change. Both cut
 * with cutCodePoints and tell from a changed length that something went.
 */
#include "ui/kit/text_fields.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QValidator>

#include "base/text_cut.h"

namespace zv {
namespace {

// Cuts what comes into a line field before the field takes it: typing, pastes and setText alike.
class CharacterLimit : public QValidator {
 public:
  CharacterLimit(qsizetype most, QObject* parent) : QValidator(parent), most_(most) {}
  State validate(QString& input, int& position) const override {
    const QString cut = cutCodePoints(input, most_);
    if (cut.size() != input.size()) {
      input = cut;
      position = qMin(position, int(cut.size()));
    }
    // Input is shortened, not refused, so an overlong paste still enters as far as it fits.
    return Acceptable;
  }

 private:
  qsizetype most_;
};

}  // namespace

bool holdWithin(QPlainTextEdit* field, qsizetype most) {
  if (!field) return false;
  const QString text = field->toPlainText();
  const QString cut = cutCodePoints(text, most);
  if (cut.size() == text.size()) return false;
  // Read before setPlainText, which resets the cursor. With the text cut to 10, position 12
  // becomes 10 and 4 stays 4.
  const int at = qMin(field->textCursor().position(), int(cut.size()));
  // Without this, setPlainText would emit textChanged and re-enter the handler that limitField
  // connects.
  const QSignalBlocker quiet(field);
  field->setPlainText(cut);
  QTextCursor cursor = field->textCursor();
  cursor.setPosition(at);
  field->setTextCursor(cursor);
  return true;
}

bool holdWithin(QLineEdit* field, qsizetype most) {
  if (!field) return false;
  const QString text = field->text();
  const QString cut = cutCodePoints(text, most);
  if (cut.size() == text.size()) return false;
  const int at = qMin(field->cursorPosition(), int(cut.size()));
  const QSignalBlocker quiet(field);
  field->setText(cut);
  field->setCursorPosition(at);
  return true;
}

void limitField(QPlainTextEdit* field, qsizetype most) {
  if (!field) return;
  holdWithin(field, most);
  QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, most] { holdWithin(field, most); });
}

void limitField(QLineEdit* field, qsizetype most) {
  if (!field) return;
  holdWithin(field, most);
  // setValidator does not take ownership, so the field is made the parent.
  field->setValidator(new CharacterLimit(most, field));
}

}  // namespace zv
