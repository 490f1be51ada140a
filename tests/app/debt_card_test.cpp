// The debt card and the debt screen against the fake server: loading once for every card that misses,
// answering on the card and the other side's card after a poll, the questions before rejecting and
// cancelling, the short bar, and what each side is offered. Also the fake server's ledger: payments
// replayed with the same reference, cash, and the totals.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

#include "chat_fixture.h"
#include "debt_actions.h"
#include "base/lang.h"
#include "ledger.h"
#include "qt_print.h"
#include "shop/debts.h"
#include "ui/kit/controls.h"
#include "ui/home/home_state.h"
#include "ui/shop/daftari_screens.h"

namespace zv {
namespace {

using test::wait;
using test::waitUntil;

class DebtCardTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    debtId_ = addDebt(50000, "Sukari na mchele");
    window_ = new QWidget;
    window_->resize(480, 900);
    new QVBoxLayout(window_);
    window_->show();
  }
  void TearDown() override {
    delete window_;
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // A waiting debt that Amina's shop wrote for Baraka.
  QString addDebt(long long amount, const std::string& note, const std::string& dueOn = {}) {
    return server_.withWorld([&](dev::World& world) {
      return QString::fromStdString(
          dev::addDebt(world, amina().id.toStdString(), baraka().id.toStdString(), amount, note, dueOn).id);
    });
  }
  void onServer(const std::function<void(dev::Debt&)>& change) {
    server_.withWorld([&](dev::World& world) { change(dev::debtsOf(world).debts.at(debtId_.toStdString())); });
  }

  DebtCard* card(test::Person& who, const QString& id, bool mine = false) {
    auto* made = new DebtCard(who.core, id, mine, &changes_, window_);
    window_->layout()->addWidget(made);
    made->show();
    return made;
  }
  DebtScreen* screen(test::Person& who, const QString& id) {
    auto* made = new DebtScreen(who.core, id, window_);
    window_->layout()->addWidget(made);
    made->show();
    return made;
  }
  static QString labelText(QWidget* in, const char* name) {
    auto* label = in->findChild<QLabel*>(name);
    return label ? label->text() : QString("<none>");
  }
  static QAbstractButton* button(QWidget* in, const QString& name) { return in->findChild<QAbstractButton*>(name); }
  static QStringList actionButtons(QWidget* in) {
    QStringList out;
    for (auto* b : in->findChildren<QAbstractButton*>())
      if (b->objectName().startsWith("zvDebtAction_")) out << b->objectName().mid(13);
    out.sort();
    return out;
  }
  QString sayBar() const {
    auto* bar = window_->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Clicks a button of the question window once it is open.
  bool answerQuestion(const char* name) {
    if (!waitUntil([&] { return window_->findChild<QAbstractButton*>(name) != nullptr; })) return false;
    window_->findChild<QAbstractButton*>(name)->click();
    return true;
  }
  QString status(test::Person& who) const { return text(who.core->debts().value(debtId_), "status").value_or("<none>"); }

  QString chat_, debtId_;
  QWidget* window_ = nullptr;
  _Changes changes_;
};

TEST_F(DebtCardTest, CardsThatMissShareOneLedgerRequestAndAskOnceInTheirLife) {
  DebtCard* first = card(baraka(), debtId_);
  DebtCard* second = card(baraka(), debtId_);
  EXPECT_TRUE(first->loading());
  auto* loading = first->findChild<QWidget*>("zvDebtLoading");
  ASSERT_TRUE(loading);
  EXPECT_EQ(loading->property("text").toString(), "Loading debt...");
  ASSERT_TRUE(waitUntil([&] { return !first->loading() && !second->loading(); }));
  EXPECT_EQ(server_.count("api", "shop_debts"), 1);
  EXPECT_EQ(labelText(first, "zvDebtAmount"), "TSh 50,000");
  EXPECT_EQ(labelText(first, "zvDebtStatus"), "Please confirm");

  // A debt the ledger does not hold: asked for once, then only the cache is read.
  DebtCard* unknown = card(baraka(), "nope");
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "shop_debts") == 2 && !DebtLedgerLoads::instance().loading(baraka().core.get()); }));
  unknown->redraw();
  unknown->redraw();
  EXPECT_TRUE(unknown->loading());
  EXPECT_TRUE(unknown->asked());
  QCoreApplication::processEvents();
  EXPECT_EQ(server_.count("api", "shop_debts"), 2);

  // A failed ledger request is not a crash: the card keeps loading until a poll brings the record.
  server_.control("api", "shop_debts", dev::Control::answer(500, R"({"success":false,"error":"busy"})"));
  const QString later = addDebt(1000, "Chai");
  DebtCard* failing = card(baraka(), later);
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "shop_debts") == 3 && !DebtLedgerLoads::instance().loading(baraka().core.get()); }));
  EXPECT_TRUE(failing->loading());
  wait(baraka().core->check());
  emit changes_.changed();
  ASSERT_TRUE(waitUntil([&] { return !failing->loading(); }));
  EXPECT_EQ(labelText(failing, "zvDebtNote"), "Chai");
}

TEST_F(DebtCardTest, CustomerConfirmsOnTheCardAndTheSellersCardReadsConfirmedAfterThePoll) {
  wait(amina().core->load());
  wait(baraka().core->load());
  DebtCard* mine = card(baraka(), debtId_);
  DebtCard* theirs = card(amina(), debtId_, true);
  ASSERT_FALSE(mine->loading());
  EXPECT_EQ(actionButtons(mine), (QStringList{"confirm", "reject"}));
  EXPECT_EQ(actionButtons(theirs), QStringList());
  EXPECT_TRUE(button(theirs, "zvDebtDetails"));
  EXPECT_EQ(labelText(theirs, "zvDebtStatus"), "Waiting for them to confirm");
  const int syncs = int(syncRequests().size());

  button(mine, "zvDebtAction_confirm")->click();
  ASSERT_TRUE(waitUntil([&] { return !mine->acting() && labelText(mine, "zvDebtStatus") == "Confirmed"; }));
  EXPECT_EQ(server_.count("api", "shop_debt_answer"), 1);
  const std::vector<dev::Request> requests = server_.requests();
  for (const dev::Request& request : requests) {
    if (request.action == "shop_debt_answer") {
      EXPECT_EQ(Json::parse(request.body), (Json{{"id", debtId_.toStdString()}, {"accept", true}}));
    }
  }
  EXPECT_EQ(int(syncRequests().size()), syncs + 1);  // one poll after the action
  // No wallet: nothing more to offer the customer.
  EXPECT_EQ(actionButtons(mine), QStringList());

  // The seller's card changes only with the next poll.
  EXPECT_EQ(labelText(theirs, "zvDebtStatus"), "Waiting for them to confirm");
  const int draws = theirs->draws();
  wait(amina().core->check());
  emit changes_.changed();
  ASSERT_TRUE(waitUntil([&] { return labelText(theirs, "zvDebtStatus") == "Confirmed"; }));
  EXPECT_EQ(actionButtons(theirs), QStringList{"cash"});
  // A poll that changes nothing draws nothing.
  const int after = theirs->draws();
  EXPECT_GT(after, draws);
  emit changes_.changed();
  QCoreApplication::processEvents();
  EXPECT_EQ(theirs->draws(), after);
}

TEST_F(DebtCardTest, RejectingAndCancellingAskFirst) {
  wait(amina().core->load());
  wait(baraka().core->load());
  // The customer dismisses the question: nothing is sent.
  DebtCard* mine = card(baraka(), debtId_);
  button(mine, "zvDebtAction_reject")->click();
  ASSERT_TRUE(answerQuestion("zvConfirmCancel"));
  ASSERT_TRUE(waitUntil([&] { return !mine->acting(); }));
  EXPECT_EQ(server_.count("api", "shop_debt_answer"), 0);

  // The seller cancels from the debt screen after the question.
  DebtScreen* page = screen(amina(), debtId_);
  EXPECT_TRUE(button(page, "zvDebtCancel"));
  button(page, "zvDebtCancel")->click();
  ASSERT_TRUE(answerQuestion("zvConfirmCancel"));
  ASSERT_TRUE(waitUntil([&] { return !page->acting(); }));
  EXPECT_EQ(server_.count("api", "shop_debt_cancel"), 0);
  button(page, "zvDebtCancel")->click();
  ASSERT_TRUE(answerQuestion("zvConfirmAction"));
  ASSERT_TRUE(waitUntil([&] { return !page->acting() && labelText(page, "zvDebtStatus") == "Cancelled"; }));
  EXPECT_EQ(server_.count("api", "shop_debt_cancel"), 1);
  EXPECT_FALSE(button(page, "zvDebtCancel"));
  EXPECT_FALSE(button(page, "zvDebtRemind"));
  EXPECT_EQ(status(amina()), "cancelled");

  // Too late for the customer now: the server's refusal shows in the short bar.
  button(mine, "zvDebtAction_reject")->click();
  ASSERT_TRUE(answerQuestion("zvConfirmAction"));
  ASSERT_TRUE(waitUntil([&] { return !sayBar().isEmpty(); }));
  EXPECT_EQ(sayBar(), "This debt was already answered");
  EXPECT_EQ(status(baraka()), "waiting");  // the client never moves a status itself
}

TEST_F(DebtCardTest, ReminderIsSentOnceAndAFailedPollAfterItIsNotShownAsItsFailure) {
  wait(amina().core->load());
  DebtScreen* page = screen(amina(), debtId_);
  ASSERT_TRUE(button(page, "zvDebtRemind"));
  // The poll after the reminder fails: the reminder went out and says so.
  server_.control("api", "sync", dev::Control::answer(500, R"({"success":false,"error":"Server busy"})", 1));
  button(page, "zvDebtRemind")->click();
  ASSERT_TRUE(waitUntil([&] { return !page->acting() && !sayBar().isEmpty(); }));
  EXPECT_EQ(sayBar(), "Reminder sent");
  EXPECT_EQ(server_.count("api", "shop_debt_remind"), 1);
  // The kept record says no more reminders for now, so the button is gone.
  EXPECT_FALSE(isTrue(amina().core->debts().value(debtId_), "can_remind"));
  EXPECT_FALSE(button(page, "zvDebtRemind"));
  // Asked anyway, the server refuses: the refusal shows in the bar.
  wait(debtAct(page, amina().core, amina().core->debts().value(debtId_), "remind"));
  // The server's own text, in the language the account's requests carry.
  EXPECT_TRUE(sayBar() == "You sent a reminder a short while ago. Try again later." ||
              sayBar() == "Umeshakumbusha hivi karibuni. Jaribu baadaye.")
      << sayBar().toStdString();
  EXPECT_EQ(server_.count("api", "shop_debt_remind"), 2);
}

TEST_F(DebtCardTest, ScreenShowsEachSideWhatItMayDo) {
  onServer([](dev::Debt& debt) {
    debt.status = "open";
    debt.payments.push_back({20000, "cash", "not a time"});
    debt.payments.push_back({5000, "wallet", "2030-01-02T09:30:00.000Z"});
  });
  wait(amina().core->load());
  wait(baraka().core->load());
  baraka().core->me()["wallet"] = 100;

  DebtScreen* seller = screen(amina(), debtId_);
  EXPECT_EQ(seller->title(), "Debt #" + valueText(amina().core->debts().value(debtId_), "number").value());
  EXPECT_EQ(labelText(seller, "zvDebtWho"), "Baraka");
  EXPECT_EQ(labelText(seller, "zvDebtNote"), "Sukari na mchele");
  QStringList lines;
  for (QWidget* line : seller->findChildren<QWidget*>())
    if (line->objectName().endsWith("Line") || line->objectName() == "zvDebtPayment")
      lines << line->property("label").toString() + "=" + line->property("value").toString();
  EXPECT_EQ(lines, (QStringList{"The debt=TSh 50,000", "Paid=TSh 25,000", "Left=TSh 25,000", "In cash  =TSh 20,000",
                                "From the wallet  2/1/2030=TSh 5,000"}));
  EXPECT_EQ(actionButtons(seller), QStringList{"cash"});
  EXPECT_TRUE(button(seller, "zvDebtRemind"));
  EXPECT_TRUE(button(seller, "zvDebtCancel"));
  EXPECT_TRUE(button(seller, "zvDebtDaftari"));
  EXPECT_EQ(labelText(seller, "zvDebtOnlyWord"), "<none>");

  DebtScreen* customer = screen(baraka(), debtId_);
  EXPECT_EQ(labelText(customer, "zvDebtWho"), "Amina");
  EXPECT_EQ(actionButtons(customer), QStringList{"pay"});
  EXPECT_FALSE(button(customer, "zvDebtRemind"));
  EXPECT_FALSE(button(customer, "zvDebtCancel"));

  // The card of a partly paid debt.
  DebtCard* partly = card(baraka(), debtId_);
  EXPECT_EQ(labelText(partly, "zvDebtAmount"), "TSh 25,000");
  EXPECT_EQ(labelText(partly, "zvDebtLeftOf"), "left of TSh 50,000");

  // Fully paid: the whole amount and no "left of".
  Json paid = amina().core->debts().value(debtId_);
  paid["status"] = "paid";
  paid["left"] = 0;
  paid["due_on"] = "2020-01-01";
  baraka().core->keepDebt(debtId_, paid);
  partly->redraw();
  EXPECT_EQ(labelText(partly, "zvDebtAmount"), "TSh 50,000");
  EXPECT_EQ(labelText(partly, "zvDebtLeftOf"), "<none>");
  EXPECT_EQ(labelText(partly, "zvDebtDue"), "<none>");

  // A waiting debt of a deleted customer, past due, for the seller.
  Json waiting = amina().core->debts().value(debtId_);
  waiting["status"] = "waiting";
  waiting["due_on"] = "2020-01-01";
  waiting.erase("customer");
  amina().core->keepDebt(debtId_, waiting);
  seller->redraw();
  EXPECT_EQ(labelText(seller, "zvDebtWho"), "Deleted account");
  EXPECT_NE(labelText(seller, "zvDebtOnlyWord"), "<none>");
  EXPECT_EQ(actionButtons(seller), QStringList());
  EXPECT_EQ(labelText(seller, "zvDebtDue"), "Was due 01/01/2020");
  DebtCard* late = card(amina(), debtId_, true);
  auto* due = late->findChild<QLabel*>("zvDebtDue");
  ASSERT_TRUE(due);
  EXPECT_TRUE(due->property("overdue").toBool());

  // An id the cache does not hold: the title alone, and nothing is asked.
  const int ledgers = server_.count("api", "shop_debts");
  DebtScreen* missing = screen(amina(), "nope");
  EXPECT_EQ(missing->title(), "Debt");
  EXPECT_FALSE(missing->findChild<QWidget*>("zvDebtBody"));
  EXPECT_EQ(server_.count("api", "shop_debts"), ledgers);
}

TEST_F(DebtCardTest, ServerLedgerPaysOncePerReferenceAndKeepsTotals) {
  server_.withWorld([&](dev::World& world) { dev::setWallet(world, baraka().id.toStdString(), 30000); });
  const auto post = [&](test::Person& who, const char* action, Json body) {
    return wait(who.core->api().post(action, std::move(body)));
  };
  post(baraka(), "shop_debt_answer", Json{{"id", debtId_.toStdString()}, {"accept", true}});
  // The same payment sent twice with one reference pays once.
  const Json pay{{"id", debtId_.toStdString()}, {"amount", 20000}, {"client_ref", "aaaaaaaaaaaaaaaaaaaaaaaa"}};
  const Json first = post(baraka(), "shop_debt_pay", pay);
  const Json again = post(baraka(), "shop_debt_pay", pay);
  EXPECT_EQ(first["wallet"], 10000);
  EXPECT_EQ(again["wallet"], 10000);
  EXPECT_EQ(first["debt"]["left"], 30000);
  server_.withWorld([&](dev::World& world) {
    EXPECT_EQ(dev::walletOf(world, baraka().id.toStdString()), 10000);
    EXPECT_EQ(dev::walletOf(world, amina().id.toStdString()), 20000);
  });
  // More than what is left, or more than the wallet holds, is refused.
  EXPECT_THROW(post(baraka(), "shop_debt_pay", Json{{"id", debtId_.toStdString()}, {"amount", 30001}}), ApiException);
  EXPECT_THROW(post(baraka(), "shop_debt_pay", Json{{"id", debtId_.toStdString()}, {"amount", 15000}}), ApiException);
  // Cash moves no money; nothing left makes the debt paid.
  Json ledger = wait(amina().core->api().get("shop_debts"));
  EXPECT_EQ(ledger["summary"], (Json{{"owed_to_me", 30000}, {"i_owe", 0}}));
  const Json cash = post(amina(), "shop_debt_cash", Json{{"id", debtId_.toStdString()}, {"amount", 30000}, {"client_ref", "b"}});
  EXPECT_EQ(cash["debt"]["status"], "paid");
  EXPECT_FALSE(cash.contains("wallet"));
  server_.withWorld([&](dev::World& world) { EXPECT_EQ(dev::walletOf(world, amina().id.toStdString()), 20000); });
  ledger = wait(baraka().core->api().get("shop_debts"));
  EXPECT_EQ(ledger["summary"], (Json{{"owed_to_me", 0}, {"i_owe", 0}}));
  EXPECT_EQ(ledger["debts"][0]["role"], "customer");
  // Every change posted a card in the chat, and a poll carries the changed debts.
  wait(baraka().core->load());
  int cards = 0;
  for (const ChatMessage& message : baraka().core->thread(chat_)->messages)
    if (message.kind == "debt" && text(message.data, "id") == debtId_) ++cards;
  EXPECT_EQ(cards, 4);  // written, confirmed, paid, paid in cash
  EXPECT_EQ(text(baraka().core->debts().value(debtId_), "status"), "paid");
  // A new debt needs the direct chat and an amount, and replays by reference too.
  const Json fresh{{"user", baraka().id.toStdString()}, {"amount", 1500}, {"note", "  Chai "}, {"due_on", ""}, {"client_ref", "c"}};
  const Json made = post(amina(), "shop_debt_new", fresh);
  EXPECT_EQ(post(amina(), "shop_debt_new", fresh)["debt"]["id"], made["debt"]["id"]);
  EXPECT_EQ(made["debt"]["note"], "Chai");
  EXPECT_EQ(made["debt"]["status"], "waiting");
  EXPECT_THROW(post(amina(), "shop_debt_new", Json{{"user", neema().id.toStdString()}, {"amount", 1500}}), ApiException);
  EXPECT_THROW(post(amina(), "shop_debt_new", Json{{"user", baraka().id.toStdString()}, {"amount", 0}}), ApiException);
  EXPECT_THROW(post(neema(), "shop_debt_cancel", Json{{"id", debtId_.toStdString()}}), ApiException);
}

TEST_F(DebtCardTest, DemoLedgerGivesTheFirstAccountADebtToConfirmInItsChat) {
  const QString withNeema = conversation("direct", {&amina(), &neema()}, {&amina(), &neema()});
  server_.withWorld([&](dev::World& world) {
    dev::seedDemoDebts(world, {neema().id.toStdString(), baraka().id.toStdString(), amina().id.toStdString()});
  });
  wait(neema().core->load());
  QStringList seen;
  for (const Json& debt : neema().core->debts())
    seen << text(debt, "role").value_or("") + ":" + text(debt, "status").value_or("");
  seen.sort();
  EXPECT_EQ(seen, (QStringList{"customer:open", "customer:waiting"}));
  // The waiting one has its card in the chat, and the customer confirms it there.
  QString waitingId;
  for (const ChatMessage& message : neema().core->thread(withNeema)->messages) {
    const QString id = text(message.data, "id").value_or("");
    if (message.kind == "debt" && text(neema().core->debts().value(id), "status") == QStringLiteral("waiting")) waitingId = id;
  }
  ASSERT_FALSE(waitingId.isEmpty());
  DebtCard* shown = card(neema(), waitingId);
  ASSERT_TRUE(button(shown, "zvDebtAction_confirm"));
  button(shown, "zvDebtAction_confirm")->click();
  ASSERT_TRUE(waitUntil([&] { return labelText(shown, "zvDebtStatus") == "Confirmed"; }));
  wait(baraka().core->load());
  ASSERT_EQ(baraka().core->debts().size(), 2);  // the test's own debt and the half-paid one
}

TEST_F(DebtCardTest, ARecordOfOddTypesStillDraws) {
  const Json odd{{"id", "x"},          {"number", Json::object()}, {"role", "seller"},     {"status", 5},
                 {"amount", "lots"},   {"paid", nullptr},          {"left", -3.7},         {"note", 12},
                 {"due_on", 20250310}, {"created_at", "yesterday"}, {"shop", "Duka"},      {"customer", Json::array({1})},
                 {"payments", Json::array({Json("cash"), Json{{"amount", "x"}, {"at", 3}}})}, {"can_remind", "yes"}};
  amina().core->keepDebt("x", odd);
  DebtCard* shown = card(amina(), "x");
  EXPECT_FALSE(shown->loading());
  EXPECT_EQ(labelText(shown, "zvDebtAmount"), "-TSh 3");
  EXPECT_EQ(labelText(shown, "zvDebtStatus"), "5");
  DebtScreen* page = screen(amina(), "x");
  EXPECT_EQ(page->title(), "Debt #");
  EXPECT_EQ(labelText(page, "zvDebtWho"), "Deleted account");
  EXPECT_EQ(labelText(page, "zvDebtWritten"), "<none>");
  EXPECT_EQ(page->findChildren<QWidget*>("zvDebtPayment").size(), 2);
  EXPECT_FALSE(button(page, "zvDebtRemind"));
  EXPECT_EQ(server_.count("api", "shop_debts"), 0);
}

}  // namespace
}  // namespace zv
