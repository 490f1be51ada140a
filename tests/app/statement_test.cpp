// The statement's readers, text, CSV and file bytes over the edge cases, in both languages, with the
// cells a spreadsheet would run as formulas defused, and the suggested file name kept to one folder.
#include <gtest/gtest.h>

#include "base/lang.h"
#include "money/statement.h"
#include "qt_print.h"

namespace zv {
namespace {

// Pins the exact output of the statement functions by feeding small JSON records in and comparing
// whole strings, so a changed space or label fails a test. The field readers come first, since the
// text and CSV forms show the same cut amounts and blank fields, and then the file bytes are
// checked against those two forms. The app language is state shared by the tests, so a test sets
// it before building any output with translated words.
class StatementForms : public ::testing::Test {
 protected:
  // Puts the language back to Swahili even after a failed expectation, so a test that switched to
  // English leaves nothing behind for the next.
  void TearDown() override { appLanguage().setValue("sw"); }
  // Each call parses a new record, so a test may erase or replace entries without touching
  // another's. The data mixes cases on purpose: fractions in the closing balance and one amount,
  // an entry with neither who nor note, a comma, double quotes and a zero amount.
  static Json sample() {
    return Json::parse(R"({
      "month": "2026-11", "month_name": "November 2026", "name": "Neema", "phone": "0712000001",
      "opening": 1000, "closing": 3500.9, "in": 5000, "out": 2500, "printed_at": "2026-12-01 09:00",
      "entries": [
        {"date": "2026-11-02", "label": "Top up", "who": "M-Pesa", "note": "rent, part 1", "amount": 5000, "balance": 6000},
        {"date": "2026-11-03", "label": "Sent", "amount": -2500.7, "balance": 3500},
        {"date": "2026-11-04", "label": "Gift", "who": "Baraka", "note": "say \"hi\"", "amount": 0, "balance": 3500}
      ]})");
  }
};

TEST_F(StatementForms, ReadersCutTowardZeroAndTreatMissingAsEmpty) {
  // Negative fractions tell cutting from flooring: -2500.7 must give -2500, where a floor would
  // give -2501, and -0.5 must give 0. The string "7" is not converted and reads as 0, just like a
  // missing key.
  const Json record = Json::parse(R"({"a": -0.5, "b": 12500.9, "c": -2500.7, "d": "7", "t": "x", "n": 3, "f": 1.5,
                                      "y": true, "z": null})");
  struct Case { const char* key; qint64 number; };
  for (const Case& c : {Case{"a", 0}, Case{"b", 12500}, Case{"c", -2500}, Case{"d", 0}, Case{"missing", 0}})
    EXPECT_EQ(statementNumber(record, c.key), c.number) << c.key;
  struct Text { const char* key; const char* text; };
  for (const Text& c : {Text{"t", "x"}, Text{"n", "3"}, Text{"f", "1.5"}, Text{"y", "true"}, Text{"z", ""},
                        Text{"missing", ""}})
    EXPECT_EQ(statementField(record, c.key), QString::fromUtf8(c.text)) << c.key;
  EXPECT_EQ(entryDetails(Json::parse(R"({"who": "Baraka", "note": "rent"})")), QStringLiteral("Baraka · rent"));
  EXPECT_EQ(entryDetails(Json::parse(R"({"note": "rent"})")), QStringLiteral("rent"));
  // An empty who and a null note both count as absent, so not even the separating dot remains.
  EXPECT_EQ(entryDetails(Json::parse(R"({"who": "", "note": null})")), QString());
  EXPECT_EQ(signedAmount(-1500), QStringLiteral("-TSh 1,500"));
  // Zero takes the plus sign; only amounts below zero get a minus.
  EXPECT_EQ(signedAmount(0), QStringLiteral("+TSh 0"));
  EXPECT_EQ(signedAmount(2000000), QStringLiteral("+TSh 2,000,000"));
  // A value of the wrong type reads as an empty list.
  EXPECT_TRUE(statementList(Json::parse(R"({"entries": "no"})"), "entries").empty());
}

TEST_F(StatementForms, TextInBothLanguages) {
  appLanguage().setValue("en");
  EXPECT_EQ(statementText(sample()),
            QStringLiteral("Zelvoran · Wallet statement: November 2026\n"
                           "Neema · 0712000001\n\n"
                           "Opening balance: TSh 1,000\nMoney in: TSh 5,000\nMoney out: TSh 2,500\n"
                           "Closing balance: TSh 3,500\n\n"
                           "2026-11-02  Top up (M-Pesa · rent, part 1)  +TSh 5,000  Balance: TSh 6,000\n"
                           "2026-11-03  Sent  -TSh 2,500  Balance: TSh 3,500\n"
                           "2026-11-04  Gift (Baraka · say \"hi\")  +TSh 0  Balance: TSh 3,500\n\n"
                           "Zelvoran · Printed on 2026-12-01 09:00 · Powered by Fenwarik Marduvel\n"));
  appLanguage().setValue("sw");
  Json empty = sample();
  // With the key gone, one sentence replaces the rows, yet money in still reads 5,000: the totals
  // come from the record's own fields and are not summed from the entries.
  empty.erase("entries");
  EXPECT_EQ(statementText(empty),
            QStringLiteral("Zelvoran · Taarifa ya wallet: November 2026\n"
                           "Neema · 0712000001\n\n"
                           "Salio la mwanzo: TSh 1,000\nPesa iliyoingia: TSh 5,000\nPesa iliyotoka: TSh 2,500\n"
                           "Salio la mwisho: TSh 3,500\n\n"
                           "Hakuna pesa iliyopita mwezi huu.\n\n"
                           "Zelvoran · Imechapishwa 2026-12-01 09:00 · Powered by Fenwarik Marduvel\n"));
  Json one = sample();
  // Keeps just the entry without who or note, which must print no empty brackets. Its label "Sent"
  // comes from the record and stays as it is in Swahili, while the balance word is translated.
  one["entries"] = Json::array({one["entries"][1]});
  EXPECT_TRUE(statementText(one).contains(QStringLiteral("2026-11-03  Sent  -TSh 2,500  Salio: TSh 3,500\n")));
}

TEST_F(StatementForms, CsvCells) {
  // The text flag separates free text from numbers: "-5" as text gains an apostrophe, while
  // "-2500" as a number stays bare so that a spreadsheet can still calculate with it.
  struct Case { const char* in; bool text; const char* out; };
  // The apostrophe goes in before the quoting, so it ends up inside the quotes: =HYPERLINK("x")
  // first becomes '=HYPERLINK("x"), then is wrapped with its inner quotes doubled. A leading tab
  // needs only the apostrophe, a leading carriage return needs both, and an equals sign further
  // in, as in "a=b", changes nothing.
  const Case cases[] = {
      {"plain", true, "plain"},
      {"", true, ""},
      {"a,b", true, "\"a,b\""},
      {"say \"hi\"", true, "\"say \"\"hi\"\"\""},
      {"two\nlines", true, "\"two\nlines\""},
      {"cr\rhere", true, "\"cr\rhere\""},
      {"=HYPERLINK(\"x\")", true, "\"'=HYPERLINK(\"\"x\"\")\""},
      {"=1+1", true, "'=1+1"},
      {"+255712", true, "'+255712"},
      {"-5", true, "'-5"},
      {"@SUM(A1)", true, "'@SUM(A1)"},
      {"\t=1+1", true, "'\t=1+1"},
      {"\r=1+1", true, "\"'\r=1+1\""},
      {"-2500", false, "-2500"},
      {"a=b", true, "a=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(csvCell(QString::fromUtf8(c.in), c.text), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(StatementForms, CsvAndBytesInBothLanguages) {
  Json statement = sample();
  // Label, who and note each start with a formula character, which shows that all three columns go
  // through the guard. The amount -0.5 must come out as 0, not as -0.
  statement["entries"].push_back(Json::parse(R"({"date": "2026-11-05", "label": "=cmd|' /C calc'!A0", "who": "@x",
                                                 "note": "-lol", "amount": -0.5, "balance": 3500})"));
  appLanguage().setValue("en");
  const QString csv = statementCsv(statement);
  EXPECT_EQ(csv, QStringLiteral("Date,Details,Who,Note,Amount (TSh),Balance (TSh)\n"
                                "2026-11-02,Top up,M-Pesa,\"rent, part 1\",5000,6000\n"
                                "2026-11-03,Sent,,,-2500,3500\n"
                                "2026-11-04,Gift,Baraka,\"say \"\"hi\"\"\",0,3500\n"
                                "2026-11-05,'=cmd|' /C calc'!A0,'@x,'-lol,0,3500\n"));
  const QByteArray bytes = statementBytes(statement, QStringLiteral("csv"));
  // The CSV opens with the three-byte UTF-8 byte order mark, by which spreadsheet programs such as
  // Excel recognise the encoding; the next check skips those bytes before comparing.
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(bytes.mid(3), csv.toUtf8());
  const QByteArray text = statementBytes(statement, QStringLiteral("txt"));
  EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(text, statementText(statement).toUtf8());

  appLanguage().setValue("sw");
  Json empty = sample();
  // An empty list leaves the header row alone, without the sentence that the text form prints,
  // since that would read as a data row.
  empty["entries"] = Json::array();
  EXPECT_EQ(statementBytes(empty, QStringLiteral("csv")),
            QByteArray("\xEF\xBB\xBF") + "Tarehe,Maelezo,Nani,Maelezo ya ziada,Kiasi (TSh),Salio (TSh)\n");
}

TEST_F(StatementForms, FileNameStaysInTheChosenFolder) {
  struct Case { const char* month; const char* format; const char* name; };
  // Each forbidden character becomes one underscore and dots stay, so "../../.ssh/x" turns into
  // ".._.._.ssh_x", a single name with no folder part. An empty month still yields a name.
  const Case cases[] = {
      {"2026-11", "csv", "Zelvoran-statement-2026-11.csv"},
      {"2026-11", "txt", "Zelvoran-statement-2026-11.txt"},
      {"../../.ssh/x", "csv", "Zelvoran-statement-.._.._.ssh_x.csv"},
      {"a\\b:c*?\"<>|", "txt", "Zelvoran-statement-a_b_c______.txt"},
      {"", "csv", "Zelvoran-statement-.csv"},
  };
  for (const Case& c : cases) {
    const QString name = statementFileName(QString::fromUtf8(c.month), QString::fromLatin1(c.format));
    EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) << c.month;
    EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.month;
  }
}

}  // namespace
}  // namespace zv
