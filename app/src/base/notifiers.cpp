/*
 * Stores a new value and then emits changed(), but does neither for an equal one.
 */
#include "base/notifiers.h"

namespace zv {

void BoolNotifier::setValue(bool value) {
  if (value == value_) return;
  value_ = value;
  emit changed();
}

void JsonNotifier::setValue(Json value) {
  if (value == value_) return;
  value_ = std::move(value);
  emit changed();
}

}  // namespace zv
