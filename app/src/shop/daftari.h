#pragma once
// The ledger list and the two debt forms without their widgets: the rows of each tab (open debts first),
// the tab a first answer opens on, the due-date texts, and the bodies of the requests that write a debt
// or record a payment.
#include <QDate>
#include <QString>
#include <optional>
#include <vector>

#include "net/json.h"

namespace zv {

// One drawn row of the ledger.
struct DaftariRow {
  QString id;
  QString title;     // the customer (seller's side) or the shop (customer's side)
  QString subtitle;  // "#104 · TSh 8,000" (what is left)
  QString status;    // debtStatusText
  bool ok = false;   // "open" or "paid": drawn in the success colour
};

// The rows of the two tabs of one ledger reply: "mine" (written as seller) and "owe" (owed as customer).
// Waiting and open debts come first; inside each group the reply's order is kept.
struct DaftariTabs {
  std::vector<DaftariRow> mine;
  std::vector<DaftariRow> owe;
};
DaftariTabs daftariTabs(const Json& reply);
DaftariRow daftariRow(const Json& debt);

// The tab a first answer opens on: "owe" when the reply has no debt written by the user as seller.
QString daftariFirstTab(const Json& reply);

// A chosen due day as the server takes it ("2026-11-04"); "" for none.
QString dueOnText(const std::optional<QDate>& day);
// A day as the form shows it: day/month/year without leading zeros ("4/11/2026").
QString shortDay(const QDate& day);

// The content of `shop_debt_new`: the note trimmed. Sent as a money attempt, which adds its reference.
Json debtNewBody(const QString& user, qint64 amount, const QString& note, const std::optional<QDate>& due);
// The content of `shop_debt_pay` and `shop_debt_cash`.
Json debtPayBody(const QString& id, qint64 amount);

// The longest note of a debt.
inline constexpr int kDebtNoteMax = 200;

}  // namespace zv
