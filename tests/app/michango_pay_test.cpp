// Paying into a Michango: the record's display states and closing-day line, what the contribution page
// offers and starts with, and the page against the fake server: the wallet moving money on both sides,
// the checks before anything is sent, the prompt and the automatic transfer followed on a hand-driven
// clock, the fee quote after a pause in typing, claims, pledges and the new-chat tick.
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "net/api.h"
#include "base/app_time.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "ledger.h"
#include "michango_actions.h"
#include "michango_pay_seed.h"
#include "money/amounts.h"
#include "money/michango.h"
#include "qt_print.h"
#include "side_world.h"
#include "time_zone.h"
#include "ui/account/shield.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/money/michango_screens.h"
#include "ui/money/money_screens.h"
#include "ui/kit/bubble_cards.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using test::wait;

// Limit for the waitUntil calls that follow a page or a server reply. It runs in real time, apart
// from the hand-driven clock, so a wait for a reply still ends when the test never advances that
// clock.
constexpr std::chrono::seconds kPayBound{15};

class MichangoRecordTest : public ::testing::Test {
 protected:
  const test::TimeZoneScope zone_;  // local dates here are East Africa Time
  // The expected texts below are English. The language setting outlives a single test, so TearDown
  // puts "sw" back for whichever test runs next.
  void SetUp() override { appLanguage().setValue("en"); }
  void TearDown() override { appLanguage().setValue("sw"); }
};

TEST_F(MichangoRecordTest, DisplayStatesFollowTheRecordOnly) {
  const QString me = "u-me";
  // Each row gives a record and the states it must yield for u-me; an empty progress also means
  // hasTarget is false. Amounts lose their fraction before they are used: target 20.9 and
  // collected 10.99 read as 20 and 10, giving progress 0.5 and 10 still needed. Progress is held
  // between 0 and 1, but a negative collected still counts in what is needed: 100 - (-50) = 150.
  // What is still needed stops at 2147483648.
  const struct {
    const char* record;
    bool request, closed, paidRequest, payer, organiser, canPay;
    std::optional<double> progress;
    std::optional<qint64> stillNeeded;
  } cases[] = {
      {R"({"kind":"michango","target":1000,"collected":250})", false, false, false, false, false, true, 0.25, 750},
      {R"({"kind":"upatu"})", false, false, false, false, false, true, std::nullopt, std::nullopt},
      {R"({"target":1000,"collected":1500,"is_organiser":true})", false, false, false, false, true, true, 1.0, 0},
      {R"({"status":"closed","target":100,"collected":-50})", false, true, false, false, false, false, 0.0, 150},
      {R"({"kind":"request","payer_id":"u-me","target":5000,"collected":2000})", true, false, false, true, false, true,
       0.4, 3000},
      {R"({"kind":"request","payer_id":"u-me","target":5000,"collected":5000})", true, false, true, true, false, false,
       1.0, 0},
      // A request without a target is never paid: its payer keeps being offered Pay.
      {R"({"kind":"request","payer_id":"u-me","target":0,"collected":900})", true, false, false, true, false, true,
       std::nullopt, std::nullopt},
      {R"({"kind":"request","payer_id":"u-other","target":5000,"is_organiser":true})", true, false, false, false, true,
       false, 0.0, 5000},
      // The organiser comes from is_organiser only, exactly true; fields of the wrong type read as missing.
      {R"({"kind":"request","payer_id":"u-me","is_organiser":"true","target":"5000","collected":null})", true, false,
       false, true, false, true, std::nullopt, std::nullopt},
      {R"({"target":9999999999999,"collected":1.9})", false, false, false, false, false, true, 1.0 / 9999999999999.0,
       2147483648LL},
      {R"({"target":20.9,"collected":10.99,"status":"open","is_organiser":1})", false, false, false, false, false, true,
       0.5, 10},
  };
  for (const auto& c : cases) {
    const MichangoStates s = michangoStates(Json::parse(c.record), me);
    EXPECT_EQ(s.request, c.request) << c.record;
    EXPECT_EQ(s.closed, c.closed) << c.record;
    EXPECT_EQ(s.paidRequest, c.paidRequest) << c.record;
    EXPECT_EQ(s.payer, c.payer) << c.record;
    EXPECT_EQ(s.organiser, c.organiser) << c.record;
    EXPECT_EQ(s.canPay, c.canPay) << c.record;
    EXPECT_EQ(s.hasTarget, c.progress.has_value()) << c.record;
    // ASSERT rather than EXPECT, because the next line dereferences both optionals; a mismatch has
    // to end the test before that.
    ASSERT_EQ(s.progress.has_value(), c.progress.has_value()) << c.record;
    if (c.progress) { EXPECT_DOUBLE_EQ(*s.progress, *c.progress) << c.record; }
    EXPECT_EQ(s.stillNeeded, c.stillNeeded) << c.record;
  }
  // Inner spaces and tabs go as well as the outer ones, so the copied number is bare digits. A
  // number stored as a JSON number has the wrong type and reads as missing, which gives an empty
  // text.
  EXPECT_EQ(payToCopy(Json::parse(R"({"number":" 0755 123\t456 "})")), "0755123456");
  EXPECT_EQ(payToCopy(Json::parse(R"({"number":12345})")), "");
}

TEST_F(MichangoRecordTest, DaysLeftCountsCalendarDays) {
  // Half an hour before midnight, so elapsed hours and calendar days disagree. The 16th at 00:00
  // is 30 minutes away yet must read as 1 day left, and 00:01 on the 15th is long past yet still
  // counts as the last day. An impossible date such as 30 February gives no line at all.
  const QDateTime now(QDate(2026, 12, 15), QTime(23, 30), Qt::LocalTime);
  const struct {
    const char* deadline;
    const char* english;
    const char* swahili;
  } cases[] = {
      {"2026-12-14", "Ended Yesterday", "Imeisha Jana"},
      {"2026-12-01", "Ended 1/12/2026", "Imeisha 1/12/2026"},
      {"2026-12-15", "Last day today", "Siku ya mwisho leo"},
      {"2026-12-15T00:01", "Last day today", "Siku ya mwisho leo"},
      {"2026-12-16", "1 day left", "Imebaki siku 1"},
      {"2026-12-16 00:00:00", "1 day left", "Imebaki siku 1"},
      {"2026-12-25", "10 days left", "Zimebaki siku 10"},
      {"not a date", "", ""},
      {"2026-02-30", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // The language is switched inside the loop, so daysLeft has to look it up on each call; a text
    // kept from the first call would fail the Swahili check.
    appLanguage().setValue("en");
    EXPECT_EQ(daysLeft(c.deadline, now), QString(c.english)) << c.deadline;
    appLanguage().setValue("sw");
    EXPECT_EQ(daysLeft(c.deadline, now), QString(c.swahili)) << c.deadline;
  }
  appLanguage().setValue("en");
  // Across a change to summer time the night is an hour short: still two days, not one.
  const QTimeZone berlin("Europe/Berlin");
  // The zone comes from the time zone data of the machine. Without it the date-times below would
  // be invalid and the results would say nothing about the clock change.
  ASSERT_TRUE(berlin.isValid());
  // Midnight on the 28th to midnight on the 30th is 47 hours here, so whole 24-hour blocks would
  // give 1 day where the calendar gives 2.
  const QDateTime beforeChange(QDate(2026, 3, 28), QTime(10, 0), berlin);
  EXPECT_EQ(daysLeft("2026-03-30", beforeChange), "2 days left");
  EXPECT_EQ(daysLeft("2026-03-29", beforeChange), "1 day left");
  // The opposite change: 25 October lasts 25 hours in Berlin, so 00:30 on the 26th is 25.5 hours
  // after that day began. It must still be called yesterday.
  const QDateTime afterChange(QDate(2026, 10, 26), QTime(0, 30), berlin);
  EXPECT_EQ(daysLeft("2026-10-25", afterChange), "Ended Yesterday");
  // A deadline with a zone is seen in the local day of now.
  EXPECT_EQ(daysLeft("2026-12-15T22:00:00Z", now), "1 day left") << "01:00 on the 16th in Dar es Salaam";

  // The app's clock is the default.
  ManualTime clock(now);
  // The clock is a local variable, so it has to be taken out again before the test returns, or the
  // app would keep a pointer to a destroyed object.
  setAppTime(&clock);
  EXPECT_EQ(daysLeft("2026-12-17"), "2 days left");
  setAppTime(nullptr);
}

TEST_F(MichangoRecordTest, TabsStartingTabAndOwedAmounts) {
  // The expected keys are in display order. The wallet needs both the caller's flag and either a
  // request or tovirex set to exactly true. Auto takes the place of the prompt when both could
  // apply, and a request is never given a pledge tab. In the last row "yes" and 1 are not true, so
  // just the direct and pledge tabs remain.
  const struct {
    const char* record;
    bool wallet;
    const char* keys;
  } offered[] = {
      {R"({"kind":"request"})", true, "wallet direct"},
      {R"({"kind":"request"})", false, "direct"},
      {R"({"kind":"request","tovirex":true})", true, "wallet prompt direct"},
      {R"({"kind":"michango"})", true, "direct pledge"},
      {R"({"kind":"michango","tovirex":true})", true, "wallet prompt direct pledge"},
      {R"({"tovirex":true,"auto":true})", true, "wallet auto direct pledge"},
      {R"({"auto":true})", false, "auto direct pledge"},
      {R"({"tovirex":"yes","auto":1})", true, "direct pledge"},
  };
  for (const auto& c : offered) {
    QStringList keys;
    for (const ContributeTab& tab : contributeTabs(Json::parse(c.record), c.wallet)) keys << tab.key;
    EXPECT_EQ(keys.join(' '), QString(c.keys)) << c.record << " wallet " << c.wallet;
  }
  const std::vector<ContributeTab> request = contributeTabs(Json::parse(R"({"kind":"request"})"), true);
  EXPECT_EQ(request[0].label, "Wallet");
  // A wished-for tab is honoured only if it is among those offered; otherwise the page starts on
  // the first one, as it does with no wish.
  EXPECT_EQ(contributeStartTab(request, QString("pledge")), "wallet") << "no pledge on a request";
  EXPECT_EQ(contributeStartTab(request, QString("direct")), "direct");
  EXPECT_EQ(contributeStartTab(request, std::nullopt), "wallet");

  // For a request the amount owed is target less collected less the payer's waiting money: 5000 -
  // 3000 - 2000 = 0, never below zero. Otherwise it is pledge less paid less waiting, 50000 -
  // 10000 - 5000 = 35000, and when that comes to nothing the suggested amount is used, as in the
  // second pledge row. Zero becomes an empty field, not "0". The pledge field starts from the
  // pledge itself, or else from the suggestion.
  const struct {
    const char* record;
    qint64 owed;
    const char* amount;
    const char* pledge;
  } owed[] = {
      {R"({"kind":"request","target":5000,"mine":{"waiting":2000}})", 3000, "3000", ""},
      {R"({"kind":"request","target":5000,"collected":3000,"mine":{"waiting":2000}})", 0, "", ""},
      {R"({"kind":"request","target":5000,"collected":6000})", 0, "", ""},
      {R"({"kind":"request","target":99999999999})", 2147483648LL, "2147483648", ""},
      {R"({"suggested":20000,"mine":{"pledge":50000,"paid":10000,"waiting":5000}})", 35000, "35000", "50000"},
      {R"({"suggested":20000,"mine":{"pledge":50000,"paid":40000,"waiting":10000}})", 20000, "20000", "50000"},
      {R"({"mine":{"pledge":5000,"paid":5000}})", 0, "", "5000"},
      {R"({"suggested":15000})", 15000, "15000", "15000"},
      {R"({"suggested":"15000","mine":"x"})", 0, "", ""},
  };
  for (const auto& c : owed) {
    const Json record = Json::parse(c.record);
    EXPECT_EQ(contributeOwed(record), c.owed) << c.record;
    EXPECT_EQ(contributeAmountStart(record), QString(c.amount)) << c.record;
    EXPECT_EQ(contributePledgeStart(record), QString(c.pledge)) << c.record;
  }
}

// The contribution page against the fake server on a hand-driven clock.
class ContributePage : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    // Installed before a page is opened, so that the pauses and status waits of the pages sleep on
    // time_ and move on only when a test advances it.
    setAppTime(&time_);
    // Amina started the chat with Baraka and the group with both.
    direct_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    group_ = conversation("group", {&baraka(), &amina(), &neema()}, {&baraka(), &amina(), &neema()});
    // These balances are the base for the later sums: Amina starts with 5,000 and Baraka with
    // 1,000. They are set before Amina's core loads, so what she loads already agrees with the
    // server.
    server_.withWorld([&](dev::World& world) {
      dev::setWallet(world, amina().id.toStdString(), 5000);
      dev::setWallet(world, baraka().id.toStdString(), 1000);
    });
    wait(amina().core->load());
    window_.resize(700, 900);
    nav_ = new Navigator(&window_);
    nav_->resize(700, 900);
    // A plain page at the bottom of the stack. Contribution pages open above it, and the card test
    // uses it as the chat page.
    nav_->open(new ZvPage);
    window_.show();
  }
  void TearDown() override {
    while (nav_ && nav_->depth() > 0) nav_->top()->finish();
    // Gives the finished pages a turn of the event loop before the navigator beneath them is
    // deleted. The app clock is reset after that, because time_ belongs to the fixture and
    // disappears with it.
    QTest::qWait(20);
    delete nav_.data();
    setAppTime(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // A record on the server, organised by `organiser` in `conversationId`, fetched into the payer's cache.
  QString record(Person& organiser, const QString& conversationId, const std::function<void(dev::Michango&)>& fill,
                 Person* viewer = nullptr) {
    // The common values are set first and fill runs last, so a test can override any of them,
    // including the title and the payment details. Raising lastMichangoId keeps the ids distinct
    // when one test makes several records.
    const QString id = server_.withWorld([&](dev::World& world) {
      dev::SideWorld& sides = dev::sidesOf(world);
      dev::Michango michango;
      michango.id = "mg" + std::to_string(++sides.lastMichangoId);
      michango.conversationId = conversationId.toStdString();
      michango.organiserId = organiser.id.toStdString();
      michango.title = "Harusi";
      michango.pay = Json{{"network", "mpesa"}, {"label", "M-Pesa"}, {"number", "0755 123 456"}, {"phone", true}};
      fill(michango);
      // The id is copied out before the record is moved into the map, since the moved-from record
      // can no longer be relied on to hold it.
      const std::string made = michango.id;
      sides.michango[made] = std::move(michango);
      return QString::fromStdString(made);
    });
    // The page reads its record from the viewer's cache, so the record is fetched here before a
    // test opens the page. A test that changes the record on the server afterwards has to fetch it
    // again.
    wait((viewer ? *viewer : amina()).core->michangoGet(id));
    return id;
  }
  QString request(qint64 amount) {
    // Baraka asks and Amina pays, in the chat Amina started herself; that is why no new-chat tick
    // stands in the way of these payments.
    return record(baraka(), direct_, [&](dev::Michango& m) {
      m.kind = "request";
      m.title = "Nauli";
      m.target = amount;
      m.payerId = amina().id.toStdString();
    });
  }
  ContributeScreen* open(const QString& id, std::optional<QString> mode = std::nullopt, Person* who = nullptr) {
    auto* page = new ContributeScreen((who ? *who : amina()).core, id, std::move(mode));
    nav_->open(page);
    // page_ is a QPointer and turns null when the page is deleted, while the returned raw pointer
    // does not. Code that runs after a payment which may close the page should test page_ first.
    page_ = page;
    return page;
  }
  void submit(ContributeScreen* page) {
    QTest::mouseClick(page->button(), Qt::LeftButton);
    // Ends when the page is gone, has an outcome to show, or has gone idle again, as after a
    // refused check. The null test on page_ comes first so that page is not touched once it has
    // been deleted. It therefore works only for the page opened last, the one page_ points to.
    test::waitUntil([&] { return !page_ || page->result().has_value() || !page->busy(); }, kPayBound);
  }
  void round() {
    // One step of the status follow: 4 seconds wake the sleeping page, which asks the server once.
    // The wait then lasts until the page sleeps on the clock again or has stopped following.
    // Advancing again before that would spend the time while nobody was sleeping, and the counts
    // of requests would drift.
    time_.advance(std::chrono::seconds(4));
    test::waitUntil([&] { return time_.sleepers() > 0 || !following(); }, kPayBound);
  }
  bool following() const { return page_ && page_->following(); }
  long long walletOnServer(Person& who) {
    // A person without a wallet gives -1, which cannot be mistaken for an empty wallet with
    // balance 0.
    return server_.withWorld([&](dev::World& world) { return dev::walletOf(world, who.id.toStdString()).value_or(-1); });
  }
  Json onServer(const QString& id, Person& viewer) {
    return server_.withWorld([&](dev::World& world) {
      // Built for a given viewer, because the record differs by who looks: the held money, for
      // instance, shows to the organiser and reads 0 for a member. An unknown id throws at the map
      // lookup.
      return dev::michangoRecord(world, dev::sidesOf(world).michango.at(id.toStdString()), viewer.id.toStdString());
    });
  }
  QString said() const {
    // Empty until something has been said. The bar is looked up in the window, not in the page, so
    // its text can still be read after the page that caused it has closed.
    auto* bar = window_.findChild<QLabel*>("zvSayBar");
    return bar ? bar->text() : QString();
  }
  QString title() const { return page_ ? page_->findChild<QLabel*>("zvPageTitle")->text() : QString(); }

  ManualTime time_;
  QWidget window_;
  QPointer<Navigator> nav_;
  QPointer<ContributeScreen> page_;
  QString direct_, group_;
};

TEST_F(ContributePage, ARequestPaidFromTheWalletLeavesBothWalletsAndTheRecordRight) {
  // One shilling above Amina's 5,000, so the prefilled amount alone triggers the balance check.
  const QString id = request(5001);
  ContributeScreen* page = open(id);
  EXPECT_EQ(title(), "Pay Baraka");
  EXPECT_EQ(page->tab(), "wallet");
  EXPECT_EQ(page->amountField()->text(), "5001");
  EXPECT_FALSE(page->shieldShown()) << "Amina started this chat";
  EXPECT_EQ(page->findChild<QLabel*>("zvContributeSum")->text(), "TSh 5,001 requested");
  EXPECT_EQ(page->findChild<QLabel*>("zvContributeBalance")->text(), "TSh 5,000");
  EXPECT_EQ(page->button()->text(), "Pay from wallet");
  // One shilling more than the balance is refused before anything is sent.
  submit(page);
  EXPECT_EQ(page->errorText(), "Your wallet has TSh 5,000. Top up TSh 1 more, or pay from your phone.");
  EXPECT_EQ(server_.count("api", "wallet_pay"), 0);
  // Exactly the balance pays, once, however often the button is pressed.
  page->amountField()->setText("5,000");
  // Two clicks with no wait in between: the second arrives while the first payment is still under
  // way and must not start another. The count of wallet_pay below is what proves it.
  QTest::mouseClick(page->button(), Qt::LeftButton);
  QTest::mouseClick(page->button(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !page_ || page_->isFinished(); }, kPayBound));
  // Leaves time for a second request to reach the server, so that the count of 1 is not simply
  // read too early.
  QTest::qWait(30);
  EXPECT_EQ(server_.count("api", "wallet_pay"), 1);
  EXPECT_EQ(said(), "Paid from your wallet. Asante!");
  EXPECT_EQ(walletOnServer(amina()), 0);
  // 1,000 to start with plus the 5,000 paid. The server's wallets, the payer's cached balance and
  // the cached record are checked separately, since each could be left behind on its own.
  EXPECT_EQ(walletOnServer(baraka()), 6000);
  EXPECT_EQ(walletBalance(*amina().core), 0);
  const Json mine = amina().core->michango().value(id);
  EXPECT_EQ(mine["collected"], 5000);
  EXPECT_EQ(mine["mine"]["paid"], 5000);
  const Json organiser = onServer(id, baraka());
  EXPECT_EQ(organiser["collected"], 5000);
  EXPECT_EQ(organiser["held"], 0) << "a request goes into the organiser's wallet";
  ASSERT_EQ(organiser["contributions"].size(), 1u);
  EXPECT_EQ(organiser["contributions"][0]["method"], "wallet");
  EXPECT_EQ(organiser["contributions"][0]["status"], "confirmed");
  const Json statement = wait(baraka().core->api().get(QStringLiteral("wallet")));
  EXPECT_NE(statement.dump().find("request_in"), std::string::npos);
}

TEST_F(ContributePage, AMichangoKeepsWalletMoneyForTheOrganiserOrPaysIntoTheirWallet) {
  const QString held = record(baraka(), group_, [](dev::Michango& m) { m.tovirex = true; });
  const QString straight = record(baraka(), group_, [](dev::Michango& m) {
    m.tovirex = true;
    m.toWallet = true;
  });
  // The same payment goes into both records, which differ only in toWallet. Amina pays 2,000 twice
  // and ends at 5,000 - 4,000 = 1,000; Baraka's wallet gains from one of them, 1,000 + 2,000 =
  // 3,000, and the other 2,000 stays held on the record.
  for (const QString& id : {held, straight}) {
    ContributeScreen* page = open(id);
    EXPECT_EQ(title(), "Contribute");
    EXPECT_EQ(page->tab(), "wallet");
    const QString hint = page->findChild<QLabel*>("zvHintText")->text();
    EXPECT_TRUE(hint.contains(id == held ? "kept for the organiser" : "straight into the organiser's wallet")) << hint.toStdString();
    page->amountField()->setText("2000");
    submit(page);
    EXPECT_TRUE(!page_ || page_->isFinished());
    EXPECT_EQ(said(), "Contributed from your wallet. Asante!");
  }
  EXPECT_EQ(walletOnServer(amina()), 1000);
  EXPECT_EQ(walletOnServer(baraka()), 3000) << "only the record paid into the wallet";
  EXPECT_EQ(onServer(held, baraka())["held"], 2000);
  EXPECT_EQ(onServer(held, baraka())["available"], 2000);
  EXPECT_EQ(onServer(straight, baraka())["held"], 0);
  EXPECT_EQ(onServer(held, amina())["held"], 0) << "a member sees no held money";
}

TEST_F(ContributePage, ChecksRunInOrderAndSendNothing) {
  const QString id = record(baraka(), group_, [](dev::Michango& m) { m.tovirex = true; });
  const QString automatic = record(baraka(), group_, [](dev::Michango& m) { m.autoPay = true; });
  // Some rows break two rules on purpose to fix the order: amount 999 with the bad number "0855"
  // must complain about the amount first. The prompt and the automatic transfer share the 1,000
  // minimum but word it differently. Text without digits, such as "abc", counts as no amount.
  const struct {
    const char* record;
    const char* tab;
    const char* amount;
    const char* from;
    const char* error;
  } refusals[] = {
      {"prompt", "prompt", "", "0755 123 456", "Enter the amount to pay."},
      {"prompt", "prompt", "0", "0755 123 456", "Enter the amount to pay."},
      {"prompt", "prompt", "1234567890", "0755 123 456", "That is too much. The most is TSh 999,999,999."},
      {"prompt", "prompt", "999", "0855", "Payments by prompt start at TSh 1,000."},
      {"prompt", "prompt", "1,000", "0855 123 456", "Enter a Tanzanian number, for example 0755 123 456."},
      {"auto", "auto", "999", "0755 123 456", "Pay at least TSh 1,000."},
      {"auto", "auto", "1000", "", "Enter a Tanzanian number, for example 0755 123 456."},
      {"prompt", "wallet", "abc", "", "Enter the amount to pay."},
      {"prompt", "pledge", "", "", "Enter the amount you promise."},
      {"prompt", "direct", "", "", "Enter the amount to pay."},
  };
  for (const auto& c : refusals) {
    // A fresh page for each row, so that an error or a field left by the row before cannot make
    // the next one pass.
    ContributeScreen* page = open(QString(c.record) == "auto" ? automatic : id);
    page->setTab(c.tab);
    if (QString(c.tab) == "pledge")
      page->pledgeField()->setText(c.amount);
    else
      page->amountField()->setText(c.amount);
    page->fromField()->setText(c.from);
    submit(page);
    EXPECT_EQ(page->errorText(), QString(c.error)) << c.tab << " " << c.amount << " " << c.from;
    EXPECT_FALSE(page->busy());
    EXPECT_FALSE(page->result());
    page->finish();
  }
  // Moves the hand-driven clock and then runs the event loop, so a payment request that was merely
  // postponed would show up before the counts are compared with zero.
  time_.advance(std::chrono::seconds(1));
  QTest::qWait(30);
  for (const char* action : {"wallet_pay", "michango_pay", "transfer_start", "michango_claim", "michango_pledge"})
    EXPECT_EQ(server_.count("api", action), 0) << action;
}

TEST_F(ContributePage, APromptIsFollowedUntilPaidFailedOrLate) {
  const QString id = record(baraka(), group_, [](dev::Michango& m) {
    m.tovirex = true;
    m.title = "Harusi ya Juma";
  });
  // Approved at the first status request.
  ContributeScreen* page = open(id);
  page->setTab("prompt");
  EXPECT_EQ(page->button()->text(), "Send prompt to my phone");
  page->amountField()->setText("3000");
  page->fromField()->setText("0755 123 456");
  submit(page);
  ASSERT_TRUE(page->result());
  EXPECT_TRUE(page->result()->waiting);
  EXPECT_EQ(page->outcome()->title(), "Check your phone");
  EXPECT_EQ(page->outcome()->text(), "Enter your mobile money PIN to pay TSh 3,000.");
  EXPECT_EQ(page->outcome()->button()->text(), "Close, I will check later");
  // One round is one status request, and the fake server reports this number as paid on the first.
  // The cache and the server's record are then checked as well as the text on the page.
  round();
  EXPECT_EQ(page->outcome()->title(), "Paid. Asante!");
  EXPECT_EQ(page->outcome()->text(), "TSh 3,000 reached Harusi ya Juma.");
  EXPECT_EQ(page->outcome()->button()->text(), "Done");
  EXPECT_EQ(server_.count("api", "michango_pay_status"), 1);
  EXPECT_EQ(amina().core->michango().value(id)["mine"]["paid"], 3000);
  EXPECT_EQ(onServer(id, baraka())["held"], 3000);
  page->finish();

  // Declined at once: the first reply is final and shown without a wait.
  page = open(id, QString("prompt"));
  page->fromField()->setText("0755 123 000");
  page->amountField()->setText("2000");
  submit(page);
  ASSERT_TRUE(test::waitUntil([&] { return page->result() && !page->result()->waiting; }, kPayBound));
  EXPECT_EQ(page->outcome()->title(), "Payment not completed");
  EXPECT_EQ(page->outcome()->text(), "The number could not be charged. Nothing was taken.") << "the server's reason";
  // Still the 1 from the approved payment above: a reply that is already final must not lead to a
  // status request.
  EXPECT_EQ(server_.count("api", "michango_pay_status"), 1);
  page->finish();

  // Failed without a reason.
  page = open(id, QString("prompt"));
  page->fromField()->setText("0755 123 998");
  page->amountField()->setText("2000");
  submit(page);
  round();
  EXPECT_EQ(page->outcome()->text(),
            "The prompt was cancelled, timed out or the balance was too low. Nothing was taken.");
  page->finish();

  // Still pending at 180 s: "Still waiting" after at most 45 status requests, and none after.
  const int before = server_.count("api", "michango_pay_status");
  page = open(id, QString("prompt"));
  page->fromField()->setText("0755 123 999");
  page->amountField()->setText("2000");
  submit(page);
  // At 4 seconds a round, 180 seconds make 45 rounds. The limit of 60 lies above that, so the loop
  // ends even if the page never stops following, and the title check then fails instead of the
  // test hanging.
  for (int i = 0; i < 60 && following(); ++i) round();
  EXPECT_EQ(page->outcome()->title(), "Still waiting");
  EXPECT_EQ(page->outcome()->text(),
            "We have not heard back from your network yet. The card in the chat updates as soon as it is paid.");
  const int asked = server_.count("api", "michango_pay_status") - before;
  EXPECT_LE(asked, 45);
  // Either 44 or 45 is accepted, which leaves open whether a last request is still made when the
  // time limit itself is reached.
  EXPECT_GE(asked, 44);
  // Another 40 seconds on the clock, enough for ten more requests if the follow were still alive.
  for (int i = 0; i < 10; ++i) time_.advance(std::chrono::seconds(4));
  QTest::qWait(30);
  EXPECT_EQ(server_.count("api", "michango_pay_status") - before, asked);
}

TEST_F(ContributePage, ClosingStopsTheFollowWithoutAResult) {
  const QString id = record(baraka(), group_, [](dev::Michango& m) { m.tovirex = true; });
  ContributeScreen* page = open(id, QString("prompt"));
  page->fromField()->setText("0755 123 999");
  page->amountField()->setText("2000");
  submit(page);
  round();
  round();
  // Two rounds must have made two requests before the page closes. Otherwise an unchanged count
  // afterwards would prove nothing about the stop.
  ASSERT_EQ(server_.count("api", "michango_pay_status"), 2);
  page->finish();
  for (int i = 0; i < 10; ++i) time_.advance(std::chrono::seconds(4));
  QTest::qWait(50);
  EXPECT_EQ(server_.count("api", "michango_pay_status"), 2);
  // Closing must also remove the page's pending sleep from the clock, not merely ignore it when it
  // wakes.
  EXPECT_EQ(time_.sleepers(), 0u);
}

TEST_F(ContributePage, AnAutomaticTransferQuotesAfterAPauseAndIsFollowedToItsEnd) {
  const QString id = record(baraka(), group_, [](dev::Michango& m) {
    m.autoPay = true;
    m.tovirex = true;
  });
  // The owed amount is prefilled; its quote is asked 400 ms after the start.
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).michango.at(id.toStdString()).suggested = 20000; });
  wait(amina().core->michangoGet(id));
  ContributeScreen* page = open(id, QString("auto"));
  EXPECT_EQ(page->tab(), "auto");
  EXPECT_EQ(page->amountField()->text(), "20000");
  EXPECT_EQ(page->fromField()->text(), "+255712000000");
  const QString hint = page->findChild<QLabel*>("zvHintText")->text();
  EXPECT_EQ(hint, "Enter your PIN once. The money goes straight to Baraka's M-Pesa 0755 123 456. You pay Tovirex's fees "
                  "on top.");
  // 399 ms is one short of the pause, so no quote may have been asked yet; the single millisecond
  // added below completes the 400.
  time_.advance(std::chrono::milliseconds(399));
  QTest::qWait(30);
  EXPECT_EQ(server_.count("api", "transfer_quote"), 0);
  time_.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(test::waitUntil([&] { return page->quote().has_value(); }, kPayBound));
  EXPECT_EQ(page->button()->text(), "Pay TSh 20,600") << "20,599.50 with its cents";
  EXPECT_EQ(page->findChild<QLabel*>("zvContributeQuoteValue")->text(), "TSh 20,600");

  // Typing restarts the pause; a quote for an amount no longer typed is dropped.
  server_.control("api", "transfer_quote", Control::delayed(std::chrono::milliseconds(300), 1));
  page->amountField()->setText("30000");
  EXPECT_FALSE(page->quote()) << "the held quote was for another amount";
  EXPECT_EQ(page->button()->text(), "Pay");
  time_.advance(std::chrono::milliseconds(400));
  // Waiting for the second request to be counted makes sure the quote for 30000 has really been
  // sent before the amount changes.
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "transfer_quote") == 2; }, kPayBound));
  page->amountField()->setText("30001");
  // Longer than the 300 ms delay, so the late reply has arrived by now and must have been dropped.
  // The hand-driven clock stands still meanwhile, so the quote for 30001 cannot have been asked
  // and confused the check.
  QTest::qWait(500);
  EXPECT_FALSE(page->quote());
  time_.advance(std::chrono::milliseconds(400));
  ASSERT_TRUE(test::waitUntil([&] { return page->quote().has_value(); }, kPayBound));
  EXPECT_EQ(page->button()->text(), "Pay TSh 30,851");
  // Leaving the tab drops the quote.
  page->setTab("direct");
  EXPECT_FALSE(page->quote());
  page->setTab("auto");
  // Coming back does not restore the old quote. The button has no total until the pause has run
  // again, and the clock has not been moved.
  EXPECT_EQ(page->button()->text(), "Pay");

  // Delivered at the second status request: a confirmed payment, the record fetched once more.
  page->fromField()->setText("0755 123 456");
  submit(page);
  ASSERT_TRUE(page->result());
  // The payer is told the total with the fee, 30,001 + 850 = 30,851, while the delivered text
  // below names the 30,001 that reached the organiser.
  EXPECT_EQ(page->outcome()->text(), "Enter your mobile money PIN to pay TSh 30,851.");
  // Read just before the follow, because the earlier fetches in this test count too; delivery must
  // add exactly one.
  const int gets = server_.count("api", "michango_get");
  round();
  EXPECT_TRUE(page->result()->waiting) << "sending";
  round();
  EXPECT_EQ(page->outcome()->title(), "Delivered. Asante!");
  EXPECT_EQ(page->outcome()->text(), "TSh 30,001 reached Baraka.");
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "michango_get") == gets + 1; }, kPayBound));
  // A separate wait from the one above: the server counts the request before its reply has reached
  // the payer's cache.
  ASSERT_TRUE(test::waitUntil([&] { return amina().core->michango().value(id)["collected"] == 30001; }, kPayBound));
  const Json organiser = onServer(id, baraka());
  EXPECT_EQ(organiser["contributions"][0]["method"], "auto");
  EXPECT_EQ(organiser["held"], 0) << "no wallet moves";
  EXPECT_EQ(walletOnServer(amina()), 5000);
  EXPECT_EQ(walletOnServer(baraka()), 1000);
}

TEST_F(ContributePage, ATransferEndsByItsLastStatus) {
  const QString id = record(baraka(), group_, [](dev::Michango& m) { m.autoPay = true; });
  // The phone number selects how the fake server lets the transfer end. The two rows with 75 run
  // until the page gives up: 75 requests at 4 seconds are 300 seconds, longer than the 180 of a
  // prompt. They end with different texts because the last status heard differs. The other two
  // rows end at the first status.
  const struct {
    const char* phone;
    const char* title;
    const char* text;
    int maxAsked;
  } ends[] = {
      {"0755 123 998", "Paid. On the way", "Tovirex is sending it. The chat shows when it has arrived.", 75},
      {"0755 123 999", "Still waiting",
       "We have not heard back from your network yet. The card in the chat updates as soon as it is paid.", 75},
      {"0755 123 997", "Payment not completed", "Nothing was taken.", 1},
      {"0755 123 000", "Payment not completed", "The payment was cancelled on the phone. Nothing was taken.", 1},
  };
  for (const auto& c : ends) {
    const int before = server_.count("api", "transfer_status");
    ContributeScreen* page = open(id, QString("auto"));
    page->amountField()->setText("5000");
    page->fromField()->setText(c.phone);
    submit(page);
    ASSERT_TRUE(page->result()) << c.phone;
    // The bound of 90 is above the 75 rounds a full follow takes, so the loop ends even if the
    // follow does not.
    for (int i = 0; i < 90 && following(); ++i) round();
    EXPECT_EQ(page->outcome()->title(), QString(c.title)) << c.phone;
    EXPECT_EQ(page->outcome()->text(), QString(c.text)) << c.phone;
    const int asked = server_.count("api", "transfer_status") - before;
    EXPECT_LE(asked, c.maxAsked) << c.phone;
    // One request fewer is accepted as well, which for the long rows leaves the step at the time
    // limit open.
    EXPECT_GE(asked, c.maxAsked - 1) << c.phone;
    page->finish();
  }
  // A first reply that is already final shows at once, after starting the refresh.
  server_.control("api", "transfer_start",
                  Control::answer(200, R"({"success":true,"transfer":{"id":"x","status":"delivered","amount":5000,"total":5225}})", 1));
  const int gets = server_.count("api", "michango_get");
  ContributeScreen* page = open(id, QString("auto"));
  page->amountField()->setText("5000");
  page->fromField()->setText("0755 123 456");
  submit(page);
  ASSERT_TRUE(test::waitUntil([&] { return page->result() && !page->result()->waiting; }, kPayBound));
  EXPECT_EQ(page->outcome()->title(), "Delivered. Asante!");
  // Waited for on its own, because the outcome may be on screen before the refresh has reached the
  // server.
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "michango_get") >= gets + 1; }, kPayBound));
}

TEST_F(ContributePage, ClaimsAndPledges) {
  const QString id = record(baraka(), group_, [](dev::Michango& m) {
    m.suggested = 10000;
    m.deadline = "2026-12-31";
  });
  // A member's claim waits for the organiser.
  ContributeScreen* page = open(id);
  EXPECT_TRUE(page->findChildren<FilterChipZv*>().size() == 2) << "direct and pledge";
  EXPECT_EQ(page->tab(), "direct");
  EXPECT_EQ(page->amountField()->text(), "10000");
  EXPECT_EQ(page->findChild<QLabel*>("zvContributeSteps")->text(),
            "2. Enter the amount and the transaction code from the confirmation SMS.\n3. Tap I have paid. Baraka checks "
            "it and confirms.");
  // setText does not emit textEdited, while key clicks do. So the lower-case "abc" turns into
  // capitals only once "d7" is typed, and the code set by setText further down stays in lower
  // case.
  page->codeField()->setText("abc");
  QTest::keyClicks(page->codeField(), "d7");
  EXPECT_EQ(page->codeField()->text(), "ABCD7");
  page->codeField()->setText(" qjk7h2lm9p ");
  submit(page);
  EXPECT_EQ(said(), "Sent to Baraka to confirm");
  Json seen = onServer(id, baraka());
  EXPECT_EQ(seen["contributions"][0]["status"], "claimed");
  EXPECT_EQ(seen["contributions"][0]["reference"], "qjk7h2lm9p") << "trimmed, sent as typed";
  // The claimed 10,000 is waiting, not paid. The page for the pledge further down subtracts it
  // from what is still owed.
  EXPECT_EQ(amina().core->michango().value(id)["mine"]["waiting"], 10000);

  // The organiser's own counts at once.
  wait(baraka().core->load());
  wait(baraka().core->michangoGet(id));
  page = open(id, std::nullopt, &baraka());
  page->amountField()->setText("4000");
  submit(page);
  EXPECT_EQ(said(), "Added. Asante!");
  // Just Baraka's own 4,000: Amina's claim of 10,000 is not counted as collected while it waits
  // for confirmation.
  EXPECT_EQ(onServer(id, baraka())["collected"], 4000);

  // Pledging, then removing the pledge.
  page = open(id, QString("pledge"));
  EXPECT_EQ(page->tab(), "pledge");
  EXPECT_EQ(page->pledgeField()->text(), "10000") << "the suggested amount";
  EXPECT_EQ(page->findChild<QLabel*>("zvHintText")->text(),
            "A pledge (ahadi) is a promise. Pay it any time before 2026-12-31.");
  // With nothing pledged there is nothing to remove; the button appears on the page opened after a
  // pledge has been saved.
  EXPECT_FALSE(page->findChild<QAbstractButton*>("zvContributeRemovePledge"));
  page->pledgeField()->setText("25,000");
  submit(page);
  EXPECT_EQ(said(), "Pledge saved. Asante!");
  EXPECT_EQ(amina().core->michango().value(id)["mine"]["pledge"], 25000);
  page = open(id, QString("pledge"));
  EXPECT_EQ(page->pledgeField()->text(), "25000");
  // 25,000 pledged - 0 paid - 10,000 waiting = 15,000. The pledge field keeps the whole pledge,
  // because saving it replaces the pledge and does not add to it.
  EXPECT_EQ(page->amountField()->text(), "15000") << "the pledge less what waits";
  auto* remove = page->findChild<QAbstractButton*>("zvContributeRemovePledge");
  // ASSERT, because the next line clicks through this pointer.
  ASSERT_TRUE(remove);
  remove->click();
  ASSERT_TRUE(test::waitUntil([&] { return !page_ || page_->isFinished(); }, kPayBound));
  EXPECT_EQ(said(), "Pledge removed");
  EXPECT_EQ(amina().core->michango().value(id)["mine"]["pledge"], 0);
  // A failure stays on the form with the server's words.
  server_.control("api", "michango_pledge", Control::answer(200, R"({"success":false,"error":"Imefungwa"})", 1));
  page = open(id, QString("pledge"));
  page->pledgeField()->setText("1000");
  submit(page);
  EXPECT_EQ(page->errorText(), "Imefungwa");
  EXPECT_EQ(page->pledgeField()->text(), "1000");
}

TEST_F(ContributePage, ANewChatNeedsTheTickOnAppWaysOnly) {
  // Baraka started this chat with Amina and asks her for money.
  const QString chat = conversation("direct", {&baraka(), &amina()}, {&baraka(), &amina()});
  // The chat was made after SetUp loaded Amina's data, so she has to load again to learn of it and
  // of who started it.
  wait(amina().core->load());
  const QString id = record(baraka(), chat, [&](dev::Michango& m) {
    m.kind = "request";
    m.target = 2000;
    m.tovirex = true;
    m.payerId = amina().id.toStdString();
  });
  ContributeScreen* page = open(id);
  EXPECT_TRUE(page->shieldShown());
  ASSERT_TRUE(page->shieldTick());
  submit(page);
  EXPECT_EQ(page->errorText(), "Tick \"I know this person\" first, or do not pay.");
  EXPECT_EQ(server_.count("api", "wallet_pay"), 0);
  // The direct tab has no shield, so both the box and its tick are gone. The tick must be asked
  // for again after returning to the wallet, as the pointer from before the switch may no longer
  // be valid.
  page->setTab("direct");
  EXPECT_FALSE(page->shieldShown());
  EXPECT_FALSE(page->shieldTick());
  page->setTab("wallet");
  page->shieldTick()->box()->click();
  submit(page);
  EXPECT_EQ(said(), "Paid from your wallet. Asante!");
  // 1,000 to start with plus the 2,000 requested, paid only after the tick was set.
  EXPECT_EQ(walletOnServer(baraka()), 3000);
  // The organiser never sees it.
  wait(baraka().core->load());
  wait(baraka().core->michangoGet(id));
  page = open(id, std::nullopt, &baraka());
  EXPECT_FALSE(page->shieldShown());
  EXPECT_FALSE(page->shieldTick());
}

TEST_F(ContributePage, TheDemoHoldsAMichangoAndARequestToPay) {
  server_.withWorld([&](dev::World& world) {
    // The demo's people in seedDemoWorld's order, in chats like the demo's.
    dev::chatsOf(world).conversations.at(group_.toStdString()).title = "Familia";
    std::vector<dev::SeedPerson> people;
    // The order of this list matters, because the seeding picks out the people by their position:
    // the checks below expect Neema, who comes first, to be the payer of the request.
    for (Person* p : {&neema(), &baraka(), &amina()}) people.push_back({p->id.toStdString(), {}, {}});
    // Amina plays Zawadi: her request goes to Neema, in a chat of theirs.
    dev::chatsOf(world).addConversation("direct", "", true, {amina().id.toStdString(), neema().id.toStdString()});
    dev::seedMichangoPayDemo(world, people);
  });
  // Neema loads after the seeding, and the loop below reads her cache, not the server. It
  // therefore also shows that a plain load brings the records with it.
  wait(neema().core->load());
  int requests = 0, michango = 0;
  for (const Json& record : neema().core->michango()) {
    if (record["kind"] == "request") {
      ++requests;
      EXPECT_EQ(record["payer_id"], neema().id.toStdString());
      EXPECT_EQ(record["target"], 5000);
    } else {
      ++michango;
      EXPECT_EQ(record["tovirex"], true);
    }
  }
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(michango, 1);
}


TEST_F(ContributePage, ThePayToBoxShowsTheMethodAndCopiesTheBareNumber) {
  // The glyph for a phone needs phone to be exactly true. In the last row it is "yes", so mpesa
  // falls back to the same glyph as the lipa row. That row also has no name and no number, which
  // covers the missing label and the empty copy.
  const struct {
    const char* pay;
    char32_t glyph;
  } boxes[] = {
      {R"({"network":"mpesa","label":"M-Pesa","number":"0755 123 456","name":"Baraka","phone":true})", 0xf095},
      {R"({"network":"bank","label":"Bank","number":"0150 2233 4455"})", 0xf19c},
      {R"({"network":"lipa","label":"Lipa Namba","number":" 55 66 77 "})", 0xf54e},
      {R"({"network":"mpesa","phone":"yes"})", 0xf54e},
  };
  for (const auto& c : boxes) {
    const Json pay = Json::parse(c.pay);
    QWidget* box = _payTo(&window_, pay, &window_);
    EXPECT_EQ(box->findChild<QLabel*>("zvPayToIcon")->property("glyph").toUInt(), static_cast<uint>(c.glyph)) << c.pay;
    // The box shows the number as it was written, spaces included; the copy button takes them out.
    EXPECT_EQ(box->findChild<QLabel*>("zvPayToNumber")->text(), _s(pay, "number"));
    EXPECT_EQ(box->findChild<QLabel*>("zvPayToName") != nullptr, pay.contains("name")) << c.pay;
    box->findChild<QAbstractButton*>("zvPayToCopy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), payToCopy(pay)) << c.pay;
    EXPECT_EQ(said(), "Number copied");
    delete box;
  }
  // The last row has no number, and copying it replaced the number of the row before. An old
  // number left on the clipboard could otherwise be pasted as if it belonged to this method.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}


TEST_F(ContributePage, TheChatsMichangoCardOpensThePageFetchingTheRecordFirst) {
  // Registers the card rule that cardRuleFor looks up below, so it has to come first.
  useMichangoPayCard();
  // A record Amina has not fetched yet.
  const QString id = server_.withWorld([&](dev::World& world) {
    dev::SideWorld& sides = dev::sidesOf(world);
    dev::Michango michango;
    michango.id = "mg" + std::to_string(++sides.lastMichangoId);
    michango.conversationId = group_.toStdString();
    michango.organiserId = baraka().id.toStdString();
    michango.title = "Mchango wa mwezi";
    michango.suggested = 20000;
    const std::string made = michango.id;
    sides.michango[made] = std::move(michango);
    return QString::fromStdString(made);
  });
  ChatMessage message;
  message.id = "m1";
  message.conversationId = group_;
  message.kind = "michango";
  // The message carries nothing but the id, so the amount on the opened page can have come only
  // from the fetched record.
  message.data = Json{{"id", id}};
  const MessageCardRule* rule = cardRuleFor(message);
  ASSERT_TRUE(rule && rule->make);
  EXPECT_EQ(rule->identity(message), "mc" + id);
  CardArgs args;
  args.core = amina().core;
  args.thread = amina().core->thread(group_);
  args.message = message;
  args.maxWidth = 300;
  ZvPage* chat = nav_->top();
  QWidget* card = rule->make(args, chat);
  ASSERT_TRUE(card);
  // The card is not in a layout that would give it a size, and QTest clicks the middle of the
  // widget, so it needs its proper extent first.
  card->resize(card->sizeHint());
  card->show();
  QTest::mouseClick(card, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<ContributeScreen*>(nav_->top()) != nullptr; }, kPayBound));
  auto* page = qobject_cast<ContributeScreen*>(nav_->top());
  EXPECT_EQ(page->property("michango").toString(), id);
  EXPECT_EQ(page->amountField()->text(), "20000");
  // Exactly one fetch for the whole path from card to page: the page must use the record the click
  // brought and not ask for it again.
  EXPECT_EQ(server_.count("api", "michango_get"), 1);
}

}  // namespace
}  // namespace zv
