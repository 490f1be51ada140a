#pragma once
// Reading the app's own codes from an address: a pay code (the payee's user id and an amount) and a
// computer sign-in code. No server call; anything else reads as nothing.
#include <QString>
#include <optional>

namespace zv {

struct ZeloCode {
  qint64 amount = 0;              // 0 when missing or unreadable
  std::optional<QString> pay;     // the payee's user id
  std::optional<QString> t;       // the sign-in token
};

// The trimmed text as an address: a query `pay` of 36 characters of 0-9, a-f and "-" is a pay code
// (amount from query `a`: 1 to 9 digits once spaces, commas and dots are taken out); else a path
// ending with "/chat/link" with a non-empty query `t` is a sign-in code. Never fails.
ZeloCode readZeloCode(const QString& text);

}  // namespace zv
