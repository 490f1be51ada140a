#include "money/amounts.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/app_time.h"
#include "base/dates.h"
#include "base/lang.h"

#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

// The digits of a magnitude with "," between groups of three.
QString tshDigits(quint64 magnitude) {
  const QString digits = QString::number(magnitude);
  QString out;
  out.reserve(digits.size() + digits.size() / 3);
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(',');
    out += digits[i];
  }
  return out;
}

QString tshText(bool negative, quint64 magnitude) {
  return (negative ? QStringLiteral("-TSh ") : QStringLiteral("TSh ")) + tshDigits(magnitude);
}

}  // namespace

QString tshWhole(qint64 amount) {
  // The magnitude of the smallest 64-bit value does not fit a signed number.
  const quint64 magnitude = amount < 0 ? quint64(0) - quint64(amount) : quint64(amount);
  return tshText(amount < 0, magnitude);
}

QString tsh(double amount) {
  if (!std::isfinite(amount)) return tshText(false, 0);
  const double rounded = std::round(std::fabs(amount));  // halves away from zero
  constexpr double kLargest = 18446744073709549568.0;     // the largest double below 2^64
  const quint64 magnitude = rounded >= kLargest ? std::numeric_limits<quint64>::max() : quint64(rounded);
  return tshText(amount < 0, magnitude);
}

namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isMark(QChar c) { return c == QLatin1Char(',') || c == QLatin1Char('.'); }

// How typed amount text reads: its digits, when every separator inside it stands between a digit and
// exactly three digits, the separators do not mix a comma with a dot, and the first group is no 0;
// whether a dot or comma stands anywhere else in text of digits and separators.
struct AmountWriting {
  std::optional<QString> digits;
  bool decimal = false;
};

AmountWriting readWriting(const QString& typed) {
  const QString text = typed.trimmed();
  AmountWriting out;
  QString digits;
  digits.reserve(text.size());
  bool joined = true;
  bool comma = false, dot = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (isDigit(c)) {
      digits += c;
      continue;
    }
    if (!c.isSpace() && !isMark(c)) return {};
    if (c == QLatin1Char(',')) comma = true;
    if (c == QLatin1Char('.')) dot = true;
    // The first separator after nothing but zeros: "0.500" is half a shilling, not five hundred.
    const bool zeroFirst = i > 0 && digits.size() == i && digits.count(QLatin1Char('0')) == i;
    qsizetype group = 0;
    while (i + 1 + group < text.size() && isDigit(text[i + 1 + group])) ++group;
    if (group == 3 && i > 0 && isDigit(text[i - 1]) && !zeroFirst) continue;
    joined = false;
    if (isMark(c) && (group != 3 || zeroFirst)) out.decimal = true;
  }
  // "2,500.750" mixes the two ways of writing: it is no whole number in either.
  if (comma && dot) {
    joined = false;
    out.decimal = true;
  }
  if (digits.isEmpty()) return {};
  if (joined) out.digits = std::move(digits);
  return out;
}

// The digits stand for a whole number above kAmountMax; leading zeros add nothing to the value.
bool tooLarge(const AmountWriting& writing) {
  if (!writing.digits) return false;
  const QString& digits = *writing.digits;
  qsizetype first = 0;
  while (first < digits.size() && digits[first] == QLatin1Char('0')) ++first;
  constexpr qsizetype kMaxDigits = 9;
  static_assert(kAmountMax == 999999999, "the largest amount is every nine-digit number");
  return digits.size() - first > kMaxDigits;
}

}  // namespace

std::optional<qint64> parseAmount(const QString& text) {
  const std::optional<QString> digits = readWriting(text).digits;
  if (!digits || digits->size() > 9) return std::nullopt;
  const qint64 value = digits->toLongLong();
  if (value < 1) return std::nullopt;
  return value;
}

bool amountTooLarge(const QString& text) { return tooLarge(readWriting(text)); }

QString amountTooLargeText() {
  const QString most = tsh(kAmountMax);
  return zv::tr("That is too much. The most is " + most + ".", "Ni nyingi mno. Kiwango cha juu ni " + most + ".");
}

QString amountWholeText() { return zv::tr("Whole shillings only, without cents.", "Shilingi kamili tu, bila senti."); }

QString amountRefusedText(const QString& text, const QString& otherwise) {
  const AmountWriting writing = readWriting(text);
  if (tooLarge(writing)) return amountTooLargeText();
  if (writing.decimal) return amountWholeText();
  return otherwise;
}

bool walletOn(const ChatCore& core) {
  const Json* wallet = member(core.me(), "wallet");
  return wallet && wallet->is_number();
}

qint64 walletBalance(const ChatCore& core) { return cutWhole(core.me(), "wallet").value_or(0); }

QString clientRef() { return QString::fromLatin1(ZvCrypto::randomBytes(12).toHex()); }

bool keepBalance(ChatCore& core, const Json& reply, std::string_view key) {
  const Json* balance = member(reply, key);
  if (!balance || !balance->is_number()) return false;
  core.me()["wallet"] = *balance;
  return true;
}

bool isTzPhone(const QString& text) {
  QString rest;
  rest.reserve(text.size());
  for (const QChar c : text)
    if (!c.isSpace() && c != QLatin1Char('-')) rest += c;
  qsizetype at = 0;
  if (rest.startsWith(QLatin1String("+255")))
    at = 4;
  else if (rest.startsWith(QLatin1String("255")))
    at = 3;
  else if (rest.startsWith(QLatin1Char('0')))
    at = 1;
  else
    return false;
  if (rest.size() - at != 9) return false;
  if (rest[at] != QLatin1Char('6') && rest[at] != QLatin1Char('7')) return false;
  for (qsizetype i = at + 1; i < rest.size(); ++i)
    if (rest[i] < QLatin1Char('0') || rest[i] > QLatin1Char('9')) return false;
  return true;
}

qint64 moneyAt(const Json& record, std::string_view key) { return cutWhole(record, key).value_or(0); }

std::optional<qint64> amountIn(const Json& record, std::string_view key, qint64 most) {
  const std::optional<qint64> amount = cutWhole(record, key);
  if (!amount || *amount < 0 || *amount > most) return std::nullopt;
  return amount;
}

const PayNetwork* payNetwork(std::string_view code) {
  for (const PayNetwork& network : kPayNetworks)
    if (code == network.code) return &network;
  return nullptr;
}

namespace {

// A decimal value in millionths, read from the shortest text that gives the double back, so that
// 49.98 is exactly 49,980,000 millionths. None beyond +-10^12 or when not finite.
std::optional<__int128> millionthsOf(double value) {
  if (!std::isfinite(value) || std::fabs(value) > 1e12) return std::nullopt;
  const QByteArray text = QByteArray::number(value, 'f', 6);
  const bool negative = text.startsWith('-');
  __int128 whole = 0;
  int fractionDigits = -1;
  for (const char c : text) {
    if (c == '-') continue;
    if (c == '.') {
      fractionDigits = 0;
      continue;
    }
    whole = whole * 10 + (c - '0');
    if (fractionDigits >= 0) ++fractionDigits;
  }
  for (int i = std::max(fractionDigits, 0); i < 6; ++i) whole *= 10;
  return negative ? -whole : whole;
}

// n / d rounded to the nearest whole number, halves away from zero (d > 0).
__int128 roundedDiv(__int128 n, __int128 d) {
  const __int128 half = d / 2;
  return n >= 0 ? (n + half) / d : -((-n + half) / d);
}

// n / d rounded up (d > 0).
__int128 ceilDiv(__int128 n, __int128 d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

qint64 clampedMoney(__int128 value) {
  constexpr __int128 top = std::numeric_limits<qint64>::max(), bottom = std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::clamp(value, bottom, top));
}

}  // namespace

FeeQuote feeQuote(qint64 amount, double percent, double fixed) {
  // In units of 10^-8 shilling: amount x percent / 100 is amount x (percent in millionths); the fixed
  // part is its millionths x 100.
  const __int128 p = millionthsOf(percent).value_or(0), f = millionthsOf(fixed).value_or(0);
  const __int128 units = __int128(amount) * p + f * 100;
  const __int128 cents = roundedDiv(units, 1000000);
  const qint64 fee = clampedMoney(ceilDiv(cents, 100));
  return {fee, clampedMoney(__int128(amount) + fee)};
}

std::optional<qint64> topUpPrefill(qint64 need) {
  if (need < 1) return std::nullopt;
  constexpr qint64 kLow = 1000, kHigh = 1073741824;
  if (need >= kHigh) return kHigh;
  const qint64 hundreds = (need + 99) / 100 * 100;
  return std::clamp(hundreds, kLow, kHigh);
}

QString _when(const std::optional<QString>& iso, const QDateTime& now) {
  const std::optional<QDateTime> at = parseIso(iso.value_or(QString()));
  if (!at || !at->isValid()) return {};
  const QDateTime local = at->toLocalTime();
  const QString day = listTime(local, now), time = clock(local);
  return day == time ? time : day + QStringLiteral(", ") + time;
}

QString _when(const std::optional<QString>& iso) { return _when(iso, appTime().wallNow()); }

}  // namespace zv
