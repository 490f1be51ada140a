#pragma once
// Shop orders on the fake server: `shop_order` (one order, for its buyer or its shop) and
// `shop_order_status` (the next step: "sent", "finished" or "cancelled" with a reason; a cancelled
// wallet payment goes back to the buyer's wallet; a finished one goes to the seller's wallet, the total
// less the fee, once ("shop_in"); each step posts an "order" message in the chat of buyer and shop) and
// `shop_rate` (the buyer of a finished order rates the shop, once per order).
#include <string>

#include <nlohmann/json.hpp>

namespace zv::dev {

class DevServer;
struct World;
struct ShopOrder;

void installOrderActions(DevServer& server);

// The orders of a user, as the user sees them, changed after the clock stood at `since`.
nlohmann::ordered_json ordersFor(World& world, const std::string& userId, long long since);

// A new order of `items` ({name, qty, price}) from the seller's shop. A "wallet" order is paid from the
// buyer's wallet at once (status "paid"); any other method starts as "new".
ShopOrder& addShopOrder(World& world, const std::string& buyerId, const std::string& sellerId,
                        const nlohmann::ordered_json& items, const std::string& method);
// The order as one of its two sides sees it.
nlohmann::ordered_json orderRecord(World& world, const ShopOrder& order, const std::string& viewerId);

}  // namespace zv::dev
