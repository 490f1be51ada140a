#pragma once
// The one JSON type of the app: member order is kept, dumps are compact. Readers for the rules that
// server replies and stored records are read by, and ISO-8601 times.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zv {

using Json = nlohmann::ordered_json;

// Parses UTF-8 JSON strictly (bad UTF-8 or trailing text fail); nullopt when it cannot be read.
std::optional<Json> parseJson(const QByteArray& bytes);
// Compact UTF-8 text of a value.
QByteArray dumpJson(const Json& value);

// The member `key` of an object; null when `object` is not an object or has no such member.
const Json* member(const Json& object, std::string_view key);
// The member is present, even when it is null.
bool has(const Json& object, std::string_view key);
// The member is present and not null.
bool hasValue(const Json& object, std::string_view key);

// The JSON boolean true; "true", 1 and the like are not.
bool isTrue(const Json& value);
bool isTrue(const Json& object, std::string_view key);

// A whole number, written as 2 or 2.0; nullopt for 2.5, "2", true or a number out of range.
std::optional<qint64> wholeNumber(const Json& value);
std::optional<qint64> wholeNumber(const Json& object, std::string_view key);

// Any JSON number.
std::optional<double> number(const Json& value);
std::optional<double> number(const Json& object, std::string_view key);

// A JSON string; nullopt for every other kind.
std::optional<QString> text(const Json& value);
std::optional<QString> text(const Json& object, std::string_view key);

// Reads an ISO-8601 date ("2024-05-01") or date and time ("2024-05-01T09:30", a blank may stand for
// the "T"; seconds and fractions optional; "Z" or an offset optional). A time without a zone is local
// time; one with a zone keeps its offset (call toLocalTime() to show it). nullopt when it cannot be read.
std::optional<QDateTime> parseIso(const QString& text);
// UTC text with milliseconds, or microseconds when they are not zero, and a trailing "Z":
// "2024-05-01T06:30:00.000Z".
QString isoUtc(qint64 epochMicros);
QString isoUtc(const QDateTime& time);

}  // namespace zv

// QString converts to and from a JSON string: Json{{"name", qstring}}, value.get<QString>().
namespace nlohmann {
template <>
struct adl_serializer<QString> {
  template <class J>
  static void to_json(J& json, const QString& value) {
    json = value.toStdString();
  }
  template <class J>
  static void from_json(const J& json, QString& value) {
    value = QString::fromStdString(json.template get<std::string>());
  }
};
}  // namespace nlohmann
