#pragma once
// Shops on the fake server: `shop_contact` (a shop by its page's slug or its owner), `shop_product` (one
// product with its price, stock and shop; 404 when there is none), `business` (a shop's whole record as
// a buyer sees it) and `shop_order_place` (an order checked against the shop's items, prices, stock and
// the buyer's wallet; stock is taken, a wallet order is paid at once, and the order is posted as an
// "order" message in the direct chat of buyer and shop; a repeated client_ref gets the first reply).
#include <optional>
#include <string>

#include "world.h"

namespace zv::dev {

class DevServer;
struct Product;
struct Shop;
struct Request;

void installShopActions(DevServer& server);
// The public page of a shop, on the host the app reached the server by.
std::string shopPageLink(const Request& request, const std::string& slug);
// A shop's whole record as `business` gives it to the asking user.
Json businessRecord(World& world, const Request& request, const Shop& shop);

// A shop for its owner (replacing the owner's earlier one); slugs are kept in lower case.
Shop& addShop(World& world, const std::string& ownerId, const std::string& name, const std::string& slug);
// A product of the owner's shop; ids are "p1", "p2", ...
Product& addProduct(World& world, const std::string& ownerId, const std::string& name, long long price,
                    std::optional<long long> stock);

}  // namespace zv::dev
