// The debt ledger list and the two debt forms: the rows and first tab of a ledger, the due day and amount
// a form sends, and whole runs against the fake server (writing, confirming, paying with a short wallet,
// a lost answer sent again with the same reference).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "chat_fixture.h"
#include "debt_actions.h"
#include "base/async.h"
#include "base/lang.h"
#include "ledger.h"
#include "qt_print.h"
#include "base/app_time.h"
#include "shop/daftari.h"
#include "shop/debts.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/money/topup_screen.h"
#include "ui/shop/daftari_ledger.h"
#include "ui/shop/daftari_screens.h"
#include "ui/shop/debt_forms.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

using test::wait;
using test::waitUntil;

// Builds one debt record as the ledger reply carries it, with the number and the 500 left fixed so
// that cases differ by id, role and status. The name fills only the customer's side; the shop is
// "Duka" in each record.
Json ledgerDebt(const char* id, const char* role, const char* status, const char* name = "Ann") {
  return Json{{"id", id},
              {"number", 100},
              {"role", role},
              {"status", status},
              {"left", 500},
              {"shop", {{"name", "Duka"}}},
              {"customer", {{"name", name}}}};
}

// Keeps the order of the rows, so one comparison checks both which debts a tab holds and how they
// are sorted.
QStringList idsOf(const std::vector<DaftariRow>& rows) {
  QStringList out;
  for (const DaftariRow& row : rows) out << row.id;
  return out;
}

TEST(DaftariRows, TabsOrderAndFirstTab) {
  appLanguage().setValue("en");
  // Ids carry the first letter of their status. Seller debts belong in "mine" and customer debts
  // in "owe"; the bare 7 at the end is no record and must give no row in either tab.
  const Json reply{{"debts", Json::array({ledgerDebt("p1", "seller", "paid"), ledgerDebt("c1", "customer", "cancelled"),
                                          ledgerDebt("w1", "seller", "waiting", ""), ledgerDebt("r1", "seller", "rejected"),
                                          ledgerDebt("o1", "seller", "open"), ledgerDebt("o2", "customer", "open"), 7})}};
  const DaftariTabs tabs = daftariTabs(reply);
  // Waiting and open first, the reply's order inside each group.
  EXPECT_EQ(idsOf(tabs.mine), QStringList({"w1", "o1", "p1", "r1"}));
  // c1 stands before o2 in the reply, yet its cancelled status puts it below the open one.
  EXPECT_EQ(idsOf(tabs.owe), QStringList({"o2", "c1"}));
  // w1 was built with an empty customer name, which the row replaces with this text.
  EXPECT_EQ(tabs.mine[0].title, "Deleted account");
  EXPECT_EQ(tabs.mine[0].subtitle, "#100 · TSh 500");
  EXPECT_EQ(tabs.mine[0].status, "Waiting for them to confirm");
  // On the "owe" side the title comes from the shop, not from the customer's name "Ann".
  EXPECT_EQ(tabs.owe[0].title, "Duka");
  // The success colour for open and paid only.
  EXPECT_EQ((std::vector<bool>{tabs.mine[0].ok, tabs.mine[1].ok, tabs.mine[2].ok, tabs.mine[3].ok}),
            (std::vector<bool>{false, true, true, false}));

  EXPECT_EQ(daftariFirstTab(reply), "mine");
  // With customer debts alone the ledger starts on "owe", and a reply without a "debts" list falls
  // back to the same tab.
  EXPECT_EQ(daftariFirstTab(Json{{"debts", Json::array({ledgerDebt("o2", "customer", "open")})}}), "owe");
  EXPECT_EQ(daftariFirstTab(Json::object()), "owe");
  appLanguage().setValue("sw");
}

TEST(DaftariRows, DueDaysAndBodies) {
  // The day for the server is year first with padded parts, while the day for the reader is day
  // first without leading zeros: the same date gives "2026-11-04" and "4/11/2026".
  EXPECT_EQ(dueOnText(QDate(2026, 11, 4)), "2026-11-04");
  EXPECT_EQ(dueOnText(std::nullopt), "");
  EXPECT_EQ(shortDay(QDate(2026, 11, 4)), "4/11/2026");
  // A note of spaces alone is trimmed to nothing, and a missing day becomes an empty text. Both
  // keys stay in the body instead of being left out.
  const Json body = debtNewBody("u2", 15000, "   ", std::nullopt);
  EXPECT_EQ(body, (Json{{"user", "u2"}, {"amount", 15000}, {"note", ""}, {"due_on", ""}}));
  EXPECT_EQ(debtNewBody("u2", 1, " Sukari ", QDate(2027, 1, 9))["note"], "Sukari");
}

// ---- against the fake server

class DaftariScreens : public test::ChatFixture {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    ChatFixture::SetUp();
    // The chat has to exist before the two cores load, because openNew() takes the form's thread
    // from Amina's loaded data.
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    wait(amina().core->load());
    wait(baraka().core->load());
    navigator_.resize(520, 900);
    navigator_.show();
    navigator_.open(new ZvPage);
    // Replaces the day dialog, so no window waits for a click: it records the range it was offered
    // and answers with picked_ at the time of the call.
    setDebtDayPicker([this](QDate first, QDate last, QDate initial) -> std::optional<QDate> {
      offered_ = {first, last, initial};
      return picked_;
    });
  }
  void TearDown() override {
    setDebtDayPicker({});
    ZvLayer::closeAll(&navigator_);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  template <class T>
  T* top() {
    // Gives null when the current page is of another type, which lets waitUntil() poll for a
    // screen to come up.
    return qobject_cast<T*>(navigator_.currentWidget());
  }
  QString sayBar() const {
    // The bar is searched from the window downwards. A bar that is missing or hidden reads as
    // empty text, so a message that has already gone is not taken for a current one.
    const auto* bar = navigator_.window()->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  std::vector<Json> bodies(const char* action) const {
    std::vector<Json> out;
    // Walks the server's request log in its order, so an index in the result is the position of
    // that sending. The body is parsed and used unchecked: name only actions that post JSON.
    for (const dev::Request& request : server_.requests())
      if (request.action == action) out.push_back(*parseJson(request.body));
    return out;
  }
  DebtNewScreen* openNew() {
    // Amina is always the writer here and Baraka, the other person in the chat, the one who owes.
    auto* screen = new DebtNewScreen(amina().core, amina().core->thread(chat_));
    navigator_.open(screen);
    return screen;
  }
  std::size_t debtsOnServer() {
    // Counts what the server has stored, not the client's cache, so a debt stored twice by a
    // repeated request would show.
    return server_.withWorld([](dev::World& world) { return dev::debtsOf(world).debts.size(); });
  }

  QString chat_;
  Navigator navigator_;
  std::optional<QDate> picked_;
  // First, last and initial day of the latest picker call, in that order; each call overwrites it.
  std::vector<QDate> offered_;
};

TEST_F(DaftariScreens, TheAmountIsReadOrRefusedBeforeSending) {
  struct Case {
    const char* typed;
    // Empty marks an entry that must be refused, and then the error text is compared.
    std::optional<qint64> sent;
    const char* error = "Enter the amount.";
  };
  // Commas are read as thousands separators, so "15,000" and "15000" send the same number.
  // 1000000000 is one above the limit, and a fraction is refused, not rounded: "2,500.75" does not
  // become 2500. Zero and an empty field share the default error.
  const Case cases[] = {{"15,000", 15000},
                        {"15000", 15000},
                        {"2,500", 2500},
                        {"1000000000", std::nullopt, "That is too much. The most is TSh 999,999,999."},
                        {"2,500.75", std::nullopt, "Whole shillings only, without cents."},
                        {"1.5", std::nullopt, "Whole shillings only, without cents."},
                        {"0", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) {
    // Clears the log so that bodies() sees this case alone; otherwise the count of one would fail
    // from the second accepted amount on.
    server_.clearRequests();
    DebtNewScreen* screen = openNew();
    screen->amountField()->setText(c.typed);
    wait(screen->_send());
    const std::vector<Json> sent = bodies("shop_debt_new");
    if (c.sent) {
      ASSERT_EQ(sent.size(), 1u) << c.typed;
      EXPECT_EQ(sent[0]["amount"], *c.sent) << c.typed;
      EXPECT_TRUE(screen->isFinished());
    } else {
      EXPECT_TRUE(sent.empty()) << c.typed;
      // The reference is made only after the amount has passed, so a refused entry leaves nothing
      // that a later send could repeat.
      EXPECT_EQ(screen->attempt().ref(), "") << "no money attempt for " << c.typed;
      EXPECT_EQ(screen->errorText(), QString(c.error)) << c.typed;
      // A refused form stays open and is closed by hand before the next case; an accepted one has
      // finished by itself.
      screen->finish();
    }
  }
}

TEST_F(DaftariScreens, TheDueDayGoesOutAsWrittenOrEmpty) {
  const QDate today = appTime().wallNow().date();
  // The next 4 November after today, whatever day the test runs. On 3 November 2026 the comparison
  // adds 0 and gives 2026; on 4 November 2026 it adds 1 and gives 2027.
  const QDate november4(today.year() + (today >= QDate(today.year(), 11, 4) ? 1 : 0), 11, 4);
  struct Case {
    std::optional<QDate> picked;
    QString dueOn, label;
  };
  const Case cases[] = {
      {november4, QString::number(november4.year()) + "-11-04", "Pay by: 4/11/" + QString::number(november4.year())},
      {std::nullopt, "", "Pay by (optional)"},
  };
  for (const Case& c : cases) {
    server_.clearRequests();
    DebtNewScreen* screen = openNew();
    picked_ = c.picked;
    wait(screen->_pickDay());
    // Today to a year on, starting a week on.
    ASSERT_EQ(offered_.size(), 3u);
    EXPECT_EQ(offered_[0], today);
    // The range is 365 days and not a calendar year, so over a leap day it ends one day short:
    // from 1 March 2027 it reaches 29 February 2028.
    EXPECT_EQ(offered_[1], appTime().wallNow().addSecs(365LL * 86400).date());
    EXPECT_EQ(offered_[2], appTime().wallNow().addSecs(7LL * 86400).date());
    EXPECT_EQ(screen->dayButton()->text(), c.label);
    screen->amountField()->setText("2000");
    screen->noteField()->setText("  Sukari na mchele  ");
    wait(screen->_send());
    const std::vector<Json> sent = bodies("shop_debt_new");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["due_on"], c.dueOn.toStdString());
    EXPECT_EQ(sent[0]["note"], "Sukari na mchele");
    EXPECT_EQ(sent[0]["user"], baraka().id.toStdString());
  }
}

TEST_F(DaftariScreens, WrittenConfirmedAndPaidWithAShortWallet) {
  // The seller writes it.
  DebtNewScreen* form = openNew();
  // Only the first six characters are compared, so the rest of the label is free to differ.
  EXPECT_EQ(form->findChild<QLabel*>("zvDebtNewWho")->text().left(6), amina().core->thread(chat_)->name().left(6));
  form->amountField()->setText("8,000");
  wait(form->_send());
  EXPECT_TRUE(form->isFinished());
  EXPECT_EQ(sayBar(), "Sent. They will confirm it.");
  ASSERT_EQ(amina().core->debts().size(), 1);
  // The cache is keyed by debt id, and the size check above makes sure that begin() points at an
  // entry.
  const QString id = amina().core->debts().begin().key();

  // The customer's ledger opens on "I owe" and confirms it.
  auto* ledger = new DaftariScreen(baraka().core);
  navigator_.open(ledger);
  // Opening the screen starts its first load by itself, so the test waits for the result instead
  // of calling _load().
  ASSERT_TRUE(waitUntil([&] { return ledger->ledger().has_value(); }));
  EXPECT_EQ(ledger->tab(), "owe");
  ASSERT_EQ(idsOf(ledger->rows()), QStringList({id}));
  EXPECT_EQ(ledger->rows()[0].status, "Please confirm");
  wait(debtAct(ledger, baraka().core, baraka().core->debts().value(id), "confirm"));
  EXPECT_EQ(text(baraka().core->debts().value(id), "status"), "open");

  // Paying 8,000 with 5,000 in the wallet: refused before sending, with the top-up offered for 3,000.
  server_.withWorld([&](dev::World& world) { dev::setWallet(world, baraka().id.toStdString(), 5000); });
  // The client's cached balance and the server's wallet are separate copies, so both are set to
  // the same sum.
  baraka().core->me()["wallet"] = 5000;
  // The last argument chooses the kind of payment: false pays from the wallet, true records cash.
  // The amount starts as what is left, 8000.
  auto* pay = new DebtPayScreen(baraka().core, baraka().core->debts().value(id), false);
  navigator_.open(pay);
  EXPECT_EQ(pay->amountField()->text(), "8000");
  EXPECT_EQ(pay->findChild<QLabel*>("zvDebtPayBalance")->text(), "Wallet balance: TSh 5,000");
  EXPECT_TRUE(pay->topUpButton()) << "the balance is short from the start";
  wait(pay->_save());
  EXPECT_EQ(pay->errorText(), "Your wallet has TSh 5,000. Top up TSh 3,000 more.");
  EXPECT_TRUE(bodies("shop_debt_pay").empty());
  ASSERT_TRUE(pay->topUpButton());
  // Launched and not waited for, because the test has to act on the top-up screen while it is
  // open.
  launch(pay->_topUp());
  ASSERT_TRUE(waitUntil([&] { return top<TopUpScreen>() != nullptr; }));
  EXPECT_EQ(top<TopUpScreen>()->amountField()->text(), "3000");
  // Topped up meanwhile; back on the form the button is gone.
  server_.withWorld([&](dev::World& world) { dev::setWallet(world, baraka().id.toStdString(), 10000); });
  // Raised before the top-up screen closes, since the form looks at the balance again when it
  // comes back on top: 10,000 now covers the 8,000.
  baraka().core->me()["wallet"] = 10000;
  top<TopUpScreen>()->finish();
  ASSERT_TRUE(waitUntil([&] { return top<DebtPayScreen>() == pay && !pay->topUpButton(); }));

  // The first answer is lost on the way: the form checks at once with the same body and reference,
  // which the server answers from its record, and the debt is paid once.
  server_.control("api", "shop_debt_pay", dev::Control::lostAnswer(502, R"({"success":false,"error":"Bad gateway"})", 1));
  wait(pay->_save());
  EXPECT_TRUE(pay->isFinished());
  EXPECT_EQ(sayBar(), "Paid. Asante!");
  const std::vector<Json> sent = bodies("shop_debt_pay");
  ASSERT_EQ(sent.size(), 2u);
  // Equal bodies mean an equal reference too. With a new one the server could not recognise the
  // second request as the same payment.
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(sent[0]["client_ref"].get<std::string>().size(), 24u);
  EXPECT_EQ(text(baraka().core->debts().value(id), "status"), "paid");
  // 10,000 less one payment of 8,000 leaves 2,000, in the client's copy here and in the server's
  // wallet below.
  EXPECT_EQ(baraka().core->me()["wallet"], 2000);
  server_.withWorld([&](dev::World& world) {
    EXPECT_EQ(dev::walletOf(world, baraka().id.toStdString()), 2000);
    EXPECT_EQ(dev::walletOf(world, amina().id.toStdString()), 8000);
  });

  // Cash never looks at the wallet.
  DebtNewScreen* second = openNew();
  second->amountField()->setText("50000");
  wait(second->_send());
  // Amina's cache now holds two debts, so the new one is found as the key that is not the first
  // id.
  QString other;
  for (auto it = amina().core->debts().begin(); it != amina().core->debts().end(); ++it)
    if (it.key() != id) other = it.key();
  ASSERT_FALSE(other.isEmpty());
  wait(sendDebtAction(baraka().core, other, "confirm"));
  // Baraka's confirmation changes the server's record, and Amina's cache has to be loaded again
  // before the form is given her copy.
  wait(loadDebts(amina().core));
  // An empty wallet against 50,000 would stop the form if the cash path checked the balance.
  amina().core->me()["wallet"] = 0;
  auto* cash = new DebtPayScreen(amina().core, amina().core->debts().value(other), true);
  navigator_.open(cash);
  EXPECT_FALSE(cash->topUpButton());
  EXPECT_FALSE(cash->findChild<QLabel*>("zvDebtPayBalance"));
  wait(cash->_save());
  EXPECT_TRUE(cash->isFinished());
  EXPECT_EQ(sayBar(), "Saved");
}

TEST_F(DaftariScreens, AnAnswerLostAfterTheServerActedIsCheckedWithItsReferenceAndStoresOneDebt) {
  DebtNewScreen* screen = openNew();
  screen->amountField()->setText("15000");
  // A 500 after the server stored the debt, twice: the end is not known, and the form says so.
  server_.control("api", "shop_debt_new", dev::Control::lostAnswer(500, R"({"success":false,"error":"Try again later"})", 2));
  // One _send() makes two requests, the sending and its check, and the two lost answers use up
  // both. That leaves the attempt open with its reference kept.
  wait(screen->_send());
  EXPECT_TRUE(screen->errorText().isEmpty()) << "a lost answer is not a failure";
  EXPECT_TRUE(screen->attempt().unknown());
  EXPECT_FALSE(screen->isFinished());
  EXPECT_EQ(screen->amountField()->text(), "15000") << "the fields keep what was typed";
  // Sending again from the same form repeats the kept body, now with a real answer. This is the
  // third request counted below, and the server still holds one debt.
  wait(screen->_send());
  EXPECT_TRUE(screen->isFinished());
  const std::vector<Json> sent = bodies("shop_debt_new");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(sent[0], sent[2]);
  EXPECT_EQ(sent[0]["client_ref"].get<std::string>().size(), 24u);
  EXPECT_EQ(debtsOnServer(), 1u);
  // A new form's debt is a new attempt, with a new reference.
  DebtNewScreen* next = openNew();
  next->amountField()->setText("15000");
  wait(next->_send());
  ASSERT_EQ(bodies("shop_debt_new").size(), 4u);
  // Person and amount are the same as before, so only the new reference makes the server store a
  // second debt.
  EXPECT_NE(bodies("shop_debt_new")[3]["client_ref"], sent[0]["client_ref"]);
  EXPECT_EQ(debtsOnServer(), 2u);
}

TEST_F(DaftariScreens, AFailedPollAfterASuccessIsOnlyLogged) {
  DebtNewScreen* screen = openNew();
  screen->amountField()->setText("1000");
  server_.control("api", "sync", dev::Control::answer(500, R"({"success":false,"error":"busy"})"));
  // The debt's own answer decides the outcome; the failed sync after it must neither keep the form
  // open nor replace the success message.
  wait(screen->_send());
  EXPECT_TRUE(screen->isFinished());
  EXPECT_EQ(sayBar(), "Sent. They will confirm it.");
  EXPECT_EQ(debtsOnServer(), 1u);
}

TEST_F(DaftariScreens, TheLedgerKeepsItsTabAcrossReloadsAndShowsOnlyAFirstFailure) {
  server_.withWorld([&](dev::World& world) {
    // The first debt is opened by hand and the second stays waiting, so that the totals and the
    // rows below can differ.
    dev::Debt& open = dev::addDebt(world, amina().id.toStdString(), baraka().id.toStdString(), 9000);
    open.status = "open";
    dev::addDebt(world, amina().id.toStdString(), baraka().id.toStdString(), 4000);
  });
  // A failed first load shows its message instead of the spinner.
  server_.control("api", "shop_debts", dev::Control::answer(500, R"({"success":false,"error":"Server busy"})", 1));
  auto* ledger = new DaftariScreen(amina().core);
  navigator_.open(ledger);
  ASSERT_TRUE(waitUntil([&] { return ledger->findChild<QLabel*>("zvDaftariError") != nullptr; }));
  EXPECT_EQ(ledger->findChild<QLabel*>("zvDaftariError")->text(), "Server busy");
  wait(ledger->_load());
  ASSERT_TRUE(ledger->ledger());
  EXPECT_EQ(ledger->tab(), "mine");
  // Only the open 9,000 is counted, not the waiting 4,000, though both have a row. Each total is
  // looked up inside its own box because the value labels share one object name.
  EXPECT_EQ(ledger->findChild<QWidget*>("zvDaftariOwedToMe")->findChild<QLabel*>("zvDaftariTotalValue")->text(), "TSh 9,000");
  EXPECT_EQ(ledger->findChild<QWidget*>("zvDaftariIOwe")->findChild<QLabel*>("zvDaftariTotalValue")->text(), "TSh 0");
  EXPECT_EQ(ledger->rows().size(), 2u);
  EXPECT_EQ(amina().core->debts().size(), 2);
  // The chosen tab survives a reload that has nothing for it; a later failure keeps the ledger.
  ledger->findChild<QAbstractButton*>("zvDaftariTabOwe")->click();
  EXPECT_EQ(ledger->tab(), "owe");
  EXPECT_TRUE(ledger->findChild<QLabel*>("zvDaftariEmpty")->isVisible());
  EXPECT_EQ(ledger->findChild<QLabel*>("zvDaftariEmpty")->text(), "You owe nothing here.");
  // Both debts are Amina's as seller, so choosing the first tab afresh would jump back to "mine";
  // the reload must keep the tab that was clicked.
  wait(ledger->_load());
  EXPECT_EQ(ledger->tab(), "owe");
  server_.control("api", "shop_debts", dev::Control::answer(500, R"({"success":false,"error":"Server busy"})", 1));
  wait(ledger->_load());
  EXPECT_TRUE(ledger->ledger());
  EXPECT_FALSE(ledger->findChild<QLabel*>("zvDaftariError"));
  // A row opens the debt; coming back loads the ledger again.
  ledger->setTab("mine");
  // Taken before the tap, so that the load caused by coming back is counted apart from the earlier
  // ones.
  const int loads = server_.count("api", "shop_debts");
  ASSERT_TRUE(ledger->rowsView()->tap(0));
  ASSERT_TRUE(waitUntil([&] { return top<DebtScreen>() != nullptr; }));
  top<DebtScreen>()->finish();
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "shop_debts") == loads + 1; }));
}

}  // namespace
}  // namespace zv
