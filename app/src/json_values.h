#pragma once
// Two readings of loosely typed values that peers write: ids and labels "as text", and numbers cut to
// whole numbers. The strict readers are in json.h.
#include <QString>
#include <optional>
#include <string_view>

#include "json.h"

namespace zv {

// A JSON text as it is, a number as written ("7", "2.5"); none for anything else.
std::optional<QString> valueText(const Json& value);
std::optional<QString> valueText(const Json& object, std::string_view key);

// A number with its fraction cut off (toward zero); none for anything else and for numbers beyond
// the 64-bit range.
std::optional<qint64> cutWhole(const Json& value);
std::optional<qint64> cutWhole(const Json& object, std::string_view key);

}  // namespace zv
