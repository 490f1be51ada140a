// The debt record's readers: the status line, the due line on a local clock, the actions by role,
// status and wallet, and keeping a reply's record and balance.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "base/lang.h"
#include "qt_print.h"
#include "shop/debts.h"

namespace zv {
namespace {

// Feeds hand-made JSON debt records to the debt functions and compares the actions, wording and
// stored state with fixed expectations. Each test gets a new ChatCore, whose me() record supplies
// the wallet and whose debts() receives what the keep functions store. The language is state
// shared between tests: SetUp picks English, several tests switch it midway, and TearDown leaves
// Swahili. The current time is passed to _due as an argument, so the results do not depend on the
// day the tests run.
class DebtReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    core_ = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(QStringLiteral("tok"), QStringLiteral("http://127.0.0.1:9")),
                                       QStringLiteral("u-me"), QByteArray());
  }
  void TearDown() override { appLanguage().setValue("sw"); }
  std::shared_ptr<ChatCore> core_;
};

// Keeps the order, so comparing with {"confirm", "reject"} also fixes the order in which the
// actions are offered.
QStringList names(const std::vector<DebtAction>& actions) {
  QStringList out;
  for (const DebtAction& action : actions) out << action.name;
  return out;
}

TEST_F(DebtReaders, ActionsFollowRoleStatusAndWallet) {
  struct Case {
    const char* role;
    const char* status;
    // Expected names when me() holds a number under "wallet", and when it holds null there.
    QStringList withWallet, withoutWallet;
  };
  const QStringList none;
  // Answering a waiting debt needs no wallet, so the same pair stands in both columns, while "pay"
  // is expected with a wallet alone.
  const QStringList answer{"confirm", "reject"};
  const std::vector<Case> cases = {
      {"customer", "waiting", answer, answer},
      {"customer", "open", {"pay"}, none},
      {"customer", "paid", none, none},
      {"customer", "rejected", none, none},
      {"customer", "cancelled", none, none},
      {"customer", "disputed", none, none},
      {"seller", "waiting", none, none},
      {"seller", "open", {"cash"}, {"cash"}},
      {"seller", "paid", none, none},
      {"seller", "rejected", none, none},
      {"seller", "cancelled", none, none},
      {"seller", "disputed", none, none},
      {"", "waiting", none, none},
      {"buyer", "open", none, none},
  };
  for (const Case& c : cases) {
    const Json debt{{"id", "d1"}, {"role", c.role}, {"status", c.status}};
    core_->me() = Json{{"wallet", 1200}};
    EXPECT_EQ(names(debtActions(*core_, debt)), c.withWallet) << c.role << " " << c.status << " with a wallet";
    core_->me() = Json{{"wallet", nullptr}};
    EXPECT_EQ(names(debtActions(*core_, debt)), c.withoutWallet) << c.role << " " << c.status << " without a wallet";
  }
  // Labels and icons, in both languages.
  core_->me() = Json{{"wallet", 0}};
  const auto answers = debtActions(*core_, Json{{"role", "customer"}, {"status", "waiting"}});
  // Stops the test here if the count is wrong, because the lines below index both elements.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].label(), "It is right");
  EXPECT_EQ(answers[1].label(), "Not mine");
  EXPECT_EQ(answers[0].glyph, 0xf00cu);
  appLanguage().setValue("sw");
  // The same action object made under English now answers in Swahili, so label() picks the
  // language when it is called, not when the action is built.
  EXPECT_EQ(answers[0].label(), "Ni sahihi");
  // The wallet is 0 here and paying is still offered: a zero balance counts as a wallet, a null
  // one does not.
  EXPECT_EQ(debtActions(*core_, Json{{"role", "customer"}, {"status", "open"}})[0].label(), "Lipa");
  EXPECT_EQ(debtActions(*core_, Json{{"role", "seller"}, {"status", "open"}})[0].label(), "Imelipwa taslimu");
}

TEST_F(DebtReaders, StatusTextByStatusAndRole) {
  struct Case {
    // Held as Json, not text, so that a row can carry the number 7, which is expected to read as
    // "7".
    Json status;
    const char* role;
    const char* english;
    const char* swahili;
  };
  // The waiting rows differ by role: the seller is told to wait, while a customer or an empty role
  // is asked to confirm. An unknown status such as "disputed" comes back unchanged in both
  // languages.
  const std::vector<Case> cases = {
      {"waiting", "seller", "Waiting for them to confirm", "Inasubiri akubali"},
      {"waiting", "customer", "Please confirm", "Tafadhali kubali"},
      {"waiting", "", "Please confirm", "Tafadhali kubali"},
      {"open", "seller", "Confirmed", "Limekubaliwa"},
      {"paid", "customer", "Fully paid", "Limelipwa lote"},
      {"rejected", "seller", "Not accepted", "Halikukubaliwa"},
      {"cancelled", "customer", "Cancelled", "Imeghairiwa"},
      {"disputed", "seller", "disputed", "disputed"},
      {7, "seller", "7", "7"},
  };
  for (const Case& c : cases) {
    const Json debt{{"status", c.status}, {"role", c.role}};
    appLanguage().setValue("en");
    EXPECT_EQ(debtStatusText(debt), c.english) << c.status.dump();
    appLanguage().setValue("sw");
    EXPECT_EQ(debtStatusText(debt), c.swahili) << c.status.dump();
  }
  EXPECT_EQ(debtStatusText(Json::object()), "");
}

TEST_F(DebtReaders, DueLineTurnsAtTheMidnightAfterTheDueDay) {
  const Json open{{"status", "open"}, {"due_on", "2025-03-10"}};
  // These two times bracket local midnight: 23:59 on the due day is still in time, and 00:00:01 on
  // the next day is overdue.
  const QDateTime lastMinute(QDate(2025, 3, 10), QTime(23, 59), Qt::LocalTime);
  const QDateTime nextDay(QDate(2025, 3, 11), QTime(0, 0, 1), Qt::LocalTime);
  const std::optional<DueLine> before = _due(open, lastMinute);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->text, "Due 10/03/2025");
  EXPECT_FALSE(before->overdue);
  const std::optional<DueLine> after = _due(open, nextDay);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->text, "Was due 10/03/2025");
  EXPECT_TRUE(after->overdue);
  appLanguage().setValue("sw");
  // The wording follows the language at the time of the call; the date keeps its day/month/year
  // form in both.
  EXPECT_EQ(_due(open, lastMinute)->text, "Mwisho 10/03/2025");
  EXPECT_EQ(_due(open, nextDay)->text, "Mwisho ulikuwa 10/03/2025");
  appLanguage().setValue("en");

  // A due date that is not a date is never past due.
  const std::optional<DueLine> soon = _due(Json{{"status", "waiting"}, {"due_on", "soon"}}, nextDay.addYears(5));
  ASSERT_TRUE(soon);
  // The unreadable date is shown as it was sent, even five years later.
  EXPECT_EQ(soon->text, "Due soon");
  EXPECT_FALSE(soon->overdue);
  // Only waiting and open debts with a due text have a line.
  for (const Json& debt : {Json{{"status", "paid"}, {"due_on", "2025-03-10"}},
                           Json{{"status", "cancelled"}, {"due_on", "2025-03-10"}},
                           Json{{"status", "disputed"}, {"due_on", "2025-03-10"}},
                           Json{{"status", "open"}, {"due_on", 20250310}}, Json{{"status", "open"}, {"due_on", ""}},
                           Json{{"status", "open"}}})
    EXPECT_FALSE(_due(debt, nextDay)) << debt.dump();
}

TEST_F(DebtReaders, KeepStoresTheRecordUnderItsIdAsTextAndTakesANumericWallet) {
  core_->me() = Json{{"wallet", 5000}};
  core_->keepDebt("7", Json{{"id", 7}, {"status", "waiting"}, {"note", "old"}});
  const std::optional<Json> kept =
      _keep(*core_, Json{{"debt", {{"id", 7}, {"status", "open"}, {"left", 100}}}, {"wallet", 4000}});
  ASSERT_TRUE(kept);
  // The returned record is the one from the reply, not the "waiting" one stored before it.
  EXPECT_EQ(text(*kept, "status"), "open");
  // Replaced whole: the old note is gone.
  EXPECT_EQ(core_->debts().value("7"), (Json{{"id", 7}, {"status", "open"}, {"left", 100}}));
  EXPECT_EQ(core_->me()["wallet"], 4000);
  // A wallet that is not a number, and a reply without a record, change nothing.
  EXPECT_FALSE(_keep(*core_, Json{{"wallet", "3000"}, {"debt", "d9"}}));
  // A null id counts as no record, so nothing is stored under an empty or "null" key.
  EXPECT_FALSE(_keep(*core_, Json{{"debt", {{"id", nullptr}}}}));
  EXPECT_EQ(core_->me()["wallet"], 4000);
  EXPECT_EQ(core_->debts().size(), 1);
  // A list keeps every map with an id, by its text.
  EXPECT_EQ(keepDebtList(*core_, Json::array({Json{{"id", "a"}}, Json{{"id", 8}}, Json{{"x", 1}}, Json("d")})),
            (QStringList{"a", "8"}));
  // The earlier "7" plus "a" and "8" make three; the map without an id and the bare string are
  // skipped.
  EXPECT_EQ(core_->debts().size(), 3);
}

}  // namespace
}  // namespace zv
