#include "money/amounts.h"

#include <cmath>
#include <limits>

#include "chat_core/chat_core.h"
#include "json_values.h"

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

std::optional<qint64> parseAmount(const QString& text) {
  QString digits;
  digits.reserve(text.size());
  for (const QChar c : text) {
    if (c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char('.')) continue;
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    digits += c;
  }
  if (digits.isEmpty() || digits.size() > 9) return std::nullopt;
  const qint64 value = digits.toLongLong();
  if (value < 1) return std::nullopt;
  return value;
}

bool walletOn(const ChatCore& core) {
  const Json* wallet = member(core.me(), "wallet");
  return wallet && wallet->is_number();
}

qint64 walletBalance(const ChatCore& core) { return cutWhole(core.me(), "wallet").value_or(0); }

}  // namespace zv
