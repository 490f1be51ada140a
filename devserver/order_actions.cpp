/*
 * Keeps shop orders from creation through their steps to a rating, and moves the wallet money that
 * goes with them. addShopOrder charges a wallet buyer at once; `step` later either gives the total
 * back on cancelling or pays the seller on finishing. The flags `refunded` and `paidOut` record
 * which happened, and booksOf reads them to know whether the server still holds the money. Each
 * change takes a new clock stamp, by which ordersFor finds what a user has not yet seen.
 */
#include "order_actions.h"

#include "ledger.h"
#include "money_once.h"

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
  // The pointer leads into the world's own map, so what callers change through it is stored
  // without writing it back.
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

// A finished wallet order pays its seller, once: the total less the service's fee, as the seller's
// record shows them. The fee leaves the books as the service's share.
void payOutToSeller(World& world, ShopOrder& order) {
  // `paidOut` keeps a second call from paying again. When the seller is not a known user the flag
  // stays false, so booksOf goes on counting the total as kept.
  if (order.method != "wallet" || order.refunded || order.paidOut || !world.userById(order.sellerId)) return;
  addEntry(world, order.sellerId, "shop_in", order.total - order.fee, userName(world, order.buyerId),
           "#" + std::to_string(order.number));
  // Entry and fee together make up the whole total that leaves `kept`; leaving out either one
  // would unbalance the books.
  ledgerOf(world).fees += order.fee;
  order.paidOut = true;
}

// Checks who asks and where the order stands, then moves money, then records the new status.
// "finished" and "cancelled" appear in none of the lists of allowed starting states, so both are
// final, and an order cannot be both paid out and refunded by its steps.
Reply step(World& world, const Request& request) {
  const Json body = bodyOf(request);
  auto [order, refusal] = orderFor(world, textAt(body, "id"), request.user);
  if (refusal) return *refusal;
  const bool seller = order->sellerId == request.user;
  const std::string to = textAt(body, "to");
  bool allowed = false;
  if (to == "sent") {
    // addShopOrder starts wallet orders as "paid" and others as "new", so both count as not yet
    // sent.
    allowed = seller && isOneOf(order->status, {"new", "paid"});
  } else if (to == "finished") {
    allowed = seller && isOneOf(order->status, {"new", "paid", "sent"});
  } else if (to == "cancelled") {
    // A paid order is cancelled by the shop only, which gives the money back.
    allowed = seller ? isOneOf(order->status, {"new", "paid", "sent"}) : order->status == "new";
  } else {
    return Reply::fail("Unknown order status", 400);
  }
  // Refused before anything has changed, so a step that is not allowed moves no money and posts no
  // message.
  if (!allowed) return Reply::fail("This order cannot take that step now", 409);
  if (to == "cancelled") {
    if (order->method == "wallet" && !order->refunded) {
      // `refunded` is set only together with the wallet entry, so without a known buyer the total
      // still counts as kept.
      if (world.userById(order->buyerId)) {
        addEntry(world, order->buyerId, "shop_back", order->total, order->shopName);
        order->refunded = true;
      }
    }
    order->cancelledBy = seller ? "shop" : "buyer";
    order->cancelReason = textAt(body, "reason");
  }
  if (to == "finished") payOutToSeller(world, *order);
  order->status = to;
  // The new stamp is above what earlier polls have seen, which makes ordersFor list the order
  // again.
  order->stamp = chatsOf(world).tick();
  // Each step shows in the chat of buyer and shop; the next poll brings it to both.
  if (Conversation* chat = chatsOf(world).directOf(order->buyerId, order->sellerId))
    chatsOf(world).addMessage(*chat, request.user, "order", Json{{"id", order->id}}.dump());
  return Reply::ok({{"order", orderRecord(world, *order, request.user)}});
}

std::string firstNameOf(World& world, const std::string& userId) {
  // Trimmed first, since a leading space would otherwise give an empty first name.
  const std::string name = trimmed(userName(world, userId));
  const auto space = name.find(' ');
  return space == std::string::npos ? name : name.substr(0, space);
}

// `shop_rate` {order, stars, comment}: the buyer of a finished order rates its shop, once per order;
// rating again replaces the earlier rating in the shop's average and reviews.
Reply rate(World& world, const Request& request) {
  const Json body = bodyOf(request);
  auto [order, refusal] = orderFor(world, idAt(body, "order"), request.user);
  if (refusal) return *refusal;
  if (order->buyerId != request.user) return Reply::fail("Only the customer can rate this order", 403);
  if (order->status != "finished") return Reply::fail("You can rate the shop once the order is finished", 409);
  const std::optional<long long> stars = wholeAt(body, "stars");
  if (!stars || *stars < 1 || *stars > 5) return Reply::fail("Choose 1 to 5 stars.", 400);
  const std::string comment = trimmed(textAt(body, "comment"));
  if (comment.size() > 800) return Reply::fail("The comment is too long", 400);  // 200 characters of UTF-8
  // A seller without a shop record has no average to change; the rating is still kept on the order
  // below.
  const auto shop = sidesOf(world).shops.find(order->sellerId);
  if (shop != sidesOf(world).shops.end()) {
    Shop& rated = shop->second;
    // The shop stores only average and count, so the sum is rebuilt from them. With an average of
    // 4.0 from 2 ratings the sum is 8; changing this order's 3 stars to 5 gives 8 - 3 + 5 = 10,
    // still over 2 ratings, so 5.0.
    double sum = rated.ratingAvg * static_cast<double>(rated.ratingCount);
    long long count = rated.ratingCount;
    // Stars above 0 mean this order was rated before. The test on `count` keeps it from going
    // below zero.
    if (order->ratedStars > 0 && count > 0) {
      sum -= static_cast<double>(order->ratedStars);
      --count;
    }
    sum += static_cast<double>(*stars);
    ++count;
    rated.ratingCount = count;
    rated.ratingAvg = sum / static_cast<double>(count);
    // This order's earlier review is dropped and the new one goes first. Rating again without a
    // comment therefore removes the old review, while the stars still count.
    Json kept = Json::array();
    for (const Json& review : rated.reviews)
      if (!review.is_object() || review.value("order", std::string()) != order->id) kept.push_back(review);
    if (!comment.empty())
      kept.insert(kept.begin(), Json{{"stars", *stars},
                                     {"comment", comment},
                                     {"name", firstNameOf(world, request.user)},
                                     {"order", order->id}});
    rated.reviews = std::move(kept);
  }
  // Set only after the shop's average, which needs the earlier stars to take them out.
  order->ratedStars = *stars;
  order->ratedComment = comment;
  order->stamp = chatsOf(world).tick();
  return Reply::ok({{"order", orderRecord(world, *order, request.user)}});
}

}  // namespace

// Builds the order, sums its lines, works out the fee and takes a wallet payment before storing
// it. The fee is fixed here and reused at payout: a total of 12,375 gives 123 * 2 + 75 * 2 / 100 =
// 246 + 1 = 247.
ShopOrder& addShopOrder(World& world, const std::string& buyerId, const std::string& sellerId, const Json& items,
                        const std::string& method) {
  SideWorld& sides = sidesOf(world);
  ShopOrder order;
  order.id = "o" + std::to_string(++sides.lastOrderId);
  // Id and number come from one counter: count 7 gives "o7" and number 1007.
  order.number = 1000 + sides.lastOrderId;
  order.buyerId = buyerId;
  order.sellerId = sellerId;
  const auto shop = sides.shops.find(sellerId);
  // The name is copied into the order; without a shop, or with an unnamed one, the seller's own
  // name stands in.
  order.shopName = shop != sides.shops.end() && !shop->second.name.empty() ? shop->second.name : userName(world, sellerId);
  order.items = items.is_array() ? items : Json::array();
  // Seeded lines are summed with a check: a line that would not fit is left out.
  for (const Json& item : order.items) {
    // Both results go to locals, so `order.total` keeps its value when either calculation
    // overflows.
    long long line = 0, total = 0;
    if (!item.is_object() || __builtin_mul_overflow(item.value("qty", 0LL), item.value("price", 0LL), &line) ||
        __builtin_add_overflow(order.total, line, &total))
      continue;
    order.total = total;
  }
  // The fee in whole shillings, rounded down, without overflowing a large total.
  order.fee = order.total / 100 * kFeePercent + order.total % 100 * kFeePercent / 100;
  order.method = method;
  order.stamp = chatsOf(world).tick();
  order.createdAt = isoOf(order.stamp);
  if (method == "wallet") {
    if (world.userById(buyerId)) addEntry(world, buyerId, "shop", -order.total, order.shopName);
    order.status = "paid";
  }
  // The key is read before the assignment moves the contents, and the reference returned is to the
  // stored order.
  return sides.orders[order.id] = std::move(order);
}

// Only the seller sees the fee, and only the buyer's view carries the rating. A viewer who is not
// the seller gets the buyer's view, so callers such as orderFor and ordersFor check the user
// first.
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
  if (!seller && order.ratedStars > 0)
    out["my_rating"] = Json{{"stars", order.ratedStars}, {"comment", order.ratedComment}};
  return out;
}

Json ordersFor(World& world, const std::string& userId, long long since) {
  Json out = Json::array();
  // Without side data there are no orders, so the list is empty.
  if (!world.sides) return out;
  for (const auto& [id, order] : world.sides->orders)
    if (order.stamp > since && (order.buyerId == userId || order.sellerId == userId))
      out.push_back(orderRecord(world, order, userId));
  return out;
}

// Only the status step goes through runMoneyOnce, because it can refund or pay out. The handlers
// hold `server` by reference, so it must outlive them.
void installOrderActions(DevServer& server) {
  server.handle("api", "shop_order", [&server](const Request& request) { return getOrder(server.world(), request); });
  server.handle("api", "shop_order_status",
                [&server](const Request& request) { return runMoneyOnce(server.world(), request, step); });
  server.handle("api", "shop_rate", [&server](const Request& request) { return rate(server.world(), request); });
}

}  // namespace zv::dev
