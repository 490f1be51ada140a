/*
 * Applies the rules of a buyer's cart to the shop's product records, builds the order request, and
 * decides which picture addresses may be loaded and which may carry the account token. The
 * single-product readers (id, stock, price) feed productOrderable and productLimit, and the cart
 * functions build on those, so a change to a reader alters cleaning and adding alike. Carts hold
 * only ids and quantities; prices are looked up in the record each time a total is made. Fetched
 * products sit in a process-wide cache that is cleared at sign-out.
 */
#include "shop/shop_cart.h"

#include <QSet>
#include <algorithm>
#include <limits>

#include "net/json_values.h"
#include "money/amounts.h"

namespace zv {
namespace {

// The per-account stores of this file empty themselves at sign-out.
void registerShopStores() {
  static const bool once = [] {
    onSignOut([] { productCache().clear(); });
    return true;
  }();
  (void)once;
}

// QUrl gives -1 when the address names no port. Filling in the scheme's default makes an address
// with an explicit 443 equal to an https one without a port.
int portOf(const QUrl& address) {
  if (address.port() != -1) return address.port();
  if (address.scheme() == QLatin1String("https")) return 443;
  if (address.scheme() == QLatin1String("http")) return 80;
  return -1;
}

}  // namespace

qint64 shopWhole(const Json& record, std::string_view key) { return cutWhole(record, key).value_or(0); }

QString productId(const Json& product) { return valueText(product, "id").value_or(QString()); }

// None and 0 mean different things: none is a product that does not count its stock, 0 is sold
// out. Callers must keep them apart.
std::optional<qint64> productStock(const Json& product) {
  const Json* stock = member(product, "stock");
  if (!stock || !stock->is_number()) return std::nullopt;
  return cutWhole(*stock).value_or(0);
}

qint64 productPrice(const Json& product) { return amountIn(product, "price").value_or(0); }

// An uncounted stock stands in as 1 here, so it passes the test for not being 0.
bool productOrderable(const Json& product) { return productPrice(product) > 0 && productStock(product).value_or(1) != 0; }

int productLimit(const Json& product) {
  const std::optional<qint64> stock = productStock(product);
  if (!stock) return kCartLineMax;
  return static_cast<int>(std::clamp<qint64>(*stock, 0, kCartLineMax));
}

// The pointers lead into the business record, so it must outlive the index and stay unchanged
// while the index is used. When an id occurs twice the first product wins, which cartTotal over
// the record follows too.
QHash<QString, const Json*> productsById(const Json& business) {
  QHash<QString, const Json*> byId;
  const Json* products = member(business, "products");
  if (!products || !products->is_array()) return byId;
  for (const Json& product : *products) {
    if (!product.is_object()) continue;
    const QString id = productId(product);
    if (!id.isEmpty() && !byId.contains(id)) byId.insert(id, &product);
  }
  return byId;
}

void cleanCart(ShopCart& cart, const Json& business) {
  const QHash<QString, const Json*> byId = productsById(business);
  auto& lines = cart.lines();
  std::erase_if(lines, [&byId](ShopCart::Line& line) {
    const Json* product = byId.value(line.first);
    if (!product || !productOrderable(*product)) return true;
    line.second = std::min(line.second, productLimit(*product));
    // The limit can be 0 even for a product that passed the test above: a negative stock is not 0,
    // but productLimit clamps it to 0. The line is then dropped here.
    return line.second < 1;
  });
}

namespace {

// total + quantity x price, held at the largest number when it would not fit.
qint64 addLine(qint64 total, qint64 quantity, qint64 price) {
  // Both steps are checked because signed overflow is undefined in C++. Once the total is at the
  // largest number, adding a further positive line overflows again and keeps it there.
  qint64 line = 0, sum = 0;
  if (__builtin_mul_overflow(quantity, price, &line) || __builtin_add_overflow(total, line, &sum))
    return std::numeric_limits<qint64>::max();
  return sum;
}

}  // namespace

qint64 cartTotal(const ShopCart& cart, const Json& business) {
  qint64 total = 0;
  const Json* products = member(business, "products");
  if (!products || !products->is_array()) return 0;
  // Ids already seen are skipped, so a product listed twice is charged once, at its first price,
  // as in the overload that takes the index.
  QSet<QString> counted;
  for (const Json& product : *products) {
    if (!product.is_object()) continue;
    const QString id = productId(product);
    if (id.isEmpty() || counted.contains(id)) continue;
    counted.insert(id);
    total = addLine(total, cart.value(id), productPrice(product));
  }
  return total;
}

qint64 cartTotal(const ShopCart& cart, const QHash<QString, const Json*>& byId) {
  qint64 total = 0;
  for (const auto& [id, quantity] : cart.lines())
    if (const Json* product = byId.value(id)) total = addLine(total, quantity, productPrice(*product));
  return total;
}

void setCartQuantity(ShopCart& cart, const Json& product, int quantity) {
  const QString id = productId(product);
  if (id.isEmpty()) return;
  // The limit is applied before the test below, so asking for 5 of a sold-out product gives 0 and
  // removes the line.
  quantity = std::min(quantity, productLimit(product));
  if (quantity < 1) {
    cart.remove(id);
    return;
  }
  cart.insert(id, quantity);
}

// The total is taken as given and not worked out from the lines, so the caller must pass the one
// that belongs to this cart.
Json orderBody(const QString& shopId, const ShopCart& cart, const QString& method, const QString& note,
               qint64 total) {
  Json items = Json::array();
  for (const auto& [id, quantity] : cart.lines())
    if (quantity > 0) items.push_back(Json{{"id", id}, {"qty", quantity}});
  Json body = Json::object();
  body["shop"] = shopId;
  body["items"] = std::move(items);
  body["method"] = method;
  body["note"] = note.trimmed();
  body["total"] = total;
  return body;
}

QHash<QString, ProductEntry>& productCache() {
  static QHash<QString, ProductEntry> cache;
  // Any use of the cache goes through here, so the sign-out handler is in place before an entry
  // can be added.
  registerShopStores();
  return cache;
}

bool productFresh(const ProductEntry& entry, qint64 nowMs) { return nowMs - entry.fetchedMs <= kProductFreshMs; }

// The shop's id comes back even when nothing was added, because the product is not orderable or
// has no id. A quantity the buyer already chose is left as it is.
std::optional<QString> cartProduct(const Json& product) {
  const Json* shop = member(product, "shop");
  if (!shop || !shop->is_object()) return std::nullopt;
  const std::optional<QString> shopId = text(*shop, "id");
  if (!shopId || shopId->isEmpty()) return std::nullopt;
  const QString id = productId(product);
  if (productOrderable(product) && !id.isEmpty()) {
    ShopCart& cart = shopCarts()[*shopId];
    if (!cart.contains(id)) cart.insert(id, 1);
  }
  return shopId;
}

QUrl productPhotoUrl(const QString& photo, const QString& base) {
  if (photo.isEmpty() || photo.startsWith(QLatin1String("data:image"))) return {};
  if (photo.startsWith(QLatin1String("http"))) return QUrl(photo, QUrl::StrictMode);
  // Slashes are trimmed on both sides of the join so that exactly one stands at each seam: a base
  // with a trailing slash and the photo "/a/b.jpg" give the base, then "/chat/a/b.jpg".
  QString root = base;
  while (root.endsWith(QLatin1Char('/'))) root.chop(1);
  QString path = photo;
  while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  return QUrl(root + QStringLiteral("/chat/") + path, QUrl::StrictMode);
}

bool tokenGoesTo(const QUrl& address, const QString& base) {
  const QUrl server(base);
  if (!address.isValid() || !server.isValid() || address.host().isEmpty()) return false;
  // An address with a user name or password in it is turned down even when its host matches.
  if (!address.userInfo().isEmpty()) return false;
  return address.scheme() == server.scheme() && address.host().compare(server.host(), Qt::CaseInsensitive) == 0 &&
         portOf(address) == portOf(server);
}

bool photoAddressAllowed(const QUrl& address) {
  if (!address.isValid() || address.host().isEmpty()) return false;
  if (address.scheme() == QLatin1String("https")) return true;
  // QUrl gives an IPv6 host without its brackets, hence "::1" here.
  const QString host = address.host();
  return address.scheme() == QLatin1String("http") &&
         (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

}  // namespace zv
