/*
 * Turns a debt record from the server into what the screens show, and sends the viewer's answers
 * back. The text helpers only read the JSON, while the storing helpers copy records into the
 * ChatCore under the id that debtId gives, skipping a record without one. A list load goes through
 * keepDebtList and an action's reply through _keep, which use different engine calls. After an
 * action the status shown comes from the record in the reply, since nothing here edits one
 * locally.
 */
#include "shop/debts.h"

#include <algorithm>

#include "net/api.h"
#include "base/app_time.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"

namespace zv {

QString debtStatusText(const Json& debt) {
  const Json* status = member(debt, "status");
  const QString name = status && status->is_string() ? QString::fromStdString(status->get<std::string>()) : QString();
  // A missing role compares unequal to "seller", so such a waiting debt shows the customer's
  // wording.
  if (name == u"waiting")
    return text(debt, "role") == QStringLiteral("seller") ? zv::tr("Waiting for them to confirm", "Inasubiri akubali")
                                                          : zv::tr("Please confirm", "Tafadhali kubali");
  if (name == u"open") return zv::tr("Confirmed", "Limekubaliwa");
  if (name == u"paid") return zv::tr("Fully paid", "Limelipwa lote");
  if (name == u"rejected") return zv::tr("Not accepted", "Halikukubaliwa");
  if (name == u"cancelled") return zv::tr("Cancelled", "Imeghairiwa");
  // Anything else the server sends shows as it is written.
  if (!status || status->is_null()) return QString();
  if (status->is_string()) return name;
  // A status that is neither text nor null is shown as its JSON, so the number 3 shows as "3".
  return QString::fromStdString(status->dump());
}

std::optional<DueLine> _due(const Json& debt, const QDateTime& now) {
  const std::optional<QString> dueOn = text(debt, "due_on");
  if (!dueOn || dueOn->isEmpty()) return std::nullopt;
  const std::optional<QString> status = text(debt, "status");
  // A missing status is an empty optional, unequal to both names, so it gives no due line either.
  if (status != QStringLiteral("waiting") && status != QStringLiteral("open")) return std::nullopt;
  // The text is split and reversed without being checked as a date: "2025-03-10" becomes
  // "10/03/2025", while "soon" has one part and stays as it is.
  QStringList parts = dueOn->split(u'-');
  std::reverse(parts.begin(), parts.end());
  const QString shown = parts.join(u'/');
  bool overdue = false;
  const QDate day = QDate::fromString(*dueOn, Qt::ISODate);
  if (day.isValid()) {
    // Past due from the local midnight that ends the due day.
    const QDateTime ends(day.addDays(1), QTime(0, 0), Qt::LocalTime);
    // The comparison is strict. A debt due 2025-03-10 ends at 00:00 on 2025-03-11 local time, and
    // at that very instant it still reads as due.
    overdue = ends < now;
  }
  if (overdue) return DueLine{zv::tr("Was due ", "Mwisho ulikuwa ") + shown, true};
  return DueLine{zv::tr("Due ", "Mwisho ") + shown, false};
}

std::optional<DueLine> _due(const Json& debt) { return _due(debt, appTime().wallNow()); }

QString DebtAction::label() const { return zv::tr(english, swahili); }

// A missing role or status becomes empty text, which matches no branch and gives an empty list.
// The names set here are what callers act on; sendDebtAction understands "confirm" and "reject"
// but has no case for "pay" or "cash".
std::vector<DebtAction> debtActions(const ChatCore& core, const Json& debt) {
  const QString role = text(debt, "role").value_or(QString());
  const QString status = text(debt, "status").value_or(QString());
  std::vector<DebtAction> out;
  if (role == u"customer" && status == u"waiting") {
    out.push_back({QStringLiteral("confirm"), 0xf00c, QStringLiteral("It is right"), QStringLiteral("Ni sahihi")});
    out.push_back({QStringLiteral("reject"), 0xf00d, QStringLiteral("Not mine"), QStringLiteral("Si langu")});
  } else if (role == u"customer" && status == u"open") {
    if (walletOn(core)) out.push_back({QStringLiteral("pay"), 0xf555, QStringLiteral("Pay"), QStringLiteral("Lipa")});
  } else if (role == u"seller" && status == u"open") {
    out.push_back(
        {QStringLiteral("cash"), 0xf0d6, QStringLiteral("Paid in cash"), QStringLiteral("Imelipwa taslimu")});
  }
  return out;
}

QString debtId(const Json& debt) {
  const Json* id = member(debt, "id");
  if (!id) return {};
  // A whole number is written without a fraction; other values are no id.
  if (id->is_number_integer()) return QString::number(id->get<qint64>());
  if (id->is_string()) return QString::fromStdString(id->get<std::string>());
  return {};
}

// Bad entries are skipped one by one, so a single broken record does not lose the rest. An id that
// occurs twice is stored twice, the later record last, and also appears twice in the result.
QStringList keepDebtList(ChatCore& core, const Json& list) {
  QStringList ids;
  if (!list.is_array()) return ids;
  for (const Json& entry : list) {
    if (!entry.is_object()) continue;
    const QString id = debtId(entry);
    if (id.isEmpty()) continue;
    core.keepDebt(id, entry);
    ids.push_back(id);
  }
  return ids;
}

std::optional<Json> _keep(ChatCore& core, const Json& reply) {
  std::optional<Json> kept;
  if (const Json* debt = member(reply, "debt"); debt && debt->is_object()) {
    const QString id = debtId(*debt);
    if (!id.isEmpty()) {
      core.keepWrittenDebt(id, *debt);
      kept = *debt;
    }
  }
  // The balance is handled outside the debt check, so a reply with a wallet but no usable debt
  // still updates it.
  keepBalance(core, reply, "wallet");
  return kept;
}

// The arguments are taken by value because the coroutine suspends at the request: its frame then
// owns the strings and holds a share of the core until the reply has been stored.
QCoro::Task<std::optional<Json>> sendDebtAction(std::shared_ptr<ChatCore> core, QString id, QString action) {
  Json body = Json::object();
  body["id"] = id.toStdString();
  QString name;
  if (action == u"remind") {
    name = QStringLiteral("shop_debt_remind");
  } else if (action == u"cancel") {
    name = QStringLiteral("shop_debt_cancel");
  } else {
    name = QStringLiteral("shop_debt_answer");
    // Whatever is not "remind" or "cancel" lands here, and accept is true for "confirm" alone.
    // Another name would therefore be sent as a refusal, so callers must pass only the four names
    // handled here.
    body["accept"] = action == u"confirm";
  }
  const Json reply = co_await core->api().post(name, std::move(body));
  std::optional<Json> kept = _keep(*core, reply);
  co_return kept;
}

QCoro::Task<Json> loadDebts(std::shared_ptr<ChatCore> core) {
  Json reply = co_await core->api().get(QStringLiteral("shop_debts"));
  if (const Json* list = member(reply, "debts")) keepDebtList(*core, *list);
  co_return reply;
}

}  // namespace zv
