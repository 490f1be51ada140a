#pragma once
// Money as the screens show and read it: whole shillings (TSh), written by tsh and read from typed text by
// parseAmount; the wallet balance is the profile's `wallet`, kept by the server.
#include <QDateTime>
#include <QString>
#include <array>
#include <concepts>
#include <optional>
#include <string_view>

#include "net/json.h"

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

// The typed text as whole shillings, when its digits are 1 to 9 worth at least 1. White space around it
// is dropped; inside it, white space (the no-break spaces too), a comma or a dot is a thousands separator
// and is dropped only where it stands after a digit and before exactly three digits: "20,000", "1.500"
// and "1 500 000" are read, "1.5", "2,500.75" and "10,50" give none, never a joined number. Separators
// that mix a comma and a dot ("2,500.750"), or one after a first group of 0 ("0.500"), give none too.
std::optional<qint64> parseAmount(const QString& text);
// The typed text is a whole number above kAmountMax, in the same writing parseAmount reads: the forms
// say it is too much rather than ask for an amount. Any length of digits is judged without reading it
// as a number.
bool amountTooLarge(const QString& text);
// The forms' line for such an amount, naming the largest one.
QString amountTooLargeText();
// The forms' line for an amount with a part after a decimal point.
QString amountWholeText();
// The line a form shows for typed amount text that parseAmount gives none for: amountTooLargeText for
// too much, amountWholeText when a dot or comma in digits is no thousands separator ("1.5", "0.500",
// "2,500.750"), and
// `otherwise` (the form's own words, such as "Enter the amount.") for anything else.
QString amountRefusedText(const QString& text, const QString& otherwise = {});

// A Tanzanian mobile number: without blanks and "-", +255, 255 or 0, then 6 or 7 and eight more ASCII
// digits. It only decides; callers send the number as typed.
bool isTzPhone(const QString& text);

// An amount of a server record: a number cut to a whole number toward zero; 0 when it is missing or
// not a number.
qint64 moneyAt(const Json& record, std::string_view key);
// An amount another user gave (a price, a quantity, a pledge, a total): a number cut to a whole number
// from 0 to `most`; none when it is missing, not a number or does not fit, so that no sum or product of
// such amounts overflows.
std::optional<qint64> amountIn(const Json& record, std::string_view key, qint64 most = kAmountMax);

// The pay-to methods, in the order the forms offer them; the first four are mobile-money networks.
struct PayNetwork {
  const char* code;
  const char* label;  // the same in both languages
  bool phone;
};
inline constexpr std::array<PayNetwork, 6> kPayNetworks{{{"mpesa", "M-Pesa", true},
                                                         {"mixx", "Mixx by Yas", true},
                                                         {"airtel", "Airtel Money", true},
                                                         {"halopesa", "HaloPesa", true},
                                                         {"lipa", "Lipa Namba", false},
                                                         {"bank", "Bank account", false}}};
const PayNetwork* payNetwork(std::string_view code);

// A payment service's fee on an amount: percent of it plus a fixed part (which may have cents). The
// cents are worked out in exact decimals (halves away from zero), then the fee is rounded up to whole
// shillings; total = amount + fee.
struct FeeQuote {
  qint64 fee = 0;
  qint64 total = 0;
};
FeeQuote feeQuote(qint64 amount, double percent, double fixed);

// The amount a top-up form starts with for an amount short: none below 1, else rounded up to whole
// hundreds and held between 1,000 and 1,073,741,824.
std::optional<qint64> topUpPrefill(qint64 need);

// The label of a money row's time: the clock alone for today, else "Yesterday, 14:05" or
// "3/7/2025, 09:30" in local time; "" when the text is not an ISO-8601 time.
QString _when(const std::optional<QString>& iso, const QDateTime& now);
QString _when(const std::optional<QString>& iso);

// A new reference of one money attempt (money/attempt.h): 12 bytes from the secure random source as
// 24 lower-case hexadecimal digits.
QString clientRef();

// The user has a wallet: the profile's `wallet` is a number.
bool walletOn(const ChatCore& core);
// The profile's `wallet` cut to a whole number (toward zero); 0 when there is none.
qint64 walletBalance(const ChatCore& core);
// The one writer of a balance into the profile: a money reply's `key` ("balance", or a debt's "wallet")
// goes into `me.wallet` when it is a JSON number; anything else, absence included, leaves it as it was.
// Gives whether it wrote.
bool keepBalance(ChatCore& core, const Json& reply, std::string_view key = "balance");

}  // namespace zv
