#include "account_store.h"

#include <vector>

namespace zv {
namespace {

std::vector<std::function<void()>>& accountStores() {
  static std::vector<std::function<void()>> stores;
  return stores;
}

}  // namespace

void onSignOut(std::function<void()> clear) {
  if (clear) accountStores().push_back(std::move(clear));
}

void clearAccountStores() {
  for (const auto& clear : accountStores()) clear();
}

}  // namespace zv
