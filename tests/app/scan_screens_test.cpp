// The pages of the app's own codes against the fake server: paying a user from a tapped pay link,
// approving a computer, the door check-in, and the scanner's handlers and cool-down.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "net/api.h"
#include "chat_fixture.h"
#include "codes_world.h"
#include "ledger.h"
#include "chat/desktop_alerts.h"
#include "base/async.h"
#include "base/lang.h"
#include "chat/links.h"
#include "memory_storage.h"
#include "money/amounts.h"
#include "qt_print.h"
#include "scan_actions.h"
#include "account/scam_shield.h"
#include "ui/account/scan_screens.h"
#include "ui/account/shield.h"
#include "community/events.h"
#include "ui/community/events_screens.h"
#include "ui/kit/controls.h"
#include "ui/home/home_state.h"
#include "ui/thread/text/app_links.h"
#include "ui/money/topup_screen.h"
#include "ui/money/wallet_screens.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_pane.h"
#include "account/vault.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using test::wait;

// An upper limit for waits on pages and server answers. A wait ends as soon as its condition
// holds, so a passing run does not spend this time.
constexpr std::chrono::seconds kBound{15};

// Gives each test a window with a Navigator and an empty home page, Baraka's loaded core and known
// wallets. The tests mostly act as Baraka, who pays, approves or scans, and compare his core's
// state with the server's.
class CodePages : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    useScanScreens();
    useAppLinks();
    useWalletScreens();
    appLanguage().setValue("en");
    // The vault's storage and the shield's trust are shared by the process; here they start empty
    // in memory, and TearDown resets both.
    Vault::setStorage(storage_);
    ShieldTrust::_reset();
    ShieldTrust::loaded() = true;
    // The wallets are set before Baraka's core loads, so the profile it holds starts at 20,000. A
    // later setWallet changes the server alone, which lets a test make the two disagree.
    setWallet(amina(), 1000);
    setWallet(baraka(), 20000);
    wait(baraka().core->load());
    window_.resize(900, 700);
    nav_ = new Navigator(&window_);
    nav_->resize(900, 700);
    home_ = new ZvPage;
    nav_->open(home_);
    window_.show();
    // The hook captures this fixture, so TearDown must clear it before the fixture goes away.
    hapticHook() = [this](Haptic kind) { haptics_.push_back(kind); };
  }
  void TearDown() override {
    hapticHook() = nullptr;
    // Every page closes, so that nothing waits for it any more.
    while (nav_ && nav_->depth() > 0) nav_->top()->finish();
    // Runs the event loop briefly, so that tasks waiting for the closed pages can end before the
    // navigator is deleted.
    QTest::qWait(20);
    // Deleting the navigator takes it out of window_, so the window's destructor does not delete
    // it again. It goes before the vault's storage and the fixture's server, which pages may still
    // use.
    delete nav_.data();
    ShieldTrust::_reset();
    Vault::setStorage(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  void setWallet(Person& who, long long amount) {
    server_.withWorld([&](dev::World& world) { dev::setWallet(world, who.id.toStdString(), amount); });
  }
  // Expects the user to have a wallet on the server, since the result is dereferenced without a
  // test.
  long long walletOnServer(Person& who) {
    return server_.withWorld([&](dev::World& world) { return *dev::walletOf(world, who.id.toStdString()); });
  }
  // The amount is put in as typed, so "5,000" keeps its comma and the page that reads the link has
  // to cope with it.
  QString payLink(Person& to, const QString& amount = {}) const {
    QString link = base_ + "/chat/dashboard?pay=" + to.id;
    if (!amount.isEmpty()) link += "&a=" + amount;
    return link;
  }
  template <class T>
  T* topAs() {
    // Polls until the top page has the wanted class. The cast gives null for another class, so
    // after a timeout the result is null and callers assert on it.
    T* page = nullptr;
    test::waitUntil([&] { return (page = qobject_cast<T*>(nav_->top())) != nullptr; }, kBound);
    return page;
  }
  // The pay page on top, once its payee has loaded.
  PayUserScreen* readyPay() {
    auto* pay = topAs<PayUserScreen>();
    // The pay button exists only once the payee has loaded, so its presence ends the wait. If it
    // does not appear in time, the page is still returned.
    if (pay) test::waitUntil([&] { return pay->payButton() != nullptr; }, kBound);
    return pay;
  }
  // Looks the bar up on each call, as it may not exist before something has been said; the result
  // is then an empty string.
  QString said() {
    auto* bar = window_.findChild<QLabel*>("zvSayBar");
    return bar ? bar->text() : QString();
  }
  void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  QWidget window_;
  QPointer<Navigator> nav_;
  ZvPage* home_ = nullptr;
  std::vector<Haptic> haptics_;
};

TEST_F(CodePages, PayLinkTappedInAChatPaysOnceAndBothBalancesMove) {
  // Amina sends Baraka her pay link; Baraka taps it in their chat.
  const QString chat = conversation("direct", {&baraka(), &amina()}, {&baraka(), &amina()});
  wait(amina().core->load());
  send(amina(), chat, "Nilipe hapa: " + payLink(amina(), "5,000"));
  wait(baraka().core->load());
  _Changes changes;
  auto* pane = new ThreadPane(baraka().core, baraka().core->thread(chat), &changes, nullptr, nullptr, nullptr);
  nav_->open(pane);
  const ChatMessage& sent = baraka().core->thread(chat)->messages.back();
  // Emits the list's signal directly, as a tap on the link would, without having to find the
  // link's place on the screen.
  emit pane->list()->linkTapped(firstLink(sent.text));

  PayUserScreen* pay = readyPay();
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(pay->user(), amina().id);
  // The link's "5,000" is read as a number: the field shows plain digits, while the button shows
  // it grouped.
  EXPECT_EQ(pay->amountField()->text(), "5000");
  EXPECT_EQ(pay->payButton()->text(), "Pay TSh 5,000");
  EXPECT_EQ(text(*pay->payee(), "name"), QString("Amina"));
  EXPECT_EQ(pay->notice(), nullptr) << "they chatted before";
  EXPECT_FALSE(pay->topUpButton()->isVisible());
  pay->noteField()->setText("  Chakula  ");

  // A double click sends one payment: the button is busy while it runs.
  QPointer<PayUserScreen> kept(pay);
  click(pay->payButton());
  click(pay->payButton());
  ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, kBound));
  EXPECT_EQ(server_.count("api", "wallet_send"), 1);
  // 20,000 - 5,000 leaves 15,000 for Baraka, and 1,000 + 5,000 gives Amina 6,000. A second payment
  // would show as 10,000 and 11,000.
  EXPECT_EQ(walletOnServer(baraka()), 15000);
  EXPECT_EQ(walletOnServer(amina()), 6000);
  // Baraka's own core must follow as well, without a new load.
  EXPECT_EQ(walletBalance(*baraka().core), 15000);
  EXPECT_EQ(said(), "Paid. Asante!");
  EXPECT_EQ(nav_->top(), pane);
  server_.withWorld([&](dev::World& world) {
    const dev::Transfer& t = dev::codesOf(world).transfers.back();
    // The blanks around the typed note are trimmed before it is sent.
    EXPECT_EQ(t.note, "Chakula");
    EXPECT_EQ(t.amount, 5000);
  });
}

TEST_F(CodePages, AmountsAreCheckedBeforeAnythingIsSent) {
  // Changes only the profile held by the app; the server still has 20,000. The refusals below
  // therefore come from the page's own check.
  baraka().core->me()["wallet"] = 3000;
  nav_->open(new PayUserScreen(baraka().core, amina().id, 0));
  PayUserScreen* pay = readyPay();
  ASSERT_NE(pay, nullptr);
  EXPECT_TRUE(pay->amountField()->text().isEmpty());
  EXPECT_EQ(pay->payButton()->text(), "Pay");
  ASSERT_NE(pay->notice(), nullptr) << "they never chatted";

  // The fourth amount is above both the limit and the wallet, and the limit's text shows, so the
  // limit is checked first. In the last row 5,000 - 3,000 gives the missing 2,000.
  const struct {
    const char* typed;
    const char* error;
  } refusals[] = {{"", "Enter the amount to pay."},
                  {"abc", "Enter the amount to pay."},
                  {"0", "Enter the amount to pay."},
                  {"1234567890", "That is too much. The most is TSh 999,999,999."},
                  {"5,000", "Your wallet has TSh 3,000. Top up TSh 2,000 more."}};
  for (const auto& c : refusals) {
    pay->amountField()->setText(c.typed);
    click(pay->payButton());
    EXPECT_EQ(pay->errorText(), QString(c.error)) << c.typed;
  }
  EXPECT_EQ(server_.count("api", "wallet_send"), 0);
  // A dot counts as a separator of thousands, like the comma: this is 2500, not two and a half.
  pay->amountField()->setText("2.500");
  EXPECT_EQ(pay->typedAmount(), 2500);
  pay->amountField()->setText("5000");
  // The top-up button appears as soon as the typed amount exceeds the balance, without a press on
  // Pay.
  EXPECT_TRUE(pay->topUpButton()->isVisible());
  click(static_cast<QAbstractButton*>(pay->topUpButton()));
  auto* topUp = topAs<TopUpScreen>();
  ASSERT_NE(topUp, nullptr);
  // The top-up page opens with the shortfall, 5,000 - 3,000, already filled in.
  EXPECT_EQ(topUp->amountField()->text(), "2000");
}

TEST_F(CodePages, AFailedPaymentSaysWhyAndKeepsTheBalanceShown) {
  nav_->open(new PayUserScreen(baraka().core, amina().id, 5000));
  PayUserScreen* pay = readyPay();
  ASSERT_NE(pay, nullptr);

  // The server holds less than the profile said: its shortfall text, nothing written to the profile.
  setWallet(baraka(), 1000);
  click(pay->payButton());
  ASSERT_TRUE(test::waitUntil([&] { return !pay->busy() && !pay->errorText().isEmpty(); }, kBound));
  EXPECT_EQ(pay->errorText(), "Your wallet has TSh 1,000. Top up TSh 4,000 more.") << "the server speaks the language the app shows";
  // The refusal names the server's 1,000, yet the profile keeps the 20,000 it had: an error does
  // not update the balance.
  EXPECT_EQ(walletBalance(*baraka().core), 20000);
  EXPECT_EQ(walletOnServer(amina()), 1000);

  // The answer is lost after the server moved the money: the page checks with the same body, which the
  // server answers from its record, and the payment shows as made.
  setWallet(baraka(), 20000);
  server_.control("api", "wallet_send", Control::dropped(Control::Drop::AfterReading, 1));
  click(pay->payButton());
  ASSERT_TRUE(test::waitUntil([&] { return pay->isFinished(); }, kBound));
  // One refused request, one whose answer was lost, and one repeat. Amina's 6,000 below shows that
  // the repeat did not move the money a second time.
  EXPECT_EQ(server_.count("api", "wallet_send"), 3);
  EXPECT_EQ(walletOnServer(amina()), 6000) << "moved once";
  EXPECT_EQ(walletBalance(*baraka().core), 15000) << "the balance of the server's record";

  // A balance that is not a number is not written.
  nav_->open(new PayUserScreen(baraka().core, amina().id, 5000));
  pay = readyPay();
  ASSERT_NE(pay, nullptr);
  // The reply reports success, so the page closes, but "lots" is no number and the held 15,000
  // stays.
  server_.control("api", "wallet_send", Control::answer(200, R"({"success":true,"balance":"lots"})", 1));
  click(pay->payButton());
  ASSERT_TRUE(test::waitUntil([&] { return pay->isFinished(); }, kBound));
  EXPECT_EQ(walletBalance(*baraka().core), 15000);
}

TEST_F(CodePages, AnUnknownPayeeShowsTheFailureOnly) {
  // An id in the usual form that belongs to no user, so loading the payee fails.
  nav_->open(new PayUserScreen(baraka().core, "00000000-0000-4000-8000-0000000000ff", 0));
  auto* pay = topAs<PayUserScreen>();
  ASSERT_NE(pay, nullptr);
  auto* line = pay->findChild<QLabel*>("zvPayLoadError");
  // The label exists from the start with no text; the text arrives with the server's answer.
  ASSERT_TRUE(test::waitUntil([&] { return !line->text().isEmpty(); }, kBound));
  EXPECT_EQ(line->text(), "User not found");
  EXPECT_EQ(pay->payButton(), nullptr);
}

TEST_F(CodePages, ANewChatAsksForTheShieldTickBeforePaying) {
  // Amina started a chat with Baraka yesterday: paying her from it asks for the tick.
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(baraka().core->load());
  // Makes sure of the premise: the shield must regard this chat as new, or no tick would be asked
  // for.
  ASSERT_TRUE(shieldNew(*baraka().core, *baraka().core->thread(chat)));
  nav_->open(new PayUserScreen(baraka().core, amina().id, 500));
  PayUserScreen* pay = readyPay();
  ASSERT_NE(pay, nullptr);
  ASSERT_NE(pay->shieldTick(), nullptr);
  EXPECT_TRUE(pay->shieldTick()->findChild<QLabel*>("zvShieldPayTickText")->text().contains("you know Amina and"));
  // The first press comes without the tick: it must give an error and send nothing. The press
  // after the tick sends the payment.
  click(pay->payButton());
  EXPECT_FALSE(pay->errorText().isEmpty());
  EXPECT_EQ(server_.count("api", "wallet_send"), 0);
  pay->shieldTick()->box()->click();
  click(pay->payButton());
  ASSERT_TRUE(test::waitUntil([&] { return pay->isFinished(); }, kBound));
  // 1,000 + 500: the payment went through once the tick was set.
  EXPECT_EQ(walletOnServer(amina()), 1500);
}

TEST_F(CodePages, ApprovingAComputerAnswersItsTokenOnce) {
  server_.withWorld([](dev::World& world) {
    dev::addSignInToken(world, "tok-yes");
    dev::addSignInToken(world, "tok-no");
  });
  const struct {
    QString token;
    const char* button;
    const char* status;
    const char* said;
  } cases[] = {{"tok-yes", "zvApprove", "approved", "Approved. Enter your password on the computer once."},
               {"tok-no", "zvNotMe", "refused", "Not approved"}};
  for (const auto& c : cases) {
    // The sign-in link reaches the page as a tapped link would.
    const QString link = base_ + "/chat/link?t=" + c.token;
    // Launched and not waited for, because the page it opens still has to be answered by the click
    // below.
    launch(openLink(home_, baraka().core, link));
    auto* page = topAs<ApproveComputerScreen>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->token(), c.token);
    QPointer<ApproveComputerScreen> kept(page);
    click(page->findChild<QAbstractButton*>(c.button));
    ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, kBound));
    EXPECT_EQ(said(), QString(c.said));
    server_.withWorld([&](dev::World& world) {
      const dev::SignInToken& answered = dev::codesOf(world).signIns.at(c.token.toStdString());
      EXPECT_EQ(answered.status, c.status);
      // The answer is stored with the user who gave it, for a refusal as well as for an approval.
      EXPECT_EQ(answered.userId, baraka().id.toStdString());
    });
  }
  // A token already answered: the server's text, and the page stays with both buttons working.
  auto* again = new ApproveComputerScreen(baraka().core, "tok-yes");
  nav_->open(again);
  // Calls the answer step directly and waits for it, so its outcome can be checked on the next
  // line.
  wait(again->_answer(true));
  EXPECT_FALSE(again->isFinished());
  EXPECT_EQ(again->errorText(), "This code was already used.");
  EXPECT_FALSE(again->busy());
  EXPECT_TRUE(again->findChild<QAbstractButton*>("zvNotMe")->isEnabled());
  // Two answers from the loop and the repeated one. Refusing goes through the same action as
  // approving.
  EXPECT_EQ(server_.count("api", "link_approve"), 3);
}

TEST_F(CodePages, TheDoorLetsEachTicketInOnce) {
  server_.withWorld([&](dev::World& world) {
    auto& events = dev::codesOf(world).events;
    dev::DoorEvent wedding{"ev1", "Harusi", baraka().id.toStdString(), {}};
    // One ticket can stand for several people; the 3 here is what the counts line adds up.
    wedding.tickets["T-GOOD"] = dev::DoorTicket{amina().id.toStdString(), "Amina Juma", 3, "coming", ""};
    wedding.tickets["T-NO"] = dev::DoorTicket{neema().id.toStdString(), "Neema", 1, "not_coming", ""};
    events["ev1"] = wedding;
    dev::DoorEvent other{"ev2", "Kikao", baraka().id.toStdString(), {}};
    other.tickets["T-OTHER"] = dev::DoorTicket{};
    events["ev2"] = other;
  });
  auto* door = new EventScanScreen(baraka().core, "ev1");
  nav_->open(door);
  // The rows run in order on one server state: the first T-GOOD lets the guests in, so the same
  // ticket in the second row reads as already inside. Only the first gives the medium haptic.
  const struct {
    const char* ticket;
    const char* verdict;
    const char* guest;
    bool time;
    Haptic haptic;
  } cases[] = {{"T-GOOD", "Karibu!", "Amina Juma · 3 people", true, Haptic::Medium},
               {"T-GOOD", "Already inside", "Amina Juma · 3 people", true, Haptic::Heavy},
               {"T-NO", "Said they are not coming", "Neema", false, Haptic::Heavy},
               {"T-OTHER", "A ticket for another event", "", false, Haptic::Heavy},
               {"nonsense", "Not a Zelvoran ticket", "", false, Haptic::Heavy}};
  for (const auto& c : cases) {
    haptics_.clear();
    // Calls the ticket handler directly, past the busy flag and the cool-down of _found, so the
    // rows can follow each other at once.
    EXPECT_FALSE(wait(door->_ticket(door, c.ticket))) << "the scanner stays open";
    EXPECT_EQ(door->verdictText(), QString::fromUtf8(c.verdict)) << c.ticket;
    EXPECT_EQ(door->guestLine(), QString::fromUtf8(c.guest)) << c.ticket;
    EXPECT_EQ(door->timeLine().startsWith("Came in at "), c.time) << c.ticket;
    // Stays the same for each row: the first ticket brings in its 3 people, and the refused ones
    // add nobody. Neema, who is not coming, is not counted as coming.
    EXPECT_EQ(door->countsLine(), "3 inside of 3 coming");
    EXPECT_EQ(haptics_, std::vector<Haptic>{c.haptic});
  }
  // A reply without a check clears the verdict and still counts.
  server_.control("api", "event_checkin",
                  Control::answer(200, R"({"success":true,"check":null,"event":{"counts":{"inside":4}}})", 1));
  haptics_.clear();
  wait(door->_ticket(door, "T-GOOD"));
  EXPECT_FALSE(door->check());
  // The reply has "inside" but no "coming", and a missing count reads as 0.
  EXPECT_EQ(door->countsLine(), "4 inside of 0 coming");
  EXPECT_EQ(haptics_, std::vector<Haptic>{Haptic::Heavy});
  // A result outside the table reads as invalid.
  server_.control("api", "event_checkin",
                  Control::answer(200, R"({"success":true,"check":{"result":"vip","name":"X"}})", 1));
  wait(door->_ticket(door, "T-GOOD"));
  // "vip" is none of the known results, so it gets the same text as a code that is no ticket.
  EXPECT_EQ(door->verdictText(), "Not a Zelvoran ticket");
}

TEST_F(CodePages, TheScannerTakesOneCodeAtATime) {
  server_.withWorld([&](dev::World& world) {
    dev::DoorEvent party{"ev1", "Sherehe", baraka().id.toStdString(), {}};
    party.tickets["T1"] = dev::DoorTicket{};
    dev::codesOf(world).events["ev1"] = party;
  });
  auto* door = new EventScanScreen(baraka().core, "ev1");
  // Shortened to 300 ms, so that the test can wait for the end of the cool-down.
  door->coolDown = std::chrono::milliseconds(300);
  nav_->open(door);
  if (kDesktop()) {
    // Compares the first 22 characters, which is the length of the expected text; what follows in
    // the notice is left open.
    EXPECT_EQ(door->view()->notice().left(22), "Scanning needs a phone");
  }
  // Several codes can be found in one picture. The empty one is skipped, and T1 is the one sent.
  door->_found({"", "T1"});
  door->_found({"T1"});  // busy: ignored
  door->_found({"T2"});  // busy: ignored
  // The flag is set before _found returns, which is why the two calls above were dropped although
  // no answer had arrived yet.
  EXPECT_TRUE(door->busy());
  ASSERT_TRUE(test::waitUntil([&] { return door->check().has_value(); }, kBound));
  door->_found({"T1"});  // the same code in the cool-down: ignored
  door->_found({""});    // no text: ignored
  // Still one request after five calls: two came while busy, one repeated the code in the
  // cool-down and one had no text.
  EXPECT_EQ(server_.count("api", "event_checkin"), 1);
  ASSERT_TRUE(test::waitUntil([&] { return !door->busy(); }, kBound));
  door->_found({"T1"});  // after the cool-down the same ticket goes again
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "event_checkin") == 2; }, kBound));
  ASSERT_TRUE(test::waitUntil([&] { return door->verdictText() == "Already inside"; }, kBound));

  // A failed request shows in the short bar, and the verdict keeps the previous guest.
  ASSERT_TRUE(test::waitUntil([&] { return !door->busy(); }, kBound));
  // The scanner must be free again before this step, or T9 would be ignored and the prepared error
  // would not be used.
  server_.control("api", "event_checkin", Control::answer(500, R"({"error":"Try again later"})", 1));
  door->_found({"T9"});
  ASSERT_TRUE(test::waitUntil([&] { return said() == "Try again later"; }, kBound));
  // The verdict still belongs to T1: a request that failed says nothing about the new ticket.
  EXPECT_EQ(door->verdictText(), "Already inside");
}

TEST_F(CodePages, ScanPagesTakeOnlyTheirOwnCodes) {
  const QString pay = payLink(amina(), "700");
  const QString signIn = base_ + "/chat/link?t=abc";
  const QString shop = base_ + "/duka/mama-amina";
  // Each page takes some codes and turns down others. Scan to pay also opens a sign-in code, while
  // the sign-in page refuses a pay code and a shop link.
  const struct {
    bool payPage;
    QString text;
    const char* said;      // "" when a page takes its place
    const char* opens;     // the class of the page on top afterwards
  } cases[] = {{true, pay, "", "zv::PayUserScreen"},
               {true, signIn, "", "zv::ApproveComputerScreen"},
               {true, "hello", "This is not a Zelvoran pay code", "zv::QrScanScreen"},
               {false, signIn, "", "zv::ApproveComputerScreen"},
               {false, pay, "This is not a Zelvoran sign-in code.", "zv::QrScanScreen"},
               {false, shop, "This is not a Zelvoran sign-in code.", "zv::QrScanScreen"}};
  for (const auto& c : cases) {
    while (nav_->depth() > 1) nav_->pop();
    // Lets the event loop run, so that work left by the pages just popped is done before the next
    // scanner opens.
    QTest::qWait(1);
    launch(c.payPage ? openScanToPay(home_, baraka().core) : openUseOnComputer(home_, baraka().core));
    auto* scanner = topAs<QrScanScreen>();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->bottomPanel() != nullptr, c.payPage) << "the balance shows under Scan to pay";
    // The handler gets the text directly, without a camera. It returns false in each row, whether
    // the scanner stays or another page takes its place.
    EXPECT_FALSE(wait(c.payPage ? _payCodeFound(baraka().core, scanner, c.text)
                                : _signInCodeFound(baraka().core, scanner, c.text)));
    // Compares the class name from the meta object, which includes the namespace, so one table can
    // name pages of different types.
    EXPECT_STREQ(nav_->top()->metaObject()->className(), c.opens) << c.text.toStdString();
    if (*c.said) {
      EXPECT_EQ(said(), QString(c.said));
    }
    if (QString(c.opens) != "zv::QrScanScreen") {
      // The new page does not lie on top of the scanner but takes its place, so going back does
      // not lead to the camera.
      EXPECT_TRUE(scanner->isFinished()) << "replaced";
    }
  }
}

TEST_F(CodePages, TheEventPageOpensItsDoor) {
  // The door row shows for whoever may scan; the event's record is already held.
  EventsCache::instance().put("ev7", Json::parse(R"({"id": "ev7", "title": "Door", "can_scan": true})"));
  // The event is already in the cache with can_scan set, so the button for the door can be clicked
  // without waiting for a load.
  auto* event = new EventScreen(baraka().core, "ev7");
  nav_->open(event);
  click(event->findChild<QAbstractButton*>("zvScanTickets"));
  auto* door = topAs<EventScanScreen>();
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->findChild<QLabel*>("zvPageTitle")->text(), "Scan tickets");
  door->finish();
  QTest::qWait(10);
  // Closing the door leads back to the very same event page, not to a new one.
  EXPECT_EQ(topAs<EventScreen>(), event);
  // The cache is shared by the process, so the record is removed before other tests run.
  EventsCache::instance().clear();
}

}  // namespace
}  // namespace zv
