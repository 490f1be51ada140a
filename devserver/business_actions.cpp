/*
 * Lets a seller save or delete a shop with its price list and switch its public page on or off.
 * The shop is found by the id of the signed-in user, and products carry that id as their owner, so
 * a request works on the seller's own records. A save replaces the whole record: it checks the
 * input first, then fills in the shop and the map pin, and last brings the price list in line with
 * the items sent. The slug made during a save is what the page link is built from.
 */
#include "business_actions.h"

#include <cctype>
#include <cmath>
#include <set>

#include "dev_server.h"
#include "request_fields.h"
#include "shop_actions.h"
#include "side_world.h"

namespace zv::dev {
namespace {

constexpr std::size_t kItemsMax = 30;
constexpr std::size_t kPhotoTextMax = 250000;
constexpr long long kPriceMax = 999999999;  // the largest amount the app reads

// A slug from the shop's name: lower-case letters and digits joined by "-", unique among the shops.
std::string slugFor(const SideWorld& sides, const std::string& name, const std::string& ownerId) {
  std::string slug;
  // A run of other characters becomes a single "-", and none is left at either end: "Mama's
  // Shop!" gives "mama-s-shop".
  for (const unsigned char c : name) {
    if (std::isalnum(c))
      slug += static_cast<char>(std::tolower(c));
    else if (!slug.empty() && slug.back() != '-')
      slug += '-';
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // A name without a single letter or digit, such as "!!!", would leave an empty slug.
  if (slug.empty()) slug = "duka";
  std::string candidate = slug;
  // Tries "duka", then "duka-2", "duka-3" and so on until no other owner has it. The owner's own
  // shop is left out of the comparison, so it does not block itself.
  for (int n = 2;; ++n) {
    bool taken = false;
    for (const auto& [owner, shop] : sides.shops)
      if (owner != ownerId && shop.slug == candidate) taken = true;
    if (!taken) return candidate;
    candidate = slug + "-" + std::to_string(n);
  }
}

std::optional<double> realAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Only the area: the point to two decimals, about a kilometre.
double areaOf(double value) { return std::round(value * 100) / 100; }

// Only plain digits count; empty text, a sign or a decimal point gives no value, while "0" is a
// real zero. The limit of nine digits keeps stoll from overflowing.
std::optional<long long> stockOf(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(text);
}

// `business_save` {pin, map_exact, listed, offer, name, category, hours, place, about, products}.
Reply businessSave(World& world, const Request& request) {
  const Json body = bodyOf(request);
  SideWorld& sides = sidesOf(world);
  const std::string name = trimmed(textAt(body, "name"));
  if (name.empty()) return Reply::fail("Give your business a name.");
  if (name.size() > 320) return Reply::fail("The name is too long.");
  const auto productsAt = body.find("products");
  // A missing or malformed list counts as empty, and an empty list removes all of the seller's
  // products at the end of the save.
  const Json products = productsAt != body.end() && productsAt->is_array() ? *productsAt : Json::array();
  if (products.size() > kItemsMax) return Reply::fail("A price list can have at most 30 items.");
  // All items are checked before anything is written, so a refused save leaves the shop and its
  // products as they were.
  for (const Json& item : products) {
    if (!item.is_object() || trimmed(textAt(item, "name")).empty()) return Reply::fail("An item could not be read.");
    if (textAt(item, "photo").size() > kPhotoTextMax) return Reply::fail("A photo is too large.");
    if (wholeAt(item, "price").value_or(0) > kPriceMax)
      return Reply::fail(request.language == "sw" ? "Bei isizidi TSh 999,999,999." : "A price can be at most TSh 999,999,999.");
  }
  // This must be asked before the next line, because operator[] creates the shop if there is none.
  const bool isNew = !sides.shops.count(request.user);
  Shop& shop = sides.shops[request.user];
  if (isNew) {
    shop.ownerId = request.user;
    shop.linkOn = false;
  }
  // shop.name still holds the old name here, which is what shows a rename. A rename gives a new
  // slug, and so a new link, and the line below takes the verified mark away; saving under the
  // same name keeps both.
  if (isNew || shop.name != name) shop.slug = slugFor(sides, name, request.user);
  if (!isNew && shop.name != name) shop.verified = false;
  shop.name = name;
  shop.category = trimmed(textAt(body, "category"));
  shop.hours = trimmed(textAt(body, "hours"));
  shop.place = trimmed(textAt(body, "place"));
  shop.about = trimmed(textAt(body, "about"));
  shop.offer = trimmed(textAt(body, "offer"));
  shop.listed = flagAt(body, "listed").value_or(false);
  const bool exact = flagAt(body, "map_exact").value_or(true);
  const auto pinAt = body.find("pin");
  std::optional<std::pair<double, double>> pin;
  if (pinAt != body.end() && pinAt->is_object()) {
    const std::optional<double> lat = realAt(*pinAt, "lat"), lng = realAt(*pinAt, "lng");
    // Both coordinates must be present and in range, otherwise the request counts as having no pin
    // and the stored one is cleared.
    if (lat && lng && std::abs(*lat) <= 90 && std::abs(*lng) <= 180) pin = std::pair{*lat, *lng};
  }
  if (!pin) {
    shop.pin.reset();
    shop.pinExact = false;
  } else if (!exact) {
    // Rounding happens before storing, so the exact point is not kept: -6.79235 becomes -6.79.
    shop.pin = std::pair{areaOf(pin->first), areaOf(pin->second)};
    shop.pinExact = false;
  } else if (shop.pin && !shop.pinExact && *shop.pin == *pin) {
    // The area sent back as it came: it stays an area, there is no exact place behind it.
  } else {
    shop.pin = pin;
    shop.pinExact = true;
  }
  // The price list: kept items by id, new ones made, the rest gone.
  std::set<std::string> kept;
  for (const Json& item : products) {
    const std::string id = idAt(item, "id");
    const auto old = sides.products.find(id);
    Product* product = nullptr;
    // An id is honoured only if it is the seller's own product and was not used earlier in this
    // list. An unknown id, another seller's id or a repeated one makes a new product instead.
    if (!id.empty() && old != sides.products.end() && old->second.ownerId == request.user && !kept.count(id)) {
      product = &old->second;
    } else {
      product = &addProduct(world, request.user, "", 0, std::nullopt);
    }
    kept.insert(product->id);
    product->name = trimmed(textAt(item, "name"));
    const std::optional<long long> price = wholeAt(item, "price");
    // A missing, zero or negative price is stored as 0.
    product->price = price && *price > 0 ? *price : 0;
    product->photo = textAt(item, "photo");
    // Say the app loaded a stock of 5 and orders have since brought it to 3. Sending stock "5"
    // with stock_was "5" leaves the 3 alone, while "8" with "5" sets 8. A new product takes the
    // stock as sent.
    const std::string stock = textAt(item, "stock");
    // An unchanged stock keeps what orders left of it meanwhile.
    if (product->id != id || stock != textAt(item, "stock_was")) product->stock = stockOf(stock);
  }
  // What was not kept above is removed, for this seller only. erase returns the next iterator, so
  // the loop steps forward itself only when nothing was erased.
  for (auto it = sides.products.begin(); it != sides.products.end();) {
    if (it->second.ownerId == request.user && !kept.count(it->first))
      it = sides.products.erase(it);
    else
      ++it;
  }
  return Reply::ok({{"business", businessRecord(world, request, shop)}});
}

// `business_delete` {}: the shop and its price list go.
Reply businessDelete(World& world, const Request& request) {
  SideWorld& sides = sidesOf(world);
  // Deleting without having a shop does nothing and still succeeds.
  sides.shops.erase(request.user);
  for (auto it = sides.products.begin(); it != sides.products.end();) {
    if (it->second.ownerId == request.user)
      it = sides.products.erase(it);
    else
      ++it;
  }
  return Reply::ok(Json::object());
}

// `shop_link` {on}: the page's link while it is on, null when off.
Reply shopLink(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::optional<bool> on = flagAt(body, "on");
  // A missing "on" is refused instead of being read as false, which would turn the page off by
  // accident.
  if (!on) return Reply::fail("on is needed");
  SideWorld& sides = sidesOf(world);
  const auto found = sides.shops.find(request.user);
  if (found == sides.shops.end()) return Reply::fail("Make your business profile first.", 404);
  found->second.linkOn = *on;
  if (!*on) return Reply::ok({{"link", nullptr}});
  return Reply::ok({{"link", shopPageLink(request, found->second.slug)}});
}

}  // namespace

void installBusinessActions(DevServer& server) {
  // Links the action names the app sends to their functions; a new action needs a row here.
  static constexpr std::pair<const char*, WorldAction> kActions[] = {
      {"business_save", businessSave},
      {"business_delete", businessDelete},
      {"shop_link", shopLink},
  };
  handleAll(server, kActions);
}

}  // namespace zv::dev
