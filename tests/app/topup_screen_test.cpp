// The top-up page against the fake server's ledger: the form's checks and quote, the prompt followed on
// a hand-driven clock until paid, failed or late, closing mid-way, and money moving once per request.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "net/api.h"
#include "base/app_time.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "ledger.h"
#include "money/amounts.h"
#include "qt_print.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/money/money_screens.h"
#include "ui/money/topup_screen.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using test::wait;

// Bound in real time for waits on the fake server, which answers over a live event loop. It is
// separate from the hand-driven clock, so a slow machine does not use up any of a top-up's own
// waiting time.
constexpr std::chrono::seconds kTopUpBound{15};

// Fixture for one signed-in user with TSh 3,000 and a top-up page inside a navigator. Two clocks
// run side by side: requests take real time, while the pauses between status questions pass only
// when a test advances time_. A test that follows a prompt must also store its page in page_,
// because round() looks there to see whether the follow is still alive.
class TopUpPage : public test::ChatFixture {
 protected:
  // The manual clock is installed before any page opens, so that the page's sleeps land on it. The
  // wallet is set before load(), so the profile the engine reads already carries the 3,000 that
  // later balances are counted from.
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    setAppTime(&time_);
    server_.withWorld([&](dev::World& world) { dev::setWallet(world, amina().id.toStdString(), 3000); });
    wait(amina().core->load());
    window_.resize(700, 800);
    nav_ = new Navigator(&window_);
    nav_->resize(700, 800);
    nav_->open(new ZvPage);
    window_.show();
  }
  // Takes things down in the reverse of their use. The pages finish while the manual clock is
  // still installed, the short wait lets the event loop run what they left queued, and only then
  // is the navigator deleted and the clock put back. time_ is a member, so the app must let go of
  // it before the fixture is destroyed.
  void TearDown() override {
    while (nav_ && nav_->depth() > 0) nav_->top()->finish();
    // Runs the event loop for 20 ms of real time, so work queued by the finished pages ends before
    // their navigator is deleted.
    QTest::qWait(20);
    delete nav_.data();
    setAppTime(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // A top-up page, once its limits have loaded.
  TopUpScreen* openPage(qint64 need = 0) {
    auto* page = new TopUpScreen(amina().core, need);
    nav_->open(page);
    // Waiting here keeps later checks from racing the limits, which can change the helper text and
    // the quote. The result is not checked: after 15 s the page is returned even without limits.
    test::waitUntil([&] { return page->limits().has_value(); }, kTopUpBound);
    return page;
  }
  // Reads the balance from the server's own world rather than from the engine, so a test can tell
  // money that moved from money the app merely shows. A user without a wallet reads as -1, which
  // keeps that case apart from a balance of 0.
  long long walletOnServer(Person& who) {
    return server_.withWorld([&](dev::World& world) { return dev::walletOf(world, who.id.toStdString()).value_or(-1); });
  }
  // Starts a top-up and waits for the outcome view.
  void start(TopUpScreen* page, const QString& amount, const QString& from) {
    page->amountField()->setText(amount);
    page->fromField()->setText(from);
    QTest::mouseClick(page->topUpButton(), Qt::LeftButton);
    // Two ends are accepted: a record means the prompt started, and a page no longer busy without
    // a record means it was refused or its answer was lost. Callers check record() themselves to
    // learn which.
    test::waitUntil([&] { return page->record().has_value() || !page->busy(); }, kTopUpBound);
  }
  // One round of the follow: 4 s pass, and the status answer is taken in.
  void round() {
    time_.advance(std::chrono::seconds(4));
    // Advancing the clock only wakes the follow; its request still needs real time. The round is
    // over when the follow sleeps again or has stopped. Without this wait the next advance could
    // come before there is a sleeper to wake.
    test::waitUntil([&] { return time_.sleepers() > 0 || !following(); }, kTopUpBound);
  }
  // A closed and deleted page counts as not following, since the QPointer is then null. The same
  // holds when a test has not set page_, and round() would then return without waiting.
  bool following() const { return page_ && page_->following(); }
  // Joins the quote's figures in the order amount, fee, total, as in "TSh 2,400 | TSh 122 | TSh
  // 2,522". With no quote on show the result is an empty string.
  QString quoteValues(TopUpScreen* page) const {
    QStringList values;
    if (page->quoteBox())
      for (auto* value : page->quoteBox()->findChildren<QLabel*>("zvQuoteValue")) values << value->text();
    return values.join(" | ");
  }

  ManualTime time_;
  QWidget window_;
  // Becomes null once the navigator is deleted, so TearDown's loop and delete also work when SetUp
  // stopped before making one.
  QPointer<Navigator> nav_;
  QPointer<TopUpScreen> page_;
};

TEST_F(TopUpPage, FormPrefillsQuotesAndChecksInOrder) {
  // The missing amount is rounded up to a full hundred: 2,350 becomes 2,400.
  TopUpScreen* page = openPage(2350);
  EXPECT_EQ(page->amountField()->text(), "2400");
  EXPECT_EQ(page->fromField()->text(), "+255712000000") << "the profile's number";
  EXPECT_EQ(page->findChild<QLabel*>("zvTopUpHelper")->text(), "At least TSh 1,000.");
  // The fee is 3 percent plus a fixed 50: 2,400 gives 72 + 50 = 122, so 2,522 is paid. The 20,000
  // further down gives 600 + 50 = 650.
  EXPECT_EQ(quoteValues(page), "TSh 2,400 | TSh 122 | TSh 2,522");
  EXPECT_EQ(page->topUpButton()->text(), "Top up TSh 2,522");

  // Each row names the one error expected. The second row is wrong in both fields and must report
  // the amount, which pins the order of the checks; the last two show that a malformed and an
  // empty number get the same message.
  const struct {
    const char* amount;
    const char* from;
    const char* error;
  } refusals[] = {{"999", "0755 123 456", "Top up at least TSh 1,000."},
                  {"", "0855 123 456", "Top up at least TSh 1,000."},  // the amount is checked first
                  {"20,000", "0855 123 456", "Enter a Tanzanian number, for example 0755 123 456."},
                  {"20,000", "", "Enter a Tanzanian number, for example 0755 123 456."}};
  for (const auto& c : refusals) {
    page->amountField()->setText(c.amount);
    page->fromField()->setText(c.from);
    QTest::mouseClick(page->topUpButton(), Qt::LeftButton);
    EXPECT_EQ(page->errorText(), QString(c.error)) << c.amount << " " << c.from;
  }
  // The refusals above were all decided on the page: none of the four clicks reached the server.
  EXPECT_EQ(server_.count("api", "wallet_topup"), 0);
  // An amount under the minimum removes the quote altogether, and the button loses its total with
  // it, so an earlier figure cannot linger beside a new amount.
  page->amountField()->setText("999");
  EXPECT_EQ(page->quoteBox(), nullptr);
  EXPECT_EQ(page->topUpButton()->text(), "Top up");
  page->amountField()->setText("20,000");
  EXPECT_EQ(quoteValues(page), "TSh 20,000 | TSh 650 | TSh 20,650");

  // A small need is raised to the minimum, so 150 gives 1000. Zero and negative needs leave the
  // field empty. The largest one rounds up from 999,999,950 to 1,000,000,000, which has ten digits
  // and gets no quote.
  const struct {
    qint64 need;
    const char* text;
  } prefills[] = {{150, "1000"}, {0, ""}, {-20, ""}, {999999950, "1000000000"}};
  for (const auto& c : prefills) {
    // This page is never opened in the navigator, so the test deletes it itself.
    auto* other = new TopUpScreen(amina().core, c.need);
    EXPECT_EQ(other->amountField()->text(), QString(c.text)) << c.need;
    if (c.need == 999999950) { EXPECT_FALSE(topUpQuote(other->amountField()->text(), std::nullopt)) << "ten digits"; }
    delete other;
  }
}

TEST_F(TopUpPage, LimitsComeFromTheWalletRecord) {
  // The canned record carries a fractional minimum and zero fees. The fraction is dropped, 5000.7
  // becoming 5,000, and the zeros must be taken as real values rather than as absent ones replaced
  // by the default fee.
  server_.control("api", "wallet",
                  Control::answer(200, R"({"success":true,"wallet":{"limits":{"topup_min":5000.7,"collect_percent":0,"collect_fixed":0}}})"));
  TopUpScreen* page = openPage();
  EXPECT_EQ(page->amountField()->text(), "");
  EXPECT_EQ(page->findChild<QLabel*>("zvTopUpHelper")->text(), "At least TSh 5,000.");
  // 4,000 passes the default minimum of 1,000 but not the loaded one, so a missing quote proves
  // that the server's limit is in force.
  page->amountField()->setText("4000");
  EXPECT_EQ(page->quoteBox(), nullptr);
  page->amountField()->setText("6000");
  EXPECT_EQ(quoteValues(page), "TSh 6,000 | TSh 0 | TSh 6,000");
  page->fromField()->setText("0755 123 456");
  page->amountField()->setText("4000");
  QTest::mouseClick(page->topUpButton(), Qt::LeftButton);
  EXPECT_EQ(page->errorText(), "Top up at least TSh 5,000.");

  // Limits that cannot be loaded leave the defaults.
  server_.control("api", "wallet", Control::answer(500, "{}"));
  auto* other = new TopUpScreen(amina().core, 0);
  nav_->open(other);
  // The count includes the first page's request, so 2 means that the second page has asked.
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "wallet") == 2; }, kTopUpBound));
  // The count shows only that the request arrived. This pause lets the failed answer reach the
  // page before the checks that nothing changed.
  QTest::qWait(50);
  EXPECT_FALSE(other->limits());
  EXPECT_EQ(other->findChild<QLabel*>("zvTopUpHelper")->text(), "At least TSh 1,000.");
}

TEST_F(TopUpPage, APaidTopUpCreditsOnceAndShowsTheNewBalance) {
  TopUpScreen* page = page_ = openPage();
  // The page may be deleted soon after it closes, so the final check goes through this pointer and
  // accepts either a deleted page or a finished one.
  QPointer<TopUpScreen> kept(page);
  page->amountField()->setText("20,000");
  page->fromField()->setText("0755 123 456");
  // A double click starts one prompt: the button is busy while it runs, then the form is gone.
  QTest::mouseClick(page->topUpButton(), Qt::LeftButton);
  QTest::mouseClick(page->topUpButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return page->record().has_value(); }, kTopUpBound));
  // Starting again by a direct call, past the button, must not send anything either once a record
  // exists: the count below stays at 1.
  wait(page->_start());
  EXPECT_EQ(server_.count("api", "wallet_topup"), 1);
  // Picks the first top-up request out of everything the server received, or an empty request if
  // there was none.
  const dev::Request sent = [&] {
    for (const dev::Request& r : server_.requests())
      if (r.action == "wallet_topup") return r;
    return dev::Request{};
  }();
  const Json body = Json::parse(sent.body);
  EXPECT_EQ(body["amount"], 20000);
  EXPECT_EQ(body["phone"], "0755 123 456") << "sent as typed";
  EXPECT_EQ(body["client_ref"].get<std::string>().size(), 24u);

  _Outcome* outcome = page->outcome();
  EXPECT_TRUE(outcome->isVisible());
  EXPECT_TRUE(outcome->busy());
  EXPECT_EQ(outcome->title(), "Check your phone");
  // The two sums differ by the fee: 20,650 leaves the phone and 20,000 reaches the wallet.
  EXPECT_EQ(outcome->text(), "Enter your mobile money PIN to pay TSh 20,650. TSh 20,000 goes into your wallet.");
  EXPECT_EQ(outcome->button()->text(), "Close, I will check later");
  EXPECT_EQ(walletOnServer(amina()), 3000) << "nothing before the PIN";

  round();  // the first status request: still collecting
  EXPECT_EQ(outcome->title(), "Check your phone");
  round();  // the second settles it paid
  EXPECT_EQ(outcome->title(), "Added. Asante!");
  EXPECT_FALSE(outcome->busy());
  EXPECT_EQ(outcome->text(), "Your wallet has TSh 23,000.");
  // The new balance must show in three places: the panel's text, the engine's copy and the
  // server's wallet. 3,000 + 20,000 = 23,000, without the fee.
  EXPECT_EQ(walletBalance(*amina().core), 23000);
  EXPECT_EQ(walletOnServer(amina()), 23000);
  // Another 20 s pass on the manual clock, enough for five more questions if the follow had not
  // ended.
  for (int i = 0; i < 5; ++i) time_.advance(std::chrono::seconds(4));
  QTest::qWait(50);
  EXPECT_EQ(server_.count("api", "wallet_topup_status"), 2) << "paid is final";
  EXPECT_EQ(walletOnServer(amina()), 23000) << "credited once";
  EXPECT_EQ(amina().core->me()["wallet"], 23000);

  QTest::mouseClick(outcome->button(), Qt::LeftButton);
  EXPECT_TRUE(!kept || kept->isFinished());
}

TEST_F(TopUpPage, AFailedPromptTellsWhyAndTakesNothing) {
  TopUpScreen* page = page_ = openPage();
  // The phone number decides how the fake server's prompt ends: this one is cancelled, 0755 123
  // 456 is paid, and 0755 123 999 stays pending.
  start(page, "5000", "0755 123 000");
  ASSERT_TRUE(page->record());
  round();
  round();
  EXPECT_EQ(page->outcome()->title(), "Top up not completed");
  EXPECT_EQ(page->outcome()->text(), "The payment was cancelled on the phone. Nothing was taken.");
  EXPECT_EQ(page->outcome()->button()->text(), "Close");
  EXPECT_EQ(walletOnServer(amina()), 3000);
  EXPECT_EQ(walletBalance(*amina().core), 3000);
}

TEST_F(TopUpPage, AStuckPromptEndsStillWaitingAndAsksNothingAfterTheDeadline) {
  TopUpScreen* page = page_ = openPage();
  const qint64 started = time_.nowMs();
  start(page, "5000", "0755 123 999");
  ASSERT_TRUE(page->record());
  std::vector<qint64> asked;
  // The cap of 60 rounds lies above the 45 expected, so a follow that never stopped would fail the
  // count below instead of looping forever.
  for (int i = 0; i < 60 && following(); ++i) {
    round();
    asked.push_back(time_.nowMs());
  }
  EXPECT_EQ(page->outcome()->title(), "Still waiting");
  EXPECT_EQ(page->outcome()->button()->text(), "OK");
  // 45 questions at 4 s apart make 180 s of following.
  EXPECT_EQ(server_.count("api", "wallet_topup_status"), 45);
  ASSERT_FALSE(asked.empty());
  // The round in which the page gives up may add one more step of 4 s, hence 180 + 4 = 184 s at
  // most.
  EXPECT_LE(asked.back() - started, 184000);
  for (int i = 0; i < 10; ++i) time_.advance(std::chrono::seconds(4));
  QTest::qWait(50);
  EXPECT_EQ(server_.count("api", "wallet_topup_status"), 45);
  // The wallet screen still lists it as on its way.
  const Json wallet = wait(amina().core->api().get(QStringLiteral("wallet")));
  // Giving up ends only the page's questions. The server still holds the prompt as pending, so a
  // late payment is not ruled out.
  EXPECT_EQ(wallet["wallet"]["pending"].size(), 1u);
  EXPECT_EQ(wallet["wallet"]["pending"][0]["kind"], "topup");
}

TEST_F(TopUpPage, ClosingStopsTheQuestionsAndUnknownStatusesStopThemToo) {
  TopUpScreen* page = page_ = openPage();
  start(page, "5000", "0755 123 999");
  round();
  round();
  ASSERT_EQ(server_.count("api", "wallet_topup_status"), 2);
  // The page closes while its follow is asleep. No sleeper may remain on the clock afterwards, and
  // advancing it must not bring a third question.
  page->finish();
  for (int i = 0; i < 10; ++i) time_.advance(std::chrono::seconds(4));
  QTest::qWait(50);
  EXPECT_EQ(server_.count("api", "wallet_topup_status"), 2);
  EXPECT_EQ(time_.sleepers(), 0u);

  // A status the page does not know: the spinner stays and no question follows.
  server_.control("api", "wallet_topup_status",
                  Control::answer(200, R"({"success":true,"topup":{"id":"x","status":"reversed","amount":5000,"total":5200},"balance":"n/a"})"));
  page = page_ = openPage();
  start(page, "5000", "0755 123 456");
  round();
  EXPECT_TRUE(page->outcome()->busy());
  EXPECT_EQ(page->outcome()->title(), "Check your phone");
  EXPECT_FALSE(page->following());
  for (int i = 0; i < 5; ++i) time_.advance(std::chrono::seconds(4));
  QTest::qWait(50);
  // Two questions came from the closed page and one from this page.
  EXPECT_EQ(server_.count("api", "wallet_topup_status"), 3);
  EXPECT_EQ(walletBalance(*amina().core), 3000) << "a balance that is not a number is not written";
}

TEST_F(TopUpPage, ALostAnswerIsCheckedAndStartsNoSecondPrompt) {
  TopUpScreen* page = page_ = openPage();
  // The server started the prompt but both the answer and its check were lost: the end is not known.
  server_.control("api", "wallet_topup", Control::dropped(Control::Drop::AfterReading, 2));
  start(page, "5000", "0755 123 456");
  // The page is idle but has no record, so start() returned because busy() ended.
  EXPECT_FALSE(page->record());
  EXPECT_TRUE(page->errorText().isEmpty()) << "a lost answer is not a failure";
  EXPECT_EQ(page->findChild<QLabel*>("zvMoneyNotice")->text(),
            "We do not know yet whether it went through: the answer was lost. Check again before you try anew.");
  EXPECT_EQ(page->topUpButton()->text(), "Check again");
  EXPECT_EQ(server_.count("api", "wallet_topup"), 2);
  // Checking again: the server knows the reference and answers the same prompt.
  QTest::mouseClick(page->topUpButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return page->record().has_value(); }, kTopUpBound));
  // The start, the page's own check and the tap on "Check again" make three requests. They share
  // one client reference, which is why the ledger holds a single prompt.
  EXPECT_EQ(server_.count("api", "wallet_topup"), 3);
  const size_t prompts = server_.withWorld([](dev::World& world) { return dev::ledgerOf(world).topUps.size(); });
  EXPECT_EQ(prompts, 1u);
  round();
  round();
  EXPECT_EQ(page->outcome()->title(), "Added. Asante!");
  // 3,000 + 5,000, credited once in spite of three requests.
  EXPECT_EQ(walletOnServer(amina()), 8000);
}

// The fake server's ledger as the engine reaches it.
class Ledger : public test::ChatFixture {
 protected:
  // Posts as the given user and waits for the answer; a refusal surfaces as an ApiException. The
  // body is taken by value, so a test can send the same Json again to replay a request.
  Json post(Person& who, const char* action, Json body) {
    return wait(who.core->api().post(QString::fromLatin1(action), std::move(body)));
  }
  long long walletOnServer(Person& who) {
    return server_.withWorld([&](dev::World& world) { return dev::walletOf(world, who.id.toStdString()).value_or(-1); });
  }
};

TEST_F(Ledger, AReplayedClientRefMovesMoneyOnce) {
  server_.withWorld([&](dev::World& world) {
    dev::setWallet(world, amina().id.toStdString(), 10000);
    dev::openWallet(world, baraka().id.toStdString());
  });
  Json send{{"user", baraka().id.toStdString()}, {"amount", 2500}, {"note", "Chai"}, {"client_ref", "r1"}};
  const Json first = post(amina(), "wallet_send", send);
  const Json again = post(amina(), "wallet_send", send);
  // A replay gets the stored answer, equal in every field, and not a fresh one with a newer
  // balance.
  EXPECT_EQ(first, again);
  EXPECT_EQ(first["balance"], 7500);
  EXPECT_EQ(walletOnServer(amina()), 7500);
  EXPECT_EQ(walletOnServer(baraka()), 2500);
  // Another reference is another payment; the same reference of another user is theirs alone.
  send["client_ref"] = "r2";
  // 7,500 - 2,500: with a new reference the same body pays again.
  EXPECT_EQ(post(amina(), "wallet_send", send)["balance"], 5000);
  // Baraka has received two payments by now. Setting 2,500 gives the next check a fixed start:
  // 2,500 - 1,000 = 1,500.
  server_.withWorld([&](dev::World& world) { dev::setWallet(world, baraka().id.toStdString(), 2500); });
  Json back{{"user", amina().id.toStdString()}, {"amount", 1000}, {"client_ref", "r1"}};
  EXPECT_EQ(post(baraka(), "wallet_send", back)["balance"], 1500);

  // A top-up replayed: one prompt, credited once.
  Json topUp{{"amount", 5000}, {"phone", "0755 123 456"}, {"client_ref", "t1"}};
  const Json prompt = post(amina(), "wallet_topup", topUp);
  EXPECT_EQ(post(amina(), "wallet_topup", topUp), prompt);
  // The fee on 5,000 is 150 + 50 = 200.
  EXPECT_EQ(prompt["topup"]["total"], 5000 + 200);
  const QString id = QString::fromStdString(prompt["topup"]["id"].get<std::string>());
  // Two status reads are enough to settle this prompt, so the other two would show a second credit
  // if there were one.
  for (int i = 0; i < 4; ++i) wait(amina().core->api().get(QStringLiteral("wallet_topup_status"), {{"id", id}}));
  // The 6,000 is Amina's 5,000 after two sends plus the 1,000 Baraka sent back.
  EXPECT_EQ(walletOnServer(amina()), 6000 + 5000);
  // A refusal is not remembered: the same reference may try again.
  Json tooMuch{{"user", baraka().id.toStdString()}, {"amount", 999999}, {"client_ref", "r3"}};
  EXPECT_THROW(post(amina(), "wallet_send", tooMuch), ApiException);
  tooMuch["amount"] = 1000;
  // 11,000 - 1,000: the refused 999,999 took nothing and did not use up the reference "r3".
  EXPECT_EQ(post(amina(), "wallet_send", tooMuch)["balance"], 10000);
}

TEST_F(Ledger, ADroppedSendWasSentOnceAndMovedMoneyOnce) {
  server_.withWorld([&](dev::World& world) { dev::setWallet(world, amina().id.toStdString(), 10000); });
  server_.control("api", "wallet_send", Control::dropped(Control::Drop::AfterReading, 1));
  // There is no client_ref here, so the server could not recognise a repeat. That the money moves
  // once rests on the client not sending the post again.
  Json send{{"user", baraka().id.toStdString()}, {"amount", 4000}};
  const std::optional<ApiException> lost = test::failureOf<ApiException>(amina().core->api().post(QStringLiteral("wallet_send"), send));
  ASSERT_TRUE(lost);
  // Status 0 stands for a request that got no HTTP answer, as opposed to a refusal by the server.
  EXPECT_EQ(lost->status(), 0);
  EXPECT_EQ(server_.count("api", "wallet_send"), 1) << "a post that may have arrived is never sent again";
  EXPECT_EQ(walletOnServer(amina()), 6000);
  EXPECT_EQ(walletOnServer(baraka()), 4000);
}

TEST_F(Ledger, TheWalletRecordAndTheProfileReadTheSameEntries) {
  // Entries are signed in the ledger, and the balance is their sum: 8,000 - 3,000 = 5,000. The
  // wallet record gives amounts without a sign and leaves the direction to `kind`, so the send
  // reads 3,000.
  server_.withWorld([&](dev::World& world) {
    dev::addEntry(world, amina().id.toStdString(), "topup", 8000, "0755 123 456");
    dev::addEntry(world, amina().id.toStdString(), "send", -3000, "Baraka", "Chai");
  });
  const Json wallet = wait(amina().core->api().get(QStringLiteral("wallet")))["wallet"];
  EXPECT_EQ(wallet["balance"], 5000);
  EXPECT_EQ(wallet["test"], true);
  EXPECT_EQ(wallet["entries"].size(), 2u);
  EXPECT_EQ(wallet["entries"][0]["kind"], "send") << "newest first";
  EXPECT_EQ(wallet["entries"][0]["amount"], 3000);
  EXPECT_EQ(wallet["entries"][0]["who"], "Baraka");
  EXPECT_TRUE(wallet["invite"].is_object());
  EXPECT_EQ(wallet["limits"]["topup_min"], 1000);
  // The entries were added behind the engine's back, so the profile has to be loaded again before
  // its balance is compared.
  wait(amina().core->load());
  EXPECT_EQ(walletBalance(*amina().core), 5000);
  // Without a wallet the record is empty, reading it opens none, and the profile has no `wallet`.
  const Json none = wait(baraka().core->api().get(QStringLiteral("wallet")))["wallet"];
  EXPECT_EQ(none["balance"], 0);
  EXPECT_TRUE(none["entries"].empty());
  wait(baraka().core->load());
  EXPECT_FALSE(walletOn(*baraka().core));
}

TEST(MoneyPieces, RowsAndTheOutcomePanelShowWhatTheyAreGiven) {
  appLanguage().setValue("en");
  // The incoming flag alone picks the sign, and the amount's own sign is ignored: an outgoing
  // 1,200 and -1,200 both show "-TSh 1,200", and an incoming -300 shows "+TSh 300".
  const struct {
    bool incoming;
    qint64 amount;
    const char* subtitle;
    const char* figure;
  } rows[] = {{true, 5000, "Baraka", "+TSh 5,000"}, {false, -1200, "", "-TSh 1,200"}, {false, 1200, "x", "-TSh 1,200"},
              {true, -300, "", "+TSh 300"}};
  for (const auto& c : rows) {
    std::unique_ptr<QWidget> row(_moneyRow(icons::plus, c.incoming, "Top up", c.subtitle, c.amount));
    EXPECT_EQ(row->findChild<QLabel*>("zvMoneyAmount")->text(), QString(c.figure));
    // An empty subtitle creates no label at all, rather than a blank one.
    EXPECT_EQ(row->findChild<QLabel*>("zvMoneySubtitle") != nullptr, *c.subtitle != 0);
  }
  _Outcome outcome;
  int taps = 0;
  // The last value makes the panel busy. Its button must still work then, because it is how the
  // user leaves a prompt that is still waiting.
  outcome.present({icons::check, Qt::green, "T", "X", "Done", [&taps] { ++taps; }, true});
  EXPECT_TRUE(outcome.busy());
  outcome.button()->click();
  EXPECT_EQ(taps, 1) << "the main button works while busy";
  EXPECT_FALSE(outcome.button()->busy());
  EXPECT_EQ(outcome.extra(), nullptr);
  outcome.setExtra(new QLabel("Receipt"));
  EXPECT_NE(outcome.extra(), nullptr);
  std::unique_ptr<QWidget> hint(_hint(icons::info, "Hello"));
  EXPECT_EQ(hint->findChild<QLabel*>("zvHintText")->text(), "Hello");
  // The language is shared by the whole process and this test has no fixture to restore it.
  appLanguage().setValue("sw");
}

}  // namespace
}  // namespace zv
