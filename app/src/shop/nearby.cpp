/*
 * Builds the short texts of the seller's order rows and of the nearby-shop results, and holds the
 * place used for the search. The text functions depend only on the record passed in and the
 * current language. The place is the one piece of shared state: _here hands out a reference, so
 * callers read and set it directly, and a sign-out handler empties it.
 */
#include "shop/nearby.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "account/account_store.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "shop/business.h"

namespace zv {

bool isOpen(const Json& order) {
  const QString status = text(order, "status").value_or(QString());
  return status == u"new" || status == u"paid" || status == u"sent";
}

QString orderRowSubtitle(const Json& order) {
  qint64 pieces = 0;
  if (const Json* items = member(order, "items"); items && items->is_array())
    for (const Json& item : *items)
      if (item.is_object()) pieces += _i(member(item, "qty"));
  return QStringLiteral("#") + QString::number(_i(member(order, "number"))) + QStringLiteral(" · ") +
         QString::number(pieces) + QStringLiteral(" x · ") + tsh(_i(member(order, "total")));
}

double roundPlace(double degrees) { return std::round(degrees * 1000.0) / 1000.0; }

std::optional<std::pair<double, double>>& _here() {
  static std::optional<std::pair<double, double>> place;
  // A static initialiser runs once, so the handler is registered on the first call and not again
  // on later ones.
  static const bool cleared = [] {
    onSignOut([] { place.reset(); });
    return true;
  }();
  (void)cleared;
  return place;
}

namespace {

// The shortest text that reads back as the same number, with at least one decimal: 3 -> "3.0".
QString shortestDecimal(double value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  QString out = QString::fromLatin1(buffer, static_cast<qsizetype>(written.ptr - buffer));
  if (!out.contains(u'.')) out += QStringLiteral(".0");
  return out;
}

}  // namespace

QString _distance(const Json& shop) {
  const Json* km = member(shop, "km");
  if (!km || !km->is_number()) return {};
  if (const Json* mine = member(shop, "mine"); mine && mine->is_boolean() && mine->get<bool>()) return {};
  const double value = km->get<double>();
  if (!std::isfinite(value) || value < 0) return {};
  const Json* map = member(shop, "map");
  const bool hasMap = map && map->is_object() && !map->empty();
  const Json* exact = hasMap ? member(*map, "exact") : nullptr;
  // Unless the map says exact is true, the distance is shown as approximate in whole kilometres
  // from 1 up: 12.4 gives "About 12 km" and 0.3 gives "About 1 km". A shop with no map, or an
  // empty one, skips this branch.
  if (hasMap && !(exact && exact->is_boolean() && exact->get<bool>())) {
    const qint64 n = static_cast<qint64>(std::clamp(std::round(value), 1.0, 99999.0));
    return zv::tr("About " + QString::number(n) + " km", "Takriban km " + QString::number(n));
  }
  if (value >= 1) return shortestDecimal(value) + QStringLiteral(" km");
  // Below 1 km the text moves in steps of 100 m, held between 100 and 900: 0.34 gives 300 m, 0.02
  // gives 100 m, and 0.97 rounds to 10 steps but is held at 9, so it never reads "1000 m".
  const qint64 steps = static_cast<qint64>(std::clamp(std::round(value * 10), 1.0, 9.0));
  return QString::number(steps * 100) + QStringLiteral(" m");
}

}  // namespace zv
