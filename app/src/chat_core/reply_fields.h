#pragma once
// Reading the lists of bootstrap and sync replies. Internal to the engine.
#include <vector>

#include "net/json.h"

namespace zv::reply {

// The member when it is a list; an empty list otherwise.
inline const Json& listAt(const Json& reply, std::string_view key) {
  static const Json kEmpty = Json::array();
  const Json* list = member(reply, key);
  return list && list->is_array() ? *list : kEmpty;
}

// The object entries of a list.
inline std::vector<Json> objectsOf(const Json& list) {
  std::vector<Json> out;
  for (const Json& entry : list)
    if (entry.is_object()) out.push_back(entry);
  return out;
}

// The object entries of a list, moved out of it (what stays in the list is left empty).
inline std::vector<Json> objectsTakenFrom(Json& list) {
  std::vector<Json> out;
  out.reserve(list.size());
  for (Json& entry : list)
    if (entry.is_object()) out.push_back(std::move(entry));
  return out;
}

}  // namespace zv::reply
