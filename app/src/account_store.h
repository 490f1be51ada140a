#pragma once
// What the app keeps in memory for the signed-in account only (caches of records the server sent, carts,
// fetched link previews): sign-out empties all of it at once.
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

#include "json.h"

namespace zv {

// Shop carts: the shop owner's user id -> (product id -> quantity).
using ShopCart = QHash<QString, int>;
QHash<QString, ShopCart>& shopCarts();

// Link previews fetched in this session: link -> preview map, or none for a failed fetch or an answer
// without a preview. Each link is asked for at most once.
QHash<QString, std::optional<Json>>& linkPreviewCache();

// Other stores tell here how they are emptied.
void onSignOut(std::function<void()> clear);
// Empties every per-account store (sign-out).
void clearAccountStores();

}  // namespace zv
