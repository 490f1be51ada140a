#pragma once
// The monthly wallet statement as the server sends it, and the forms it leaves the device in: the text
// (shared or saved), the CSV spreadsheet and the bytes of a saved file. No widgets here.
#include <QByteArray>
#include <QString>
#include <vector>

#include "net/json.h"

namespace zv {

// A number of the statement cut toward zero (-0.5 reads 0); 0 when missing or not a number.
qint64 statementNumber(const Json& record, std::string_view key);
// "" for nothing, else the value's ordinary text form: a text as it is, a number as written,
// true/false, anything else as JSON.
QString _str(const Json& value);
QString statementField(const Json& record, std::string_view key);
// The `entries` (or `months`) maps, in order; a missing or broken list is empty.
std::vector<Json> statementList(const Json& statement, std::string_view key);

// `who` and `note`, the empty ones left out, joined by " · ".
QString entryDetails(const Json& entry);
// "-TSh 1,500" for money out, "+TSh 0" / "+TSh 2,000" for money in.
QString signedAmount(qint64 amount);
// "Wallet statement: " + the month's name, in the current language.
QString statementTitle(const Json& statement);
// The footer line shared by the text and the screen.
QString statementFooter(const Json& statement);

// The statement as text, every line ended by a line feed, in the current language.
QString statementText(const Json& statement);
// One CSV cell. A text cell that a spreadsheet would run as a formula (csvRunsAsFormula) is
// given a leading apostrophe first; then a cell with a quote, comma, LF or CR is quoted, quotes doubled.
QString csvCell(const QString& text, bool textCell = true);
// The entries as CSV: a header in the current language, then date, label, who, note, amount, balance.
QString statementCsv(const Json& statement);
// The file's bytes: "csv" gives a UTF-8 byte-order mark and the CSV, anything else the text form.
QByteArray statementBytes(const Json& statement, const QString& format);
// "Zelvoran-statement-<month>.<format>", the month kept to characters a file name may hold.
QString statementFileName(const QString& month, const QString& format);

}  // namespace zv
