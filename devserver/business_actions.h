#pragma once
// The seller's own shop on the fake server: `business_save` (the whole record with its price list; new
// items get ids, an area-only pin stays an area), `business_delete` and `shop_link` (the public page
// "/duka/" + slug turned on or off; null while off).
namespace zv::dev {

class DevServer;

void installBusinessActions(DevServer& server);

}  // namespace zv::dev
