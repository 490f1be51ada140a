#pragma once
// The buyer's side of a shop without any screen: reading a shop's record, the rules of its cart, the
// order request, the pending order references and the cache of fetched products. Every store here is
// per account and emptied at sign-out.
#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>
#include <string_view>

#include "account/account_store.h"
#include "net/json.h"

namespace zv {

// The most of one product a cart may hold.
inline constexpr int kCartLineMax = 99;
// How long a fetched product counts as fresh: 10 minutes.
inline constexpr qint64 kProductFreshMs = 10 * 60 * 1000;

// A number of a shop record as a whole number: missing or not a number is 0, a fraction is cut toward zero.
qint64 shopWhole(const Json& record, std::string_view key);
// A product's price; 0 (ask the shop) when it is missing or beyond the largest amount.
qint64 productPrice(const Json& product);
// A product's id as text ("" when it has none).
QString productId(const Json& product);
// The product counts its stock (a numeric `stock`).
std::optional<qint64> productStock(const Json& product);
// Price above 0 and a stock that is not 0.
bool productOrderable(const Json& product);
// The most of it a cart may hold: its stock, at most 99; 99 when it does not count.
int productLimit(const Json& product);

// The products of a business record by id, in record order.
QHash<QString, const Json*> productsById(const Json& business);
// Drops the lines of products the record lacks, that are free or sold out, and lowers the others to
// what the product allows.
void cleanCart(ShopCart& cart, const Json& business);
// The sum of quantity x price over the record's products; lines of other products add nothing. A sum
// that would not fit is held at the largest number, which no wallet covers and the server refuses.
qint64 cartTotal(const ShopCart& cart, const Json& business);
// The same over an index made by productsById: as many steps as the cart has lines.
qint64 cartTotal(const ShopCart& cart, const QHash<QString, const Json*>& byId);

// Sets a line to a quantity: below 1 removes it, above the product's limit is held at the limit.
void setCartQuantity(ShopCart& cart, const Json& product, int quantity);

// The content of `shop_order_place`, sent as a money attempt (which adds its reference).
Json orderBody(const QString& shopId, const ShopCart& cart, const QString& method, const QString& note,
               qint64 total);

// A fetched product: when (the app clock's milliseconds) and what; none after a 404.
struct ProductEntry {
  qint64 fetchedMs = 0;
  std::optional<Json> product;
};
QHash<QString, ProductEntry>& productCache();
// Fresh while at most 10 minutes old.
bool productFresh(const ProductEntry& entry, qint64 nowMs);

// Puts an orderable product of a record with a shop into that shop's cart at 1, unless it is there;
// gives the shop's id, or none when the record names no shop.
std::optional<QString> cartProduct(const Json& product);

// A product picture's address for a server path or address; invalid for data URIs and empty texts.
QUrl productPhotoUrl(const QString& photo, const QString& base);
// The account token may go to this address: it is under the server's base (same scheme, host and port).
bool tokenGoesTo(const QUrl& address, const QString& base);
// A picture address the app loads at all: https, or http on the loopback host.
bool photoAddressAllowed(const QUrl& address);

}  // namespace zv
