#pragma once
// Shops on the fake server, as the chat's shop links read them: `shop_contact` (a shop by its page's
// slug or its owner) and `shop_product` (one product with its price, stock and shop).
#include <optional>
#include <string>

#include "world.h"

namespace zv::dev {

class DevServer;
struct Product;
struct Shop;

void installShopActions(DevServer& server);

// A shop for its owner (replacing the owner's earlier one); slugs are kept in lower case.
Shop& addShop(World& world, const std::string& ownerId, const std::string& name, const std::string& slug);
// A product of the owner's shop; ids are "p1", "p2", ...
Product& addProduct(World& world, const std::string& ownerId, const std::string& name, long long price,
                    std::optional<long long> stock);

}  // namespace zv::dev
