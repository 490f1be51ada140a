// Receipts, sending money in a direct chat and withdrawing: the fee and row tables, the receipt text in
// both languages, the send checks and the transfer followed on a hand-driven clock, and the money as the
// fake server's ledger holds it afterwards.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include "net/api.h"
#include "base/app_time.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "ledger.h"
#include "money/amounts.h"
#include "qt_print.h"
#include "ui/account/shield.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/money/money_docs_screens.h"
#include "ui/money/money_screens.h"
#include "ui/money/send_money_screen.h"
#include "ui/money/withdraw_screen.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/thread/thread_pane.h"
#include "ui/kit/windows.h"
#include "base/async.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using test::wait;

// Upper bound in real time for waits on the in-process server and the event loop. Screen delays
// run on the fixture's hand-driven clock instead, so this bound normally costs nothing and only
// ends a wait that would hang.
constexpr std::chrono::seconds kSendBound{15};

// Sets the app language for one scope.
struct InLanguage {
  // The old value is read before the new one is set, and the destructor puts it back. Scopes can
  // therefore nest: an inner "sw" scope ends with the outer "en" in force again.
  explicit InLanguage(const char* code) : before(appLanguage().value()) { appLanguage().setValue(code); }
  ~InLanguage() { appLanguage().setValue(before); }
  QString before;
};

// Flattens the rows to one string, "label=value" joined by " | ", with "!" after an emphasised
// row. One comparison then covers order, wording and emphasis together.
QString rowsText(const std::vector<WithdrawRow>& rows) {
  QStringList out;
  for (const WithdrawRow& row : rows) out << row.label + "=" + row.value + (row.emphasis ? "!" : "");
  return out.join(" | ");
}

// The fee is the fixed part plus the percentage, raised to a whole shilling and capped at the
// amount. 50,000 at 1.5 % gives 750, and with 1,000 fixed that is 1,750. A fixed 0.5 on an amount
// of 1 is raised to 1, and 100 % of 999,999,999 takes it all without overflow.
TEST(WithdrawFee, ExactDecimalsRaisedToAWholeShilling) {
  const struct {
    qint64 amount;
    double fixed, percent;
    qint64 fee;
  } cases[] = {
      {50000, 0, 1.1, 550},    // not 551: 1.1 % is worked in exact decimals
      {1091, 0, 1.1, 13},      // 12.001 is raised
      {50000, 1000, 1.5, 1750},
      {500, 1000, 0, 500},     // never more than the amount
      {20000, 0, 0, 0},
      {1, 0.5, 0, 1},
      {999999999, 0, 100, 999999999},
  };
  for (const auto& c : cases) EXPECT_EQ(withdrawFee(c.amount, c.fixed, c.percent), c.fee) << c.amount << " " << c.percent;
}

// The minimum is held against what arrives, not against what is typed. For 6,066 the fee is 1,000
// + 90.99, raised to 1,091, which leaves 4,975: under 5,000, so the warning shows although the
// typed amount is above it. For 500 the fee is capped at 500 and nothing is left.
TEST(WithdrawFee, LocalQuoteRowsAndWarning) {
  InLanguage en("en");
  const Json limits{{"payout_fixed", 1000}, {"payout_percent", 1.5}, {"payout_min", 5000}};
  const struct {
    const char* typed;
    Json limits;
    const char* rows;  // "" when there is no local quote
    const char* warning;
  } cases[] = {
      {"50,000", limits, "From your wallet=TSh 50,000 | Tovirex fee=TSh 1,750 | You get=TSh 48,250!", ""},
      {"500", limits, "From your wallet=TSh 500 | Tovirex fee=TSh 500 | You get=TSh 0!",
       "Tovirex sends at least TSh 5,000 to a phone."},
      {"6,066", limits, "From your wallet=TSh 6,066 | Tovirex fee=TSh 1,091 | You get=TSh 4,975!",
       "Tovirex sends at least TSh 5,000 to a phone."},
      {"0", limits, "", ""},
      {"50000", Json{{"payout_percent", 1.5}}, "", ""},  // no fixed part: the server is asked
      {"50000", Json::object(), "", ""},
      {"50000", Json{{"payout_fixed", 0}, {"payout_percent", 1.1}},
       "From your wallet=TSh 50,000 | Tovirex fee=TSh 550 | You get=TSh 49,450!", ""},  // 0 counts
      {"1091", Json{{"payout_fixed", "0"}}, "", ""},  // a text is no number
  };
  for (const auto& c : cases) {
    // No quote gives an empty string in both comparisons, so a row of the table with "" for its
    // rows also demands that no warning is shown.
    const std::optional<Json> quote = withdrawLocalQuote(c.typed, c.limits);
    EXPECT_EQ(quote ? rowsText(withdrawRows(*quote)) : QString(), QString(c.rows)) << c.typed;
    EXPECT_EQ(quote ? withdrawWarning(*quote) : QString(), QString(c.warning)) << c.typed;
  }
  // Server quotes with odd values: absent counts as 0, "You get" is held at 0.
  EXPECT_EQ(rowsText(withdrawRows(Json{{"amount", 100}, {"fee", 300}, {"gets", -200}})),
            "From your wallet=TSh 100 | Tovirex fee=TSh 300 | You get=TSh 0!");
  // An empty quote still gives all three rows, each at zero, so a caller need not check the fields
  // first.
  EXPECT_EQ(rowsText(withdrawRows(Json::object())), "From your wallet=TSh 0 | Tovirex fee=TSh 0 | You get=TSh 0!");
}

// The total is raised first and the fee is then taken as the difference, so the rows add up as
// shown. For 1,124.5 the total becomes 1,125 and the fees 125. The button label depends on the
// source: a wallet send shows the typed amount, a phone payment shows the raised total and needs a
// quote for it.
TEST(SendQuote, RowsAddUpAndButtonLabels) {
  InLanguage en("en");
  const struct {
    Json quote;
    const char* rows;
  } cases[] = {
      // Fees are the raised total less the amount: 650 beside 20,650, not 649.98 shown as 650 or 649.
      {Json{{"amount", 20000}, {"total", 20649.98}}, "They get=TSh 20,000 | Fees=TSh 650 | You pay=TSh 20,650!"},
      {Json{{"amount", 1000}, {"total", 1124.5}}, "They get=TSh 1,000 | Fees=TSh 125 | You pay=TSh 1,125!"},
      {Json{{"total", 500}}, "They get=TSh 0 | Fees=TSh 500 | You pay=TSh 500!"},
      {Json::object(), "They get=TSh 0 | Fees=TSh 0 | You pay=TSh 0!"},
  };
  for (const auto& c : cases) {
    QStringList out;
    // Same notation as rowsText, written out here because these rows are of another type.
    for (const SendQuoteRow& row : sendQuoteRows(c.quote))
      out << row.label + "=" + row.value + (row.emphasis ? "!" : "");
    EXPECT_EQ(out.join(" | "), QString(c.rows)) << c.quote.dump();
  }
  const std::optional<Json> quote = Json{{"amount", 20000}, {"total", 20649.98}};
  const struct {
    const char* source;
    const char* typed;
    std::optional<Json> quote;
    const char* en;
    const char* sw;
  } labels[] = {
      {"wallet", "5 000", std::nullopt, "Send TSh 5,000", "Tuma TSh 5,000"},
      {"wallet", "", std::nullopt, "Send", "Tuma"},
      {"wallet", "1234567890", quote, "Send", "Tuma"},  // ten digits do not parse; a quote plays no part
      {"phone", "20000", std::nullopt, "Pay", "Lipa"},
      {"phone", "20000", quote, "Pay TSh 20,650", "Lipa TSh 20,650"},
  };
  for (const auto& c : labels) {
    EXPECT_EQ(sendButtonLabel(c.source, c.typed, c.quote), QString(c.en)) << c.source << " " << c.typed;
    // Lives until the end of this pass through the loop, so the English check of the next case
    // runs in English again.
    InLanguage sw("sw");
    EXPECT_EQ(sendButtonLabel(c.source, c.typed, c.quote), QString(c.sw)) << c.source << " " << c.typed;
  }
}

// The full receipt has 20000.7, which is cut to 20,000 and not raised like a fee. A numeric label
// and a boolean value are written as text, and the array entry that is no object is left out. The
// title and status come from the receipt itself and stay the same in both languages.
TEST(ReceiptText, BothLanguagesAndOddValues) {
  const Json full{{"title", "Payment to Baraka"},
                  {"number", "ZV-T-mt4"},
                  {"amount", 20000.7},
                  {"ok", true},
                  {"status_label", "Delivered"},
                  {"test", true},
                  {"rows", Json::array({Json{{"label", "Fees (TSh)"}, {"value", 650}},
                                        Json{{"label", "Note"}, {"value", "Nauli"}},
                                        Json{{"label", 7}, {"value", true}}, "not a row"})},
                  {"made_at", "2026-12-15 09:30"},
                  {"support_email", "help@zelvoran.test"}};
  // Wrong types count as absent: an amount that is a text gives TSh 0, and only a real true prints
  // the TEST mark, so "yes" does not. The fixed lines stay, with nothing after them.
  const Json bare{{"amount", "lots"}, {"test", "yes"}};
  const struct {
    const char* language;
    Json receipt;
    const char* text;
  } cases[] = {
      {"en", full,
       "Zelvoran · Payment to Baraka\nReceipt number ZV-T-mt4\n\nTSh 20,000 · Delivered · TEST\nFees (TSh): 650\n"
       "Note: Nauli\n7: true\n\nMade by Zelvoran on 2026-12-15 09:30\nQuestions? help@zelvoran.test\n"
       "Powered by Fenwarik Marduvel\n"},
      {"sw", full,
       "Zelvoran · Payment to Baraka\nNamba ya risiti ZV-T-mt4\n\nTSh 20,000 · Delivered · TEST\nFees (TSh): 650\n"
       "Note: Nauli\n7: true\n\nImetolewa na Zelvoran tarehe 2026-12-15 09:30\nMaswali? help@zelvoran.test\n"
       "Powered by Fenwarik Marduvel\n"},
      {"en", bare,
       "Zelvoran · \nReceipt number \n\nTSh 0 · \n\nMade by Zelvoran on \nQuestions? \nPowered by Fenwarik Marduvel\n"},
  };
  for (const auto& c : cases) {
    InLanguage language(c.language);
    EXPECT_EQ(receiptText(c.receipt), QString::fromUtf8(c.text)) << c.language;
  }
}

// Runs the money screens in a real window against the fake server, with the app's clock replaced
// by one that moves only when a test advances it. The wallets start at 3,000 for Amina and 500 for
// Baraka, and the sums in the tests are worked from these.
class SendMoney : public test::ChatFixture {
 protected:
  void SetUp() override {
    // Comes first because the server and the two people used below belong to the base fixture.
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    // Set before a test opens a screen, so that the typing delays and polls of the screens sleep
    // on this clock.
    setAppTime(&time_);
    server_.withWorld([&](dev::World& world) {
      dev::setWallet(world, amina().id.toStdString(), 3000);
      dev::setWallet(world, baraka().id.toStdString(), 500);
    });
    window_.resize(700, 800);
    nav_ = new Navigator(&window_);
    nav_->resize(700, 800);
    // A plain page at the bottom of the stack, so that the navigator still has a top page after
    // the screen under test finishes.
    nav_->open(new ZvPage);
    window_.show();
  }
  void TearDown() override {
    while (nav_ && nav_->depth() > 0) nav_->top()->finish();
    // Runs the event loop briefly, so that deletions and other work posted by the finished pages
    // happen while the navigator and the clock still exist.
    QTest::qWait(20);
    delete nav_.data();
    // The clock is a member and dies with the fixture, so the app must stop pointing to it here.
    setAppTime(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }
  // A direct chat of Amina and Baraka, started by `starter`, loaded on Amina's side.
  ThreadPtr chat(Person& starter) {
    // The person is told by address, so the argument must be the reference that amina() or
    // baraka() gives, not a copy.
    Person& other = &starter == &amina() ? baraka() : amina();
    const QString id = conversation("direct", {&starter, &other}, {&starter, &other});
    // The thread exists on the engine only after a load, which also brings the wallet balance that
    // the screen checks against.
    wait(amina().core->load());
    return amina().core->thread(id);
  }
  SendMoneyScreen* open(const ThreadPtr& thread) {
    auto* page = new SendMoneyScreen(amina().core, thread);
    nav_->open(page);
    return page;
  }
  // A person without a wallet gives -1, which cannot be mistaken for an empty wallet's 0.
  long long walletOnServer(Person& who) {
    return server_.withWorld([&](dev::World& world) { return dev::walletOf(world, who.id.toStdString()).value_or(-1); });
  }
  // Kinds in ledger order, the newest last; the tests look at the end of the list.
  std::vector<std::string> kindsOf(Person& who) {
    return server_.withWorld([&](dev::World& world) {
      std::vector<std::string> kinds;
      for (const dev::LedgerEntry& entry : dev::ledgerOf(world).wallets[who.id.toStdString()]) kinds.push_back(entry.kind);
      return kinds;
    });
  }
  // The last request of that action wins. With none, or with an empty body, the result is an empty
  // object, so a missing request shows up as a failed comparison and not as a parse error.
  Json lastBody(const std::string& action) {
    dev::Request sent;
    for (const dev::Request& r : server_.requests())
      if (r.action == action) sent = r;
    return Json::parse(sent.body.empty() ? "{}" : sent.body);
  }
  void press(ZvPressable* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Starts a phone transfer and waits until the outcome shows.
  void startPhone(SendMoneyScreen* page, const QString& from) {
    // The source is chosen before the fields are filled. The amount is always 5,000, for which the
    // fake server's fee is 125 + 99.50, raised to 225.
    page->setSource("phone");
    page->amountField()->setText("5000");
    page->toField()->setText("0755 222 333");
    page->fromField()->setText(from);
    press(page->button());
    // An error also ends the wait, so a refused start fails at once with its message in the output
    // instead of running into the time limit.
    ASSERT_TRUE(test::waitUntil([&] { return page->transfer().has_value() || !page->errorText().isEmpty(); }, kSendBound));
    ASSERT_TRUE(page->transfer()) << page->errorText().toStdString();
  }
  // Lets the clock run in 4-second steps until the follow ends; gives the seconds that passed.
  int runOut(SendMoneyScreen* page) {
    int seconds = 0;
    while (page->following() && seconds < 400) {
      time_.advance(std::chrono::seconds(4));
      seconds += 4;
      // After each step the screen has to get its reply and go to sleep again before the clock
      // moves on. Advancing earlier would pass time that no sleeper sees, and the poll counts
      // would no longer match the seconds.
      test::waitUntil([&] { return time_.sleepers() > 0 || !page->following(); }, kSendBound);
    }
    return seconds;
  }

  ManualTime time_;
  QWidget window_;
  // The window is the parent of the navigator; the guarded pointer turns null if the navigator
  // goes first, which TearDown checks before using it.
  QPointer<Navigator> nav_;
};

// The edge of the balance check: 3,001 is refused as 1 too much, and 3,000 goes through and leaves
// exactly 0. Baraka ends with 500 + 3,000 = 3,500.
TEST_F(SendMoney, WalletSendOfExactlyTheBalanceLeavesBothWalletsRight) {
  const ThreadPtr thread = chat(amina());
  SendMoneyScreen* page = open(thread);
  EXPECT_EQ(page->source(), "wallet");
  EXPECT_EQ(page->shieldTick(), nullptr) << "Amina started the chat";
  // The page finishes itself after a successful send and may be deleted, so later waits look at it
  // through a guarded pointer and take null as finished.
  QPointer<SendMoneyScreen> kept(page);
  page->amountField()->setText("3001");
  // The spaces around the note are there to be trimmed; the request must carry "Nauli" alone.
  page->noteField()->setText("  Nauli  ");
  press(page->button());
  EXPECT_EQ(page->errorText(), "Your wallet has TSh 3,000. Top up TSh 1 more, or pay from your phone.");
  EXPECT_EQ(server_.count("api", "wallet_send"), 0) << "refused before sending";
  page->amountField()->setText("3000");
  EXPECT_EQ(page->button()->text(), "Send TSh 3,000");
  press(page->button());
  press(page->button());  // a second tap while busy sends nothing more
  ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, kSendBound));
  EXPECT_EQ(server_.count("api", "wallet_send"), 1);
  const Json body = lastBody("wallet_send");
  EXPECT_EQ(body["conv"], thread->id().toStdString());
  EXPECT_EQ(body["amount"], 3000);
  EXPECT_EQ(body["note"], "Nauli");
  EXPECT_EQ(walletOnServer(amina()), 0);
  EXPECT_EQ(walletOnServer(baraka()), 3500);
  // Read from the engine without a new load, so the figure can only come from the reply to the
  // send.
  EXPECT_EQ(walletBalance(*amina().core), 0) << "the reply's balance is kept";
  EXPECT_EQ(kindsOf(amina()).back(), "send");
  EXPECT_EQ(kindsOf(baraka()).back(), "receive");
}

// An amount with cents is refused with the form's line before any money attempt; the same amount in
// whole shillings moves exactly that.
TEST_F(SendMoney, AnAmountWithCentsIsRefusedAndAWholeOneSent) {
  const ThreadPtr thread = chat(amina());
  const struct {
    const char* typed;
    // Empty means that the form must refuse the text. "2500.00" is refused although its value is
    // whole, so the rule goes by what is typed and not by the value.
    std::optional<qint64> sent;
  } cases[] = {{"2,500.75", std::nullopt}, {"1.5", std::nullopt}, {"2500.00", std::nullopt}, {"2,500", 2500}};
  for (const auto& c : cases) {
    SendMoneyScreen* page = open(thread);
    QPointer<SendMoneyScreen> kept(page);
    page->amountField()->setText(c.typed);
    press(page->button());
    // The accepted amount stands last in the table. The server's count runs over the whole test,
    // so the refused cases before it can still expect 0.
    if (c.sent) {
      ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, kSendBound)) << c.typed;
      EXPECT_EQ(server_.count("api", "wallet_send"), 1) << c.typed;
      EXPECT_EQ(lastBody("wallet_send")["amount"], *c.sent) << c.typed;
    } else {
      EXPECT_EQ(page->errorText(), "Whole shillings only, without cents.") << c.typed;
      EXPECT_EQ(page->button()->text(), "Send") << c.typed;
      EXPECT_EQ(server_.count("api", "wallet_send"), 0) << c.typed;
      page->finish();
    }
  }
  // Only the 2,500 moved: 3,000 - 2,500 = 500 here, and 500 + 2,500 = 3,000 for Baraka.
  EXPECT_EQ(walletOnServer(amina()), 500);
  EXPECT_EQ(walletOnServer(baraka()), 3000);
}

TEST_F(SendMoney, TheChatMenuOpensItInDirectChatsOnly) {
  const ThreadPtr direct = chat(amina());
  const QString groupId = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  // Looks the action up by its id, so neither its label nor its place in the menu matters.
  const auto offered = [&](const ThreadPtr& thread) {
    for (const ZvAction& action : ThreadPane::chatMenuActions(*amina().core, *thread, false))
      if (action.id == "sendmoney") return true;
    return false;
  };
  EXPECT_TRUE(offered(direct));
  EXPECT_FALSE(offered(amina().core->thread(groupId)));
  // Registers the real screen under the neighbour that is opened below. The registration is not
  // part of the fixture, so the test empties it again at its end.
  useSendMoney();
  NeighbourArgs args;
  args.core = amina().core;
  args.thread = direct;
  launch(openNeighbour(nav_->top(), neighbour::sendMoney, std::move(args)));
  // The screen is opened by a launched task, so it may appear only after the event loop has run.
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<SendMoneyScreen*>(nav_->top()) != nullptr; }, kSendBound));
  setNeighbour(neighbour::sendMoney, {});
}

TEST_F(SendMoney, ChecksComeInOrderAndTheShieldTickGuardsNewChats) {
  // Baraka started this chat, so for Amina it is a new one and the tick is shown. In a chat that
  // she started herself there is no tick at all.
  SendMoneyScreen* page = open(chat(baraka()));
  ASSERT_TRUE(page->newChat());
  ASSERT_NE(page->shieldTick(), nullptr);
  const struct {
    const char* source;
    const char* amount;
    const char* to;
    bool tick;
    const char* error;
  } cases[] = {
      {"wallet", "", "0755 222 333", false, "Enter the amount to send."},
      {"wallet", "500", "0755 222 333", false, "Tick \"I know this person\" first, or do not pay."},
      {"phone", "999", "0855 222 333", false, "Tick \"I know this person\" first, or do not pay."},
      {"phone", "999", "0855 222 333", true, "Send at least TSh 1,000."},
      {"phone", "1000", "0855 222 333", true, "Enter a Tanzanian number, for example 0755 123 456."},
      {"phone", "1,000.50", "0755 222 333", true, "Whole shillings only, without cents."},
      {"wallet", "4000", "", true, "Your wallet has TSh 3,000. Top up TSh 1,000 more, or pay from your phone."},
  };
  for (const auto& c : cases) {
    page->setSource(c.source);
    page->setTrusted(c.tick);
    page->amountField()->setText(c.amount);
    page->toField()->setText(c.to);
    press(page->button());
    test::waitUntil([&] { return !page->busy(); }, kSendBound);
    EXPECT_EQ(page->errorText(), QString(c.error)) << c.source << " " << c.amount;
  }
  // Each of these refusals is made in the form, so neither way of paying has reached the server.
  EXPECT_EQ(server_.count("api", "wallet_send"), 0);
  EXPECT_EQ(server_.count("api", "transfer_start"), 0);
}

// In its window over the app, Tab and Shift+Tab go round the form's own controls both ways: Shift+Tab
// from the first field comes round to Pay, and the keyboard never rests on the window or leaves it.
TEST_F(SendMoney, TabAndShiftTabGoRoundItsWindow) {
  window_.resize(1100, 800);
  // Qt gives keyboard focus only within the active window, so without this the focus checks below
  // would fail whatever the form does.
  QApplication::setActiveWindow(&window_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  // Gives the keyboard somewhere wrong to go: if Tab could leave the form, this field would turn
  // up in the walk.
  auto* composer = new QLineEdit(nav_->top());  // a field of the page under the window
  composer->show();
  auto* page = new SendMoneyScreen(amina().core, chat(amina()));
  page->setSource("phone");
  launch(openSubScreen(nav_->top(), page));
  // Only direct children are searched, because the layer lies on the window itself, beside the
  // navigator. The next check proves that the form is inside it and did not open as an ordinary
  // page.
  auto* layer = window_.findChild<QWidget*>("zvLayer", Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(layer && layer->isAncestorOf(page)) << "shown in a window";
  ASSERT_EQ(page->button()->text(), "Pay");
  QLineEdit* first = page->toField();
  first->setFocus();
  ASSERT_TRUE(first->hasFocus());

  // The controls met from the first field on until it comes round again.
  const auto walk = [&](Qt::KeyboardModifiers modifiers) {
    QList<QWidget*> met;
    // Thirty steps are far more than the form has controls. A Tab order that never returns to the
    // first field ends here, and the checks after the walk then fail on its last entry.
    for (int i = 0; i < 30 && QApplication::focusWidget(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
      QCoreApplication::processEvents();  // a layer takes back a keyboard that wandered off
      // May be null when the focus is lost; it is kept in the list so that the check on each
      // control reports it.
      met << QApplication::focusWidget();
      if (met.back() == first) break;
    }
    return met;
  };
  QList<QWidget*> back = walk(Qt::ShiftModifier);
  ASSERT_FALSE(back.isEmpty());
  ASSERT_EQ(back.back(), first) << "Shift+Tab came round";
  EXPECT_TRUE(back.contains(page->button())) << "Pay is reached backwards";
  for (QWidget* w : back) EXPECT_TRUE(w && layer->isAncestorOf(w)) << (w ? w->objectName().toStdString() : "none");

  QList<QWidget*> ahead = walk(Qt::NoModifier);
  ASSERT_FALSE(ahead.isEmpty());
  ASSERT_EQ(ahead.back(), first) << "Tab came round";
  // Both walks end on the first field, so it is dropped before they are compared. With controls
  // first, a, b the backward walk is b, a and the forward one a, b, which reversed is the same.
  back.removeLast();
  ahead.removeLast();
  std::reverse(ahead.begin(), ahead.end());
  EXPECT_EQ(ahead, back) << "the same controls, the other way round";

  // This page sits in a layer and not on the navigator's stack, which is what TearDown empties, so
  // it is closed here.
  ZvLayer::closeAll(&window_);
  QCoreApplication::processEvents();
}

// The second text comes 300 ms after the first and starts the delay afresh. At 600 ms in all only
// 300 have passed since the last change and nothing is asked; 100 more bring the one quote. Its
// total is 20,000 + 500 + 99.50 = 20,599.50, shown as 20,600.
TEST_F(SendMoney, PhoneQuoteWaitsForTypingToRest) {
  SendMoneyScreen* page = open(chat(amina()));
  page->setSource("phone");
  page->amountField()->setText("20000");
  time_.advance(std::chrono::milliseconds(300));
  page->amountField()->setText("20,000");
  time_.advance(std::chrono::milliseconds(300));
  // Real time for a request that was sent too early to reach the server; without it the count of 0
  // would prove little.
  QTest::qWait(30);
  EXPECT_EQ(server_.count("api", "transfer_quote"), 0);
  time_.advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(test::waitUntil([&] { return page->quote().has_value(); }, kSendBound));
  EXPECT_EQ(server_.count("api", "transfer_quote"), 1);
  EXPECT_EQ(page->button()->text(), "Pay TSh 20,600") << "2.5 % + 99.50, raised";
}

TEST_F(SendMoney, TransfersAreFollowedWithinTheirDeadlines) {
  // Delivered at the start: shown at once and never polled.
  server_.control("api", "transfer_start",
                  Control::answer(200, R"({"success":true,"transfer":{"id":"mt77","status":"delivered","amount":5000,"total":5225}})", 1));
  // The prepared answer above holds for one start only. The two later transfers get the fake
  // server's own behaviour, which depends on the last digits of the paying number.
  const ThreadPtr thread = chat(amina());
  SendMoneyScreen* page = open(thread);
  startPhone(page, "0755 123 456");
  EXPECT_EQ(page->outcome()->title(), "Delivered. Asante!");
  EXPECT_EQ(page->outcome()->text(), "TSh 5,000 reached " + page->first() + ".");
  ASSERT_NE(page->outcome()->extra(), nullptr);
  // Twenty seconds, enough for five polls if the screen were still following.
  for (int i = 0; i < 5; ++i) time_.advance(std::chrono::seconds(4));
  QTest::qWait(30);
  EXPECT_EQ(server_.count("api", "transfer_status"), 0);
  const Json body = lastBody("transfer_start");
  EXPECT_EQ(body["to_phone"], "0755 222 333") << "sent as typed";
  EXPECT_EQ(body["phone"], "0755 123 456");
  page->finish();

  // Collecting forever (a number ending in 999): polling stops at 180 s, the spinner stays.
  page = open(thread);
  startPhone(page, "0755 123 999");
  EXPECT_EQ(page->outcome()->title(), "Check your phone");
  const int collected = runOut(page);
  EXPECT_GE(collected, 180);
  EXPECT_LE(collected, 184);
  // One poll in 4 seconds: 180 / 4 = 45.
  EXPECT_EQ(server_.count("api", "transfer_status"), 45);
  EXPECT_TRUE(page->outcome()->busy());
  page->finish();

  // Sending forever (998): polling goes on to 300 s from the start.
  page = open(thread);
  startPhone(page, "0755 123 998");
  const int sent = runOut(page);
  EXPECT_GE(sent, 300);
  EXPECT_LE(sent, 304);
  // The count goes on from the transfer before: 300 / 4 = 75 more. A finished page that went on
  // polling would push it higher.
  EXPECT_EQ(server_.count("api", "transfer_status"), 45 + 75);
  EXPECT_EQ(page->outcome()->title(), "Paid. Sending it on");
  EXPECT_EQ(walletOnServer(amina()), 3000) << "a phone transfer does not touch the wallet";
}

TEST_F(SendMoney, ADeliveredTransferOpensItsReceipt) {
  // The fake server moves the transfer one stage with each poll: 4 seconds bring "Paid", 4 more
  // "Delivered". Each title is awaited before the clock moves again, so no stage is skipped.
  SendMoneyScreen* page = open(chat(amina()));
  startPhone(page, "0755 123 456");
  time_.advance(std::chrono::seconds(4));
  ASSERT_TRUE(test::waitUntil([&] { return page->outcome()->title() == "Paid. Sending it on"; }, kSendBound));
  time_.advance(std::chrono::seconds(4));
  ASSERT_TRUE(test::waitUntil([&] { return page->outcome()->title() == "Delivered. Asante!"; }, kSendBound));
  press(static_cast<ZvPressable*>(page->outcome()->extra()));
  // The page is on the stack as soon as the click returns, but its receipt is fetched afterwards
  // and has to be waited for.
  auto* receipt = qobject_cast<PaymentReceiptScreen*>(nav_->top());
  ASSERT_NE(receipt, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return receipt->receipt().has_value(); }, kSendBound));
  EXPECT_EQ(receipt->title(), "Payment to Baraka") << "the server writes it in the language the app shows";
  const QString text = receipt->_text();
  EXPECT_TRUE(text.contains("TSh 5,000 · Delivered · TEST\n")) << text.toStdString();
  // The number was typed with spaces and sent so; the receipt shows it without them, as the server
  // gives it.
  EXPECT_TRUE(text.contains("Their number: 0755222333\n")) << text.toStdString();
  // 2.5 % of 5,000 is 125, with 99.50 added 224.50, raised to 225.
  EXPECT_TRUE(text.contains("Fees (TSh): 225\n")) << text.toStdString();
  // Kiswahili chosen while the receipt is open: it is asked again, and the server's words follow.
  appLanguage().setValue("sw");
  EXPECT_TRUE(test::waitUntil([&] { return receipt->title() == "Malipo kwa Baraka"; }, kSendBound)) << receipt->title().toStdString();
  appLanguage().setValue("en");
  ASSERT_TRUE(test::waitUntil([&] { return receipt->title() == "Payment to Baraka"; }, kSendBound));

  // Another user's transfer has no receipt for Baraka; a failure offers "Try again".
  wait(baraka().core->load());
  auto* foreign = new PaymentReceiptScreen(baraka().core, "mt1", "transfer");
  nav_->open(foreign);
  ASSERT_TRUE(test::waitUntil([&] { return !foreign->errorText().isEmpty(); }, kSendBound));
  EXPECT_EQ(foreign->errorText(), "Receipt not found");
  // Found by its object name, so the check does not depend on the button's wording or language.
  EXPECT_NE(foreign->findChild<QWidget*>("zvTryAgain"), nullptr);
}

TEST_F(SendMoney, AFailedWithdrawalComesBackAndAGoodOneLeaves) {
  // The form fills in the whole balance when it opens, so the balance has to be loaded first. The
  // fixed part of 0 counts as known, and the quote is there at once without the server: 1.1 % of
  // 3,000 is 33.
  wait(amina().core->load());
  auto* page = new WithdrawScreen(amina().core, Json{{"payout_fixed", 0}, {"payout_percent", 1.1}, {"payout_min", 1000}});
  nav_->open(page);
  QPointer<WithdrawScreen> kept(page);
  EXPECT_EQ(page->amountField()->text(), "3000");
  ASSERT_TRUE(page->quote());
  EXPECT_EQ((*page->quote())["fee"], 33);
  // The order of the checks: amount, balance, a password at all. Only the wrong password goes to
  // the server, which makes it the first of the three withdrawal requests counted at the end.
  const struct {
    const char* amount;
    const char* password;
    const char* error;
  } refusals[] = {{"", "", "Enter the amount to withdraw."},
                  {"3001", "", "Your wallet has TSh 3,000."},
                  {"2000", "", "Enter your password."},
                  {"2000", "wrong", "Wrong password."}};
  for (const auto& c : refusals) {
    page->amountField()->setText(c.amount);
    page->passwordField()->setText(c.password);
    press(page->button());
    test::waitUntil([&] { return !page->busy(); }, kSendBound);
    EXPECT_EQ(page->errorText(), QString(c.error)) << c.amount;
  }
  // Taken from the fake server's own record, so the test does not repeat the fixture's password.
  const QString password = QString::fromStdString(server_.withWorld(
      [&](dev::World& world) { return world.userById(amina().id.toStdString())->password; }));
  // The fake server lets a payout of 1,999 fail after taking the money. The ledger must then show
  // both steps, the withdrawal and its return, and the wallet stands at 3,000 again on both sides.
  page->amountField()->setText("1999");
  page->passwordField()->setText(password);
  press(page->button());
  ASSERT_TRUE(test::waitUntil([&] { return !page->busy(); }, kSendBound));
  EXPECT_EQ(page->errorText(), "The network did not take the payout. The money is back in your wallet.");
  EXPECT_EQ(walletOnServer(amina()), 3000);
  EXPECT_EQ(walletBalance(*amina().core), 3000);
  const std::vector<std::string> kinds = kindsOf(amina());
  // Guards the index two from the end on the next line.
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[kinds.size() - 2], "withdraw");
  EXPECT_EQ(kinds.back(), "withdraw_back");

  // The password is not typed again, so the form has to keep it after a failed payout.
  page->amountField()->setText("2000");
  press(page->button());
  ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, kSendBound));
  // The fee comes out of the amount withdrawn and not on top of it: 3,000 - 2,000 = 1,000.
  EXPECT_EQ(walletOnServer(amina()), 1000);
  EXPECT_EQ(walletBalance(*amina().core), 1000);
  // The wrong password, the failed payout and the good one; the three refusals made in the form
  // sent nothing.
  EXPECT_EQ(server_.count("api", "wallet_withdraw"), 3);
}

TEST_F(SendMoney, WithdrawAsksTheServerWithoutAFixedFee) {
  wait(amina().core->load());
  // Without limits there is no local quote, so the form has none until its delay has passed and
  // the server has answered. The filled-in 3,000 is what is asked about, and the fee is again 33.
  auto* page = new WithdrawScreen(amina().core, Json::object());
  nav_->open(page);
  EXPECT_FALSE(page->quote());
  time_.advance(std::chrono::milliseconds(350));
  ASSERT_TRUE(test::waitUntil([&] { return page->quote().has_value(); }, kSendBound));
  EXPECT_EQ(server_.count("api", "wallet_quote"), 1);
  EXPECT_EQ((*page->quote())["fee"], 33);
}

}  // namespace
}  // namespace zv
