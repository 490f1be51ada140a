/*
 * Builds a seller's order list with its takings, and a search over the listed shops by text, by
 * distance or by both. Each reply is computed afresh from the side records: matching entries are
 * gathered as pointers, sorted, then turned into JSON, so nothing needs to be kept up to date
 * between requests. The search leaves out unlisted and hidden shops before it looks at anything
 * else. The demo seeding fills the same records and expects the first seller's shop to exist
 * already.
 */
#include "shop_list_actions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "chat_world.h"
#include "dev_server.h"
#include "order_actions.h"
#include "request_fields.h"
#include "shop_actions.h"
#include "side_world.h"

namespace zv::dev {

namespace {

// Applies only to a search without text; a text search with a place also returns shops farther
// away.
constexpr double kNearbyRadiusKm = 50;
constexpr double kEarthRadiusKm = 6371.0;
// The cut comes after sorting, so the shops dropped are the farthest ones or the last by name.
constexpr std::size_t kNearbyMax = 300;

std::string foldedCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Only the field is folded here, so the needle must already be in lower case.
bool holdsText(const std::string& field, const std::string& needle) { return foldedCase(field).find(needle) != std::string::npos; }

bool openOrderStatus(const std::string& status) { return status == "new" || status == "paid" || status == "sent"; }

// "YYYY-MM-DD" and "YYYY-MM" of an ISO time text.
std::string orderDayText(const std::string& iso) { return iso.substr(0, std::min<std::size_t>(10, iso.size())); }
std::string orderMonthText(const std::string& iso) { return iso.substr(0, std::min<std::size_t>(7, iso.size())); }

Reply shopOrders(World& world, const Request& request) {
  SideWorld& sides = sidesOf(world);
  std::vector<const ShopOrder*> mine;
  for (const auto& [id, order] : sides.orders)
    if (order.sellerId == request.user) mine.push_back(&order);
  // Newest first.
  std::sort(mine.begin(), mine.end(), [](const ShopOrder* a, const ShopOrder* b) { return a->number > b->number; });
  // One reading of the clock serves the whole loop, so all orders are measured against the same
  // day and month.
  const std::string now = isoOf(chatsOf(world).tick());
  long long today = 0, month = 0, open = 0;
  Json orders = Json::array();
  for (const ShopOrder* order : mine) {
    orders.push_back(orderRecord(world, *order, request.user));
    if (openOrderStatus(order->status)) ++open;
    // A cancelled order stays in the list but adds nothing to the takings. With 3000 sold today,
    // 5000 earlier this month and 2000 cancelled today, the summary says today 3000 and month
    // 8000.
    if (order->status == "cancelled") continue;
    if (orderDayText(order->createdAt) == orderDayText(now)) today += order->total;
    if (orderMonthText(order->createdAt) == orderMonthText(now)) month += order->total;
  }
  return Reply::ok({{"orders", std::move(orders)}, {"summary", {{"today", today}, {"month", month}, {"open", open}}}});
}

std::optional<double> placeNumberAt(const Json& body, const char* key) {
  const auto it = body.find(key);
  // A number sent as text counts as absent, as does one that is not finite.
  if (it == body.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

Reply shopNearby(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::string q = foldedCase(trimmed(textAt(body, "q")));
  const std::optional<double> lat = placeNumberAt(body, "lat");
  const std::optional<double> lng = placeNumberAt(body, "lng");
  // A missing or out-of-range coordinate is no error: the search goes on as if no place was given.
  const bool placed = lat && lng && std::abs(*lat) <= 90 && std::abs(*lng) <= 180;
  SideWorld& sides = sidesOf(world);
  struct Found {
    const Shop* shop;
    std::optional<double> km;
  };
  std::vector<Found> found;
  for (const auto& [owner, shop] : sides.shops) {
    if (!shop.listed || shop.hidden) continue;
    // The shop's own texts are tried first; its products are scanned only when none of them
    // matches.
    bool matches = q.empty() || holdsText(shop.name, q) || holdsText(shop.category, q) || holdsText(shop.place, q);
    if (!matches)
      for (const auto& [id, product] : sides.products)
        if (product.ownerId == owner && holdsText(product.name, q)) {
          matches = true;
          break;
        }
    if (!matches) continue;
    std::optional<double> km;
    // Stays empty when the searcher or the shop has no place. Such a shop can still be found by
    // text, but not by a search around the searcher alone.
    if (placed && shop.pin) km = distanceKm(*lat, *lng, shop.pin->first, shop.pin->second);
    // Around the searcher without a search text: only shops within the radius.
    if (placed && q.empty() && (!km || *km > kNearbyRadiusKm)) continue;
    found.push_back({&shop, km});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Shops with a distance come first, nearest on top, then the others by name: 2 km, 7 km, then
    // "Asha" before "Zuri" without distances.
    if (a.km && b.km) return *a.km < *b.km;
    // Both having a distance was handled above, so a difference here means exactly one has it, and
    // that one goes first.
    if (a.km != b.km) return a.km.has_value();
    return a.shop->name < b.shop->name;
  });
  if (found.size() > kNearbyMax) found.resize(kNearbyMax);
  Json shops = Json::array();
  for (const Found& one : found) {
    const Shop& shop = *one.shop;
    long long items = 0;
    for (const auto& [id, product] : sides.products)
      if (product.ownerId == shop.ownerId) ++items;
    const User* owner = world.userById(shop.ownerId);
    Json record{{"id", shop.ownerId},
                {"name", shop.name},
                {"avatar_url", nullptr},
                {"category", shop.category},
                {"verified", shop.verified},
                {"rating", {{"avg", shop.ratingAvg}, {"count", shop.ratingCount}}},
                {"place", shop.place},
                {"hours", shop.hours},
                {"offer", shop.offer}};
    // Rounded to two decimals for the reply only, after the radius and the order used the full
    // value: 12.3456 becomes 12.35.
    if (one.km) record["km"] = std::round(*one.km * 100) / 100;
    // An area-only pin is told roughly: the map gives no exact place then.
    if (shop.pin)
      record["map"] = shop.pinExact ? Json{{"lat", shop.pin->first}, {"lng", shop.pin->second}, {"exact", true}}
                                    : Json{{"lat", std::round(shop.pin->first * 100) / 100},
                                           {"lng", std::round(shop.pin->second * 100) / 100},
                                           {"exact", false}};
    record["mine"] = shop.ownerId == request.user;
    record["items"] = items;
    const Conversation* chat = chatsOf(world).directOf(request.user, shop.ownerId);
    record["conversation_id"] = chat ? Json(chat->id) : Json(nullptr);
    // Null both for an owner who is not among the users and for one with an empty key.
    record["public_key"] = owner && !owner->publicKey.empty() ? Json(owner->publicKey) : Json(nullptr);
    shops.push_back(std::move(record));
  }
  return Reply::ok({{"shops", std::move(shops)}});
}

}  // namespace

// The haversine formula on a sphere, with the arguments in degrees. One degree of latitude alone
// gives about 111.19 km.
double distanceKm(double lat1, double lng1, double lat2, double lng2) {
  constexpr double kRadians = 3.14159265358979323846 / 180.0;
  const double dLat = (lat2 - lat1) * kRadians;
  const double dLng = (lng2 - lng1) * kRadians;
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * std::sin(dLng / 2) * std::sin(dLng / 2);
  // Rounding can push the root slightly above 1 for places on opposite sides of the earth, where
  // asin would give NaN; min() prevents that.
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

void seedShopListsDemo(World& world, const std::string& zawadiId, const std::string& barakaId, const std::string& neemaId,
                       const std::string& teamId) {
  SideWorld& sides = sidesOf(world);
  // The shop is looked up rather than indexed, so a missing one is not created as an empty record;
  // it then simply stays unlisted.
  if (const auto shop = sides.shops.find(zawadiId); shop != sides.shops.end()) shop->second.listed = true;
  // More customers of Zawadi's shop: one on its way, one finished, one cancelled.
  const Json greens = Json::array({Json{{"name", "Sukuma wiki"}, {"qty", 2}, {"price", 1500}}});
  ShopOrder& sent = addShopOrder(world, barakaId, zawadiId, greens, "delivery");
  // The status is set straight on the stored order. These orders do not pass through placeOrder,
  // so they take no stock and their lines carry no product id.
  sent.status = "sent";
  ShopOrder& done = addShopOrder(world, barakaId, zawadiId,
                                 Json::array({Json{{"name", "Mchicha"}, {"qty", 5}, {"price", 1000}}}), "delivery");
  done.status = "finished";
  ShopOrder& dropped = addShopOrder(world, neemaId, zawadiId, greens, "delivery");
  dropped.status = "cancelled";
  dropped.cancelledBy = "buyer";
  // A second listed shop that shows only its area.
  Shop& hardware = addShop(world, teamId, "Msaada Hardware", "msaada-hardware");
  hardware.category = "Vifaa vya ujenzi";
  hardware.hours = "Jumatatu - Jumamosi 8:00 - 18:00";
  hardware.place = "Sinza, Dar es Salaam";
  hardware.pin = std::pair{-6.7735, 39.2195};
  hardware.pinExact = false;
  hardware.listed = true;
  // Gives the second shop an item, so a search for "misumari" finds it although none of its own
  // texts hold the word.
  addProduct(world, teamId, "Misumari (kilo)", 4000, 25);
}

void installShopListActions(DevServer& server) {
  // The handler holds the server by reference and asks it for the world at each request, not once
  // at install.
  server.handle("api", "shop_orders", [&server](const Request& request) { return shopOrders(server.world(), request); });
  server.handle("api", "shop_nearby", [&server](const Request& request) { return shopNearby(server.world(), request); });
}

}  // namespace zv::dev
