/*
 * Keeps a cart as a small vector searched from the front, and the per-account stores as
 * function-local statics, so that each is built at first use whatever the order of static
 * initialisation. Other stores register a clearing function, and sign-out runs these after
 * emptying the carts and link previews itself.
 */
#include "account/account_store.h"

#include <vector>

namespace zv {
namespace {

std::vector<std::function<void()>>& accountStores() {
  static std::vector<std::function<void()>> stores;
  return stores;
}

}  // namespace

ShopCart::ShopCart(std::initializer_list<Line> lines) {
  for (const Line& line : lines) insert(line.first, line.second);
}

const int* ShopCart::find(const QString& id) const {
  for (const Line& line : lines_)
    if (line.first == id) return &line.second;
  return nullptr;
}

int ShopCart::value(const QString& id, int fallback) const {
  const int* quantity = find(id);
  return quantity ? *quantity : fallback;
}

void ShopCart::insert(const QString& id, int quantity) { (*this)[id] = quantity; }

int& ShopCart::operator[](const QString& id) {
  for (Line& line : lines_)
    if (line.first == id) return line.second;
  // The reference returned points into the vector, so it holds only until a line is added or
  // removed.
  lines_.emplace_back(id, 0);
  return lines_.back().second;
}

void ShopCart::remove(const QString& id) {
  std::erase_if(lines_, [&id](const Line& line) { return line.first == id; });
}

QHash<QString, ShopCart>& shopCarts() {
  static QHash<QString, ShopCart> carts;
  return carts;
}

QHash<QString, std::optional<Json>>& linkPreviewCache() {
  static QHash<QString, std::optional<Json>> cache;
  return cache;
}

void onSignOut(std::function<void()> clear) {
  if (clear) accountStores().push_back(std::move(clear));
}

void clearAccountStores() {
  shopCarts().clear();
  linkPreviewCache().clear();
  for (const auto& clear : accountStores()) clear();
}

}  // namespace zv
