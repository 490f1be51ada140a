/*
 * Reads JSON values whose type is not settled, giving none where a value does not fit. The keyed
 * forms find the member and pass it to the one-value forms, so a missing key and a wrong type look
 * alike to the caller. takeObjects rests on objectsAt and replaces the shown list only when the
 * reply holds one.
 */
#include "net/json_values.h"

#include <cmath>

namespace zv {

std::optional<QString> valueText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  if (value.is_number()) return QString::fromStdString(value.dump());
  return std::nullopt;
}

std::optional<QString> valueText(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? valueText(*value) : std::nullopt;
}

std::optional<qint64> cutWhole(const Json& value) {
  // Integers come first because a double holds whole numbers exactly only up to 2^53.
  if (const std::optional<qint64> whole = wholeNumber(value)) return whole;
  const std::optional<double> n = number(value);
  if (!n) return std::nullopt;
  // 2^63 is exact in a double; every whole double below it fits.
  const double whole = std::trunc(*n);
  // The negated test also refuses NaN, which fails both comparisons; -2.7 passes as -2.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return std::nullopt;
  return static_cast<qint64>(whole);
}

std::optional<qint64> cutWhole(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? cutWhole(*value) : std::nullopt;
}

Json memberOrNull(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? *value : Json();
}

std::optional<Json> objectsAt(const Json& object, std::string_view key) {
  const Json* list = member(object, key);
  if (!list || !list->is_array()) return std::nullopt;
  Json out = Json::array();
  for (const Json& entry : *list)
    if (entry.is_object()) out.push_back(entry);
  return out;
}

bool takeObjects(std::optional<Json>& shown, const Json& reply, std::string_view key) {
  std::optional<Json> list = objectsAt(reply, key);
  if (!list) {
    if (!shown) shown = Json::array();
    return false;
  }
  // A list without any objects still counts as held, so `shown` then becomes empty.
  shown = std::move(list);
  return true;
}

}  // namespace zv
