#pragma once
// Pieces of the shop lists that need no screen: the seller's order rows and the nearby-shops search
// (distance texts, the rounded place kept for the signed-in account).
#include <QString>
#include <optional>
#include <utility>

#include "net/json.h"

namespace zv {

// Whether an order still waits for its end: "new", "paid" or "sent".
bool isOpen(const Json& order);
// The row line of an order: "#17 · 3 x · TSh 12,000" (pieces summed over `items`).
QString orderRowSubtitle(const Json& order);

// A coordinate rounded to 3 decimals (about a hundred metres), halves away from zero.
double roundPlace(double degrees);
// The place the nearby search sends: found once and kept for the signed-in account; sign-out forgets it.
std::optional<std::pair<double, double>>& _here();
// The distance text of a nearby shop record; "" for the own shop or without a usable `km`.
QString _distance(const Json& shop);

}  // namespace zv
