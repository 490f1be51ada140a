#pragma once
// Two readings of loosely typed values that peers write: ids and labels "as text", and numbers cut to
// whole numbers. The strict readers are in json.h.
#include <QString>
#include <optional>
#include <string_view>

#include "net/json.h"

namespace zv {

// A JSON text as it is, a number as written ("7", "2.5"); none for anything else.
std::optional<QString> valueText(const Json& value);
std::optional<QString> valueText(const Json& object, std::string_view key);

// A number with its fraction cut off (toward zero); none for anything else and for numbers beyond
// the 64-bit range.
std::optional<qint64> cutWhole(const Json& value);
std::optional<qint64> cutWhole(const Json& object, std::string_view key);

// The member as the server wrote it (an id keeps its own type, text or number); null when missing.
Json memberOrNull(const Json& object, std::string_view key);

// The object entries of the list at `key`, in order; none when the reply holds no list there, so a
// screen keeps what it shows rather than emptying it.
std::optional<Json> objectsAt(const Json& object, std::string_view key);
// `shown` becomes objectsAt(reply, key); a reply without that list leaves `shown` as it was (an empty
// list when nothing was shown yet). True when the reply held the list.
bool takeObjects(std::optional<Json>& shown, const Json& reply, std::string_view key);

}  // namespace zv
