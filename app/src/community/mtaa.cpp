/*
 * Supplies the board's categories, finds the user's rough position and words the age and distance
 * of posts. The position look-up first tries the held value, then goes through plugin, permission
 * and device reading, and stores a good result for later calls. That held value is the one piece
 * of state that changes here, and signing out clears it. The text functions depend on their
 * arguments, the current language and, for dates, the local time zone.
 */
#include "community/mtaa.h"

#include <cmath>

#include "account/account_store.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

constexpr int kMtaaLocateWaitMs = 15000;

}  // namespace

QString MtaaCat::label() const { return zv::tr(english, swahili); }

const MtaaCat (&mtaaCats())[7] {
  static const MtaaCat cats[7] = {
      {"umeme", "Power", "Umeme", 0xFFF59E0B},
      {"maji", "Water", "Maji", 0xFF0EA5E9},
      {"usalama", "Safety", "Usalama", 0xFFE11D48},
      {"potea", "Lost and found", "Vilivyopotea", 0xFF8B5CF6},
      {"kazi", "Jobs", "Kazi", 0xFF6366F1},
      {"mauzo", "For sale", "Mauzo", 0xFF10B981},
      {"tangazo", "Notices", "Matangazo", 0xFFFF9F1C},
  };
  return cats;
}

const MtaaCat& mtaaCat(const QString& key) {
  const auto& cats = mtaaCats();
  for (const MtaaCat& cat : cats)
    if (key == QLatin1String(cat.key)) return cat;
  // Index 6 is the notices entry, so it must remain last in the table.
  return cats[6];
}

// Scaling by 1000 keeps steps of about 110 m in latitude: -6.79249 becomes -6792.49, then -6792,
// then -6.792.
double mtaaRound(double coordinate) { return std::round(coordinate * 1000) / 1000; }

std::optional<AreaPosition>& mtaaHeldArea() {
  static std::optional<AreaPosition> held;
  // The static initialiser runs once, so the sign-out handler is registered a single time however
  // often this is called. The handler empties the value but the object stays, so references to it
  // remain usable.
  static const bool registered = [] {
    onSignOut([] { held.reset(); });
    return true;
  }();
  (void)registered;
  return held;
}

QCoro::Task<std::pair<std::optional<AreaPosition>, QString>> _locate() {
  if (const std::optional<AreaPosition> held = mtaaHeldArea()) co_return std::make_pair(held, QString());
  // The general failure message is set in advance. The early exits replace it with a more exact
  // one, and an accepted position clears it; an exception leaves it as it is.
  std::pair<std::optional<AreaPosition>, QString> out{
      std::nullopt, zv::tr("Your location could not be found. Turn on location (GPS) and try again.",
                           "Mahali ulipo hapakupatikana. Washa GPS kisha jaribu tena.")};
  try {
    const std::shared_ptr<GeolocationPlugin> geo = hostPlugin<GeolocationPlugin>();
    if (!geo || !geo->available()) {
      out.second = zv::tr("Turn on Location in your phone settings, then try again.",
                          "Washa Location kwenye mipangilio ya simu, kisha ujaribu tena.");
      co_return out;
    }
    using Permission = GeolocationPlugin::Permission;
    Permission permission = geo->permission();
    // Just the Denied state leads to a request. Any other state short of Granted goes straight to
    // the message below.
    if (permission == Permission::Denied) permission = co_await geo->requestPermission();
    if (permission != Permission::Granted) {
      out.second = zv::tr("Allow location for Zelvoran, then try again.", "Ruhusu location kwa Zelvoran, kisha ujaribu tena.");
      co_return out;
    }
    const std::optional<GeoPosition> position =
        co_await geo->positionAt(kMtaaLocateWaitMs, GeolocationPlugin::Accuracy::Medium);
    // No reading, a NaN or a value outside the coordinate ranges leaves the failure message in
    // place and the held area untouched, so the next call tries again.
    if (position && std::isfinite(position->latitude) && std::isfinite(position->longitude) &&
        std::abs(position->latitude) <= 90 && std::abs(position->longitude) <= 180) {
      const AreaPosition area{mtaaRound(position->latitude), mtaaRound(position->longitude)};
      mtaaHeldArea() = area;
      out.first = area;
      out.second.clear();
    }
  } catch (...) {
    // Any failure on the way is told as a position not found.
  }
  co_return out;
}

QString _ago(const QString& at, const QDateTime& now) {
  QDateTime then = QDateTime::fromString(at, Qt::ISODateWithMs);
  if (!then.isValid()) then = QDateTime::fromString(at, Qt::ISODate);
  if (!then.isValid()) {
    // "2025-03-05 10:00:00": a server time without the T.
    then = QDateTime::fromString(at, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  if (!then.isValid()) return {};
  // Whole minutes, cut towards zero. A post time ahead of this clock gives zero or a negative
  // number and so reads "Just now".
  const qint64 minutes = then.secsTo(now) / 60;
  if (minutes < 1) return zv::tr("Just now", "Sasa hivi");
  if (minutes < 60) {
    const QString m = QString::number(minutes);
    return zv::tr(m + " min ago", "Dakika " + m + " zilizopita");
  }
  if (minutes < 1440) {
    // Hours are rounded to the nearest: 89 minutes give 119 / 60 = 1, 90 give 2, and 1439, the
    // last value before dates take over, gives 24.
    const QString h = QString::number((minutes + 30) / 60);
    return zv::tr(h + " h ago", "Saa " + h + " zilizopita");
  }
  const QDate day = then.toLocalTime().date();
  return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

QString mtaaDistance(double km) {
  // Written as a negation so that NaN, which fails every comparison, takes this branch too.
  if (!(km >= 1)) return zv::tr("under 1 km", "chini ya km 1");
  QString text = QString::number(km, 'g', 17);
  // The shortest text that reads back as the same number.
  for (int digits = 1; digits <= 17; ++digits) {
    const QString shorter = QString::number(km, 'g', digits);
    if (shorter.toDouble() == km) {
      text = shorter;
      break;
    }
  }
  // Round numbers can match in exponent form: 20 is found at one digit as "2e+01" and is rewritten
  // as "20.0". For 3.4 the loop stops at two digits, and 2 gives "2", which gains its ".0" on the
  // next line.
  if (text.contains(QLatin1Char('e'))) text = QString::number(km, 'f', 1);
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text + QStringLiteral(" km");
}

}  // namespace zv
