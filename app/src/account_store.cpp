/*
 * Holds two per-account maps and a list of clearing callbacks from other stores; clearing empties
 * the maps, then runs the callbacks in the order they were added.
 */
#include "account_store.h"

#include <vector>

namespace zv {
namespace {

std::vector<std::function<void()>>& accountStores() {
  static std::vector<std::function<void()>> stores;
  return stores;
}

}  // namespace

QHash<QString, ShopCart>& shopCarts() {
  static QHash<QString, ShopCart> carts;
  return carts;
}

QHash<QString, std::optional<Json>>& linkPreviewCache() {
  static QHash<QString, std::optional<Json>> cache;
  return cache;
}

void onSignOut(std::function<void()> clear) {
  // An empty function is dropped, since calling it later would throw.
  if (clear) accountStores().push_back(std::move(clear));
}

void clearAccountStores() {
  shopCarts().clear();
  linkPreviewCache().clear();
  for (const auto& clear : accountStores()) clear();
}

}  // namespace zv
