#pragma once
// Reading a Michango record (a collection, a money request or a Mchezo) the way every screen shows it:
// its display states, the closing-day line, and what the contribution form offers and starts with.
// The server computes every total; these only read the record.
#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "community/events.h"
#include "net/json.h"

namespace zv {

// Amounts owed and still needed are kept at or under 2^31.
inline constexpr qint64 kMichangoAmountCap = 2147483648LL;

// Numbers and maps of a record are read with _i and _m (community/events.h): a number cut to a whole
// one, 0 when missing or not a number; a map, empty when missing or not a map. A text field reads "" when
// it is missing, null or not a text.
QString _s(const Json& record, std::string_view key);

struct MichangoStates {
  bool request = false;      // kind "request"
  bool closed = false;       // status "closed"
  bool paidRequest = false;  // a request with a target that is fully collected
  bool payer = false;        // a request asked of the signed-in user
  bool organiser = false;    // is_organiser exactly true; never worked out from ids
  bool canPay = false;       // "Pay" or "Contribute" is offered
  bool hasTarget = false;
  std::optional<double> progress;     // collected / target within 0..1, when there is a target
  std::optional<qint64> stillNeeded;  // target - collected within 0..2^31, when there is a target
};
MichangoStates michangoStates(const Json& record, const QString& userId);

// The line about the closing day, by calendar days from the local today: "Ended <day>", "Last day
// today", "1 day left", "<n> days left"; "" when the text is not a date. A clock change (daylight
// saving, a zone change) never gains or loses a day.
QString daysLeft(const QString& deadline, const QDateTime& now);
QString daysLeft(const QString& deadline);

// The pay-to number as copied: every blank taken out.
QString payToCopy(const Json& pay);

// One way of paying offered by the contribution form.
struct ContributeTab {
  QString key;  // "wallet", "auto", "prompt", "direct", "pledge"
  QString label;
};
// The ways offered, in order; "direct" is always there.
std::vector<ContributeTab> contributeTabs(const Json& record, bool hasWallet);
// The starting tab: the mode when it is offered, else the first one.
QString contributeStartTab(const std::vector<ContributeTab>& tabs, const std::optional<QString>& mode);
// What the user still owes: for a request the target less what is collected and what waits; otherwise
// the unpaid part of the pledge, or the suggested amount.
qint64 contributeOwed(const Json& record);
// The amount field's start: the owed amount when it is at least 1.
QString contributeAmountStart(const Json& record);
// The pledge field's start: the pledge, else the suggested amount, when at least 1.
QString contributePledgeStart(const Json& record);

}  // namespace zv
