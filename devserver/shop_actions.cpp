/*
 * Serves shops to buyers and takes their orders, all from the side records of the world. The read
 * actions look up a shop or product and turn it into JSON, leaving out or nulling what the shop
 * does not have. Placing an order checks the whole basket against the stored products first, then
 * takes the stock, adds the order and posts it in the direct chat. Shops are keyed by their
 * owner's id and products point back to that owner, which is how the two are joined throughout.
 */
#include "shop_actions.h"

#include <algorithm>
#include <cctype>

#include "chat_world.h"
#include "dev_server.h"
#include "ledger.h"
#include "money_once.h"
#include "order_actions.h"
#include "request_fields.h"
#include "side_world.h"

namespace zv::dev {

// The public page of a shop, on the host the app reached the server by.
std::string shopPageLink(const Request& request, const std::string& slug) {
  const auto host = request.headers.find("host");
  return "http://" + (host == request.headers.end() ? std::string("127.0.0.1") : host->second) + "/duka/" + slug;
}

namespace {

std::string lowerCase(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The owner's id doubles as the shop's id, since an owner has one shop at most.
Json shopRecord(const Shop& shop, const std::string& viewerId) {
  return Json{{"id", shop.ownerId}, {"name", shop.name}, {"slug", shop.slug}, {"mine", shop.ownerId == viewerId}};
}

// `shop_contact` {slug} or {user}: the shop, or null when there is none.
Reply shopContact(World& world, const Request& request) {
  const SideWorld& sides = sidesOf(world);
  const std::string slug = lowerCase(trimmed(queryValue(request, "slug")));
  const std::string user = trimmed(queryValue(request, "user"));
  if (slug.empty() && user.empty()) return Reply::fail("slug or user is needed");
  for (const auto& [owner, shop] : sides.shops) {
    // A given slug decides alone: the user is compared only when the slug is empty, so a wrong
    // slug with a right user finds nothing.
    if ((!slug.empty() && shop.slug == slug) || (slug.empty() && owner == user))
      return Reply::ok({{"shop", shopRecord(shop, request.user)}});
  }
  return Reply::ok({{"shop", nullptr}});
}

Json ratingOf(const Shop& shop) { return Json{{"avg", shop.ratingAvg}, {"count", shop.ratingCount}}; }

Json productRecord(const Product& product) {
  Json record{{"id", product.id}, {"name", product.name}, {"price", product.price}, {"photo", product.photo}};
  // The key is left out when stock is not counted, so a client can tell "not counted" from 0,
  // which means sold out.
  if (product.stock) record["stock"] = *product.stock;
  return record;
}

// The buyer has no order at this shop yet.
bool firstOrderAt(World& world, const std::string& buyerId, const std::string& sellerId) {
  // Orders of any status count, so a buyer whose single order was cancelled is no longer a
  // first-time buyer.
  for (const auto& [id, order] : sidesOf(world).orders)
    if (order.buyerId == buyerId && order.sellerId == sellerId) return false;
  return true;
}

// `shop_product` {id}: the product with its shop; 404 when there is none.
Reply shopProduct(World& world, const Request& request) {
  SideWorld& sides = sidesOf(world);
  const std::string id = trimmed(queryValue(request, "id"));
  if (id.empty()) return Reply::fail("id is needed");
  const auto found = sides.products.find(id);
  if (found == sides.products.end()) return Reply::fail("This item is no longer available.", 404);
  const Product& product = found->second;
  const auto shop = sides.shops.find(product.ownerId);
  Json record = productRecord(product);
  record["mine"] = product.ownerId == request.user;
  // This local hides the function of the same name until the end of the method. A product whose
  // owner has no shop record still gets an answer, with an empty shop name and no verified or
  // rating keys.
  Json shopRecord{{"id", product.ownerId}, {"name", shop == sides.shops.end() ? std::string() : shop->second.name}};
  if (shop != sides.shops.end()) {
    shopRecord["verified"] = shop->second.verified;
    shopRecord["rating"] = ratingOf(shop->second);
  }
  record["shop"] = std::move(shopRecord);
  return Reply::ok({{"product", record}});
}

// `business` {user}: the user's shop as others see it, or null when they have none.
Reply business(World& world, const Request& request) {
  SideWorld& sides = sidesOf(world);
  const std::string user = trimmed(queryValue(request, "user"));
  if (user.empty()) return Reply::fail("user is needed");
  const auto found = sides.shops.find(user);
  if (found == sides.shops.end()) return Reply::ok({{"business", nullptr}});
  return Reply::ok({{"business", businessRecord(world, request, found->second)}});
}

}  // namespace

Json businessRecord(World& world, const Request& request, const Shop& shop) {
  SideWorld& sides = sidesOf(world);
  Json record{{"user", shop.ownerId},   {"name", shop.name},   {"category", shop.category},
              {"hours", shop.hours},    {"place", shop.place}, {"offer", shop.offer},
              {"verified", shop.verified}, {"rating", ratingOf(shop)}};
  record["map"] = shop.pin ? Json{{"lat", shop.pin->first}, {"lng", shop.pin->second}, {"exact", shop.pinExact}}
                           : Json::object();
  // The product map walks its ids as text, which would put "p10" before "p2"; the sort below
  // restores the order of creation.
  Json products = Json::array();
  for (const auto& [id, product] : sides.products)
    if (product.ownerId == shop.ownerId) products.push_back(productRecord(product));
  // Ids in the order they were made: "p2" before "p10".
  std::stable_sort(products.begin(), products.end(), [](const Json& a, const Json& b) {
    const std::string x = a.value("id", std::string()), y = b.value("id", std::string());
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  record["products"] = std::move(products);
  // Reviews of rated orders carry their order for the server's own bookkeeping only.
  Json reviews = Json::array();
  // Each review is taken by value, so erasing "order" changes the copy and the shop keeps its own
  // record whole.
  for (Json review : shop.reviews) {
    if (review.is_object()) review.erase("order");
    reviews.push_back(std::move(review));
  }
  record["reviews"] = std::move(reviews);
  record["first_order"] = firstOrderAt(world, request.user, shop.ownerId);
  record["about"] = shop.about;
  record["listed"] = shop.listed;
  record["hidden"] = shop.hidden;
  record["link"] = shop.linkOn ? Json(shopPageLink(request, shop.slug)) : Json(nullptr);
  return record;
}

namespace {

// Accepts exactly 24 characters of 0-9 and a-f; capital letters are refused.
bool isClientRef(const std::string& ref) {
  if (ref.size() != 24) return false;
  return std::all_of(ref.begin(), ref.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// `shop_order_place` {shop, items [{id, qty}], method, note, total, client_ref}.
Reply placeOrder(World& world, const Request& request) {
  // Works in two phases: everything down to the wallet check only reads, and the stock loop is the
  // first step that writes. Keep new checks above that loop, or a refused order could leave stock
  // already taken.
  const Json body = bodyOf(request);
  const std::string ref = textAt(body, "client_ref");
  if (!isClientRef(ref)) return Reply::fail("client_ref is needed");
  SideWorld& sides = sidesOf(world);
  const std::string sellerId = idAt(body, "shop");
  const auto shop = sides.shops.find(sellerId);
  if (shop == sides.shops.end()) return Reply::fail("This shop is not available.", 404);
  if (sellerId == request.user) return Reply::fail("You cannot order from your own shop.", 403);
  const std::string method = textAt(body, "method");
  if (method != "wallet" && method != "delivery") return Reply::fail("Choose how to pay.");
  const std::string note = textAt(body, "note");
  if (note.size() > 1200) return Reply::fail("The note is too long.");
  const auto itemsAt = body.find("items");
  if (itemsAt == body.end() || !itemsAt->is_array() || itemsAt->empty())
    return Reply::fail("Choose at least one item.");
  Json lines = Json::array();
  // Holds the quantity per product id, both to refuse a repeated id and to take the stock once all
  // lines have passed.
  std::map<std::string, long long> taken;
  long long total = 0;
  for (const Json& item : *itemsAt) {
    if (!item.is_object()) return Reply::fail("An item could not be read.");
    const std::string id = idAt(item, "id");
    const std::optional<long long> qty = wholeAt(item, "qty");
    const auto product = sides.products.find(id);
    if (product == sides.products.end() || product->second.ownerId != sellerId)
      return Reply::fail("An item is no longer sold here. Please check your order again.", 409);
    // A repeated id is refused because each line is checked against the full stock: with 5 left,
    // two lines of 3 would both pass and take 6.
    if (!qty || *qty < 1 || *qty > 99 || taken.count(id)) return Reply::fail("An item has a wrong quantity.");
    const Product& sold = product->second;
    if (sold.price <= 0) return Reply::fail(sold.name + ": ask the shop for the price.", 409);
    if (sold.stock && *sold.stock < *qty) return Reply::fail(sold.name + ": only " + std::to_string(*sold.stock) + " left.", 409);
    taken[id] = *qty;
    long long line = 0;
    // The builtins return true on overflow, so a sum that does not fit in a long long never
    // reaches the comparison with the client's total.
    if (__builtin_mul_overflow(sold.price, *qty, &line) || __builtin_add_overflow(total, line, &total))
      return Reply::fail("This order is too large.", 400);
    // Name and price are copied from the stored product, not from the request, so the order line
    // keeps what was valid when it was placed.
    lines.push_back(Json{{"id", sold.id}, {"name", sold.name}, {"qty", *qty}, {"price", sold.price}});
  }
  // The client must name the sum it showed the buyer. Two items at 1500 and one at 4000 need a
  // total of 7000; a missing total is an empty optional, which equals no number and fails here
  // too.
  if (wholeAt(body, "total") != total) return Reply::fail("Prices have changed. Please check your order again.", 409);
  if (method == "wallet") {
    // The balance may equal the total exactly. This step only checks it; the method is passed on
    // to addShopOrder below.
    const std::optional<long long> balance = walletOf(world, request.user);
    if (!balance) return Reply::fail("You have no wallet.", 403);
    if (*balance < total) return Reply::fail("Your wallet balance is too low.", 402);
  }
  for (const auto& [id, qty] : taken) {
    // The id was found in the loop above, so the lookup cannot create an empty product, and the
    // quantity was checked against this stock, so it cannot go below zero.
    Product& sold = sides.products[id];
    if (sold.stock) *sold.stock -= qty;
  }
  ShopOrder& order = addShopOrder(world, request.user, sellerId, lines, method);
  order.note = note;
  // Without a direct chat between the two the order still stands; only the message is skipped.
  if (Conversation* chat = chatsOf(world).directOf(request.user, sellerId))
    chatsOf(world).addMessage(*chat, request.user, "order", Json{{"id", order.id}}.dump());
  Json reply{{"order", orderRecord(world, order, request.user)}};
  // Read after the order was added, and for either way of paying; a buyer without a wallet gets no
  // "wallet" key.
  if (const std::optional<long long> balance = walletOf(world, request.user)) reply["wallet"] = *balance;
  return Reply::ok(reply);
}

}  // namespace

Shop& addShop(World& world, const std::string& ownerId, const std::string& name, const std::string& slug) {
  Shop& shop = sidesOf(world).shops[ownerId];
  // The whole record is replaced, so an earlier shop's reviews, pin and listing fall back to their
  // defaults. The owner's products stay, as they live in a map of their own.
  shop = Shop{ownerId, name, lowerCase(slug)};
  return shop;
}

Product& addProduct(World& world, const std::string& ownerId, const std::string& name, long long price,
                    std::optional<long long> stock) {
  SideWorld& sides = sidesOf(world);
  const std::string id = "p" + std::to_string(++sides.lastProductId);
  Product& product = sides.products[id];
  // The returned reference stays valid while more products are added, because std::map does not
  // move its elements.
  product = Product{id, ownerId, name, price, stock, {}};
  return product;
}

void installShopActions(DevServer& server) {
  static constexpr std::pair<const char*, WorldAction> kActions[] = {
      {"shop_contact", shopContact},
      {"shop_product", shopProduct},
      {"business", business},
  };
  handleAll(server, kActions);
  // Bound apart from the read actions because placeOrder keeps no record of client_ref itself.
  // Listed in kActions, a resent order would run again and take the stock twice.
  static constexpr std::pair<const char*, WorldAction> kMoney[] = {{"shop_order_place", placeOrder}};
  handleMoneyAll(server, kMoney);
}

}  // namespace zv::dev
