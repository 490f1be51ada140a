// Michango and shop orders kept beside the conversations, against the fake server: every action keeps
// the record its reply carries, and a failure keeps nothing.
#include <gtest/gtest.h>

#include <functional>

#include "net/api.h"
#include "chat_ops_fixture.h"
#include "debt_actions.h"
#include "money/michango_pay.h"
#include "order_actions.h"
#include "side_world.h"

namespace zv {
namespace {

using test::failureOf;
using test::Person;
using test::wait;

// Fixture of the side record tests. Amina and Baraka share one group. A test acts through a
// person's core, then compares the reply, the body the fake server received and the record that
// core now holds. Records reach the other person only once that person's core polls or loads, so
// the order of those calls matters in the tests.
class SideRecordsTest : public test::ChatOpsFixture {
 protected:
  void SetUp() override {
    ChatOpsFixture::SetUp();
    // Neema is left out on purpose: she is the outsider whose requests must end in 403.
    group_ = loaded("group", {&amina(), &baraka()});
  }

  // The title has a space at both ends. The first test expects "Harusi ya Ruvaso" in the cache, so
  // trimming is covered by using this record.
  Json newMichango() const {
    return Json{{"conv", group_},  {"title", " Harusi ya Ruvaso "}, {"description", ""}, {"target", 1000000},
                {"suggested", ""}, {"deadline", ""},                 {"network", "mpesa"}, {"number", "0712 000 001"},
                {"name", ""},      {"show_amounts", true},           {"tovirex", false}};
  }

  // `app`: the app's own payment route (prompt and wallet) is on.
  QString created(bool app = false) {
    Json fields = newMichango();
    fields["tovirex"] = app;
    return text(wait(amina().core->michangoCreate(std::move(fields))), "id").value();
  }

  // Sets the balance on the server behind the app's back. The load afterwards is needed because
  // tests read the wallet from the core's own me(), which would otherwise hold the old value.
  void setWallet(Person& person, qint64 balance) {
    server_.withWorld([&](dev::World& world) { world.userById(person.id.toStdString())->extra["wallet"] = balance; });
    wait(person.core->load());
  }

  // Reads what the core holds at this moment, without waiting for the server. That lets a test
  // compare the copy before and after a refused action.
  Json cached(Person& person, const QString& id) { return person.core->michango().value(id); }

  // Pays the way the contribution form does: through a money attempt of its own.
  static MoneyReply pay(Person& person, const char* action, Json content) {
    // A new MoneyAttempt is made per call, so two calls with equal content are two payments and
    // not one repeated.
    return wait(payMichango(person.core, MoneyAttempt(QString::fromLatin1(action)), std::move(content)));
  }
  // The same value is used as the content to send and as the body expected from lastContent(), so
  // an extra or lost field makes the comparison fail.
  static Json claim(const QString& id, qint64 amount, const char* reference) {
    return Json{{"id", id}, {"amount", amount}, {"reference", reference}};
  }
  // This content names the record under "michango", where a claim or a prompt uses "id".
  static Json fromWallet(const QString& id, qint64 amount) { return Json{{"michango", id}, {"amount", amount}}; }
  // The last body of the action without its reference, which must be there.
  Json lastContent(const std::string& action) const {
    Json body = lastBody(action);
    // The empty default turns a missing reference into a failed size check (0 against 24) instead
    // of an exception.
    EXPECT_EQ(body.value("client_ref", std::string()).size(), 24u) << action;
    body.erase("client_ref");
    return body;
  }

  QString group_;
};

TEST_F(SideRecordsTest, AMichangoFollowsEveryActionInEveryCache) {
  // Counted before creating, so that the difference below is the polls caused by the creation
  // alone.
  const std::size_t polls = syncRequests().size();
  const QString id = created();
  EXPECT_EQ(syncRequests().size(), polls + 1);
  EXPECT_EQ(cached(amina(), id)["title"], "Harusi ya Ruvaso");
  EXPECT_EQ(threadOf(amina(), group_)->messages.back().kind, "michango");
  // Amina's core has polled as part of creating, but Baraka's has not: without this check his
  // thread would not hold the card yet.
  wait(baraka().core->check());
  EXPECT_EQ(threadOf(baraka(), group_)->messages.back().data["id"], Json(id));
  EXPECT_TRUE(cached(baraka(), id)["is_organiser"] == false);

  wait(baraka().core->michangoPledge(id, 5000));
  EXPECT_EQ(cached(baraka(), id)["mine"]["pledge"], 5000);
  // A pledge of 0 is accepted and takes the earlier 5000 back.
  wait(baraka().core->michangoPledge(id, 0));
  EXPECT_EQ(cached(baraka(), id)["mine"]["pledge"], 0);

  EXPECT_EQ(pay(baraka(), "michango_claim", claim(id, 2000, "QX12")).end, MoneyEnd::Done);
  EXPECT_EQ(lastContent("michango_claim"), claim(id, 2000, "QX12"));
  // A claim does not count as collected yet. The 2000 sits under "waiting" until the organiser
  // accepts it, and then shows up in "collected" below.
  EXPECT_EQ(cached(baraka(), id)["mine"]["waiting"], 2000);
  wait(amina().core->check());
  // The id of the payment comes from Amina's copy, which has it only after her poll. Index 0 is
  // enough because there is a single contribution so far.
  const QString payment = text(cached(amina(), id)["contributions"][0], "id").value();
  EXPECT_EQ(wait(amina().core->michangoReview(payment, true))["collected"], 2000);
  EXPECT_EQ(lastBody("michango_review"), (Json{{"id", payment}, {"accept", true}}));

  wait(amina().core->michangoClose(id, false));
  EXPECT_EQ(cached(amina(), id)["status"], "closed");
  // Taken right before the refused claim, so that a difference afterwards can come only from that
  // claim.
  const Json before = cached(baraka(), id);
  // A refused payment comes back as an end value, while the plain fetch two lines below throws an
  // ApiException with the status.
  EXPECT_EQ(pay(baraka(), "michango_claim", claim(id, 100, "")).end, MoneyEnd::Refused);
  EXPECT_EQ(cached(baraka(), id), before);
  EXPECT_EQ(failureOf<ApiException>(neema().core->michangoGet(id))->status(), 403);
}

TEST_F(SideRecordsTest, APollAskedBeforeAWriteDoesNotUndoIt) {
  const QString id = created();
  wait(baraka().core->michangoPledge(id, 5000));
  // The poll goes out carrying the server's copy; a write's reply is kept before it comes back.
  QCoro::Task<QSet<QString>> poll = amina().core->check();
  Json written = cached(amina(), id);
  // The server never had 7000 here, so finding it after the poll proves that the poll's older copy
  // was passed over.
  written["collected"] = 7000;
  amina().core->_keepOne(Json{{"michango", written}});
  wait(std::move(poll));
  EXPECT_EQ(cached(amina(), id)["collected"], 7000);
  // A poll asked after the write takes the server's copy again.
  wait(baraka().core->michangoPledge(id, 6000));
  // A pledge adds nothing to "collected", so the server's value is still 0 and must replace the
  // 7000 made up above.
  wait(amina().core->check());
  EXPECT_EQ(cached(amina(), id)["collected"], 0);
}

TEST_F(SideRecordsTest, APollAskedBeforeAnOrderOrDebtIsKeptLeavesItAsKept) {
  // One row per kind of record, so that orders and debts go through the same race with the same
  // checks.
  struct Kind {
    const char* name;
    std::function<std::string(dev::World&)> add;  // a new record on the server, in the next poll
    std::function<void(const QString&, Json)> keepWritten;
    // Asks the core again at each call, so the checks see the cache as it is after the poll and
    // not an earlier copy.
    std::function<QHash<QString, Json>()> held;
  };
  ChatCore& core = *amina().core;
  const std::string seller = amina().id.toStdString(), buyer = baraka().id.toStdString();
  const std::vector<Kind> kinds = {
      {"order",
       [&](dev::World& world) {
         const Json items = Json::array({{{"name", "Mchele"}, {"qty", 1}, {"price", 4000}}});
         return dev::addShopOrder(world, buyer, seller, items, "cash").id;
       },
       [&](const QString& id, Json record) { core.keepWrittenOrder(id, std::move(record)); },
       [&] { return core.orders(); }},
      {"debt", [&](dev::World& world) { return dev::addDebt(world, seller, buyer, 5000).id; },
       [&](const QString& id, Json record) { core.keepWrittenDebt(id, std::move(record)); },
       [&] { return core.debts(); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Two records are needed: one is written while the poll is out and the other is left alone.
    // Together they show that the poll is passed over for the written record and not as a whole.
    const auto [written, other] = server_.withWorld([&](dev::World& world) {
      return std::pair(QString::fromStdString(kind.add(world)), QString::fromStdString(kind.add(world)));
    });
    // The poll goes out carrying both records; a reply of the first is kept before it comes back.
    QCoro::Task<QSet<QString>> poll = core.check();
    // The "kept" field exists in this reply only, so it is gone if the poll's copy overwrites the
    // record.
    kind.keepWritten(written, Json{{"id", written.toStdString()}, {"kept", "from the write"}});
    wait(std::move(poll));
    EXPECT_EQ(kind.held().value(written)["kept"], "from the write");
    EXPECT_EQ(kind.held().value(other)["id"], other.toStdString());
  }
}

TEST_F(SideRecordsTest, AFetchedRecordKeepsTheFieldsItsReplyLacks) {
  const QString id = created();
  // Puts an older copy in the cache with one field that the server also sends and one that it does
  // not. After the fetch the title comes from the reply, and "seen_card" is carried over from the
  // cache.
  amina().core->keepMichango(Json::array({{{"id", id}, {"title", "Jina la zamani"}, {"seen_card", true}}}));
  const Json record = wait(amina().core->michangoGet(id));
  EXPECT_EQ(lastQuery("michango_get", "id"), id.toStdString());
  EXPECT_EQ(record["title"], "Harusi ya Ruvaso");
  EXPECT_EQ(record["seen_card"], true);
  // The caller gets the merged record, the same one that is kept, and not the bare reply.
  EXPECT_EQ(cached(amina(), id), record);

  // A reply without its record fails and keeps nothing.
  answerNext("michango_get", Json{{"success", true}});
  EXPECT_TRUE(failureOf<ApiException>(amina().core->michangoGet(id)));
  EXPECT_EQ(cached(amina(), id), record);
}

TEST_F(SideRecordsTest, PaymentPromptsTellTheirStatus) {
  const QString id = created(true);
  wait(baraka().core->check());
  const struct {
    const char* phone;
    std::optional<Json> reply;  // instead of the server's
    bool withContribution;
    const char* status;
    const char* reason;
  } cases[] = {
      {"0712000001", std::nullopt, true, "pending", ""},
      {"0712999000", std::nullopt, false, "failed", "The number could not be charged."},
      {"0712000001", Json{{"success", true}}, false, "pending", ""},
  };
  QString pending;
  // A refused number still ends as Done, because the request itself went through; the failure is
  // told by the status and its reason. A reply that says nothing about the payment reads as
  // pending, without a contribution id.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    // Has to come before the payment, since it replaces the next reply to this action.
    if (c.reply) answerNext("michango_pay", *c.reply);
    const MoneyReply sent = pay(baraka(), "michango_pay", Json{{"id", id}, {"amount", 3000}, {"phone", c.phone}});
    ASSERT_EQ(sent.end, MoneyEnd::Done);
    const ChatCore::MichangoPayState state = baraka().core->michangoPayOf(sent.reply);
    EXPECT_EQ(!state.contributionId.isEmpty(), c.withContribution);
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(state.reason, c.reason);
    if (c.withContribution) pending = state.contributionId;
  }
  EXPECT_EQ(lastContent("michango_pay"), (Json{{"id", id}, {"amount", 3000}, {"phone", "0712000001"}}));
  // Of the three prompts of 3000 only the first counts: the second failed and the third got a
  // prepared reply.
  EXPECT_EQ(cached(baraka(), id)["mine"]["pending"], 3000);

  // The payment is confirmed by the time its status is asked, so the amount moves into "collected"
  // and the state no longer names a contribution.
  const ChatCore::MichangoPayState done = wait(baraka().core->michangoPromptStatus(pending));
  EXPECT_EQ(done.status, "confirmed");
  EXPECT_TRUE(done.contributionId.isEmpty());
  EXPECT_EQ(cached(baraka(), id)["collected"], 3000);
  answerNext("michango_pay_status", Json{{"success", true}});
  EXPECT_EQ(wait(baraka().core->michangoPromptStatus(pending)).status, "pending");
}

TEST_F(SideRecordsTest, PayingFromTheWalletWritesOnlyANumericBalance) {
  const QString id = created(true);
  setWallet(baraka(), 10000);
  EXPECT_EQ(pay(baraka(), "wallet_pay", fromWallet(id, 3000)).end, MoneyEnd::Done);
  EXPECT_EQ(cached(baraka(), id)["collected"], 3000);
  EXPECT_EQ(lastContent("wallet_pay"), fromWallet(id, 3000));
  EXPECT_EQ(baraka().core->me()["wallet"], 7000);

  const Json record = cached(baraka(), id);
  // A balance given as text is ignored, so the wallet stays at 10000 - 3000 = 7000 and does not
  // turn into "lots".
  answerNext("wallet_pay", Json{{"success", true}, {"balance", "lots"}, {"michango", record}});
  pay(baraka(), "wallet_pay", fromWallet(id, 1));
  EXPECT_EQ(baraka().core->me()["wallet"], 7000);

  // The balance is written even when the record is missing from the reply, and the payment that went
  // through is not shown as failed: the cached record stays.
  const Json held = cached(baraka(), id);
  answerNext("wallet_pay", Json{{"success", true}, {"balance", 6500}});
  EXPECT_EQ(pay(baraka(), "wallet_pay", fromWallet(id, 500)).end, MoneyEnd::Done);
  EXPECT_EQ(cached(baraka(), id), held);
  EXPECT_EQ(baraka().core->me()["wallet"], 6500);

  // More than the wallet holds: the payment is refused and the balance stays as it was.
  EXPECT_EQ(pay(baraka(), "wallet_pay", fromWallet(id, 1000000)).end, MoneyEnd::Refused);
  EXPECT_EQ(baraka().core->me()["wallet"], 6500);
}

TEST_F(SideRecordsTest, OrdersTakeTheirStepsAndKeepTheServersCopy) {
  setWallet(baraka(), 20000);
  const QString order = server_.withWorld([&](dev::World& world) {
    // The order comes to 2 x 4000 = 8000, paid from the wallet. After the refund at the end the
    // balance has to be back at 20000.
    const Json items = Json::array({{{"name", "Mchele"}, {"qty", 2}, {"price", 4000}}});
    return QString::fromStdString(
        dev::addShopOrder(world, baraka().id.toStdString(), amina().id.toStdString(), items, "wallet").id);
  });
  const Json seen = wait(amina().core->orderGet(order));
  // The role depends on who asks. Amina sold the goods, so her copy says "seller".
  EXPECT_EQ(seen["role"], "seller");
  EXPECT_EQ(seen["status"], "paid");
  EXPECT_EQ(amina().core->orders().value(order), seen);

  const std::size_t polls = syncRequests().size();
  EXPECT_EQ(wait(amina().core->orderStep(order, "sent"))["status"], "sent");
  EXPECT_EQ(lastBody("shop_order_status"), (Json{{"id", order}, {"to", "sent"}}));
  EXPECT_EQ(syncRequests().size(), polls + 1);

  // Steps the server refuses, and a reply without its order, keep the cached copy.
  const Json sentCopy = amina().core->orders().value(order);
  // Once the order is sent the buyer can no longer cancel it (409), though the seller still can,
  // as shown below. An unknown step is a different error, 400.
  EXPECT_EQ(failureOf<ApiException>(baraka().core->orderStep(order, "cancelled", "Sitaki"))->status(), 409);
  EXPECT_EQ(failureOf<ApiException>(amina().core->orderStep(order, "lost"))->status(), 400);
  // The prepared reply takes the place of the server's own, so there the order is still "sent" and
  // can be cancelled next.
  answerNext("shop_order_status", Json{{"success", true}});
  EXPECT_TRUE(failureOf<ApiException>(amina().core->orderStep(order, "finished")));
  EXPECT_EQ(amina().core->orders().value(order), sentCopy);

  const Json cancelled = wait(amina().core->orderStep(order, "cancelled", "Imeisha"));
  EXPECT_EQ(lastBody("shop_order_status")["reason"], "Imeisha");
  EXPECT_EQ(cancelled["cancel_reason"], "Imeisha");
  EXPECT_EQ(cancelled["refunded"], true);
  // The refund happens on the server, so Baraka's core has to load before me() shows it.
  wait(baraka().core->load());
  EXPECT_EQ(baraka().core->me()["wallet"], 20000);
  EXPECT_EQ(failureOf<ApiException>(neema().core->orderGet(order))->status(), 403);
}

}  // namespace
}  // namespace zv
