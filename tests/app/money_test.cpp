// The money module: the number test, pasted text, the fee quote, the top-up prefill, the time label,
// the one writer of the balance, and the follow loop and debounce on a hand-driven clock.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QTimeZone>
#include <stdexcept>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/follow.h"
#include "qt_print.h"
#include "base/share_text.h"
#include "wait.h"

namespace zv {
namespace {

// The rows pin two accepted shapes: 0 then 6 or 7 and eight more digits, or 255 (with at most one
// leading plus) then nine digits. Spaces, hyphens and no-break spaces are dropped first, but dots
// are not, so 0755.123.456 fails. A plus before the 0 form fails too.
TEST(MoneyHelpers, IsTzPhoneTakesTanzanianMobileNumbersOnly) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"0755 123 456", true},       {"0655-123-456", true},     {"255712345678", true},
               {"+255 712 345 678", true},   {"0755\xc2\xa0" "123\xc2\xa0" "456", true},  // pasted no-break spaces
               {"0855 123 456", false},      {"755123456", false},       {"07551234567", false},
               {"+254712345678", false},     {"", false},                {"0755 123 45a", false},
               {"\xef\xbc\x90\xef\xbc\x97\xef\xbc\x95\xef\xbc\x95" "123456", false},  // full-width digits
               {"+0755123456", false},       {"++255712345678", false},  {"0755.123.456", false}};
  for (const auto& c : cases) EXPECT_EQ(isTzPhone(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST(MoneyHelpers, ParseAmountTreatsPastedSpacesAsBlanksAndReadsAsciiDigitsOnly) {
  // The literal is split after the escape because a hex escape swallows every hex digit that
  // follows it; joined up, the 500 would become part of the escape.
  EXPECT_EQ(parseAmount(QString::fromUtf8("1\xc2\xa0" "500")), 1500);
  EXPECT_EQ(parseAmount(QString::fromUtf8("20\xe2\x80\xaf" "000")), 20000);  // narrow no-break space
  // QChar::isDigit is true for digits of any script, so a parser built on it alone would let this
  // row and the next through.
  EXPECT_EQ(parseAmount(QString::fromUtf8("\xef\xbc\x95\xef\xbc\x90\xef\xbc\x90")), std::nullopt);
  EXPECT_EQ(parseAmount(QString::fromUtf8("\xe0\xa5\xa7\xe0\xa5\xa8")), std::nullopt);  // Devanagari digits
}

// The fee is the percent share plus the fixed part, brought up to a whole unit: 3 % of 20000 is
// 600, plus 49.98 makes 649.98, so 650 and a total of 20650. The last row's total is 2 to the
// 31st, one more than a signed 32-bit integer holds, so the sums must stay in 64 bits.
TEST(MoneyHelpers, FeeQuoteWorksInExactDecimals) {
  const struct {
    qint64 amount;
    double percent, fixed;
    qint64 fee, total;
  } cases[] = {{20000, 3, 49.98, 650, 20650},   {1000, 3, 49.98, 80, 1080},
               {1000, 0, 0, 0, 1000},           {1000, 0, 1.005, 2, 1002},  // 100.5 cents: half away from zero
               {1000, 0.0005, 0, 1, 1001},      {999999999, 3, 49.98, 30000050, 1030000049},
               {1073741824, 100, 0, 1073741824, 2147483648LL}};
  for (const auto& c : cases) {
    const FeeQuote quote = feeQuote(c.amount, c.percent, c.fixed);
    EXPECT_EQ(quote.fee, c.fee) << c.amount << " " << c.percent << " " << c.fixed;
    EXPECT_EQ(quote.total, c.total) << c.amount << " " << c.percent << " " << c.fixed;
  }
}

// A need rounds up to the next hundred, then is held between 1000 and 1073741824: 2350 gives 2400,
// while 150 becomes 200 and is lifted to 1000. Zero or less gives no prefill. With the largest
// qint64, adding before dividing would overflow, so that row also guards the order of the
// arithmetic.
TEST(MoneyHelpers, TopUpPrefillRoundsUpToHundredsWithinItsBounds) {
  const struct {
    qint64 need;
    std::optional<qint64> start;
  } cases[] = {{2350, 2400},   {150, 1000},   {0, std::nullopt}, {-5, std::nullopt}, {1000, 1000},
               {1001, 1100},   {999999950, 1000000000},          {1073741900, 1073741824},
               {std::numeric_limits<qint64>::max(), 1073741824}};
  for (const auto& c : cases) EXPECT_EQ(topUpPrefill(c.need), c.start) << c.need;
  // One thousand million is ten digits: the form will not take it.
  EXPECT_EQ(parseAmount(QString::number(*topUpPrefill(999999950))), std::nullopt);
}

TEST(MoneyHelpers, PayNetworksKeepTheirOrderAndKinds) {
  // An assert rather than an expect: the loop below indexes six entries, so a shorter list must
  // stop the test here.
  ASSERT_EQ(kPayNetworks.size(), 6u);
  const char* codes[] = {"mpesa", "mixx", "airtel", "halopesa", "lipa", "bank"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_STREQ(kPayNetworks[i].code, codes[i]);
    // The first four entries are paid from a phone number; lipa and bank are not.
    EXPECT_EQ(kPayNetworks[i].phone, i < 4);
  }
  EXPECT_STREQ(payNetwork("mixx")->label, "Mixx by Yas");
  EXPECT_EQ(payNetwork("cash"), nullptr);
}

TEST(MoneyHelpers, WhenLabelsAMoneyRowInLocalTime) {
  // The language is shared by the whole process and decides words such as "Yesterday", so it is
  // set before the labels are made and set to "sw" at the end.
  appLanguage().setValue("en");
  const QDateTime now(QDate(2026, 12, 15), QTime(15, 0), QTimeZone("Africa/Dar_es_Salaam"));
  // Expected labels are built from this local value, so they follow the zone of the machine. In
  // Dar es Salaam the row 3300 s back reads 14:05.
  const QDateTime local = now.toLocalTime();
  // Times are handed over as UTC text, so a label that skipped the conversion to local time would
  // show the wrong hour wherever the zone is not UTC.
  auto iso = [](const QDateTime& t) { return std::optional<QString>(t.toUTC().toString(Qt::ISODateWithMs)); };
  const QString today = local.addSecs(-3300).toString(QStringLiteral("HH:mm"));
  const QString yesterday = local.addDays(-1).toString(QStringLiteral("HH:mm"));
  const struct {
    std::optional<QString> at;
    QString label;
  } cases[] = {{std::nullopt, ""},
               {QStringLiteral("not a time"), ""},
               {QStringLiteral("2026-13-40T10:00:00Z"), ""},
               {iso(local.addSecs(-3300)), today},
               {iso(local.addDays(-1)), "Yesterday, " + yesterday},
               {QStringLiteral("2025-07-03T06:30:00Z"),
                QDateTime(QDate(2025, 7, 3), QTime(6, 30), QTimeZone::utc()).toLocalTime().toString("d/M/yyyy, HH:mm")},
               {QStringLiteral("2025-07-03T09:30:00+03:00"),
                QDateTime(QDate(2025, 7, 3), QTime(6, 30), QTimeZone::utc()).toLocalTime().toString("d/M/yyyy, HH:mm")}};
  // The two 2025 rows name the same instant, since 09:30 at +03:00 is 06:30 UTC, and so must give
  // the same label.
  for (const auto& c : cases) EXPECT_EQ(_when(c.at, local), c.label) << c.at.value_or("(none)").toStdString();
  appLanguage().setValue("sw");
}

TEST(MoneyHelpers, KeepBalanceWritesOnlyANumber) {
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(QStringLiteral("tok"), "http://127.0.0.1:1"),
                                         QStringLiteral("me"), QByteArray());
  // Seeds the wallet, so a rejected reply can be told from one that wrote zero.
  core->setMe(Json{{"wallet", 5000}});
  const struct {
    Json reply;
    const char* key;
    bool wrote;
    qint64 balance;
    bool on;
  } cases[] = {{Json::object(), "balance", false, 5000, true},  // an absent balance keeps the wallet
               {Json{{"balance", nullptr}}, "balance", false, 5000, true},
               {Json{{"balance", "7000"}}, "balance", false, 5000, true},
               {Json{{"balance", 7000}}, "balance", true, 7000, true},
               {Json{{"wallet", 1200.7}}, "wallet", true, 1200, true},
               {Json{{"balance", 0}}, "balance", true, 0, true}};
  // All rows act on the one core, so their order matters: the first three must leave the seeded
  // 5000, and each later one replaces what the row before it left. A fraction is cut, not rounded
  // (1200.7 becomes 1200), and a balance of 0 still counts as a wallet that is on.
  for (const auto& c : cases) {
    EXPECT_EQ(keepBalance(*core, c.reply, c.key), c.wrote) << c.reply.dump();
    EXPECT_EQ(walletBalance(*core), c.balance) << c.reply.dump();
    EXPECT_EQ(walletOn(*core), c.on) << c.reply.dump();
  }
}

TEST(MoneyHelpers, SharingATextCopiesIt) {
  ASSERT_TRUE(shareText(QStringLiteral("https://example.test/register?ref=1")));
  // The clipboard belongs to QGuiApplication, so this test needs an application object to exist
  // already.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.test/register?ref=1");
}

TEST(MoneyHelpers, ClientRefsAreFreshHex) {
  const QString a = clientRef(), b = clientRef();
  EXPECT_EQ(a.size(), 24);
  EXPECT_NE(a, b);
  for (const QChar c : a) EXPECT_TRUE(c.isDigit() || (c >= 'a' && c <= 'f')) << a.toStdString();
}

// A payment whose answers the test scripts: each ask takes the next status; a status "!" fails the
// ask with an ApiException, "boom" with another error.
class ScriptedPayment : public PaymentFollow {
 public:
  // An empty script is allowed: every ask then keeps the current status, which makes a payment
  // that never settles.
  explicit ScriptedPayment(std::vector<QString> answers) : answers_(std::move(answers)) {}
  bool open() const override { return open_; }
  // Any other status, known or not, ends the follow as settled.
  bool waiting() const override { return status == "collecting" || status == "sending"; }
  // The limit depends on the current status, so it can change while a follow is running.
  std::chrono::milliseconds limit() const override {
    return std::chrono::milliseconds(status == "sending" ? 300000 : 180000);
  }
  QCoro::Task<> ask() override {
    // Logged before the outcome is known, so failed asks are counted as well.
    askedAt.push_back(appTime().nowMs());
    const QString next = asks_ < answers_.size() ? answers_[asks_] : status;
    // Moves on before the throws below; otherwise a "!" would be served again on every later ask.
    ++asks_;
    if (next == "!") throw ApiException(QStringLiteral("No connection"), 0);
    if (next == "boom") throw std::runtime_error("boom");
    status = next;
    // Makes the body a coroutine, so the throws above are kept in the task and surface where it is
    // awaited.
    co_return;
  }
  bool open_ = true;
  QString status = "collecting";
  std::vector<qint64> askedAt;

 private:
  std::vector<QString> answers_;
  std::size_t asks_ = 0;
};

// Both fields stay unset while the follow runs; afterwards either `end` holds the result or
// `failed` is true.
struct FollowRun {
  std::optional<FollowEnd> end;
  bool failed = false;
};

// Both pointers are taken by value, because a coroutine copies its parameters into its frame and
// this one outlives the call that launched it.
QCoro::Task<> runFollow(std::shared_ptr<ScriptedPayment> payment, std::shared_ptr<FollowRun> run) {
  try {
    run->end = co_await followPayment(payment);
  } catch (...) {
    run->failed = true;
  }
}

// Drives the clock 4 s at a time until the run ends or `steps` pass.
void drive(ManualTime& time, const FollowRun& run, int steps) {
  // The step count bounds the loop, so a follow that never ends fails a check instead of hanging
  // the test.
  for (int i = 0; i < steps && !run.end && !run.failed; ++i) time.advance(std::chrono::seconds(4));
}

TEST(FollowLoop, AsksEveryFourSecondsUntilTheDeadlineFromTheStart) {
  ManualTime time;
  setAppTime(&time);
  // The follow starts at 10 s, so its 180 s limit falls at 190 s. Asking from 14 s to 190 s every
  // 4 s makes 45 questions.
  time.advance(std::chrono::seconds(10));  // the deadline counts from the start, not from zero
  auto payment = std::make_shared<ScriptedPayment>(std::vector<QString>{});
  auto run = std::make_shared<FollowRun>();
  launch(runFollow(payment, run));
  EXPECT_TRUE(payment->askedAt.empty()) << "it waits before the first question";
  drive(time, *run, 100);
  ASSERT_EQ(run->end, FollowEnd::Late);
  ASSERT_EQ(payment->askedAt.size(), 45u);
  EXPECT_EQ(payment->askedAt.front(), 14000);
  EXPECT_EQ(payment->askedAt.back(), 190000) << "the last question starts at the deadline, never after start + 184 s";
  // The clock was given as the address of a local, so it is cleared before that local goes away.
  setAppTime(nullptr);
}

TEST(FollowLoop, EndsOnTheAnswerIgnoresApiFailuresAndLetsOthersThrough) {
  ManualTime time;
  setAppTime(&time);
  const struct {
    std::vector<QString> answers;
    std::optional<FollowEnd> end;
    std::size_t asks;
    bool failed;
  } cases[] = {{{"collecting", "paid"}, FollowEnd::Settled, 2, false},
               {{"!", "!", "failed"}, FollowEnd::Settled, 3, false},
               {{"weird"}, FollowEnd::Settled, 1, false},  // an unknown status stops the questions
               {{"collecting", "boom"}, std::nullopt, 2, true}};
  // The clock is not reset between rows, so each follow starts at a later time; only counts and
  // endings are compared.
  for (const auto& c : cases) {
    auto payment = std::make_shared<ScriptedPayment>(c.answers);
    auto run = std::make_shared<FollowRun>();
    launch(runFollow(payment, run));
    drive(time, *run, 100);
    EXPECT_EQ(run->end, c.end);
    EXPECT_EQ(payment->askedAt.size(), c.asks);
    EXPECT_EQ(run->failed, c.failed);
  }
  setAppTime(nullptr);
}

TEST(FollowLoop, TheLimitMayGrowAsThePaymentMovesOn) {
  ManualTime time;
  setAppTime(&time);
  // Sending follows for 300 s from the start, however long collecting took.
  auto payment = std::make_shared<ScriptedPayment>(std::vector<QString>(10, "collecting"));
  auto run = std::make_shared<FollowRun>();
  launch(runFollow(payment, run));
  // Ten steps use up the ten scripted answers exactly. From then on each ask repeats the status
  // set by hand below; a longer script would put it back to "collecting".
  drive(time, *run, 10);
  payment->status = "sending";
  drive(time, *run, 200);
  EXPECT_EQ(run->end, FollowEnd::Late);
  // A limit read only once would stop at 180000, and one counted from the change of status would
  // run to 340000.
  EXPECT_EQ(payment->askedAt.back(), 300000);
  setAppTime(nullptr);
}

TEST(FollowLoop, StopsOnceTheOwnerCloses) {
  ManualTime time;
  setAppTime(&time);
  auto payment = std::make_shared<ScriptedPayment>(std::vector<QString>{});
  auto run = std::make_shared<FollowRun>();
  launch(runFollow(payment, run));
  drive(time, *run, 3);
  ASSERT_EQ(payment->askedAt.size(), 3u);
  payment->open_ = false;  // closed during the wait: no question after it
  drive(time, *run, 10);
  EXPECT_EQ(run->end, FollowEnd::Closed);
  EXPECT_EQ(payment->askedAt.size(), 3u);
  // The finished follow must leave no wait behind on the clock.
  EXPECT_EQ(time.sleepers(), 0u);
  setAppTime(nullptr);
}

TEST(Debouncing, RunsOnceAfterTheLastPokeWhileItsGuardLives) {
  ManualTime time;
  setAppTime(&time);
  // Held by pointer so that the test can end the guard's life in the middle of a wait.
  auto guard = std::make_unique<QObject>();
  int runs = 0;
  Debounce quote(std::chrono::milliseconds(400), guard.get(), [&runs] { ++runs; });
  quote.poke();
  time.advance(std::chrono::milliseconds(300));
  // The second poke at 300 ms restarts the wait: the run moves from 400 ms to 700 ms, hence
  // nothing at 699 and one run a millisecond later.
  quote.poke();
  time.advance(std::chrono::milliseconds(399));
  EXPECT_EQ(runs, 0);
  time.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(runs, 1);
  // One poke gives one run; the wait does not repeat.
  time.advance(std::chrono::seconds(5));
  EXPECT_EQ(runs, 1);
  // A cancelled wait and a gone guard run nothing.
  quote.poke();
  quote.cancel();
  time.advance(std::chrono::seconds(1));
  quote.poke();
  // The guard goes while a wait is pending, so the callback must be dropped when the 400 ms are
  // up.
  guard.reset();
  time.advance(std::chrono::seconds(1));
  EXPECT_EQ(runs, 1);
  {
    // A debounce that goes away before its time.
    auto owner = std::make_unique<QObject>();
    // Here the owner is still alive when the time comes, so it is the end of the debounce itself
    // that has to stop the callback.
    auto gone = std::make_unique<Debounce>(std::chrono::milliseconds(350), owner.get(), [&runs] { ++runs; });
    gone->poke();
    gone.reset();
    time.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(runs, 1);
  setAppTime(nullptr);
}

}  // namespace
}  // namespace zv
