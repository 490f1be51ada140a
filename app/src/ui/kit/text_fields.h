#pragma once
// Length limits of text fields that count characters (code points) and cut only between whole ones, so
// an emoji or an accented letter is never left in halves at the limit.
#include <QtGlobal>

class QLineEdit;
class QPlainTextEdit;

namespace zv {

// Cuts the field's text to at most `most` characters when it is longer, keeping the cursor where it
// was (at the new end when that is gone); the field's own change signal stays quiet meanwhile. True
// when it cut. For fields whose change handler does more.
bool holdWithin(QPlainTextEdit* field, qsizetype most);
bool holdWithin(QLineEdit* field, qsizetype most);
// Holds the field to at most `most` characters from now on, however the text comes in (typing, a paste,
// setText). A text field is cut before handlers connected later see the change; a line field is cut
// before it changes at all, by a validator of its own (it takes no other).
void limitField(QPlainTextEdit* field, qsizetype most);
void limitField(QLineEdit* field, qsizetype most);

}  // namespace zv
