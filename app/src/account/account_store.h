#pragma once
// What the app keeps in memory for the signed-in account only (caches of records the server sent, carts,
// fetched link previews): sign-out empties all of it at once.
#include <QHash>
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "net/json.h"

namespace zv {

// One shop's cart: product id -> quantity, in the order the lines were first put in.
class ShopCart {
 public:
  using Line = std::pair<QString, int>;
  ShopCart() = default;
  ShopCart(std::initializer_list<Line> lines);
  bool contains(const QString& id) const { return find(id) != nullptr; }
  int value(const QString& id, int fallback = 0) const;
  // Sets the quantity; a new product goes to the end.
  void insert(const QString& id, int quantity);
  // The quantity of a line, made with 0 at the end when there is none.
  int& operator[](const QString& id);
  void remove(const QString& id);
  bool isEmpty() const { return lines_.empty(); }
  int size() const { return static_cast<int>(lines_.size()); }
  const std::vector<Line>& lines() const { return lines_; }
  std::vector<Line>& lines() { return lines_; }
  bool operator==(const ShopCart& other) const = default;

 private:
  const int* find(const QString& id) const;
  std::vector<Line> lines_;
};

// Shop carts: the shop owner's user id -> that shop's cart.
QHash<QString, ShopCart>& shopCarts();

// Link previews fetched in this session: link -> preview map, or none for a failed fetch or an answer
// without a preview. Each link is asked for at most once.
QHash<QString, std::optional<Json>>& linkPreviewCache();

// Other stores tell here how they are emptied.
void onSignOut(std::function<void()> clear);
// Empties every per-account store (sign-out).
void clearAccountStores();

}  // namespace zv
