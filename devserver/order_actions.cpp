#include "order_actions.h"

#include "ledger.h"

#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"
#include "side_world.h"

namespace zv::dev {

namespace {

constexpr long long kFeePercent = 2;  // the service's share of the seller's money

// The order of an id when the user is its buyer or its shop; else the refusal.
std::pair<ShopOrder*, std::optional<Reply>> orderFor(World& world, const std::string& id, const std::string& userId) {
  SideWorld& sides = sidesOf(world);
  const auto it = sides.orders.find(id);
  if (it == sides.orders.end()) return {nullptr, Reply::fail("Order not found", 404)};
  if (it->second.buyerId != userId && it->second.sellerId != userId)
    return {nullptr, Reply::fail("This is not your order", 403)};
  return {&it->second, std::nullopt};
}

bool isOneOf(const std::string& status, std::initializer_list<const char*> states) {
  for (const char* state : states)
    if (status == state) return true;
  return false;
}

Reply getOrder(World& world, const Request& request) {
  auto [order, refusal] = orderFor(world, queryValue(request, "id"), request.user);
  if (refusal) return *refusal;
  return Reply::ok({{"order", orderRecord(world, *order, request.user)}});
}

Reply step(World& world, const Request& request) {
  const Json body = bodyOf(request);
  auto [order, refusal] = orderFor(world, textAt(body, "id"), request.user);
  if (refusal) return *refusal;
  const bool seller = order->sellerId == request.user;
  const std::string to = textAt(body, "to");
  bool allowed = false;
  if (to == "sent") {
    allowed = seller && isOneOf(order->status, {"new", "paid"});
  } else if (to == "finished") {
    allowed = order->status == "sent";
  } else if (to == "cancelled") {
    allowed = seller ? isOneOf(order->status, {"new", "paid", "sent"}) : isOneOf(order->status, {"new", "paid"});
  } else {
    return Reply::fail("Unknown order status", 400);
  }
  if (!allowed) return Reply::fail("This order cannot take that step now", 409);
  if (to == "cancelled") {
    if (order->method == "wallet" && !order->refunded) {
      if (world.userById(order->buyerId)) {
        addEntry(world, order->buyerId, "shop_back", order->total, order->shopName);
        order->refunded = true;
      }
    }
    order->cancelledBy = seller ? "shop" : "buyer";
    order->cancelReason = textAt(body, "reason");
  }
  order->status = to;
  return Reply::ok({{"order", orderRecord(world, *order, request.user)}});
}

}  // namespace

ShopOrder& addShopOrder(World& world, const std::string& buyerId, const std::string& sellerId, const Json& items,
                        const std::string& method) {
  SideWorld& sides = sidesOf(world);
  ShopOrder order;
  order.id = "o" + std::to_string(++sides.lastOrderId);
  order.number = 1000 + sides.lastOrderId;
  order.buyerId = buyerId;
  order.sellerId = sellerId;
  order.shopName = userName(world, sellerId);
  order.items = items.is_array() ? items : Json::array();
  for (const Json& item : order.items)
    if (item.is_object()) order.total += item.value("qty", 0LL) * item.value("price", 0LL);
  order.fee = order.total * kFeePercent / 100;
  order.method = method;
  order.createdAt = isoOf(chatsOf(world).tick());
  if (method == "wallet") {
    if (world.userById(buyerId)) addEntry(world, buyerId, "shop", -order.total, order.shopName);
    order.status = "paid";
  }
  return sides.orders[order.id] = std::move(order);
}

Json orderRecord(World& world, const ShopOrder& order, const std::string& viewerId) {
  const bool seller = order.sellerId == viewerId;
  Json out{{"id", order.id},
           {"number", order.number},
           {"role", seller ? "seller" : "buyer"},
           {"status", order.status},
           {"method", order.method},
           {"refunded", order.refunded},
           {"shop", {{"id", order.sellerId}, {"name", order.shopName}}},
           {"buyer", {{"name", userName(world, order.buyerId)}}},
           {"items", order.items},
           {"total", order.total}};
  if (seller) out["fee"] = order.fee;
  out["note"] = order.note;
  out["cancelled_by"] = order.cancelledBy;
  out["cancel_reason"] = order.cancelReason;
  out["created_at"] = order.createdAt;
  return out;
}

void installOrderActions(DevServer& server) {
  server.handle("api", "shop_order", [&server](const Request& request) { return getOrder(server.world(), request); });
  server.handle("api", "shop_order_status",
                [&server](const Request& request) { return step(server.world(), request); });
}

}  // namespace zv::dev
