#pragma once
// The debt ledger (Daftari) as the client reads it: the status and due lines of a debt record, the
// actions its viewer may take, writing a reply's record back into the engine, and the three server
// actions on one debt. The server keeps every debt and moves it on; the client never changes a
// record's status, paid or left itself.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

class ChatCore;

// "Waiting for them to confirm" (the seller's waiting debt), "Please confirm", "Confirmed", "Fully paid",
// "Not accepted", "Cancelled"; any other status as its own text.
QString debtStatusText(const Json& debt);

// The due line of a "waiting" or "open" debt with a text `due_on`: the date with its parts reversed
// ("2025-03-10" shows 10/03/2025), "Due ..." until the local midnight after the due day, "Was due ..."
// after it. A `due_on` that is not a date is never overdue ("Due soon").
struct DueLine {
  QString text;
  bool overdue = false;
};
std::optional<DueLine> _due(const Json& debt, const QDateTime& now);
// The same against the app's clock.
std::optional<DueLine> _due(const Json& debt);

// One action on a debt: its name, a Font Awesome solid glyph and its label in both languages.
struct DebtAction {
  QString name;  // "confirm", "reject", "pay" or "cash"
  char32_t glyph = 0;
  QString english, swahili;
  QString label() const;
};
// By role and status: the customer's waiting debt "confirm" and "reject"; the customer's open debt
// "pay" when the user has a wallet; the seller's open debt "cash"; nothing for any other pair.
// Reminding and cancelling are offered on the debt screen only.
std::vector<DebtAction> debtActions(const ChatCore& core, const Json& debt);

// A debt's id as text (a number is written out); "" when it has none.
QString debtId(const Json& debt);
// Stores every map of the list that has an id (text or number) in the engine's debts, each under its id
// as text, replacing the record kept there. Gives the ids in list order.
QStringList keepDebtList(ChatCore& core, const Json& list);
// A reply of a debt action: its `debt` map is stored (see keepDebtList) and a numeric `wallet` becomes
// the profile's balance. Gives the stored record, or none when the reply carries none.
std::optional<Json> _keep(ChatCore& core, const Json& reply);

// The server action of a debt action that goes to the server directly: "confirm" and "reject" answer
// (`shop_debt_answer` with accept), "remind" (`shop_debt_remind`), "cancel" (`shop_debt_cancel`). The
// reply is kept (_keep) and the record given back, or none. ApiException when the request fails.
QCoro::Task<std::optional<Json>> sendDebtAction(std::shared_ptr<ChatCore> core, QString id, QString action);

// GET `shop_debts`: every debt of the reply is stored; gives the reply. ApiException when it fails.
QCoro::Task<Json> loadDebts(std::shared_ptr<ChatCore> core);

}  // namespace zv
