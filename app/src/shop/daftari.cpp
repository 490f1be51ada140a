/*
 * Shapes ledger replies for display and builds the bodies of debt requests. daftariTabs sorts each
 * debt into a tab by role, has daftariRow draw it, and notes in a parallel list whether it is
 * still open; daftariOrder then uses that list to bring open debts forward. The date and body
 * helpers serve the forms and keep no state.
 */
#include "shop/daftari.h"

#include <algorithm>

#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "shop/business.h"
#include "shop/debts.h"

namespace zv {

namespace {

// A debt without a status text equals neither value, so it counts as closed.
bool daftariOpen(const Json& debt) {
  const std::optional<QString> status = text(debt, "status");
  return status == QStringLiteral("waiting") || status == QStringLiteral("open");
}

// `open` must have one entry for each row, at the same index. Rows A (paid), B (open), C (waiting)
// come out as B, C, A.
void daftariOrder(std::vector<DaftariRow>& rows, std::vector<char>& open) {
  // A stable split: waiting and open first, each group in the reply's order.
  std::vector<DaftariRow> first, rest;
  first.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) (open[i] ? first : rest).push_back(std::move(rows[i]));
  first.insert(first.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  rows = std::move(first);
}

}  // namespace

DaftariRow daftariRow(const Json& debt) {
  DaftariRow row;
  row.id = debtId(debt);
  const bool seller = text(debt, "role") == QStringLiteral("seller");
  // The row names the other side of the debt: a seller sees the customer, anyone else the shop.
  const Json* side = member(debt, seller ? "customer" : "shop");
  row.title = side && side->is_object() ? text(*side, "name").value_or(QString()) : QString();
  if (seller && row.title.isEmpty()) row.title = zv::tr("Deleted account", "Akaunti iliyofutwa");
  row.subtitle = QStringLiteral("#") + valueText(debt, "number").value_or(QString()) + QStringLiteral(" · ") +
                 tsh(_i(member(debt, "left")));
  row.status = debtStatusText(debt);
  const std::optional<QString> status = text(debt, "status");
  // Not the same test as daftariOpen: a waiting debt is listed first but is not `ok`, while a paid
  // one is `ok` but listed after the open ones.
  row.ok = status == QStringLiteral("open") || status == QStringLiteral("paid");
  return row;
}

DaftariTabs daftariTabs(const Json& reply) {
  DaftariTabs tabs;
  const Json* debts = member(reply, "debts");
  if (!debts || !debts->is_array()) return tabs;
  std::vector<char> mineOpen, oweOpen;
  for (const Json& debt : *debts) {
    if (!debt.is_object()) continue;
    const std::optional<QString> role = text(debt, "role");
    if (role == QStringLiteral("seller")) {
      tabs.mine.push_back(daftariRow(debt));
      // Pushed together with its row, which keeps both lists in step for daftariOrder. Debts with
      // any other role appear in neither tab.
      mineOpen.push_back(daftariOpen(debt));
    } else if (role == QStringLiteral("customer")) {
      tabs.owe.push_back(daftariRow(debt));
      oweOpen.push_back(daftariOpen(debt));
    }
  }
  daftariOrder(tabs.mine, mineOpen);
  daftariOrder(tabs.owe, oweOpen);
  return tabs;
}

// One seller debt is enough, whatever its status. A reply without a list of debts gives "owe".
QString daftariFirstTab(const Json& reply) {
  const Json* debts = member(reply, "debts");
  if (debts && debts->is_array())
    for (const Json& debt : *debts)
      if (debt.is_object() && text(debt, "role") == QStringLiteral("seller")) return QStringLiteral("mine");
  return QStringLiteral("owe");
}

QString dueOnText(const std::optional<QDate>& day) {
  if (!day || !day->isValid()) return QString();
  // Padded with zeros to fixed widths, so 5 March 2026 gives "2026-03-05".
  return QStringLiteral("%1-%2-%3")
      .arg(day->year(), 4, 10, QChar(u'0'))
      .arg(day->month(), 2, 10, QChar(u'0'))
      .arg(day->day(), 2, 10, QChar(u'0'));
}

QString shortDay(const QDate& day) {
  return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

Json debtNewBody(const QString& user, qint64 amount, const QString& note, const std::optional<QDate>& due) {
  Json body = Json::object();
  body["user"] = user.toStdString();
  body["amount"] = amount;
  body["note"] = note.trimmed().toStdString();
  // The key is present even without a due day; its value is then "".
  body["due_on"] = dueOnText(due).toStdString();
  return body;
}

Json debtPayBody(const QString& id, qint64 amount) {
  Json body = Json::object();
  body["id"] = id.toStdString();
  body["amount"] = amount;
  return body;
}

}  // namespace zv
