#pragma once
// Sharing a text. The desktop host has no share sheet, so the text goes to the clipboard; the caller
// tells the user it was copied.
#include <QString>

namespace zv {

// Puts the text on the clipboard; false when there is no clipboard (no application object).
bool shareText(const QString& text);

}  // namespace zv
