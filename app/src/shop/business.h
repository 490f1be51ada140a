#pragma once
// The seller's business record: the per-user cache of it, its fetch, the body that saves it, the
// current position for the shop's pin, and the user's pay link.
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "zv/platform/plugins.h"

namespace zv {

// User id -> that user's business record, or none when the user is known to have none. A missing
// key: nothing known yet. Emptied at sign-out.
QHash<QString, std::optional<Json>>& _myShop();

// The signed-in user's business record or none. Unless `fresh`, a known answer comes from _myShop;
// else GET `business` is asked and its answer kept. Failures reach the caller; the cache is unchanged.
QCoro::Task<std::optional<Json>> myBusiness(std::shared_ptr<ChatCore> core, bool fresh = false);
// None while nothing is known for the user; else whether the user has a business record.
std::optional<bool> hasShopKnown(const ChatCore& core);

// A number as a whole number cut toward zero; 0 when absent, null or no number.
qint64 _i(const Json* value);

// One row of the price list as the editor holds it.
struct BusinessItemForm {
  QString id;
  QString name;
  QString price;     // as typed
  QString photo;     // "" when none
  QString stock;     // as typed
  QString stockWas;  // as loaded
};

struct BusinessForm {
  std::optional<std::pair<double, double>> pin;  // latitude, longitude
  bool mapExact = true;
  bool listed = false;
  QString offer, name, category, hours, place, about;
  std::vector<BusinessItemForm> items;
};

// The body of `business_save`, keys in the server's order; rows without a name are left out.
Json businessSaveBody(const BusinessForm& form);
// The price-list rows of a loaded record, in order; entries that are not maps are skipped.
std::vector<BusinessItemForm> businessItemsOf(const Json& record);

// The most items a price list holds, and the largest photo it takes.
inline constexpr int kBusinessItemsMax = 30;
inline constexpr qsizetype kItemPhotoMaxBytes = 180000;
// Beyond this radius in metres a pin is told to be rough.
inline constexpr double kPinRoughMetres = 150;
inline constexpr int kWhereAmIWaitMs = 15000;

// The current position for the shop's pin, or none with the reason to show. Never fails.
QCoro::Task<std::pair<std::optional<GeoPosition>, QString>> _whereAmI(bool exact = false);
// The warning for a rough pin; "" when the accuracy is within kPinRoughMetres or unknown.
QString pinAccuracyWarning(double accuracyMetres);

// The user's pay link: base + "/chat/dashboard?pay=" + id, with "&a=" + amount when it is at least 1.
QString payLink(const QString& base, const QString& userId, qint64 amount);

}  // namespace zv
