/*
 * Holds the account's carts and link previews in function-local statics, which clearAccountMemory
 * empties together.
 */
#include "account_memory.h"

namespace zv {

QHash<QString, ShopCart>& shopCarts() {
  static QHash<QString, ShopCart> carts;
  return carts;
}

QHash<QString, std::optional<Json>>& linkPreviewCache() {
  static QHash<QString, std::optional<Json>> cache;
  return cache;
}

void clearAccountMemory() {
  shopCarts().clear();
  linkPreviewCache().clear();
}

}  // namespace zv
