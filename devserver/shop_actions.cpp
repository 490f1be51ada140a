#include "shop_actions.h"

#include <algorithm>
#include <cctype>

#include "dev_server.h"
#include "request_fields.h"
#include "side_world.h"

namespace zv::dev {
namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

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
    if ((!slug.empty() && shop.slug == slug) || (slug.empty() && owner == user))
      return Reply::ok({{"shop", shopRecord(shop, request.user)}});
  }
  return Reply::ok({{"shop", nullptr}});
}

// `shop_product` {id}: the product with its shop, or null when there is none.
Reply shopProduct(World& world, const Request& request) {
  SideWorld& sides = sidesOf(world);
  const std::string id = trimmed(queryValue(request, "id"));
  if (id.empty()) return Reply::fail("id is needed");
  const auto found = sides.products.find(id);
  if (found == sides.products.end()) return Reply::ok({{"product", nullptr}});
  const Product& product = found->second;
  const auto shop = sides.shops.find(product.ownerId);
  Json record{{"id", product.id}, {"name", product.name}, {"price", product.price}};
  if (product.stock) record["stock"] = *product.stock;
  record["shop"] = {{"id", product.ownerId}, {"name", shop == sides.shops.end() ? std::string() : shop->second.name}};
  return Reply::ok({{"product", record}});
}

}  // namespace

Shop& addShop(World& world, const std::string& ownerId, const std::string& name, const std::string& slug) {
  Shop& shop = sidesOf(world).shops[ownerId];
  shop = Shop{ownerId, name, lowerCase(slug)};
  return shop;
}

Product& addProduct(World& world, const std::string& ownerId, const std::string& name, long long price,
                    std::optional<long long> stock) {
  SideWorld& sides = sidesOf(world);
  const std::string id = "p" + std::to_string(++sides.lastProductId);
  Product& product = sides.products[id];
  product = Product{id, ownerId, name, price, stock};
  return product;
}

void installShopActions(DevServer& server) {
  static constexpr std::pair<const char*, WorldAction> kActions[] = {
      {"shop_contact", shopContact},
      {"shop_product", shopProduct},
  };
  handleAll(server, kActions);
}

}  // namespace zv::dev
