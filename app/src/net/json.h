#pragma once
// The one JSON type of the app: member order is kept, dumps are compact. Readers for the rules that
// server replies and stored records are read by, and ISO-8601 times.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zv {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects read from outside: deeper texts are refused before any
// value is built, so no text can exhaust the stack of the code that walks, copies or frees values.
inline constexpr int kJsonDepthMax = 64;

// Whether a text's brackets are sound: arrays and objects nest no deeper than `depthLimit`, each
// bracket closes the one opened last, and no NUL byte stands outside a string; brackets inside
// strings do not count. The text may still be malformed otherwise.
bool jsonOutlineSound(std::string_view text, int depthLimit = kJsonDepthMax);

// Parses UTF-8 JSON strictly (bad UTF-8, a NUL byte or other text after the value, or nesting deeper
// than kJsonDepthMax fail); nullopt when it cannot be read. A byte-order mark may open the text. A
// repeated key keeps its first place and takes the last value. Members are read in linear time. Every
// reader of outside JSON goes through here.
std::optional<Json> parseJson(std::string_view bytes);
std::optional<Json> parseJson(const QByteArray& bytes);
inline std::optional<Json> parseJson(const char* bytes) { return parseJson(std::string_view(bytes)); }
// How parseJson reads a large object: cut into runs of members and runs of its long arrays' items of
// about `pieceSize` bytes (0: as parseJson cuts), the runs parsed side by side on workers. The value
// is the one a whole parse gives. Nullopt when the text is not such an object or a piece fails
// (parseJson then reads it whole). Tests cut small texts into small pieces with it.
std::optional<Json> parseJsonInPieces(std::string_view bytes, std::size_t pieceSize = 0);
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
