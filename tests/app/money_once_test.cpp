// Money moves exactly once: the reference of one attempt of one content, the fake server answering a
// repeat from its record, and every money screen against an answer lost after the server acted, a 502
// after it acted, a double tap and an amount changed after a lost answer. The ledger must hold exactly
// the intended entries, the books must balance, and the screen must end showing the truth. The forms
// whose card asks the members of a group to pay (a Michango, a split bill, a Mchezo) go through the
// same troubles: the group must hold exactly one card.
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <variant>

#include "net/api.h"
#include "base/app_time.h"
#include "account_actions.h"
#include "books.h"
#include "chat_fixture.h"
#include "money_fixture.h"
#include "codes_world.h"
#include "debt_actions.h"
#include "base/lang.h"
#include "chat_world.h"
#include "ledger.h"
#include "michango_actions.h"
#include "money/amounts.h"
#include "money/attempt.h"
#include "money/open_refs.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "shop/debts.h"
#include "shop/shop_cart.h"
#include "shop_actions.h"
#include "side_world.h"
#include "ui/account/scan_screens.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/money/michango_list_screens.h"
#include "ui/money/michango_screens.h"
#include "ui/money/michango_tools_screens.h"
#include "ui/money/money_screens.h"
#include "ui/money/pesa_group_screens.h"
#include "ui/money/send_money_screen.h"
#include "ui/money/topup_screen.h"
#include "ui/money/withdraw_screen.h"
#include "ui/shop/debt_forms.h"
#include "ui/shop/shop_screens.h"
#include "account/account_store.h"
#include "account/vault.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using test::wait;

// ---- the reference of an attempt, with a scripted server

// Answers each send with the next scripted step: a reply, an ApiException, or a failure that is not the
// server's. Keeps every body sent.
struct Script {
  std::vector<std::variant<Json, ApiException, std::runtime_error>> steps;
  std::vector<Json> sent;
};

QCoro::Task<Json> scripted(std::shared_ptr<Script> script, Json body) {
  script->sent.push_back(body);
  auto step = script->steps.at(script->sent.size() - 1);
  if (auto* error = std::get_if<ApiException>(&step)) throw *error;
  if (auto* error = std::get_if<std::runtime_error>(&step)) throw *error;
  co_return std::get<Json>(step);
}

MoneyAttempt::Sender senderOf(std::shared_ptr<Script> script) {
  return [script](Json body) { return scripted(script, std::move(body)); };
}

// The account the attempts of the scripted tests are made for; the references of open attempts
// outlive sign-out, so each test has its own.
const QString kAccount = QStringLiteral("attempts-u1");


TEST(MoneyAttempts, LostAnswersAreCheckedRefusalsAreNot) {
  const struct {
    const char* name;
    ApiException error;
    bool unknown;
  } cases[] = {
      {"no connection", ApiException::noConnection(), true},
      {"a gateway's 502", ApiException::unreadable(502), true},
      {"the server's own 500", ApiException::failed(QStringLiteral("busy"), 500), true},
      {"an unreadable 200", ApiException::unreadable(200), true},
      {"a refusal", ApiException::failed(QStringLiteral("Too much"), 400), false},
      {"a conflict", ApiException::failed(std::nullopt, 409), false},
      {"signed out", ApiException::signInAgain(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(endUnknown(c.error), c.unknown) << c.name;
}

TEST(MoneyAttempts, OneReferenceNamesOneAttemptOfOneContent) {
  clearAccountStores();
  appLanguage().setValue("en");
  const ApiException lost = ApiException::noConnection();
  const ApiException refused = ApiException::failed(QStringLiteral("Wrong password."), 403);
  const Json five{{"user", "u2"}, {"amount", 5000}, {"note", ""}};
  const Json three{{"user", "u2"}, {"amount", 3000}, {"note", ""}};
  const Json done{{"success", true}};

  // A lost answer is checked at once with the same body; the server's answer ends the attempt.
  auto script = std::make_shared<Script>(Script{{lost, done, done}, {}});
  MoneyAttempt attempt(QStringLiteral("wallet_send"));
  int checks = 0;
  attempt.onChecking([&] { ++checks; });
  MoneyReply reply = wait(attempt.post(kAccount, senderOf(script), five));
  EXPECT_EQ(reply.end, MoneyEnd::Done);
  EXPECT_EQ(checks, 1);
  ASSERT_EQ(script->sent.size(), 2u);
  EXPECT_EQ(script->sent[0], script->sent[1]);
  const std::string first = script->sent[0]["client_ref"];
  EXPECT_EQ(first.size(), 24u);
  EXPECT_FALSE(attempt.unknown());
  // The same content again is a new attempt once the first has ended.
  wait(attempt.post(kAccount, senderOf(script), five));
  EXPECT_NE(script->sent[2]["client_ref"], first);

  // Lost twice: the end stays unknown, and the next send checks the first content, whatever is asked.
  script = std::make_shared<Script>(Script{{lost, lost, done}, {}});
  reply = wait(attempt.post(kAccount, senderOf(script), five));
  EXPECT_EQ(reply.end, MoneyEnd::Unknown);
  EXPECT_TRUE(attempt.unknown());
  reply = wait(attempt.post(kAccount, senderOf(script), three));
  EXPECT_EQ(reply.end, MoneyEnd::Done);
  ASSERT_EQ(script->sent.size(), 3u);
  EXPECT_EQ(script->sent[2], script->sent[0]) << "a check never sends other content";
  EXPECT_EQ(reply.content["amount"], 5000) << "the reply tells what moved";
  EXPECT_EQ(withAmountSent("Paid.", reply, 3000), "Paid. TSh 5,000 went through.");
  EXPECT_EQ(withAmountSent("Paid.", reply, 5000), "Paid.");

  // A refusal ends the attempt: what is sent next is new, with a new reference.
  script = std::make_shared<Script>(Script{{refused, done}, {}});
  reply = wait(attempt.post(kAccount, senderOf(script), three));
  EXPECT_EQ(reply.end, MoneyEnd::Refused);
  EXPECT_EQ(reply.message, "Wrong password.");
  wait(attempt.post(kAccount, senderOf(script), three));
  EXPECT_NE(script->sent[0]["client_ref"], script->sent[1]["client_ref"]);

  // A form opened again for the same payment while its end is unknown sends the same reference; other
  // content, or another action, gets its own.
  script = std::make_shared<Script>(Script{{lost, lost, done, done, done}, {}});
  MoneyAttempt closed(QStringLiteral("wallet_send"));
  wait(closed.post(kAccount, senderOf(script), five));
  MoneyAttempt reopened(QStringLiteral("wallet_send")), other(QStringLiteral("wallet_send")),
      elsewhere(QStringLiteral("wallet_pay"));
  wait(reopened.post(kAccount, senderOf(script), five));
  wait(other.post(kAccount, senderOf(script), three));
  wait(elsewhere.post(kAccount, senderOf(script), five));
  EXPECT_EQ(script->sent[2]["client_ref"], script->sent[0]["client_ref"]);
  EXPECT_NE(script->sent[3]["client_ref"], script->sent[0]["client_ref"]);
  EXPECT_NE(script->sent[4]["client_ref"], script->sent[0]["client_ref"]);
  clearAccountStores();
  appLanguage().setValue("sw");
}

TEST(MoneyAttempts, ACheckThatMeetsSignInAgainLeavesTheEndUnknownAcrossASignIn) {
  const QString account = QStringLiteral("sign-in-u1");
  const ApiException lost = ApiException::noConnection();
  const ApiException signIn = ApiException::signInAgain();
  const Json five{{"user", "u2"}, {"amount", 5000}, {"note", ""}};
  const Json done{{"success", true}};
  auto script = std::make_shared<Script>(Script{{lost, signIn, done, done}, {}});
  MoneyAttempt attempt(QStringLiteral("wallet_send"));
  MoneyReply reply = wait(attempt.post(account, senderOf(script), five));
  EXPECT_EQ(reply.end, MoneyEnd::Unknown) << "the server did not look, so nothing is known";
  EXPECT_TRUE(attempt.unknown());
  EXPECT_FALSE(attempt.sending());
  // Sign-out and a new sign-in: the form is made again and the same payment sent.
  clearAccountStores();
  MoneyAttempt again(QStringLiteral("wallet_send"));
  reply = wait(again.post(account, senderOf(script), five));
  EXPECT_EQ(reply.end, MoneyEnd::Done);
  ASSERT_EQ(script->sent.size(), 3u);
  EXPECT_EQ(script->sent[2], script->sent[0]) << "the same reference after signing in again";
  // Another account never takes it.
  MoneyAttempt theirs(QStringLiteral("wallet_send"));
  wait(theirs.post(QStringLiteral("sign-in-u9"), senderOf(script), five));
  EXPECT_NE(script->sent[3]["client_ref"], script->sent[0]["client_ref"]);

  // A first send that meets "sign in again" reached no one and did nothing: refused.
  script = std::make_shared<Script>(Script{{signIn}, {}});
  EXPECT_EQ(wait(MoneyAttempt(QStringLiteral("wallet_send")).post(account, senderOf(script), five)).end,
            MoneyEnd::Refused);
}

TEST(MoneyAttempts, AFailureThatIsNotTheServersEndsTheSendWithTheEndUnknown) {
  const QString account = QStringLiteral("failure-u1");
  const std::runtime_error broke("the counter broke");
  const Json five{{"user", "u2"}, {"amount", 5000}, {"note", ""}};
  const Json three{{"user", "u2"}, {"amount", 3000}, {"note", ""}};
  auto script = std::make_shared<Script>(Script{{broke, broke, Json{{"success", true}}}, {}});
  MoneyAttempt attempt(QStringLiteral("wallet_send"));
  const MoneyReply reply = wait(attempt.post(account, senderOf(script), five));
  EXPECT_EQ(reply.end, MoneyEnd::Unknown);
  EXPECT_FALSE(attempt.sending());
  EXPECT_TRUE(attempt.unknown());
  EXPECT_EQ(wait(attempt.post(account, senderOf(script), three)).end, MoneyEnd::Done);
  ASSERT_EQ(script->sent.size(), 3u);
  EXPECT_EQ(script->sent[2], script->sent[0]) << "the check sends what may have gone";
}

TEST(MoneyAttempts, AnOpenReferenceIsKeptWithTheAccountAcrossARestartForADay) {
  appLanguage().setValue("en");
  ManualTime time(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
  setAppTime(&time);
  auto storage = std::make_shared<test::MemoryStorage>();
  Vault::setStorage(storage);
  forgetOpenRefsOfThisRun();
  const QString account = QStringLiteral("restart-u1");
  const QString entry = QStringLiteral("set_money_refs_restart-u1");
  const ApiException lost = ApiException::noConnection();
  const Json five{{"user", "u2"}, {"amount", 5000}, {"note", ""}};
  const Json done{{"success", true}};
  const auto stored = [&](const Json& body) {
    const auto found = storage->entries.find(entry);
    return found != storage->entries.end() && found->second.contains(QString::fromStdString(body["client_ref"]));
  };
  auto script = std::make_shared<Script>(Script{{lost, lost, done, lost, lost, done}, {}});
  std::vector<bool> keptWhenSent;
  const MoneyAttempt::Sender send = [&, script](Json body) {
    keptWhenSent.push_back(stored(body));
    return scripted(script, std::move(body));
  };

  // Lost, and the check lost too: the reference was in the account's entry before each request left.
  EXPECT_EQ(wait(MoneyAttempt(QStringLiteral("wallet_send")).post(account, send, five)).end, MoneyEnd::Unknown);
  EXPECT_EQ(keptWhenSent, std::vector<bool>({true, true}));
  // A new run: the same payment sends the same reference, and its done answer is that earlier payment.
  forgetOpenRefsOfThisRun();
  MoneyReply reply = wait(MoneyAttempt(QStringLiteral("wallet_send")).post(account, send, five));
  EXPECT_EQ(reply.end, MoneyEnd::Done);
  EXPECT_TRUE(reply.earlier);
  ASSERT_EQ(script->sent.size(), 3u);
  EXPECT_EQ(script->sent[2], script->sent[0]);
  EXPECT_EQ(withAmountSent("Sent.", reply, 5000), "Your earlier payment of TSh 5,000 went through. Nothing more was paid.");
  EXPECT_TRUE(test::waitUntil([&] { return !stored(script->sent[0]); })) << "an end known drops the reference";

  // A reference a day old names no open attempt: the payment is new.
  EXPECT_EQ(wait(MoneyAttempt(QStringLiteral("wallet_send")).post(account, send, five)).end, MoneyEnd::Unknown);
  forgetOpenRefsOfThisRun();
  time.advance(std::chrono::hours(24));
  reply = wait(MoneyAttempt(QStringLiteral("wallet_send")).post(account, send, five));
  EXPECT_FALSE(reply.earlier);
  ASSERT_EQ(script->sent.size(), 6u);
  EXPECT_NE(script->sent[5]["client_ref"], script->sent[3]["client_ref"]);
  EXPECT_EQ(withAmountSent("Sent.", reply, 5000), "Sent.");

  // An entry that cannot be read as references, or a keyring that cannot be read, leaves the payment
  // to go with a new reference; a locked keyring is not written over.
  for (const bool locked : {false, true}) {
    forgetOpenRefsOfThisRun();
    const QString odd = QStringLiteral("{\"ab\": 7, \"zz\": {\"ref\": 1}, \"00\": [true]}");
    storage->entries[entry] = odd;
    if (locked) storage->unreadable.insert(entry);
    script = std::make_shared<Script>(Script{{done}, {}});
    reply = wait(MoneyAttempt(QStringLiteral("wallet_send")).post(account, senderOf(script), five));
    EXPECT_EQ(reply.end, MoneyEnd::Done) << locked;
    EXPECT_FALSE(reply.earlier) << locked;
    if (locked) {
      EXPECT_EQ(storage->entries[entry], odd);
    }
  }
  Vault::setStorage(nullptr);
  forgetOpenRefsOfThisRun();
  setAppTime(nullptr);
  appLanguage().setValue("sw");
}

TEST(MoneyAttempts, TheSameContentFilledInAnotherOrderIsTheSameAttempt) {
  const Json lines{{"id", "p1"}, {"qty", 1}}, moreLines{{"id", "p2"}, {"qty", 2}};
  const struct {
    const char* name;
    const char* action;
    Json first, again;
    bool same;
  } cases[] = {
      {"members in another order", "wallet_send", Json{{"user", "u2"}, {"amount", 5000}, {"note", ""}},
       Json{{"note", ""}, {"amount", 5000}, {"user", "u2"}}, true},
      {"order lines in another order", "shop_order_place",
       Json{{"shop", "s1"}, {"items", Json::array({lines, moreLines})}, {"total", 5000}},
       Json{{"total", 5000}, {"items", Json::array({moreLines, Json{{"qty", 1}, {"id", "p1"}}})}, {"shop", "s1"}}, true},
      {"members ticked in another order", "michango_split", Json{{"conv", "g1"}, {"members", {"u2", "u3"}}},
       Json{{"conv", "g1"}, {"members", {"u3", "u2"}}}, true},
      {"another payout order", "michango_upatu_create", Json{{"conv", "g1"}, {"order", {"u2", "u3"}}},
       Json{{"conv", "g1"}, {"order", {"u3", "u2"}}}, false},
      {"another quantity", "shop_order_place", Json{{"shop", "s1"}, {"items", Json::array({lines})}},
       Json{{"shop", "s1"}, {"items", Json::array({Json{{"id", "p1"}, {"qty", 2}}})}}, false},
  };
  const ApiException lost = ApiException::noConnection();
  for (const auto& c : cases) {
    // Lost twice, then the form filled again: the same attempt sends the first reference.
    auto script = std::make_shared<Script>(Script{{lost, lost, Json{{"success", true}}}, {}});
    const QString account = QStringLiteral("order-") + QString::fromLatin1(c.name);
    const QString action = QString::fromLatin1(c.action);
    wait(MoneyAttempt(action).post(account, senderOf(script), c.first));
    const MoneyReply reply = wait(MoneyAttempt(action).post(account, senderOf(script), c.again));
    ASSERT_EQ(script->sent.size(), 3u) << c.name;
    EXPECT_EQ(script->sent[2]["client_ref"] == script->sent[0]["client_ref"], c.same) << c.name;
    EXPECT_EQ(reply.earlier, c.same) << c.name;
    EXPECT_EQ(script->sent[2].value("items", Json()), c.again.value("items", Json())) << "sent as the form wrote it";
  }
}

TEST(MoneyAttempts, AKeptReferenceOutlivesAClockSetBack) {
  ManualTime time(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
  setAppTime(&time);
  auto storage = std::make_shared<test::MemoryStorage>();
  Vault::setStorage(storage);
  forgetOpenRefsOfThisRun();
  const QString account = QStringLiteral("clock-u1");
  const ApiException lost = ApiException::noConnection();
  const Json five{{"user", "u2"}, {"amount", 5000}, {"note", ""}};
  const Json done{{"success", true}};
  auto script = std::make_shared<Script>(Script{{lost, lost, done, lost, lost, done}, {}});
  const auto send = [&] { return wait(MoneyAttempt(QStringLiteral("wallet_send")).post(account, senderOf(script), five)); };

  // Lost, then the wall clock set back a minute by a time sync, and a restart: the same reference.
  EXPECT_EQ(send().end, MoneyEnd::Unknown);
  time.stepWall(-std::chrono::minutes(1));
  forgetOpenRefsOfThisRun();
  MoneyReply reply = send();
  EXPECT_TRUE(reply.earlier);
  EXPECT_EQ(script->sent[2]["client_ref"], script->sent[0]["client_ref"]);

  // Set back by a whole day, the reference names no open attempt any more.
  EXPECT_EQ(send().end, MoneyEnd::Unknown);
  time.stepWall(-std::chrono::hours(24));
  forgetOpenRefsOfThisRun();
  reply = send();
  EXPECT_FALSE(reply.earlier);
  ASSERT_EQ(script->sent.size(), 6u);
  EXPECT_NE(script->sent[5]["client_ref"], script->sent[3]["client_ref"]);
  Vault::setStorage(nullptr);
  forgetOpenRefsOfThisRun();
  setAppTime(nullptr);
}

TEST(MoneyAttempts, AReferenceKeptUnderTheKeyAsTheFormBuiltItIsFound) {
  ManualTime time(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
  setAppTime(&time);
  auto storage = std::make_shared<test::MemoryStorage>();
  Vault::setStorage(storage);
  forgetOpenRefsOfThisRun();
  // The entry an earlier version wrote: the key hashed the content as the form built it.
  const QString account = QStringLiteral("former-u1");
  const Json five{{"user", "u2"}, {"amount", 5000}, {"note", ""}};
  const QByteArray former = QCryptographicHash::hash("former-u1\nwallet_send\n" + dumpJson(five), QCryptographicHash::Sha256);
  const qint64 at = time.wallNow().toMSecsSinceEpoch() - 60000;
  storage->entries[QStringLiteral("set_money_refs_former-u1")] = QString::fromUtf8(
      dumpJson(Json{{former.toHex().toStdString(), Json{{"ref", "0123456789abcdef01234567"}, {"at", at}}}}));
  auto script = std::make_shared<Script>(Script{{Json{{"success", true}}}, {}});
  const MoneyReply reply = wait(MoneyAttempt(QStringLiteral("wallet_send")).post(account, senderOf(script), five));
  EXPECT_TRUE(reply.earlier);
  EXPECT_EQ(script->sent[0]["client_ref"], "0123456789abcdef01234567");
  Vault::setStorage(nullptr);
  forgetOpenRefsOfThisRun();
  setAppTime(nullptr);
}

TEST(MoneyAttempts, AnEarlierAttemptIsToldInTheWordsOfItsAction) {
  appLanguage().setValue("en");
  const Json two{{"amount", 2000}};
  const struct {
    const char* action;
    Json content, reply;
    const char* told;
  } cases[] = {
      {"wallet_send", two, {}, "Your earlier payment of TSh 2,000 went through. Nothing more was paid."},
      {"wallet_send", Json::object(), {}, "Your earlier payment went through. Nothing more was paid."},
      {"shop_order_place", Json{{"total", 2000}}, {}, "Your earlier order of TSh 2,000 reached the shop. Nothing more was ordered."},
      {"wallet_withdraw", two, {}, "Your earlier withdrawal of TSh 2,000 went through. Nothing more was taken out."},
      {"shop_debt_new", two, {}, "Your earlier debt record of TSh 2,000 was sent. Nothing more was recorded."},
      {"michango_add", two, {}, "Your earlier record of a payment of TSh 2,000 was saved. Nothing more was recorded."},
      {"michango_claim", two, {}, "Your earlier record of a payment of TSh 2,000 was saved. Nothing more was recorded."},
      {"shop_debt_cash", two, {}, "Your earlier record of a payment of TSh 2,000 was saved. Nothing more was recorded."},
      // A payout request sends no amount: the server's reply tells it, or nothing does.
      {"michango_payout", Json{{"id", "mg1"}}, Json{{"payout", two}},
       "Your earlier payout request of TSh 2,000 was received. Nothing more was asked for."},
      {"michango_payout", Json{{"id", "mg1"}}, Json{{"payout", Json{{"amount", "2000"}}}, {"amount", 7}},
       "Your earlier payout request was received. Nothing more was asked for."},
  };
  for (const auto& c : cases) {
    MoneyReply done;
    done.end = MoneyEnd::Done;
    done.action = QString::fromLatin1(c.action);
    done.content = c.content;
    done.reply = c.reply;
    EXPECT_EQ(doneText(QStringLiteral("Done."), done), "Done.") << c.action;
    done.earlier = true;
    EXPECT_EQ(doneText(QStringLiteral("Done."), done), c.told) << c.action;
    EXPECT_EQ(withAmountSent(QStringLiteral("Done."), done, 1500), c.told) << c.action;
  }
  appLanguage().setValue("sw");
  MoneyReply payout;
  payout.end = MoneyEnd::Done;
  payout.action = QStringLiteral("michango_payout");
  payout.earlier = true;
  EXPECT_EQ(doneText(QStringLiteral("Done."), payout), "Ombi lako la awali la malipo limepokelewa. Hakuna kilichoombwa zaidi.");
  payout.reply = Json{{"payout", two}};
  EXPECT_EQ(doneText(QStringLiteral("Done."), payout),
            "Ombi lako la awali la malipo ya TSh 2,000 limepokelewa. Hakuna kilichoombwa zaidi.");
}

// ---- the fake server's record of each reference

class MoneyOnceServer : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    direct_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    server_.withWorld([&](dev::World& world) { dev::setWallet(world, amina().id.toStdString(), 20000); });
  }
  Json post(const char* action, Json body) { return wait(amina().core->api().post(QString::fromLatin1(action), body)); }
  std::optional<ApiException> refusal(const char* action, Json body) {
    return test::failureOf<ApiException>(amina().core->api().post(QString::fromLatin1(action), body));
  }
  long long wallet(Person& who) {
    return server_.withWorld([&](dev::World& world) { return dev::walletOf(world, who.id.toStdString()).value_or(-1); });
  }
  QString direct_;
};

TEST_F(MoneyOnceServer, ARepeatGetsTheFirstReplyAndOtherContentIsRefused) {
  const struct {
    const char* action;
    Json body;
    const char* changed;  // the member that is changed for the other content
  } cases[] = {
      {"wallet_send", Json{{"conv", direct_.toStdString()}, {"amount", 2000}, {"note", "Chai"}}, "amount"},
      {"wallet_withdraw", Json{{"amount", 3000}, {"password", "pw"}}, "amount"},
      {"wallet_topup", Json{{"amount", 5000}, {"phone", "0755 123 456"}}, "phone"},
      {"transfer_start",
       Json{{"amount", 4000}, {"phone", "0755 123 456"}, {"to_phone", "0766 123 456"}, {"note", ""}, {"conv", direct_.toStdString()}},
       "note"},
  };
  int n = 0;
  for (const auto& c : cases) {
    Json body = c.body;
    body["client_ref"] = "ref-" + std::to_string(++n);
    const long long before = wallet(amina());
    const Json first = post(c.action, body);
    EXPECT_EQ(post(c.action, body), first) << c.action;
    const long long after = wallet(amina());
    Json other = body;
    other[c.changed] = other[c.changed].is_number() ? Json(1000) : Json("0744 999 111");
    const std::optional<ApiException> refused = refusal(c.action, other);
    ASSERT_TRUE(refused) << c.action;
    EXPECT_EQ(refused->status(), 409);
    // The server speaks the language of the sign-in.
    EXPECT_EQ(refused->message(), "Kumbukumbu hii ya malipo imeshatumika kwa malipo mengine.");
    EXPECT_EQ(wallet(amina()), after) << c.action << ": nothing moved again";
    // Without a reference every request acts, as it always did.
    body.erase("client_ref");
    if (std::string(c.action) == "wallet_send") {
      post(c.action, body);
      post(c.action, body);
      EXPECT_EQ(wallet(amina()), before - 3 * 2000);
    }
  }
  EXPECT_TRUE(test::booksBalance(server_));
}

TEST_F(MoneyOnceServer, TheBooksCatchAWalletMoveWithoutItsOtherHalf) {
  EXPECT_TRUE(test::booksBalance(server_));
  post("wallet_send", Json{{"conv", direct_.toStdString()}, {"amount", 2000}, {"note", ""}, {"client_ref", "a"}});
  EXPECT_TRUE(test::booksBalance(server_));
  // A debit whose credit is lost breaks them; the check names the first action after which they did not
  // balance.
  server_.withWorld([&](dev::World& world) { dev::addEntry(world, amina().id.toStdString(), "send", -500); });
  EXPECT_FALSE(test::booksBalance(server_));
  post("wallet_send", Json{{"conv", direct_.toStdString()}, {"amount", 100}, {"note", ""}, {"client_ref", "b"}});
  server_.withWorld([&](dev::World& world) {
    EXPECT_EQ(dev::booksFault(world), "after wallet_send");
  });
}

TEST_F(MoneyOnceServer, QuotesEqualCharges) {
  appLanguage().setValue("en");
  server_.withWorld([&](dev::World& world) { dev::setWallet(world, amina().id.toStdString(), 5000000); });
  const Json limits = wait(amina().core->api().get(QStringLiteral("wallet")))["wallet"]["limits"];
  int n = 0;
  for (const qint64 amount : {qint64(1000), qint64(1030), qint64(1031), qint64(1234), qint64(20000), qint64(99999),
                              qint64(999999)}) {
    const QString typed = QString::number(amount);
    const std::string ref = std::to_string(++n);
    // Top-up: the total the form quotes is the one the prompt asks for.
    const std::optional<FeeQuote> topUp = topUpQuote(typed, limits);
    ASSERT_TRUE(topUp) << amount;
    const Json prompt = post("wallet_topup", Json{{"amount", amount}, {"phone", "0755 123 456"}, {"client_ref", "t" + ref}});
    EXPECT_EQ(prompt["topup"]["total"], topUp->total) << amount;
    // Transfer: the quote, the button and the started transfer name one whole figure.
    const Json quote = wait(amina().core->api().get(QStringLiteral("transfer_quote"), {{"amount", typed}}))["quote"];
    const Json transfer = post("transfer_start", Json{{"amount", amount},
                                                      {"phone", "0755 123 456"},
                                                      {"to_phone", "0766 123 456"},
                                                      {"note", ""},
                                                      {"conv", direct_.toStdString()},
                                                      {"client_ref", "m" + ref}})["transfer"];
    const qint64 total = transfer["total"];
    EXPECT_EQ(quote["total"], total) << amount;
    EXPECT_EQ(quote["fee"], total - amount) << amount;
    EXPECT_EQ(sendButtonLabel("phone", typed, quote), "Pay " + tsh(total)) << amount;
    EXPECT_EQ(sendQuoteRows(quote)[1].value, tsh(total - amount)) << amount;
    // Withdrawal: the fee worked out on the device is the one the server takes.
    const std::optional<Json> local = withdrawLocalQuote(typed, limits);
    ASSERT_TRUE(local) << amount;
    if (amount - (*local)["fee"].get<qint64>() < 1000) continue;  // less than the least payout
    const Json paid = post("wallet_withdraw", Json{{"amount", amount}, {"password", "pw"}, {"client_ref", "w" + ref}});
    EXPECT_EQ(paid["withdrawal"]["fee"], (*local)["fee"]) << amount;
    EXPECT_EQ(paid["withdrawal"]["gets"], (*local)["gets"]) << amount;
  }
  EXPECT_EQ(wait(amina().core->api().get(QStringLiteral("transfer_quote"), {{"amount", "1030"}}))["quote"]["total"], 1156);
  EXPECT_TRUE(test::booksBalance(server_));
  appLanguage().setValue("sw");
}

TEST_F(MoneyOnceServer, AmountsBeyondTheLargestAreRefusedWhereTheyAreSaved) {
  const QString id = server_.withWorld([&](dev::World& world) {
    dev::SideWorld& sides = dev::sidesOf(world);
    dev::Michango record;
    record.id = "mg1";
    record.conversationId = direct_.toStdString();
    record.organiserId = baraka().id.toStdString();
    sides.michango[record.id] = record;
    return QStringLiteral("mg1");
  });
  const Json item{{"id", ""}, {"name", "Sukari"}, {"price", 1000000000}, {"photo", ""}, {"stock", ""}, {"stock_was", ""}};
  const struct {
    const char* action;
    Json body;
  } cases[] = {
      {"business_save", Json{{"name", "Duka"}, {"products", Json::array({item})}}},
      {"michango_pledge", Json{{"id", id.toStdString()}, {"amount", 1000000000}}},
  };
  for (const auto& c : cases) {
    const std::optional<ApiException> refused = refusal(c.action, c.body);
    ASSERT_TRUE(refused) << c.action;
    EXPECT_EQ(refused->status(), 400) << c.action;
  }
  Json fits = item;
  fits["price"] = 999999999;
  EXPECT_EQ(post("business_save", Json{{"name", "Duka"}, {"products", Json::array({fits})}})["business"]["products"][0]["price"],
            999999999);
}

// ---- every money screen (and every form of a card that asks a group to pay) against lost answers,
// double taps and changed amounts

enum class Trouble {
  LostAfterActing,     // the server acts, then the connection drops before the answer
  GatewayAfterActing,  // the server acts, then a proxy answers 502
  DoubleTap,           // the button is tapped twice while the request is on its way
  ChangedAfterLoss,    // two answers lost; the amount is then changed and the button tapped again
  SignInAfterLoss,     // the answer lost after acting, the check meets "sign in again"; signed in anew,
                       // the form is filled again and tapped
  NotTheServers,       // a failure that is not the server's after it acted, twice; the button tapped again
  RestartAfterLoss,    // the answer lost after acting and the check lost too; the app starts again, the
                       // form is filled again and tapped
};

constexpr qint64 kPaid = 2000;
constexpr const char* kNotKnownYet =
    "We do not know yet whether it went through: the answer was lost. Check again before you try anew.";
constexpr qint64 kTypedLater = 1500;
// A done answer to a reference kept from an earlier attempt tells that payment, never a new one.
constexpr const char* kEarlierPayment = "Your earlier payment of TSh 2,000 went through. Nothing more was paid.";
constexpr const char* kEarlierRecord = "Your earlier record of a payment of TSh 2,000 was saved. Nothing more was recorded.";

class MoneyScreens;

// One money screen: how to open it with the amount typed, where its amount and button are, and what the
// server and the screen must show afterwards.
struct MoneyCase {
  const char* name;
  const char* action;
  std::function<ZvPage*(MoneyScreens&)> open;
  std::function<void(MoneyScreens&, ZvPage*)> change;  // changes the amount (or the cart) to another one
  const char* button;                                  // the object name of the main button
  std::vector<std::string> moved;                      // what the server must hold, in order of kind
  const char* shown;                                   // what the screen ends showing
  bool tellsAmount;                                    // a done text names the amount that went through
  const char* earlier = nullptr;  // what it shows for a reference kept from an earlier attempt, when not `shown`
  bool card = false;  // the form makes a card that asks the group's members to pay, and moves no money
  // Fills what the form holds again in another order (the cart's lines, the ticked members), as after a
  // restart; none when the form has no such list.
  std::function<void(MoneyScreens&, ZvPage*)> refill = {};
};

class MoneyScreens : public test::MoneyFixture, public ::testing::WithParamInterface<std::tuple<int, Trouble>> {
 public:
  static const std::vector<MoneyCase>& cases();

 protected:
  // The app keeps the references of open attempts in the secure storage, as it does each setting.
  void SetUp() override {
    forgetOpenRefsOfThisRun();
    Vault::setStorage(storage_);
    MoneyFixture::SetUp();
    server_.withWorld([&](dev::World& world) {
      product_ = QString::fromStdString(dev::addProduct(world, baraka().id.toStdString(), "Sukari", 1000, std::nullopt).id);
      otherProduct_ = QString::fromStdString(dev::addProduct(world, baraka().id.toStdString(), "Chai", 1000, std::nullopt).id);
    });
  }

  template <class Page>
  Page* show(Page* page) {
    nav_->open(page);
    page_ = page;
    return page;
  }
  QLineEdit* field(const char* name) const { return page_ ? page_->findChild<QLineEdit*>(name) : nullptr; }

  // A Michango in a chat of Amina's, fetched into her cache; made once per organiser and chat.
  QString michango(Person& organiser, const QString& chat, const std::function<void(dev::Michango&)>& fill) {
    QString& id = michango_[{organiser.id, chat}];
    if (id.isEmpty()) return id = addMichango(organiser, chat, fill);
    wait(amina().core->michangoGet(id));  // an engine after a new sign-in has it not yet
    return id;
  }
  // Sign-out as the app does it (the page closed, the engine closed, the account's stores emptied),
  // then a new sign-in of Amina with a new session.
  void signInAgain() {
    if (page_ && !page_->isFinished()) page_->finish();
    QTest::qWait(20);
    Person& me = amina();
    me.core->close();
    clearAccountStores();
    server_.removeSession("tok-" + me.id.toStdString());
    server_.addSession("again-" + me.id.toStdString(), me.id.toStdString());
    me.core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>("again-" + me.id, base_), me.id, me.scalar);
    wait(me.core->load());
  }
  // A restart as the app does it: the page and the engine gone with the run, the account's stores and
  // what the run read of the secure storage forgotten, then the same session opened by a new engine.
  void restartTheApp() {
    if (page_ && !page_->isFinished()) page_->finish();
    QTest::qWait(20);
    clearAccountStores();
    forgetOpenRefsOfThisRun();
    restart(amina());
    wait(amina().core->load());
  }
  ContributeScreen* contribute(const QString& id, const char* mode) {
    auto* page = show(new ContributeScreen(amina().core, id, QString::fromLatin1(mode)));
    page->amountField()->setText(QString::number(kPaid));
    page->fromField()->setText(QStringLiteral("0755 123 456"));
    return page;
  }

  // Everything on the server that money actions leave behind, by a key that stays put, as text.
  std::map<std::string, std::string> traces() {
    return server_.withWorld([&](dev::World& world) {
      std::map<std::string, std::string> out;
      const auto name = [&](const std::string& id) { return dev::userName(world, id); };
      dev::LedgerWorld& ledger = dev::ledgerOf(world);
      for (const auto& [user, entries] : ledger.wallets)
        for (const dev::LedgerEntry& entry : entries)
          out["e" + entry.id] = "wallet " + name(user) + " " + entry.kind + " " + std::to_string(entry.change);
      for (const auto& [id, prompt] : ledger.topUps)
        out["t" + id] = "top-up " + std::to_string(prompt.amount) + " for " + std::to_string(prompt.total);
      dev::SideWorld& sides = dev::sidesOf(world);
      for (const auto& [id, transfer] : sides.transfers)
        out["m" + id] = "transfer " + std::to_string(transfer.amount) + " for " + std::to_string(transfer.total);
      for (const auto& [id, record] : sides.michango)
        for (const dev::Contribution& c : record.contributions)
          out["c" + c.id] = "contribution " + c.method + " " + std::to_string(c.amount) + " " + c.status;
      for (const auto& [id, order] : sides.orders)
        out["o" + id] = "order " + order.method + " " + std::to_string(order.total);
      for (const auto& [id, debt] : dev::debtsOf(world).debts) {
        out["n" + id] = "debt " + std::to_string(debt.amount) + " " + debt.status;
        for (std::size_t i = 0; i < debt.payments.size(); ++i)
          out["d" + id + "." + std::to_string(i)] =
              "debt payment " + debt.payments[i].method + " " + std::to_string(debt.payments[i].amount);
      }
      for (const dev::MichangoPayout& payout : dev::accountsOf(world).payouts)
        out["p" + std::to_string(payout.id)] = "payout " + std::to_string(payout.amount) + " to " + payout.to;
      // The Michango records, and the cards in the chats that show them.
      for (const auto& [id, record] : sides.michango) out["g" + id] = "michango " + record.kind + " " + record.title;
      dev::ChatWorld& chats = dev::chatsOf(world);
      for (const dev::StoredMessage& message : chats.messages) {
        if (message.type != "michango") continue;
        const auto card = nlohmann::json::parse(message.body, nullptr, false);
        const auto record = sides.michango.find(card.is_object() ? card.value("id", "") : "");
        const auto chat = chats.conversations.find(message.conversationId);
        out["k" + std::to_string(message.id)] = "card " + (record != sides.michango.end() ? record->second.title : "?") +
                                                " in a " + (chat != chats.conversations.end() ? chat->second.type : "?");
      }
      return out;
    });
  }
  // What came after `before`, sorted.
  std::vector<std::string> since(const std::map<std::string, std::string>& before) {
    std::vector<std::string> out;
    for (const auto& [key, text] : traces())
      if (!before.count(key)) out.push_back(text);
    std::sort(out.begin(), out.end());
    return out;
  }
  // What the page shows as an error: its error line, or any text that calls the send failed.
  std::string errorShown() const {
    if (page_)
      for (QLabel* label : page_->findChildren<QLabel*>())
        if (label->isVisibleTo(page_) && !label->text().isEmpty() &&
            (label->objectName() == QLatin1String("zvPageError") ||
             label->text().contains(QStringLiteral("fail"), Qt::CaseInsensitive)))
          return label->text().toStdString();
    return {};
  }
  // The texts of the page's named fields.
  std::map<QString, QString> typed() const {
    std::map<QString, QString> out;
    if (page_)
      for (QLineEdit* field : page_->findChildren<QLineEdit*>())
        if (!field->objectName().isEmpty()) out[field->objectName()] = field->text();
    return out;
  }
  std::vector<Json> bodies(const char* action) const {
    std::vector<Json> out;
    for (const dev::Request& request : server_.requests())
      if (request.action == action) out.push_back(*parseJson(request.body));
    return out;
  }
  void tap(const char* button) {
    auto* target = page_ ? page_->findChild<BrandButton*>(QString::fromLatin1(button)) : nullptr;
    ASSERT_TRUE(target) << button;
    QTest::mouseClick(target, Qt::LeftButton);
  }
  // Waits until the page has closed, shows a result, or takes taps again. A form rebuilt while it works
  // shows its new, busy button only once the queued show has run, so a button not hidden on purpose counts.
  void settle() {
    ASSERT_TRUE(test::waitUntil([&] {
      if (!page_ || page_->isFinished()) return true;
      for (BrandButton* button : page_->findChildren<BrandButton*>())
        if (button->busy() && (button->isVisibleTo(page_) || !button->testAttribute(Qt::WA_WState_ExplicitShowHide)))
          return false;
      return true;
    }, std::chrono::seconds(20)));
    QTest::qWait(30);
  }
  // What the screen shows at the end: the short bar once it has closed, else its outcome or notice.
  QString shown() const {
    if (!page_ || page_->isFinished()) {
      auto* bar = window_.findChild<QLabel*>("zvSayBar");
      return bar ? bar->text() : QString();
    }
    if (auto* outcome = page_->findChild<_Outcome*>(); outcome && outcome->isVisibleTo(page_))
      return outcome->title() + " | " + outcome->text();
    auto* notice = page_->findChild<QLabel*>("zvMoneyNotice");
    return notice && notice->isVisibleTo(page_) ? notice->text() : QString();
  }

  void TearDown() override {
    MoneyFixture::TearDown();
    Vault::setStorage(nullptr);
    forgetOpenRefsOfThisRun();
  }

  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  QPointer<ZvPage> page_;
  QString product_, otherProduct_;
  std::map<std::pair<QString, QString>, QString> michango_;
};

void typeLater(ZvPage* page, const char* field) {
  page->findChild<QLineEdit*>(QString::fromLatin1(field))->setText(QString::number(kTypedLater));
}

const std::vector<MoneyCase>& MoneyScreens::cases() {
  static const std::vector<MoneyCase> all = {
      {"TopUp", "wallet_topup",
       [](MoneyScreens& t) -> ZvPage* {
         auto* page = t.show(new TopUpScreen(t.amina().core, 0));
         EXPECT_TRUE(test::waitUntil([&] { return page->limits().has_value(); }));
         page->amountField()->setText(QString::number(kPaid));
         page->fromField()->setText(QStringLiteral("0755 123 456"));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvTopUpAmount"); },
       "zvTopUpButton",
       {"top-up 2000 for 2110"},
       "Check your phone | Enter your mobile money PIN to pay TSh 2,110. TSh 2,000 goes into your wallet.",
       false},
      {"SendToChatWallet", "wallet_send",
       [](MoneyScreens& t) -> ZvPage* {
         auto* page = t.show(new SendMoneyScreen(t.amina().core, t.amina().core->thread(t.direct_)));
         page->amountField()->setText(QString::number(kPaid));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvSendAmount"); },
       "zvSendButton",
       {"wallet Amina send -2000", "wallet Baraka receive 2000"},
       "Sent to Baraka's wallet. Asante!",
       true,
       kEarlierPayment},
      {"SendToChatPhone", "transfer_start",
       [](MoneyScreens& t) -> ZvPage* {
         auto* page = t.show(new SendMoneyScreen(t.amina().core, t.amina().core->thread(t.direct_)));
         page->setSource(QStringLiteral("phone"));
         page->amountField()->setText(QString::number(kPaid));
         page->fromField()->setText(QStringLiteral("0755 123 456"));
         page->toField()->setText(QStringLiteral("0766 123 456"));
         t.time_.advance(kSendQuoteDelay);  // the quote is asked once typing pauses
         EXPECT_TRUE(test::waitUntil([&] { return page->quote().has_value(); }));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvSendAmount"); },
       "zvSendButton",
       {"transfer 2000 for 2150"},
       "Check your phone | Enter your mobile money PIN to pay TSh 2,150.",
       false},
      {"PayAUser", "wallet_send",
       [](MoneyScreens& t) -> ZvPage* {
         auto* page = t.show(new PayUserScreen(t.amina().core, t.baraka().id, kPaid));
         EXPECT_TRUE(test::waitUntil([&] { return page->payee().has_value(); }));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvPayAmount"); },
       "zvPay",
       {"wallet Amina send -2000", "wallet Baraka receive 2000"},
       "Paid. Asante!",
       true,
       kEarlierPayment},
      {"Withdraw", "wallet_withdraw",
       [](MoneyScreens& t) -> ZvPage* {
         auto* page = t.show(new WithdrawScreen(t.amina().core, Json{{"payout_fixed", 0}, {"payout_percent", 1.1}}));
         page->amountField()->setText(QString::number(kPaid));
         page->passwordField()->setText(QStringLiteral("pw"));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvWithdrawAmount"); },
       "zvWithdrawButton",
       {"wallet Amina withdraw -2000"},
       "On its way to +255712000000",
       false,
       "Your earlier withdrawal of TSh 2,000 went through. Nothing more was taken out."},
      {"MichangoFromTheWallet", "wallet_pay",
       [](MoneyScreens& t) -> ZvPage* {
         const QString id = t.michango(t.baraka(), t.direct_, [&](dev::Michango& m) {
           m.kind = "request";
           m.target = 5000;
           m.payerId = t.amina().id.toStdString();
         });
         return t.contribute(id, "wallet");
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvContributeAmount"); },
       "zvContributeButton",
       {"contribution wallet 2000 confirmed", "wallet Amina request -2000", "wallet Baraka request_in 2000"},
       "Paid from your wallet. Asante!",
       true,
       kEarlierPayment},
      {"MichangoAutomatic", "transfer_start",
       [](MoneyScreens& t) -> ZvPage* {
         const QString id = t.michango(t.baraka(), t.group_, [](dev::Michango& m) {
           m.tovirex = true;
           m.autoPay = true;
         });
         return t.contribute(id, "auto");
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvContributeAmount"); },
       "zvContributeButton",
       {"transfer 2000 for 2150"},
       "Check your phone | Enter your mobile money PIN to pay TSh 2,150.",
       false},
      {"MichangoPrompt", "michango_pay",
       [](MoneyScreens& t) -> ZvPage* {
         const QString id = t.michango(t.baraka(), t.group_, [](dev::Michango& m) { m.tovirex = true; });
         return t.contribute(id, "prompt");
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvContributeAmount"); },
       "zvContributeButton",
       {"contribution tovirex 2000 pending"},
       "Check your phone | Enter your mobile money PIN to pay TSh 2,000.",
       false},
      {"RecordedPayment", "michango_add",
       [](MoneyScreens& t) -> ZvPage* {
         const QString id = t.michango(t.amina(), t.group_, [](dev::Michango&) {});
         auto* page = t.show(new AddPaymentScreen(t.amina().core, t.amina().core->michango().value(id)));
         page->setMethod(QStringLiteral("cash"));
         page->amountField()->setText(QString::number(kPaid));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { static_cast<AddPaymentScreen*>(page)->amountField()->setText(QString::number(kTypedLater)); },
       "zvAddPaymentButton",
       {"contribution cash 2000 confirmed"},
       "Payment added",
       true,
       kEarlierRecord},
      {"Payout", "michango_payout",
       [](MoneyScreens& t) -> ZvPage* {
         // Amina's Michango holds TSh 2,000 paid through Tovirex; the payout asks for all of it.
         const bool made = !t.michango_.count({t.amina().id, t.direct_});
         const QString id = t.michango(t.amina(), t.direct_, [](dev::Michango& m) {
           m.tovirex = true;
           m.held = kPaid;
           m.available = kPaid;
         });
         if (made) t.server_.withWorld([](dev::World& world) { dev::moneyCameIn(world, kPaid); });
         return t.show(new PayoutScreen(t.amina().core, t.amina().core->michango().value(id)));
       },
       [](MoneyScreens&, ZvPage* page) { static_cast<PayoutScreen*>(page)->nameField()->setText(QStringLiteral("Asha")); },
       "zvPayoutAsk",
       {"payout 2000 to M-Pesa 0755 123 456"},
       "Payout requested",
       false,
       "Your earlier payout request of TSh 2,000 was received. Nothing more was asked for."},
      {"DebtFromTheWallet", "shop_debt_pay",
       [](MoneyScreens& t) -> ZvPage* {
         wait(loadDebts(t.amina().core));
         auto* page = t.show(new DebtPayScreen(t.amina().core, t.amina().core->debts().value(t.debtId_), false));
         page->amountField()->setText(QString::number(kPaid));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvDebtPayAmount"); },
       "zvDebtPaySave",
       {"debt payment wallet 2000", "wallet Amina debt -2000", "wallet Baraka debt_in 2000"},
       "Paid. Asante!",
       true,
       kEarlierPayment},
      {"NewDebt", "shop_debt_new",
       [](MoneyScreens& t) -> ZvPage* {
         auto* page = t.show(new DebtNewScreen(t.amina().core, t.amina().core->thread(t.direct_)));
         page->amountField()->setText(QString::number(kPaid));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvDebtNewAmount"); },
       "zvDebtNewSend",
       {"debt 2000 waiting"},
       "Sent. They will confirm it.",
       true,
       "Your earlier debt record of TSh 2,000 was sent. Nothing more was recorded."},
      {"ShopOrderFromTheWallet", "shop_order_place",
       [](MoneyScreens& t) -> ZvPage* {
         shopCarts()[t.baraka().id] = ShopCart{{t.product_, 1}, {t.otherProduct_, 1}};
         auto* page = t.show(new ShopScreen(t.amina().core, t.baraka().id));
         EXPECT_TRUE(test::waitUntil([&] { return page->record().has_value(); }));
         page->setMethod(QStringLiteral("wallet"));
         return page;
       },
       [](MoneyScreens& t, ZvPage*) { shopCarts()[t.baraka().id] = ShopCart{{t.product_, 3}}; },
       "zvShopPlace",
       {"order wallet 2000", "wallet Amina shop -2000"},
       "Order sent to the shop",
       false,
       "Your earlier order of TSh 2,000 reached the shop. Nothing more was ordered.",
       false,
       [](MoneyScreens& t, ZvPage*) { shopCarts()[t.baraka().id] = ShopCart{{t.otherProduct_, 1}, {t.product_, 1}}; }},
      // The cards: one in the group, whatever was lost on the way.
      {"StartMichango", "michango_create",
       [](MoneyScreens& t) -> ZvPage* {
         auto* page = t.show(new CreateMichangoScreen(t.amina().core, t.amina().core->thread(t.group_)));
         page->titleField()->setText(QStringLiteral("Harusi"));
         page->targetField()->setText(QString::number(kPaid));
         page->numberField()->setText(QStringLiteral("0755 123 456"));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvCreateTarget"); },
       "zvCreateButton",
       {"card Harusi in a group", "michango michango Harusi"},
       "Michango started. Share it with the group!",
       false, nullptr, true},
      {"SplitABill", "michango_split",
       [](MoneyScreens& t) -> ZvPage* {
         auto* page = t.show(new SplitBillScreen(t.amina().core, t.amina().core->thread(t.group_)));
         page->titleField()->setText(QStringLiteral("Chakula"));
         page->totalField()->setText(QString::number(kPaid));
         page->numberField()->setText(QStringLiteral("0755 123 456"));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvSplitTotal"); },
       "zvSplitButton",
       {"card Chakula in a group", "michango michango Chakula"},
       "Bill split",
       false, nullptr, true,
       [](MoneyScreens&, ZvPage* page) {
         // The same members ticked again, the last first.
         auto* split = static_cast<SplitBillScreen*>(page);
         const QStringList ticked = split->picked();
         for (const QString& id : ticked) split->setPicked(id, false);
         for (auto id = ticked.crbegin(); id != ticked.crend(); ++id) split->setPicked(*id, true);
       }},
      {"StartAMchezo", "michango_upatu_create",
       [](MoneyScreens& t) -> ZvPage* {
         auto* page = t.show(new MchezoCreateScreen(t.amina().core, t.amina().core->thread(t.group_)));
         page->nameField()->setText(QStringLiteral("Familia"));
         page->amountField()->setText(QString::number(kPaid));
         return page;
       },
       [](MoneyScreens&, ZvPage* page) { typeLater(page, "zvMchezoAmount"); },
       "zvMchezoButton",
       {"card Familia in a group", "michango upatu Familia"},
       "Mchezo started",
       false, nullptr, true},
  };
  return all;
}

TEST_P(MoneyScreens, MoneyMovesOnceAndTheScreenEndsShowingTheTruth) {
  const MoneyCase& c = cases()[std::get<0>(GetParam())];
  const Trouble trouble = std::get<1>(GetParam());
  ZvPage* page = c.open(*this);
  ASSERT_TRUE(page);
  const auto before = traces();
  std::size_t sends = 2;
  QString expected = QString::fromUtf8(c.shown);
  switch (trouble) {
    case Trouble::LostAfterActing:
      server_.control("api", c.action, Control::dropped(Control::Drop::AfterReading, 1));
      tap(c.button);
      settle();
      break;
    case Trouble::GatewayAfterActing:
      server_.control("api", c.action, Control::lostAnswer(502, "<html>502 Bad Gateway</html>", 1));
      tap(c.button);
      settle();
      break;
    case Trouble::DoubleTap:
      server_.control("api", c.action, Control::delayed(std::chrono::milliseconds(300), 1));
      tap(c.button);
      tap(c.button);
      settle();
      sends = 1;
      break;
    case Trouble::ChangedAfterLoss: {
      const auto filled = typed();
      server_.control("api", c.action, Control::dropped(Control::Drop::AfterReading, 2));
      tap(c.button);
      settle();
      ASSERT_TRUE(page_ && !page_->isFinished());
      EXPECT_EQ(shown(), kNotKnownYet);
      EXPECT_EQ(typed(), filled) << "nothing typed is thrown away";
      EXPECT_EQ(errorShown(), "") << "a lost answer is no error: the end is not known";
      EXPECT_EQ(page_->findChild<BrandButton*>(QString::fromLatin1(c.button))->text(), "Check again");
      c.change(*this, page_);
      tap(c.button);
      settle();
      sends = 3;
      if (c.tellsAmount) expected += " TSh 2,000 went through.";
      break;
    }
    case Trouble::SignInAfterLoss:
      server_.script("api", c.action,
                     {Control::dropped(Control::Drop::AfterReading, 1),
                      Control::answer(401, R"({"success":false,"signin":true,"error":"Please sign in again."})", 1)});
      tap(c.button);
      settle();
      ASSERT_TRUE(page_ && !page_->isFinished());
      EXPECT_EQ(shown(), kNotKnownYet);
      signInAgain();
      ASSERT_TRUE(c.open(*this));
      tap(c.button);
      settle();
      sends = 3;
      if (c.earlier) expected = QString::fromUtf8(c.earlier);
      break;
    case Trouble::RestartAfterLoss:
      server_.control("api", c.action, Control::dropped(Control::Drop::AfterReading, 2));
      tap(c.button);
      settle();
      ASSERT_TRUE(page_ && !page_->isFinished());
      EXPECT_EQ(shown(), kNotKnownYet);
      restartTheApp();
      ASSERT_TRUE(c.open(*this));
      if (c.refill) c.refill(*this, page_);
      tap(c.button);
      settle();
      sends = 3;
      if (c.earlier) expected = QString::fromUtf8(c.earlier);
      break;
    case Trouble::NotTheServers: {
      // The data-use counter fails once each answer has come.
      const auto counter = ZeloApi::countBytes;
      ZeloApi::countBytes = [](bool, qint64) { throw std::runtime_error("the counter broke"); };
      tap(c.button);
      settle();
      ZeloApi::countBytes = counter;
      ASSERT_TRUE(page_ && !page_->isFinished());
      EXPECT_EQ(shown(), kNotKnownYet);
      EXPECT_EQ(errorShown(), "") << "a lost answer is no error: the end is not known";
      tap(c.button);
      settle();
      sends = 3;
      break;
    }
  }
  const std::vector<Json> sent = bodies(c.action);
  ASSERT_EQ(sent.size(), sends);
  const bool refilled = trouble == Trouble::RestartAfterLoss && c.refill;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (refilled && i == 2) {
      // Filled in the other order: the same payment, under the same reference.
      EXPECT_NE(sent[i], sent.front()) << "the form was filled in another order";
      EXPECT_EQ(sent[i]["client_ref"], sent.front()["client_ref"]);
      continue;
    }
    EXPECT_EQ(sent[i], sent.front()) << "every check sends the first body again";
  }
  EXPECT_EQ(sent.front().value("amount", kPaid), kPaid);
  EXPECT_EQ(since(before), c.moved);
  EXPECT_TRUE(test::booksBalance(server_));
  EXPECT_EQ(shown(), expected);
  EXPECT_FALSE(shown().contains(QRegularExpression(QStringLiteral("TSh 0\\b")))) << "no amount is told as nothing";
}

std::string troubleName(Trouble trouble) {
  switch (trouble) {
    case Trouble::LostAfterActing: return "LostAfterActing";
    case Trouble::GatewayAfterActing: return "GatewayAfterActing";
    case Trouble::DoubleTap: return "DoubleTap";
    case Trouble::ChangedAfterLoss: return "ChangedAfterLoss";
    case Trouble::SignInAfterLoss: return "SignInAfterLoss";
    case Trouble::NotTheServers: return "NotTheServers";
    case Trouble::RestartAfterLoss: return "RestartAfterLoss";
  }
  return "";
}

// The places in the table of the money screens (cards false) or of the card forms (true).
std::vector<int> casesOf(bool cards) {
  std::vector<int> out;
  for (std::size_t i = 0; i < MoneyScreens::cases().size(); ++i)
    if (MoneyScreens::cases()[i].card == cards) out.push_back(static_cast<int>(i));
  return out;
}

auto everyTrouble() {
  return ::testing::Values(Trouble::LostAfterActing, Trouble::GatewayAfterActing, Trouble::DoubleTap,
                           Trouble::ChangedAfterLoss, Trouble::SignInAfterLoss, Trouble::NotTheServers,
                           Trouble::RestartAfterLoss);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, Trouble>>& info) {
  return std::string(MoneyScreens::cases()[std::get<0>(info.param)].name) + "_" + troubleName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryMoneyAction, MoneyScreens,
                         ::testing::Combine(::testing::ValuesIn(casesOf(false)), everyTrouble()), caseName);
INSTANTIATE_TEST_SUITE_P(EveryCardToPay, MoneyScreens,
                         ::testing::Combine(::testing::ValuesIn(casesOf(true)), everyTrouble()), caseName);

}  // namespace
}  // namespace zv
