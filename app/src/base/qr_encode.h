#pragma once
// QR codes by libqrencode, which is opened the first time a code is made: no page of the start needs it.
#include <QString>
#include <vector>

namespace zv {

// Error correction: L recovers about 7 % of the code, M about 15 %.
enum class QrLevel { L, M };

// The code's modules row by row (true: dark) for the text's UTF-8 bytes, at the smallest version that
// holds them; empty for an empty text, a text too long for any version, or a machine without
// libqrencode. Any thread.
std::vector<std::vector<bool>> qrEncode(const QString& text, QrLevel level);

}  // namespace zv
