#pragma once
// Money as the screens show and read it: whole shillings (TSh), written by tsh and read from typed text by
// parseAmount; the wallet balance is the profile's `wallet`, kept by the server.
#include <QString>
#include <concepts>
#include <optional>

namespace zv {

class ChatCore;

// The largest amount a user can type: nine digits.
inline constexpr qint64 kAmountMax = 999999999;

// "TSh 1,235" for 1234.6 (halves away from zero), "-TSh 1,500" for -1500; the minus sign follows the
// value before rounding. Never fails: a value that is not finite is shown as 0.
QString tsh(double amount);
QString tshWhole(qint64 amount);
template <std::integral T>
QString tsh(T amount) {
  return tshWhole(static_cast<qint64>(amount));
}

// The typed text without white space, commas and dots, when that is 1 to 9 digits worth at least 1.
// Dots are thrown away, never read as a decimal point: "1.5" gives 15.
std::optional<qint64> parseAmount(const QString& text);

// The user has a wallet: the profile's `wallet` is a number.
bool walletOn(const ChatCore& core);
// The profile's `wallet` cut to a whole number (toward zero); 0 when there is none.
qint64 walletBalance(const ChatCore& core);

}  // namespace zv
