#pragma once
// What the order card and the order screens share: the icons and the readings of an order record.
#include <QString>
#include <string_view>
#include <vector>

#include "net/json.h"
#include "ui/kit/icons.h"

class QWidget;

namespace zv {

class ChatCore;
class Navigator;

inline constexpr ZvIcon kOrderBag{0xf290};
inline constexpr ZvIcon kOrderClock{0xf017, true};
inline constexpr ZvIcon kOrderPaid{0xf058};
inline constexpr ZvIcon kOrderTruck{0xf0d1};
inline constexpr ZvIcon kOrderFlag{0xf11e};
inline constexpr ZvIcon kOrderBan{0xf05e};
inline constexpr ZvIcon kOrderCircle{0xf111, true};
inline constexpr ZvIcon kOrderStarSolid{0xf005};
inline constexpr ZvIcon kOrderStarOutline{0xf005, true};
inline constexpr ZvIcon kOrderReceipt{0xf543};
inline constexpr ZvIcon kOrderDetails{0xf05a};
inline constexpr ZvIcon kOrderSend{0xf0d1};
inline constexpr ZvIcon kOrderDone{0xf00c};

QString orderText(const Json& record, std::string_view key);
// True when the record holds the key with a value other than null.
bool orderHasKey(const Json& record, std::string_view key);
// The order as the core keeps it; null when it is not there.
const Json* cachedOrder(const ChatCore& core, const QString& id);
// The order's item records; none when the list is missing or not a list.
std::vector<Json> orderItems(const Json& order);
// The navigator the widget is on, else the app's.
Navigator* orderNavigator(QWidget* widget);

}  // namespace zv
