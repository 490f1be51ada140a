#include "json.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zv {

bool jsonDepthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        if (--depth < 0) return false;  // closes more than it opened: not JSON
        break;
      default:
        break;
    }
  }
  return true;
}

std::optional<Json> parseJson(std::string_view bytes) {
  if (!jsonDepthWithin(bytes)) return std::nullopt;
  Json value = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> parseJson(const QByteArray& bytes) {
  return parseJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QByteArray dumpJson(const Json& value) { return QByteArray::fromStdString(value.dump()); }

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool has(const Json& object, std::string_view key) { return member(object, key) != nullptr; }

bool hasValue(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && !value->is_null();
}

bool isTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

bool isTrue(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && isTrue(*value);
}

std::optional<qint64> wholeNumber(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
    return static_cast<qint64>(n);
  }
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^63 is exact in a double; every whole double below it fits.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
      return std::nullopt;
    return static_cast<qint64>(d);
  }
  return std::nullopt;
}

std::optional<qint64> wholeNumber(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? wholeNumber(*value) : std::nullopt;
}

std::optional<double> number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<double> number(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? number(*value) : std::nullopt;
}

std::optional<QString> text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return QString::fromStdString(value.get_ref<const std::string&>());
}

std::optional<QString> text(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? text(*value) : std::nullopt;
}

namespace {

// Seconds east of UTC from "+03:00", "+0300" or "+03"; nullopt when out of range.
std::optional<int> offsetSeconds(const QString& zone) {
  const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
  const QString digits = zone.mid(1).remove(QLatin1Char(':'));
  const int hours = digits.left(2).toInt();
  const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
  if (hours > 23 || minutes > 59) return std::nullopt;
  return sign * (hours * 3600 + minutes * 60);
}

}  // namespace

std::optional<QDateTime> parseIso(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
                     R"( ?(Z|[+-]\d{2}(?::?\d{2})?)?)?$)"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = pattern.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const int millis = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), millis);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  const QString zone = m.captured(8);
  if (zone.isEmpty()) return QDateTime(date, time, Qt::LocalTime);
  if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) return QDateTime(date, time, Qt::UTC);
  const std::optional<int> offset = offsetSeconds(zone);
  if (!offset) return std::nullopt;
  return QDateTime(date, time, QTimeZone(*offset));
}

QString isoUtc(qint64 epochMicros) {
  const qint64 micros = ((epochMicros % 1000000) + 1000000) % 1000000;
  const qint64 seconds = (epochMicros - micros) / 1000000;
  const QString base = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  const QString fraction = micros % 1000 == 0 ? QString::number(micros / 1000).rightJustified(3, QLatin1Char('0'))
                                              : QString::number(micros).rightJustified(6, QLatin1Char('0'));
  return base + QLatin1Char('.') + fraction + QLatin1Char('Z');
}

QString isoUtc(const QDateTime& time) { return isoUtc(time.toMSecsSinceEpoch() * 1000); }

}  // namespace zv
