#pragma once
// The Mtaa board's logic: categories, the area position (the device position rounded to three
// decimals, found once per signed-in session), and the texts of a post's time and distance.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

struct MtaaCat {
  const char* key;
  const char* english;
  const char* swahili;
  QRgb colour;
  QString label() const;
};

// The seven categories in board order; the last is "tangazo" (Notices).
const MtaaCat (&mtaaCats())[7];
// The category of a key; any other text, and none, is Notices.
const MtaaCat& mtaaCat(const QString& key);

struct AreaPosition {
  double lat = 0;
  double lng = 0;
  bool operator==(const AreaPosition&) const = default;
};

// Three decimals, halves away from zero.
double mtaaRound(double coordinate);
// The area position, found through the geolocation plugin at the first call and held until sign-out;
// or none with the message to show. A failed look-up is not held.
QCoro::Task<std::pair<std::optional<AreaPosition>, QString>> _locate();
// The held area position, if any (tests).
std::optional<AreaPosition>& mtaaHeldArea();

// "Just now", "<m> min ago", "<h> h ago", else the local date d/m/yyyy; "" for a text that is no time.
QString _ago(const QString& at, const QDateTime& now);
// The distance text: "2.0 km", "3.4 km", "under 1 km".
QString mtaaDistance(double km);

}  // namespace zv
