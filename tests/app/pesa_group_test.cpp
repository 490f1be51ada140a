// Splitting a bill and starting a Mchezo: the share, the pot, the order and the dates; the checks in
// their order; the forms against the fake server, up to the cards the other members see.
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "base/async.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/pesa_group.h"
#include "pesa_group_actions.h"
#include "qt_print.h"
#include "side_world.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/money/pesa_group_screens.h"
#include "ui/kit/neighbours.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using test::wait;

// Upper limit for each wait on a form, a picker or an opened screen. The waits end as soon as
// their condition holds, so a passing run does not take this long; only a failing one does.
constexpr std::chrono::seconds kPesaBound{15};

// Fixes English around the tests that compare texts word for word and puts Swahili back
// afterwards, because the language is shared by the whole process and the next test would inherit
// it.
class PesaGroupText : public ::testing::Test {
 protected:
  void SetUp() override { appLanguage().setValue("en"); }
  void TearDown() override { appLanguage().setValue("sw"); }
};

// The person who splits the bill pays a part too, so the divisor is picked + 1: 100 with 2 picked
// is 100 / 3, rounded up to 34, and 1 among 6 people is still 1. With nobody picked there is no
// share and the result is 0. The pot leaves out the member who collects: 5 members at 10000 give 4
// x 10000 = 40000, and 0 or 1 members give 0, not a negative sum.
TEST(PesaGroupSums, ShareIsRoundedUpAndThePotCountsTheOthers) {
  const struct {
    qint64 total;
    int picked;
    qint64 share;
  } shares[] = {
      {60000, 2, 20000}, {100, 2, 34}, {1, 5, 1}, {999999999, 1, 500000000}, {999999999, 2, 333333333},
      {60000, 0, 0},
  };
  for (const auto& c : shares) EXPECT_EQ(splitShare(c.total, c.picked), c.share) << c.total << " / " << c.picked;
  const struct {
    qint64 members, amount, pot;
  } pots[] = {
      {2, 20000, 20000}, {5, 10000, 40000}, {1, 20000, 0}, {0, 20000, 0},
      {1000, 999999999, 998999999001},  // far past 32 bits
  };
  for (const auto& c : pots) EXPECT_EQ(mchezoPot(c.members, c.amount), c.pot) << c.members << " x " << c.amount;
}

// Each row may have several things wrong, but only the first is told, in the order title, total,
// people, number. The row with the title "Chakula", total "60,000" and nobody picked therefore
// gets the line about people, while an empty error means the form may be sent.
TEST_F(PesaGroupText, SplitChecksComeInOrder) {
  const struct {
    const char* title;
    const char* total;
    int picked;
    const char* number;
    const char* error;
  } cases[] = {
      {"  ", "", 0, "", "Write what the bill was for."},  // an empty total too: only the title is told
      {"Chakula", "", 2, "0755 123 456", "Enter the total."},
      {"Chakula", "1234567890", 2, "0755 123 456", "That is too much. The most is TSh 999,999,999."},
      {"Chakula", "12a", 2, "0755 123 456", "Enter the total."},
      {"Chakula", "2,500.50", 2, "0755 123 456", "Whole shillings only, without cents."},
      {"Chakula", "0", 2, "0755 123 456", "Enter the total."},
      {"Chakula", "60,000", 0, "0755 123 456", "Choose who shares the bill with you."},
      {"Chakula", "60.000", 2, "0755 12", "Enter the number you receive on, for example 0755 123 456."},
      {"Chakula", "60 000", 2, "0755 123 456", ""},
      {"Chakula", "60000", 1, "+255 755 123 456", ""},
  };
  // The text typed goes in twice: parsed to a sum, and through amountRefusedText, which supplies
  // the more exact line when the sum is refused for cents or for its size. Without that last
  // argument, 2,500.50 could not be told apart from a total left empty.
  for (const auto& c : cases)
    EXPECT_EQ(splitCheck(c.title, parseAmount(c.total), c.picked, c.number, amountRefusedText(c.total)), QString(c.error))
        << c.title << c.total;
  // A dot before three digits groups thousands just as a comma does, while the row with 2,500.50
  // above shows that a dot before two digits is read as cents.
  EXPECT_EQ(parseAmount("60.000"), parseAmount("60,000"));
  appLanguage().setValue("sw");
  // The number is empty here as well, yet the missing people are told first. The text is looked up
  // at the call, so a language change takes effect at once.
  EXPECT_EQ(splitCheck("x", parseAmount("1"), 0, ""), "Chagua mnaogawana bili.");
}

// Same scheme as the split: name first, then the amount, then the number of members. "Familia"
// with no amount and 0 members is asked for the amount, and the limit on members is tried at 1,
// which is refused, and 2, which passes.
TEST_F(PesaGroupText, MchezoChecksComeInOrder) {
  const struct {
    const char* name;
    const char* amount;
    int members;
    const char* error;
  } cases[] = {
      {"", "", 0, "Give the Mchezo a name."},
      {"Familia", "", 0, "Enter how much each person pays."},
      {"Familia", "abc", 3, "Enter how much each person pays."},
      {"Familia", "20,000,000,000", 3, "That is too much. The most is TSh 999,999,999."},
      {"Familia", "20000.50", 3, "Whole shillings only, without cents."},
      {"Familia", "20,000", 1, "A Mchezo needs at least 2 members."},
      {"Familia", "20,000", 2, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mchezoCheck(c.name, parseAmount(c.amount), c.members, amountRefusedText(c.amount)), QString(c.error))
        << c.name << c.amount;
}

// The sent form pads month and day to two digits but leaves the year as it is, so the year 987
// goes out as 987-01-09. The shown form is day/month/year with no padding.
TEST(PesaGroupDates, SentAsYearMonthDayAndShownWithoutLeadingZeros) {
  const struct {
    QDate day;
    const char* sent;
    const char* shown;
  } cases[] = {
      {QDate(2026, 3, 5), "2026-03-05", "5/3/2026"},
      {QDate(2026, 12, 25), "2026-12-25", "25/12/2026"},
      {QDate(987, 1, 9), "987-01-09", "9/1/987"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_day(c.day), QString(c.sent));
    EXPECT_EQ(shownDay(c.day), QString(c.shown));
  }
  // The fake server's rounds: weekly steps cross the year, a month's end is held at the month's last day.
  const struct {
    const char* start;
    bool weekly;
    long long steps;
    const char* date;
  } rounds[] = {
      {"2026-12-25", true, 2, "2027-01-08"}, {"2026-01-31", false, 1, "2026-02-28"},
      {"2028-01-31", false, 1, "2028-02-29"}, {"2026-03-05", false, 0, "2026-03-05"},
      {"2026-02-30", false, 1, ""},          {"5/3/2026", true, 1, ""},
  };
  // Two weekly steps from 25 December are 14 days, which lands on 8 January. One month after 31
  // January is 28 February in 2026 and 29 February in the leap year 2028. A start that is no real
  // day, or is written in the shown form, gives an empty string.
  for (const auto& c : rounds) EXPECT_EQ(dev::roundDate(c.start, c.weekly, c.steps), c.date) << c.start;
}

TEST(PesaGroupOrder, PositionsFollowThoseWhoTakePart) {
  QStringList order{"a", "b", "c", "d"};
  const QSet<QString> leftOut{"b"};
  // The positions run parallel to the full order, with 0 for a member left out: b has no number,
  // so c is second and d third. The left-out member stays in the list, which lets them come back
  // to the same place.
  EXPECT_EQ(mchezoPositions(order, leftOut, false), (std::vector<int>{1, 0, 2, 3}));
  EXPECT_EQ(mchezoMembers(order, leftOut), (QStringList{"a", "c", "d"}));
  // Moving the left-out member over one who takes part changes no number.
  ASSERT_TRUE(moveEntry(order, 1, +1));
  // b and c have changed places in the list, but those taking part are still a, c, d. The numbers
  // move along with their owners: c keeps 2 and b keeps 0.
  EXPECT_EQ(order, (QStringList{"a", "c", "b", "d"}));
  EXPECT_EQ(mchezoPositions(order, leftOut, false), (std::vector<int>{1, 2, 0, 3}));
  EXPECT_EQ(mchezoMembers(order, leftOut), (QStringList{"a", "c", "d"}));
  // Moving a member who takes part renumbers.
  ASSERT_TRUE(moveEntry(order, 3, -1));
  // This first step only carries d past the left-out b, so the members still read a, c, d. It
  // takes the next move, c past d, to change who collects when.
  EXPECT_EQ(mchezoMembers(order, leftOut), (QStringList{"a", "c", "d"}));
  ASSERT_TRUE(moveEntry(order, 1, +1));
  EXPECT_EQ(mchezoMembers(order, leftOut), (QStringList{"a", "d", "c"}));
  // Nothing moves past the ends; a draw shows no positions.
  EXPECT_FALSE(moveEntry(order, 0, -1));
  // moveEntry reports a step past either end by returning false and leaves the list alone, which
  // the unchanged order below confirms.
  EXPECT_FALSE(moveEntry(order, 3, +1));
  EXPECT_EQ(order, (QStringList{"a", "d", "c", "b"}));
  EXPECT_EQ(mchezoPositions(order, leftOut, true), (std::vector<int>{0, 0, 0, 0}));
  // Ticking again puts a member at the end; one still picked keeps their place.
  QStringList picked{"a", "b", "c"};
  // Unticking removes the entry, so ticking again can only append it: a, b, c becomes b, c and
  // then b, c, a. Ticking c while it is already there neither moves nor doubles it.
  setPicked(picked, "a", false);
  setPicked(picked, "a", true);
  setPicked(picked, "c", true);
  EXPECT_EQ(picked, (QStringList{"b", "c", "a"}));
  setPicked(picked, "b", false);
  EXPECT_EQ(picked, (QStringList{"c", "a"}));
}

// Runs the forms as Amina inside a real window and navigator, with Baraka as the second member
// whose poll shows what the server handed out. Tests reach the screens through their own accessors
// and read requests and records from the fake server.
class PesaGroup : public test::ChatFixture {
 protected:
  // The base goes first because it provides the people and the server used below. The group must
  // exist before the two cores load, so that both know the thread; Neema is a member only and her
  // core is not loaded here.
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    wait(amina().core->load());
    wait(baraka().core->load());
    window_.resize(700, 900);
    nav_ = new Navigator(&window_);
    nav_->resize(700, 900);
    // A plain page lies at the bottom of the stack, so a form that finishes has something to
    // return to and the navigator does not run empty in the middle of a test.
    nav_->open(new ZvPage);
    window_.show();
  }
  // Pages go before the base is torn down, since they were built on Amina's core. The loop relies
  // on finish() taking the page off the stack, and the short wait lets the event loop run work
  // that was put off, before the navigator is deleted. Should the navigator be gone already, the
  // pointer is null and both the loop and the delete do nothing.
  void TearDown() override {
    while (nav_ && nav_->depth() > 0) nav_->top()->finish();
    QTest::qWait(20);
    delete nav_.data();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }
  // Looked up on each call, so a test gets the thread as the core holds it at that moment.
  ThreadPtr group() { return amina().core->thread(group_); }
  // Goes through all requests and keeps the last match, so earlier attempts of the same action do
  // not matter. If none was sent the result is an empty object, and the comparison in the test
  // fails with a readable difference instead of a parse error.
  Json lastBody(const std::string& action) {
    dev::Request sent;
    for (const dev::Request& r : server_.requests())
      if (r.action == action) sent = r;
    return Json::parse(sent.body.empty() ? "{}" : sent.body);
  }
  // Counts splits and Mchezos together, as the server keeps both in the same collection. The
  // lambda reads it inside withWorld, the fixture's way to the server's state.
  std::size_t records() {
    return server_.withWorld([](dev::World& world) { return dev::sidesOf(world).michango.size(); });
  }
  void press(ZvPressable* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Baraka's next poll: the card's record id in the group, and the record his cache then holds.
  std::pair<QString, Json> seenByBaraka() {
    // Without this poll Baraka's thread and cache would still be as they were before the card was
    // made.
    wait(baraka().core->check());
    const ThreadPtr thread = baraka().core->thread(group_);
    QString id;
    for (const ChatMessage& message : thread->messages)
      if (message.kind == "michango") id = valueText(message.data, "id").value_or(QString());
    // With several cards the id is that of the last one in the thread; with none it is empty and
    // the record means nothing, so callers test the id first.
    return {id, baraka().core->michango().value(id)};
  }

  QString group_;
  QWidget window_;
  // The navigator is a child of window_. The guarded pointer turns null if something else deletes
  // it, which TearDown depends on.
  QPointer<Navigator> nav_;
};

// Walks one form from its defaults through a refused attempt to a sent bill, then compares the
// exact request and looks at the record from both sides.
TEST_F(PesaGroup, ABillSplitSendsTheTotalAndTheMembersInTheOrderPicked) {
  auto* page = new SplitBillScreen(amina().core, group());
  nav_->open(page);
  // A finished page may be deleted while the test still waits. The guarded pointer makes the wait
  // below safe to evaluate in either case: gone, or still there and finished.
  QPointer<SplitBillScreen> kept(page);
  ASSERT_EQ(page->others().size(), 2u) << "everyone but me";
  EXPECT_EQ(page->picked(), (QStringList{baraka().id, neema().id}));
  EXPECT_EQ(page->sharedText(), "Shared with  ·  2 + you");
  // The number to receive on starts as the user's own phone. The "?" makes the comparison fail if
  // the profile has no phone, where an empty string could match an empty field.
  EXPECT_EQ(page->numberField()->text(), valueText(amina().core->me(), "phone").value_or("?"));
  ASSERT_EQ(page->chips().size(), 4u);
  EXPECT_TRUE(page->chips()[0]->selected());
  EXPECT_EQ(page->shareText(), "");
  page->totalField()->setText("100");
  // Two picked plus me makes three: 100 / 3 rounded up is 34.
  EXPECT_EQ(page->shareText(), "Each person pays TSh 34.");

  // Unticking everybody hides the share and is refused; ticking Baraka again puts him last.
  page->boxes()[0]->click();
  page->boxes()[1]->click();
  EXPECT_EQ(page->sharedText(), "Shared with  ·  0 + you");
  EXPECT_EQ(page->shareText(), "");
  page->titleField()->setText("  Chakula cha jioni ");
  press(page->button());
  EXPECT_EQ(page->errorText(), "Choose who shares the bill with you.");
  page->boxes()[1]->click();
  EXPECT_EQ(page->errorText(), "") << "choosing someone answers it";
  page->boxes()[0]->click();
  // The boxes keep their places, with Baraka at 0 and Neema at 1, but the picked list follows the
  // ticks. Neema was ticked first this time, so she now leads, and the request below must carry
  // that order.
  EXPECT_EQ(page->picked(), (QStringList{neema().id, baraka().id}));
  page->totalField()->setText("60,000");
  EXPECT_EQ(page->shareText(), "Each person pays TSh 20,000.");
  press(page->chips()[2]);
  EXPECT_EQ(page->network(), "airtel");
  page->numberField()->setText(" 0755 123 456 ");
  // The refused press above must not have reached the server; the checks run before anything is
  // sent.
  EXPECT_EQ(server_.count("api", "michango_split"), 0);

  press(page->button());
  press(page->button());  // busy: one request per tap
  ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, kPesaBound));
  EXPECT_EQ(server_.count("api", "michango_split"), 1);
  Json body = lastBody("michango_split");
  // The reference differs from attempt to attempt, so it is only required to be there and then
  // removed, which lets the rest be compared as a whole. Title and number have lost their outer
  // spaces, while the spaces inside the number stay.
  EXPECT_FALSE(valueText(body, "client_ref").value_or(QString()).isEmpty()) << "one card per attempt";
  body.erase("client_ref");
  EXPECT_EQ(body, (Json{{"conv", group_.toStdString()}, {"title", "Chakula cha jioni"}, {"total", 60000},
                        {"members", Json::array({neema().id.toStdString(), baraka().id.toStdString()})},
                        {"network", "airtel"}, {"number", "0755 123 456"}}))
      << body.dump();

  // Kept on my side, and a card with Baraka's part owing on his.
  const auto [id, record] = seenByBaraka();
  ASSERT_FALSE(id.isEmpty());
  // Amina's own core holds the record without a poll by the test, whereas Baraka's got it through
  // the check in seenByBaraka.
  EXPECT_TRUE(amina().core->michango().contains(id));
  EXPECT_EQ(record["split"]["share"], 20000);
  EXPECT_EQ(record["pay"]["number"], "0755 123 456");
  // Stays false if Baraka has no pledge at all, so a missing entry fails the test just as a wrong
  // amount or a pledge already marked done would.
  bool owes = false;
  for (const Json& pledge : record["pledges"])
    if (pledge["user_id"] == baraka().id.toStdString()) owes = pledge["amount"] == 20000 && pledge["done"] == false;
  EXPECT_TRUE(owes) << record.dump();
}

// A total with cents is refused with the form's line and makes no card; in whole shillings it goes out.
TEST_F(PesaGroup, ATotalWithCentsIsRefusedAndAWholeOneSent) {
  const struct {
    const char* typed;
    // The sum expected in the request, or nothing where the form must refuse the text. Even
    // 2500.00 is refused, although its cents are zero.
    std::optional<qint64> total;
  } cases[] = {{"2,500.75", std::nullopt}, {"2500.00", std::nullopt}, {"2,500", 2500}};
  for (const auto& c : cases) {
    auto* page = new SplitBillScreen(amina().core, group());
    nav_->open(page);
    QPointer<SplitBillScreen> kept(page);
    page->titleField()->setText("Nyama");
    page->totalField()->setText(c.typed);
    press(page->button());
    if (c.total) {
      ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, kPesaBound)) << c.typed;
      // The counts are totals for the whole test, so the one accepted text has to stay last in the
      // table; a refused row after it would find 1 instead of 0.
      EXPECT_EQ(server_.count("api", "michango_split"), 1) << c.typed;
      EXPECT_EQ(lastBody("michango_split")["total"], *c.total) << c.typed;
    } else {
      EXPECT_EQ(page->errorText(), "Whole shillings only, without cents.") << c.typed;
      EXPECT_EQ(page->shareText(), "") << c.typed;
      EXPECT_EQ(server_.count("api", "michango_split"), 0) << c.typed;
      // A refused form stays open, so it is closed here to let the next round start from the
      // bottom page.
      page->finish();
    }
  }
  EXPECT_EQ(records(), 1u);
}

// Follows a Mchezo from its default date and order through the picker, the rows and a refusal to
// the request, and then reads the rounds Baraka receives.
TEST_F(PesaGroup, AMchezoGoesOutInTheOrderShownAndItsRoundsComeBack) {
  // The form takes its day from the core's clock. Pinning it makes tomorrow 5 March and the last
  // day on offer 31 August, which is 4 March plus 180 days, whenever the test runs. It has to be
  // set before the form is made.
  amina().core->clock = [] { return QDateTime(QDate(2026, 3, 4), QTime(21, 30)); };
  auto* page = new MchezoCreateScreen(amina().core, group());
  nav_->open(page);
  QPointer<MchezoCreateScreen> kept(page);
  EXPECT_EQ(page->start(), QDate(2026, 3, 5)) << "tomorrow";
  EXPECT_EQ(page->dateButton()->text(), "5/3/2026");
  EXPECT_EQ(page->orderIds(), (QStringList{amina().id, baraka().id, neema().id}));
  auto looks = page->rows();
  ASSERT_EQ(looks.size(), 3u);
  EXPECT_EQ(looks[0].name, "You");
  EXPECT_EQ(looks[1].name, "Baraka");
  // The first row cannot go earlier and the last cannot go later, matching the ends at which
  // moveEntry refuses.
  EXPECT_FALSE(looks[0].earlier);
  EXPECT_TRUE(looks[0].later);
  EXPECT_FALSE(looks[2].later);

  // The picker offers today to 180 days ahead and takes the day picked.
  launch(page->_pickDay());
  QCalendarWidget* calendar = nullptr;
  // The picker is opened by a coroutine that runs on beside the test, so the calendar has to be
  // waited for. The assignment inside the condition keeps the pointer once it is found.
  ASSERT_TRUE(test::waitUntil([&] { return (calendar = window_.findChild<QCalendarWidget*>("zvMchezoCalendar")); }, kPesaBound));
  EXPECT_EQ(calendar->minimumDate(), QDate(2026, 3, 4));
  EXPECT_EQ(calendar->maximumDate(), QDate(2026, 8, 31));
  EXPECT_EQ(calendar->selectedDate(), QDate(2026, 3, 5));
  // Stands in for a user choosing a day in the calendar. The page takes the day over later, hence
  // the wait on start() after it.
  emit calendar->activated(QDate(2026, 4, 9));
  ASSERT_TRUE(test::waitUntil([&] { return page->start() == QDate(2026, 4, 9); }, kPesaBound));
  EXPECT_EQ(page->dateButton()->text(), "9/4/2026");

  page->amountField()->setText("20,000");
  // Three take part, so there are three rounds and each collects from the two others: 2 x 20,000.
  // With Neema left out it is two rounds of 20,000.
  EXPECT_EQ(page->potText(), "3 rounds. Each round one member collects TSh 40,000.");
  page->setTaking(neema().id, false);
  EXPECT_EQ(page->potText(), "2 rounds. Each round one member collects TSh 20,000.");
  page->_move(0, +1);  // Baraka first, then me
  // rows() gave a snapshot, so it is read again after the move to see the new order.
  looks = page->rows();
  EXPECT_EQ(looks[0].position, "1");
  EXPECT_EQ(looks[1].name, "You");
  EXPECT_EQ(looks[2].position, "") << "left out";
  page->setTaking(baraka().id, false);
  // With only one member left there is nobody to collect from, and the text disappears rather than
  // promise a pot of 0.
  EXPECT_EQ(page->potText(), "");
  page->nameField()->setText(" Mchezo wa Familia ");
  press(page->button());
  EXPECT_EQ(page->errorText(), "A Mchezo needs at least 2 members.");
  // Baraka returns to the front, where he stood before he was left out. Taking part is kept apart
  // from the order, unlike the picked list of a split, where ticking again puts a person last.
  page->setTaking(baraka().id, true);
  page->setEvery("weekly");
  page->setDraw(true);
  // While a draw is chosen no row shows a number or can be moved, because the order is not the
  // user's to decide. Switching it off again brings back the order set earlier, as the request
  // below shows.
  for (const auto& look : page->rows()) EXPECT_TRUE(look.position.isEmpty() && !look.movable);
  page->setDraw(false);
  EXPECT_EQ(server_.count("api", "michango_upatu_create"), 0);

  press(page->button());
  // The second press comes while the first is still being sent and must be ignored; the count of 1
  // below proves it.
  press(page->button());
  ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, kPesaBound));
  EXPECT_EQ(server_.count("api", "michango_upatu_create"), 1);
  Json body = lastBody("michango_upatu_create");
  EXPECT_FALSE(valueText(body, "client_ref").value_or(QString()).isEmpty()) << "one card per attempt";
  body.erase("client_ref");
  // The order holds only those taking part, so Neema is absent, and the picked day goes out as
  // year-month-day.
  EXPECT_EQ(body, (Json{{"conv", group_.toStdString()}, {"title", "Mchezo wa Familia"}, {"amount", 20000},
                        {"every", "weekly"}, {"start", "2026-04-09"},
                        {"order", Json::array({baraka().id.toStdString(), amina().id.toStdString()})},
                        {"draw", false}}))
      << body.dump();

  const auto [id, record] = seenByBaraka();
  ASSERT_FALSE(id.isEmpty());
  const Json& upatu = record["upatu"];
  EXPECT_EQ(upatu["amount"], 20000);
  EXPECT_EQ(upatu["round"], 1);
  EXPECT_EQ(upatu["my_autopay"], false);
  ASSERT_EQ(upatu["order"].size(), 2u);
  EXPECT_EQ(upatu["order"][0]["user_id"], baraka().id.toStdString());
  // The first in the order collects on the start day and the next one a weekly step later: 9 April
  // plus 7 days is 16 April.
  EXPECT_EQ(upatu["order"][0]["date"], "2026-04-09");
  EXPECT_EQ(upatu["order"][1]["date"], "2026-04-16");
}

// With a draw the form still sends all three members, since the server needs to know whom to
// shuffle. The result can come in any order, so both lists are sorted before they are compared;
// this also catches a member lost or doubled.
TEST_F(PesaGroup, ADrawnMchezoStillSendsTheOrderAndTheServerShufflesIt) {
  auto* page = new MchezoCreateScreen(amina().core, group());
  nav_->open(page);
  QPointer<MchezoCreateScreen> kept(page);
  page->nameField()->setText("Kura");
  page->amountField()->setText("5000");
  page->drawBox()->click();
  EXPECT_TRUE(page->draw());
  press(page->button());
  ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, kPesaBound));
  const Json body = lastBody("michango_upatu_create");
  EXPECT_EQ(body["draw"], true);
  EXPECT_EQ(body["order"].size(), 3u);
  const auto [id, record] = seenByBaraka();
  QStringList drawn;
  for (const Json& entry : record["upatu"]["order"]) drawn << valueText(entry, "user_id").value_or("");
  drawn.sort();
  QStringList all{amina().id, baraka().id, neema().id};
  all.sort();
  EXPECT_EQ(drawn, all) << "every member once";
}

// The record exists on the server once the action is answered. If a failed sync kept the form
// open, the user might send again, so the form must close regardless. Both forms are run through
// the same steps.
TEST_F(PesaGroup, AFailedSyncAfterTheActionStillClosesWithOneRecord) {
  for (const bool split : {true, false}) {
    // Both counts are taken at the start of each round, because the split's record and sync are
    // still there when the Mchezo's turn comes.
    const std::size_t before = records();
    const int syncs = server_.count("api", "sync");
    // Only the next sync is refused, with a 500; the action itself is answered as usual.
    server_.control("api", "sync", Control::answer(500, R"({"error":"Server busy"})", 1));
    ZvPage* page = nullptr;
    if (split) {
      auto* form = new SplitBillScreen(amina().core, group());
      form->titleField()->setText("Nyama");
      form->totalField()->setText("9000");
      page = form;
    } else {
      auto* form = new MchezoCreateScreen(amina().core, group());
      form->nameField()->setText("Mchezo");
      form->amountField()->setText("10000");
      page = form;
    }
    nav_->open(page);
    QPointer<ZvPage> kept(page);
    // Both forms have a single kind of main button, so it can be found through the common page
    // type without knowing which form is open.
    press(page->findChild<BrandButton*>());
    ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, kPesaBound)) << split;
    EXPECT_EQ(records(), before + 1) << split;
    // One more than before means the refused sync was not repeated by the time the form closed.
    EXPECT_EQ(server_.count("api", "sync"), syncs + 1) << "the one sync, refused";
    EXPECT_EQ(server_.count("api", split ? "michango_split" : "michango_upatu_create"), 1) << split;
  }
}

TEST_F(PesaGroup, RowsAnswerTapsAndALanguageChangeKeepsTheForms) {
  auto* mchezo = new MchezoCreateScreen(amina().core, group());
  nav_->open(mchezo);
  // Looked up afresh for each use, because a redraw replaces the rows and a kept pointer would
  // refer to a deleted widget.
  const auto rowsOf = [&]() { return mchezo->findChild<QWidget*>("zvMchezoRows"); };
  const auto laterButtons = [&]() {
    QList<ZvPressable*> out;
    // The buttons are told apart by their English tooltip, so this helper works only before the
    // language is switched further down.
    for (ZvPressable* button : rowsOf()->findChildren<ZvPressable*>())
      if (button->toolTip() == "Later") out << button;
    return out;
  };
  // The first row's Later button, then the second row's box: each redraw replaces the row tapped.
  ASSERT_EQ(laterButtons().size(), 3);
  EXPECT_FALSE(laterButtons()[2]->isEnabled());
  press(laterButtons()[0]);
  // Wait for the redraw before touching the boxes: after the move the order is Baraka, me, Neema,
  // and box 1 belongs to me only then.
  ASSERT_TRUE(test::waitUntil([&] { return mchezo->orderIds().value(1) == amina().id; }, kPesaBound));
  const QList<QCheckBox*> boxes = rowsOf()->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 3);
  boxes[1]->click();
  ASSERT_TRUE(test::waitUntil([&] { return mchezo->_members().size() == 2; }, kPesaBound));
  EXPECT_EQ(mchezo->_members(), (QStringList{baraka().id, neema().id})) << "I left myself out";
  mchezo->amountField()->setText("20,000");
  mchezo->nameField()->setText("Familia");

  appLanguage().setValue("sw");
  // Rebuilding makes the widgets again in the new language. What was typed, the order and who
  // takes part must be carried over, since the user would otherwise lose a half-filled form.
  mchezo->rebuild();
  EXPECT_EQ(mchezo->nameField()->text(), "Familia");
  // Baraka and Neema remain, so there are two rounds, each collecting one payment of 20,000.
  EXPECT_EQ(mchezo->potText(), "Mizunguko 2. Kila mzunguko mwanachama mmoja anachukua TSh 20,000.");
  EXPECT_EQ(mchezo->rows()[1].name, "Wewe");
  EXPECT_EQ(mchezo->_members(), (QStringList{baraka().id, neema().id}));
  mchezo->finish();

  auto* split = new SplitBillScreen(amina().core, group());
  nav_->open(split);
  split->totalField()->setText("60000");
  // Only Neema is still picked: 60000 / 2 gives the 30,000 expected after the rebuild, and
  // Baraka's box must come back unticked.
  split->setPicked(baraka().id, false);
  split->rebuild();
  EXPECT_EQ(split->totalField()->text(), "60000");
  EXPECT_EQ(split->sharedText(), "Imegawanywa na  ·  1 + wewe");
  EXPECT_EQ(split->shareText(), "Kila mtu analipa TSh 30,000.");
  ASSERT_EQ(split->boxes().size(), 2u);
  EXPECT_FALSE(split->boxes()[0]->isChecked());
}

// Posts straight to the server, past the forms and their checks, to show that the server refuses
// bad bodies by itself and that a refused request leaves no record.
TEST_F(PesaGroup, TheServerRefusesWhatItCannotKeep) {
  const QString direct = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  // A group Amina is not in, used to show that she cannot put a card where she is not a member.
  const QString theirs = conversation("group", {&baraka(), &neema()}, {&baraka(), &neema()});
  const std::string g = group_.toStdString(), a = amina().id.toStdString(), b = baraka().id.toStdString(),
                    n = neema().id.toStdString();
  // A valid body; the cases below each change one field of it or of the Mchezo's, so a refusal can
  // only come from that field. Both are posted unchanged later on, which proves that they are
  // accepted.
  const Json split{{"conv", g}, {"title", "Nyama"}, {"total", 9000}, {"members", Json::array({b, n})},
                   {"network", "mpesa"}, {"number", "0755 123 456"}};
  const Json mchezo{{"conv", g}, {"title", "Mchezo"}, {"amount", 10000}, {"every", "weekly"},
                    {"start", "2026-03-05"}, {"order", Json::array({a, b})}, {"draw", false}};
  // Takes the body by value, so the shared original stays valid for the next case.
  const auto with = [](Json body, const char* key, Json value) {
    body[key] = std::move(value);
    return body;
  };
  const struct {
    const char* action;
    Json body;
  } cases[] = {
      {"michango_split", with(split, "conv", direct.toStdString())},
      {"michango_split", with(split, "conv", theirs.toStdString())},
      {"michango_split", with(split, "members", Json::array({a, b}))},
      {"michango_split", with(split, "members", Json::array({b, b}))},
      {"michango_split", with(split, "members", Json::array())},
      {"michango_split", with(split, "members", Json::array({"u999"}))},
      {"michango_split", with(split, "total", 0)},
      {"michango_split", with(split, "total", 1000000000)},
      {"michango_split", with(split, "total", "9000")},
      {"michango_split", with(split, "network", "lipa")},
      {"michango_split", with(split, "title", "  ")},
      {"michango_upatu_create", with(mchezo, "conv", direct.toStdString())},
      {"michango_upatu_create", with(mchezo, "order", Json::array({a}))},
      {"michango_upatu_create", with(mchezo, "order", Json::array({a, a}))},
      {"michango_upatu_create", with(mchezo, "every", "daily")},
      {"michango_upatu_create", with(mchezo, "start", "2026-02-30")},
      {"michango_upatu_create", with(mchezo, "start", "5/3/2026")},
      {"michango_upatu_create", with(mchezo, "amount", -5)},
  };
  // Only an answer with status 400 or above counts as refused. An exception of another kind is not
  // caught here and fails the test.
  for (const auto& c : cases) {
    bool refused = false;
    try {
      wait(amina().core->api().post(QString::fromLatin1(c.action), c.body));
    } catch (const ApiException& error) {
      refused = error.status() >= 400;
    }
    EXPECT_TRUE(refused) << c.action << " " << c.body.dump();
  }
  // Checked once after all cases, before the first valid post adds a record.
  EXPECT_EQ(records(), 0u);
  // Without a reference each request makes a card, as it always did; with one, a repeat makes none and
  // gets the first reply, and a refusal is not kept, so the same reference may try again.
  EXPECT_NO_THROW(wait(amina().core->api().post("michango_split", split)));
  EXPECT_NO_THROW(wait(amina().core->api().post("michango_upatu_create", mchezo)));
  EXPECT_EQ(records(), 2u);
  EXPECT_NO_THROW(wait(amina().core->api().post("michango_split", split)));
  EXPECT_NO_THROW(wait(amina().core->api().post("michango_upatu_create", mchezo)));
  EXPECT_EQ(records(), 4u);
  // The refused body and the good one share a reference. The refusal comes first to show that it
  // does not use the reference up; then the same body is sent twice and both replies must be
  // equal. The action's name in the reference keeps the two kinds apart.
  for (const auto& [action, body] : {std::pair<const char*, Json>{"michango_split", split}, {"michango_upatu_create", mchezo}}) {
    Json once = body;
    once["client_ref"] = std::string("card-") + action;
    Json refused = once;
    refused["title"] = "  ";
    EXPECT_THROW(wait(amina().core->api().post(QString::fromLatin1(action), refused)), ApiException) << action;
    const Json first = wait(amina().core->api().post(QString::fromLatin1(action), once));
    const Json again = wait(amina().core->api().post(QString::fromLatin1(action), once));
    EXPECT_EQ(again, first) << action;
  }
  // Four from before plus one for each action; neither the refusals nor the repeats added any.
  EXPECT_EQ(records(), 6u);
}

// First a refusal by the server itself, then the way in from the menu, where the screens are
// opened by name.
TEST_F(PesaGroup, ARefusalStaysOnTheFormAndTheMenuOpensBothScreens) {
  server_.control("api", "michango_split", Control::answer(409, R"({"error":"Try again later"})", 1));
  auto* page = new SplitBillScreen(amina().core, group());
  nav_->open(page);
  page->titleField()->setText("Nyama");
  page->totalField()->setText("9000");
  press(page->button());
  // This form passes its own checks, so any error text must come from the reply. It is shown word
  // for word.
  ASSERT_TRUE(test::waitUntil([&] { return !page->errorText().isEmpty(); }, kPesaBound));
  EXPECT_EQ(page->errorText(), "Try again later");
  // Not busy and not finished means the user can press the button again with the fields still
  // filled in.
  EXPECT_FALSE(page->busy());
  EXPECT_FALSE(page->isFinished());
  EXPECT_EQ(page->titleField()->text(), "Nyama") << "the form keeps what was typed";
  EXPECT_EQ(records(), 0u);
  page->finish();

  usePesaGroupScreens();
  for (const char* name : {"SplitBillScreen", "MchezoCreateScreen"}) {
    NeighbourArgs args;
    args.core = amina().core;
    args.thread = group();
    // The screens are asked for by name through the neighbour table that usePesaGroupScreens()
    // fills. Opening is asynchronous, so the page on top is recognised by its object name, "zv"
    // followed by the name asked for.
    launch(openNeighbour(nav_->top(), name, std::move(args)));
    ASSERT_TRUE(test::waitUntil([&] { return nav_->top()->objectName() == QString("zv") + name; }, kPesaBound)) << name;
    nav_->top()->finish();
    QTest::qWait(10);
  }
  // The table is not part of the fixture, so both entries are emptied here to keep them from
  // reaching later tests.
  setNeighbour("SplitBillScreen", {});
  setNeighbour("MchezoCreateScreen", {});
}

}  // namespace
}  // namespace zv
