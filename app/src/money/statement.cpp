/*
 * Turns a statement record into plain text or CSV and names the file for it. statementBytes picks
 * the format and hands the record to statementCsv or statementText, which both walk "entries"
 * through eachMap and read its fields through statementField and statementNumber. Both therefore
 * give the same entries in list order, and neither adds anything up: the balances are the record's
 * own.
 */
#include "money/statement.h"

#include "base/csv_guard.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"

namespace zv {
namespace {

QString statementLine(const QString& label, qint64 amount) { return label + QStringLiteral(": ") + tsh(amount); }

// Calls `visit` with each map of the `key` list, in order, without copying them.
template <typename Visit>
void eachMap(const Json& statement, std::string_view key, Visit&& visit) {
  const Json* list = member(statement, key);
  if (!list || !list->is_array()) return;
  for (const Json& item : *list)
    if (item.is_object()) visit(item);
}

std::size_t mapCount(const Json& statement, std::string_view key) {
  std::size_t count = 0;
  eachMap(statement, key, [&count](const Json&) { ++count; });
  return count;
}

}  // namespace

qint64 statementNumber(const Json& record, std::string_view key) { return moneyAt(record, key); }

QString _str(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  // A value that valueText has no text for falls back to its JSON, so it shows instead of
  // vanishing.
  if (std::optional<QString> text = valueText(value)) return *text;
  return QString::fromStdString(value.dump());
}

QString statementField(const Json& record, std::string_view key) {
  const Json* value = member(record, key);
  return value ? _str(*value) : QString();
}

// Copies the items, unlike eachMap, so the result may outlive the statement.
std::vector<Json> statementList(const Json& statement, std::string_view key) {
  std::vector<Json> out;
  const Json* list = member(statement, key);
  if (!list || !list->is_array()) return out;
  out.reserve(list->size());
  for (const Json& item : *list)
    if (item.is_object()) out.push_back(item);
  return out;
}

QString entryDetails(const Json& entry) {
  QStringList parts;
  for (const char* key : {"who", "note"}) {
    const QString text = statementField(entry, key);
    if (!text.isEmpty()) parts << text;
  }
  return parts.join(QStringLiteral(" · "));
}

QString signedAmount(qint64 amount) {
  // Negating in unsigned arithmetic covers the lowest qint64, whose positive counterpart does not
  // fit in 64 signed bits. An amount of -500 gives "-" and tsh of 500; 0 gets a plus.
  return amount < 0 ? QStringLiteral("-") + tsh(quint64(0) - quint64(amount)) : QStringLiteral("+") + tsh(amount);
}

QString statementTitle(const Json& statement) {
  return zv::tr("Wallet statement", "Taarifa ya wallet") + QStringLiteral(": ") + statementField(statement, "month_name");
}

QString statementFooter(const Json& statement) {
  return QStringLiteral("Zelvoran · ") + zv::tr("Printed on", "Imechapishwa") + QLatin1Char(' ') +
         statementField(statement, "printed_at") + QStringLiteral(" · Powered by Fenwarik Marduvel");
}

QString statementText(const Json& statement) {
  QString out;
  const auto line = [&out](const QString& text) {
    out += text;
    out += QLatin1Char('\n');
  };
  line(QStringLiteral("Zelvoran · ") + statementTitle(statement));
  line(statementField(statement, "name") + QStringLiteral(" · ") + statementField(statement, "phone"));
  line(QString());
  line(statementLine(zv::tr("Opening balance", "Salio la mwanzo"), statementNumber(statement, "opening")));
  line(statementLine(zv::tr("Money in", "Pesa iliyoingia"), statementNumber(statement, "in")));
  line(statementLine(zv::tr("Money out", "Pesa iliyotoka"), statementNumber(statement, "out")));
  line(statementLine(zv::tr("Closing balance", "Salio la mwisho"), statementNumber(statement, "closing")));
  line(QString());
  // Counts the map items, the same ones eachMap visits below, so a list holding nothing else still
  // gets the "Nothing moved" line.
  const std::size_t count = mapCount(statement, "entries");
  if (count == 0) line(zv::tr("Nothing moved in this month.", "Hakuna pesa iliyopita mwezi huu."));
  // An estimate of 96 characters an entry, to save regrowing the string; longer entries only cost
  // another allocation.
  out.reserve(out.size() + qsizetype(count) * 96);
  const QString balanceWord = zv::tr("Balance", "Salio");
  eachMap(statement, "entries", [&](const Json& entry) {
    out += statementField(entry, "date");
    out += QLatin1String("  ");
    out += statementField(entry, "label");
    const QString details = entryDetails(entry);
    if (!details.isEmpty()) {
      out += QLatin1String(" (");
      out += details;
      out += QLatin1Char(')');
    }
    out += QLatin1String("  ");
    out += signedAmount(statementNumber(entry, "amount"));
    out += QLatin1String("  ");
    out += statementLine(balanceWord, statementNumber(entry, "balance"));
    out += QLatin1Char('\n');
  });
  line(QString());
  line(statementFooter(statement));
  return out;
}

QString csvCell(const QString& text, bool textCell) {
  // The leading apostrophe makes a spreadsheet take the cell as text. It is added before the
  // quoting test, so that the quotes enclose it too.
  const QString cell = textCell && csvRunsAsFormula(text) ? QLatin1Char('\'') + text : text;
  bool quote = false;
  for (const QChar c : cell)
    if (c == u'"' || c == u',' || c == u'\n' || c == u'\r') {
      quote = true;
      break;
    }
  if (!quote) return cell;
  QString out = cell;
  // Inner quotes are doubled before the outer pair goes on: a"b becomes "a""b". Done afterwards,
  // it would double the outer pair as well.
  out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + out + QLatin1Char('"');
}

QString statementCsv(const Json& statement) {
  const QStringList header{zv::tr("Date", "Tarehe"),
                           zv::tr("Details", "Maelezo"),
                           zv::tr("Who", "Nani"),
                           zv::tr("Note", "Maelezo ya ziada"),
                           zv::tr("Amount (TSh)", "Kiasi (TSh)"),
                           zv::tr("Balance (TSh)", "Salio (TSh)")};
  QString out;
  out.reserve(qsizetype(mapCount(statement, "entries") + 1) * 80);
  for (const QString& title : header) {
    out += csvCell(title);
    out += QLatin1Char(',');
  }
  // The last title left a comma behind; turning it into the line end keeps the header at six
  // cells, like the rows below.
  out.back() = QLatin1Char('\n');
  eachMap(statement, "entries", [&out](const Json& entry) {
    for (const char* key : {"date", "label", "who", "note"}) {
      out += csvCell(statementField(entry, key));
      out += QLatin1Char(',');
    }
    // Numbers skip csvCell: digits and a minus sign need no quoting, and -500 has to stay a
    // number, without an apostrophe.
    out += QString::number(statementNumber(entry, "amount"));
    out += QLatin1Char(',');
    out += QString::number(statementNumber(entry, "balance"));
    out += QLatin1Char('\n');
  });
  return out;
}

QByteArray statementBytes(const Json& statement, const QString& format) {
  // The three bytes are the UTF-8 byte order mark, from which spreadsheet programs recognise the
  // encoding. A format other than "csv" gives the plain text.
  if (format == QLatin1String("csv")) return QByteArrayLiteral("\xEF\xBB\xBF") + statementCsv(statement).toUtf8();
  return statementText(statement).toUtf8();
}

QString statementFileName(const QString& month, const QString& format) {
  QString kept;
  kept.reserve(month.size());
  for (const QChar c : month) {
    // Only ASCII letters, digits, "-", "_" and "." stay, so a slash in month cannot act as a path
    // separator: "2026/03" becomes "2026_03". The format is appended unchanged.
    const bool plain = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' ||
                       c == u'_' || c == u'.';
    kept += plain ? c : QLatin1Char('_');
  }
  return QStringLiteral("Zelvoran-statement-") + kept + QLatin1Char('.') + format;
}

}  // namespace zv
