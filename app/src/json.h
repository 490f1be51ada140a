#pragma once
// The one JSON type of the app: member order is kept, dumps are compact.
#include <nlohmann/json.hpp>

namespace zv {

using Json = nlohmann::ordered_json;

}  // namespace zv
