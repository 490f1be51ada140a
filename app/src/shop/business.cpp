/*
 * Holds the seller's business record on its way between server and editor. myBusiness fetches the
 * record and fills the per-user cache, which hasShopKnown reads without asking the server.
 * businessItemsOf turns a record's products into editable rows, and businessSaveBody turns the
 * edited form back into a request. The location, accuracy and pay-link helpers stand apart from
 * the cache and return texts or values ready to show.
 */
#include "shop/business.h"

#include <QUrl>
#include <cmath>

#include "account/account_store.h"
#include "net/api.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"

namespace zv {

QHash<QString, std::optional<Json>>& _myShop() {
  // Made on the first call, which also registers the sign-out handler once. The table is never
  // freed, so the pointer held by that handler stays valid until the process ends.
  static QHash<QString, std::optional<Json>>* shops = [] {
    auto* made = new QHash<QString, std::optional<Json>>;
    onSignOut([made] { made->clear(); });
    return made;
  }();
  return *shops;
}

QCoro::Task<std::optional<Json>> myBusiness(std::shared_ptr<ChatCore> core, bool fresh) {
  // Taken before the request, so the answer is stored under the user it was asked for.
  const QString me = core->userId();
  if (!fresh) {
    const auto known = _myShop().constFind(me);
    if (known != _myShop().cend()) {
      std::optional<Json> answer = *known;
      co_return answer;
    }
  }
  ApiQuery query;
  query.emplace_back(QStringLiteral("user"), me);
  const Json reply = co_await core->api().get(QStringLiteral("business"), std::move(query));
  const Json* record = member(reply, "business");
  std::optional<Json> answer;
  // A reply without a business object leaves `answer` as none, and that is cached too. Later calls
  // then answer "no shop" without a request until `fresh` is set or sign-out empties the table.
  if (record && record->is_object()) answer = *record;
  _myShop().insert(me, answer);
  co_return answer;
}

std::optional<bool> hasShopKnown(const ChatCore& core) {
  const auto known = _myShop().constFind(core.userId());
  if (known == _myShop().cend()) return std::nullopt;
  // Two layers: a missing key means not known yet, while a key holding none means known to have no
  // shop.
  return known->has_value();
}

qint64 _i(const Json* value) {
  if (!value) return 0;
  return cutWhole(*value).value_or(0);
}

Json businessSaveBody(const BusinessForm& form) {
  Json body = Json::object();
  if (form.pin)
    body["pin"] = Json{{"lat", form.pin->first}, {"lng", form.pin->second}};
  else
    body["pin"] = nullptr;
  body["map_exact"] = form.mapExact;
  body["listed"] = form.listed;
  body["offer"] = form.offer.trimmed().toStdString();
  body["name"] = form.name.trimmed().toStdString();
  body["category"] = form.category.trimmed().toStdString();
  body["hours"] = form.hours.trimmed().toStdString();
  body["place"] = form.place.trimmed().toStdString();
  body["about"] = form.about.trimmed().toStdString();
  Json products = Json::array();
  for (const BusinessItemForm& item : form.items) {
    const QString name = item.name.trimmed();
    if (name.isEmpty()) continue;
    // Keeps only the digits 0 to 9, so "12 pcs" is sent as "12" and a text without digits as "".
    QString stock;
    for (const QChar c : item.stock)
      if (c >= u'0' && c <= u'9') stock += c;
    Json product = Json::object();
    product["id"] = item.id.toStdString();
    product["name"] = name.toStdString();
    // A price that cannot be read is sent as 0, which businessItemsOf shows as an empty field when
    // it comes back.
    product["price"] = parseAmount(item.price).value_or(0);
    product["photo"] = item.photo.toStdString();
    product["stock"] = stock.toStdString();
    // The stock as loaded goes out unchanged beside the edited one, so the request carries both
    // values.
    product["stock_was"] = item.stockWas.toStdString();
    products.push_back(std::move(product));
  }
  body["products"] = std::move(products);
  return body;
}

std::vector<BusinessItemForm> businessItemsOf(const Json& record) {
  std::vector<BusinessItemForm> rows;
  const Json* products = member(record, "products");
  if (!products || !products->is_array()) return rows;
  for (const Json& product : *products) {
    if (!product.is_object()) continue;
    BusinessItemForm row;
    // Read loosely because an id or name may come as a number: 12 becomes "12".
    row.id = valueText(product, "id").value_or(QString());
    row.name = valueText(product, "name").value_or(QString());
    const qint64 price = _i(member(product, "price"));
    row.price = price > 0 ? QString::number(price) : QString();
    row.photo = text(product, "photo").value_or(QString());
    const Json* stock = member(product, "stock");
    row.stock = stock && !stock->is_null() ? valueText(*stock).value_or(QString()) : QString();
    // Remembered before any editing, so it must stay untouched when the user changes `stock`.
    row.stockWas = row.stock;
    rows.push_back(std::move(row));
  }
  return rows;
}

QCoro::Task<std::pair<std::optional<GeoPosition>, QString>> _whereAmI(bool exact) {
  const QString lost = zv::tr("Your location could not be found. Turn on location (GPS) and try again.",
                              "Mahali ulipo hapakupatikana. Washa GPS kisha jaribu tena.");
  // Starts as the failure answer, so each later exit already has a reason to show. The text is
  // emptied only once a usable position is stored.
  std::pair<std::optional<GeoPosition>, QString> out{std::nullopt, lost};
  try {
    const std::shared_ptr<GeolocationPlugin> geo = hostPlugin<GeolocationPlugin>();
    if (!geo || !geo->available()) {
      out.second = zv::tr("Turn on Location in your phone settings, then try again.",
                          "Washa Location kwenye mipangilio ya simu, kisha ujaribu tena.");
      co_return out;
    }
    using Permission = GeolocationPlugin::Permission;
    Permission permission = geo->permission();
    // Only Denied leads to a prompt. Any other state goes straight to the check below, which
    // accepts nothing but Granted.
    if (permission == Permission::Denied) permission = co_await geo->requestPermission();
    if (permission != Permission::Granted) {
      out.second = zv::tr("Allow location for Zelvoran, then try again.", "Ruhusu location kwa Zelvoran, kisha ujaribu tena.");
      co_return out;
    }
    const std::optional<GeoPosition> position = co_await geo->positionAt(
        kWhereAmIWaitMs, exact ? GeolocationPlugin::Accuracy::High : GeolocationPlugin::Accuracy::Medium);
    // Coordinates off the globe, such as latitude 91, or not finite count as not found: `out`
    // keeps the first text.
    if (position && std::isfinite(position->latitude) && std::isfinite(position->longitude) &&
        std::abs(position->latitude) <= 90 && std::abs(position->longitude) <= 180) {
      out.first = *position;
      out.second.clear();
    }
  } catch (...) {
    // Any failure on the way is told as a position not found.
  }
  co_return out;
}

QString pinAccuracyWarning(double accuracyMetres) {
  // Exactly 150 gives no warning; 230.6 gives one that says 231 m.
  if (!std::isfinite(accuracyMetres) || accuracyMetres <= kPinRoughMetres) return {};
  const QString metres = QString::number(std::llround(accuracyMetres));
  return zv::tr("Accurate to about " + metres + " m. Go outside and try again for a better pin.",
                "Usahihi ni takriban m " + metres + ". Toka nje ujaribu tena kupata alama bora.");
}

QString payLink(const QString& base, const QString& userId, qint64 amount) {
  // Encoding keeps an id from ending the parameter early: "a&b" becomes "a%26b".
  QString link = base + QStringLiteral("/chat/dashboard?pay=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(userId));
  if (amount >= 1) link += QStringLiteral("&a=") + QString::number(amount);
  return link;
}

}  // namespace zv
