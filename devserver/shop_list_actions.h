#pragma once
// The shop lists on the fake server: `shop_orders` (the seller's orders, newest first, and the summary:
// today's and this month's takings of orders not cancelled, and the count of open orders) and
// `shop_nearby` (listed shops matching a shop, an item or an area, each with its distance from the
// searcher's `lat`/`lng` when given, within 50 km and nearest first; without a place, by name).
#include <string>

#include "world.h"

namespace zv::dev {

class DevServer;

void installShopListActions(DevServer& server);

// The great-circle distance in kilometres between two places.
double distanceKm(double lat1, double lng1, double lat2, double lng2);

// The demo world's listed shops and Zawadi's orders from her customers.
void seedShopListsDemo(World& world, const std::string& zawadiId, const std::string& barakaId,
                       const std::string& neemaId, const std::string& teamId);

}  // namespace zv::dev
