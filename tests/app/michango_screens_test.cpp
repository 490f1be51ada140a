// The Michango page, its chat card, the list of records and the creation form: their rules as tables,
// and the screens against the fake server with an organiser and payers side by side.
#include <QAbstractButton>
#include <algorithm>
#include <QCalendarWidget>
#include <QRegularExpression>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "net/api.h"
#include "base/async.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "ledger.h"
#include "michango_actions.h"
#include "money/amounts.h"
#include "money/michango_pay.h"
#include "money/michango_views.h"
#include "qt_print.h"
#include "side_world.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/money/michango_list_screens.h"
#include "ui/money/michango_page_screens.h"
#include "ui/money/michango_screens.h"
#include "ui/money/money_docs_screens.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/pane_hook.h"
#include "ui/settings/settings_parts.h"
#include "ui/kit/bubble_cards.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using test::wait;

// The same upper limit goes to each waitUntil in these tests. A wait that runs out gives false,
// which the tests mostly assert on, so a stuck screen fails the test instead of hanging it.
constexpr std::chrono::seconds kPageBound{15};

// These tests call the plain rule functions directly, with no server, window or core. The language
// is shared state and the expected texts are mostly English, so it is set before each test; a test
// may switch to Swahili halfway without affecting the next one.
class MichangoViews : public ::testing::Test {
 protected:
  void SetUp() override { appLanguage().setValue("en"); }
  // Swahili is put back so that tests of other fixtures in the same process do not inherit
  // English.
  void TearDown() override { appLanguage().setValue("sw"); }
};

// Each row names the one error that wins when several fields are bad. A request is checked amount
// first, then title, then number; a Michango is checked title first, then target, then number. So
// a request with the amount 1,000,000,000 and no title complains about the amount, while a
// Michango with the target "abc" and no title complains about the title. A blank target is an
// error only for a request.
TEST_F(MichangoViews, FormChecksStopAtTheFirstFailureInOrder) {
  const struct {
    bool request;
    const char* title;
    const char* target;
    const char* number;
    const char* error;
  } cases[] = {
      {true, "", "", "0755", "Enter the amount."},
      {true, "", "abc", "", "Enter the amount."},
      {true, "  ", "5,000", "0755", "Say what the money is for."},
      {true, "Lunch", "5000", " ", "Enter the number where you receive the money."},
      {true, " Lunch ", "20,000", "0755", ""},
      {false, "", "abc", "", "Give your michango a title."},
      {false, "Harusi", "abc", "", "Enter the target as a whole amount."},
      {false, "Harusi", "  ", "", "Enter the number where you receive the money."},
      {false, "Harusi", "", "0755 123 456", ""},
      {false, "Harusi", "1.000.000", "123", ""},
      {true, "", "1,000,000,000", "0755", "That is too much. The most is TSh 999,999,999."},
      {false, "Harusi", "1000000000", "0755", "That is too much. The most is TSh 999,999,999."},
      {true, "Lunch", "2,500.50", "0755", "Whole shillings only, without cents."},
      {false, "Harusi", "1,000,000.50", "0755", "Whole shillings only, without cents."},
  };
  // The checks in the loop are EXPECT, not ASSERT, so a broken rule reports all the rows it
  // breaks, and the streamed text tells which row it was.
  for (const auto& c : cases) {
    MichangoForm form;
    form.request = c.request;
    form.title = c.title;
    form.target = c.target;
    form.number = c.number;
    EXPECT_EQ(michangoFormCheck(form), QString(c.error)) << c.request << " " << c.title << " / " << c.target;
  }
  // A per-person amount that is too much would otherwise go without a word.
  MichangoForm each;
  // The target stays blank, which a Michango allows, so the check gets past it and reaches the
  // per-person amount.
  each.title = "Harusi";
  // Spaces group digits just as commas do: this reads as 50,000,000,000, which is over the limit
  // of 999,999,999.
  each.perPerson = "50 000 000 000";
  each.number = "0755";
  EXPECT_EQ(michangoFormCheck(each), "That is too much. The most is TSh 999,999,999.");
  each.perPerson = "50,000.50";
  EXPECT_EQ(michangoFormCheck(each), "Whole shillings only, without cents.");
  appLanguage().setValue("sw");
  // An untouched form counts as a Michango, so its first failure is the missing title. The answer
  // in Swahili shows that the text follows the language at the time of the call.
  MichangoForm empty;
  EXPECT_EQ(michangoFormCheck(empty), "Ipe michango yako jina.");
}

TEST_F(MichangoViews, TheBodyKeepsItsKeyOrderAndSendsEmptyTextsForBlankFields) {
  MichangoForm form;
  form.title = "  Harusi ya Juma ";
  form.description = " Ukumbi na chakula ";
  form.network = "bank";
  form.number = " 0150 2233 ";
  form.name = " Juma ";
  form.showAmounts = false;
  // Comparing the dumped text pins more than the values: it fails when a key moves, when a blank
  // target, per-person amount or date becomes null or is left out, or when a text is no longer
  // trimmed. Only outer spaces go; the one inside "0150 2233" stays.
  EXPECT_EQ(michangoCreateBody(form, "c9").dump(),
            R"({"conv":"c9","title":"Harusi ya Juma","description":"Ukumbi na chakula","target":"","suggested":"",)"
            R"("deadline":"","network":"bank","number":"0150 2233","name":"Juma","show_amounts":false,"tovirex":false})");
  form.target = "1 000 000";
  form.perPerson = "50,000";
  form.deadline = QDate(2026, 3, 5);
  // Amounts that parse travel as numbers without their separators, so "1 000 000" becomes 1000000,
  // while a blank one travels as an empty text. A reader of this body has to accept both types
  // under the same key.
  Json body = michangoCreateBody(form, "c9");
  EXPECT_EQ(body["target"], 1000000);
  EXPECT_EQ(body["suggested"], 50000);
  EXPECT_EQ(body["deadline"], "2026-03-05");
  // The label shows day/month/year without leading zeros, while the body above carries the same
  // day as 2026-03-05. The two formats must not be mixed up.
  EXPECT_EQ(closingDateLabel(form.deadline), "Closing date: 5/3/2026");
  EXPECT_EQ(closingDateLabel(std::nullopt), "Closing date (optional)");
  form.perPerson = "hamsini";
  EXPECT_EQ(michangoCreateBody(form, "c9")["suggested"], "") << "a per-person amount that does not parse goes empty";
  // A request always shows amounts and never has a per-person amount.
  form.request = true;
  // This amount would parse, and showAmounts is still false from the start of the test. Both are
  // overridden because the form is now a request.
  form.perPerson = "5000";
  body = michangoCreateBody(form, "c9");
  EXPECT_EQ(body["suggested"], "");
  EXPECT_EQ(body["show_amounts"], true);
  EXPECT_EQ(body["tovirex"], false);

  // The range runs from today to the same day a year later and opens 14 days ahead: 15 December
  // plus 14 is 29 December. A day picked earlier replaces that opening day, so opening the
  // calendar again starts from the user's own choice.
  const ClosingDateRange range = closingDateRange(QDate(2026, 12, 15), std::nullopt);
  EXPECT_EQ(range.first, QDate(2026, 12, 15));
  EXPECT_EQ(range.last, QDate(2027, 12, 15));
  EXPECT_EQ(range.start, QDate(2026, 12, 29));
  EXPECT_EQ(closingDateRange(QDate(2026, 12, 15), QDate(2027, 1, 2)).start, QDate(2027, 1, 2));
}

TEST_F(MichangoViews, ChangingTheNetworkSwapsOnlyTheUsersOwnPhone) {
  const QString mine = "0712 000 001";
  // Bank and lipa take something other than a phone number. Going to one of them clears the field
  // only if it holds the user's own phone; coming from one of them to a phone network fills the
  // field only if it is empty. Between two phone networks nothing changes, so an empty field stays
  // empty from mpesa to airtel. A number typed by hand survives each of these swaps.
  const struct {
    const char* before;
    const char* after;
    const char* number;
    const char* expected;
  } cases[] = {
      {"mpesa", "bank", "0712 000 001", ""},
      {"mpesa", "bank", "0755 999 888", "0755 999 888"},
      {"bank", "halopesa", "", "0712 000 001"},
      {"bank", "halopesa", "12345", "12345"},
      {"lipa", "bank", "0712 000 001", ""},
      {"mpesa", "airtel", "", ""},
      {"airtel", "mixx", "0712 000 001", "0712 000 001"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(numberAfterNetworkSwap(c.before, c.after, c.number, mine), QString(c.expected))
        << c.before << " to " << c.after << " with " << c.number;
  // With no phone of the user's own, the empty field equals the empty phone. The answer must still
  // be an empty text.
  EXPECT_EQ(numberAfterNetworkSwap("mpesa", "bank", "", ""), "") << "no phone of my own";
  EXPECT_EQ(networkNumberLabel("lipa"), "Lipa number");
  EXPECT_EQ(networkNumberLabel("bank"), "Account number");
  EXPECT_EQ(networkNumberLabel("mixx"), "Number");
}

TEST_F(MichangoViews, TheListIsNewestFirstByTextWithSubtitlesByChat) {
  QHash<QString, Json> cache;
  // The rows are out of order on purpose, and a and d differ by one second only. The dates have a
  // fixed width from year down to second, so comparing them as text gives the same order as
  // comparing them as times.
  const struct {
    const char* id;
    const char* conversation;
    const char* created;  // "" leaves it out
  } records[] = {
      {"a", "c1", "2026-12-01 10:00:00"}, {"b", "c2", "2026-12-02 09:00:00"}, {"c", "c1", ""},
      {"d", "c1", "2026-12-01 10:00:01"}, {"e", "c2", "2025-01-01 00:00:00"},
  };
  for (const auto& r : records) {
    Json record{{"id", r.id}, {"conversation_id", r.conversation}};
    // An empty text in the table means that the key is missing from the record altogether, not
    // that it is there with an empty value.
    if (*r.created) record["created_at"] = r.created;
    cache.insert(r.id, record);
  }
  // An entry that is not an object must be skipped; it may neither show up in the list nor break
  // the sorting.
  cache.insert("bad", Json::array());
  // Joining the ids into one text lets a single comparison check both the order and the number of
  // records.
  const auto ids = [](const std::vector<Json>& list) {
    QStringList out;
    for (const Json& record : list) out << _s(record, "id");
    return out.join(' ');
  };
  // Newest first: b from 2 December, d one second ahead of a on 1 December, e from 2025, and c
  // last because a record without a date sorts as the empty text.
  EXPECT_EQ(ids(michangoListRecords(cache, std::nullopt)), "b d a e c");
  EXPECT_EQ(ids(michangoListRecords(cache, QString("c1"))), "d a c");
  EXPECT_EQ(ids(michangoListRecords(cache, QString("c3"))), "");
  EXPECT_EQ(ids(michangoListRecords({}, std::nullopt)), "");

  const Json closedRequest{{"kind", "request"}, {"status", "closed"}};
  // The last argument decides whether the chat's name appears: yes in the list of all chats, no in
  // the list of a single chat, where it would repeat itself on each row.
  EXPECT_EQ(michangoListSubtitle(closedRequest, "Familia", true), "Money request · Familia · Closed");
  EXPECT_EQ(michangoListSubtitle(closedRequest, "Familia", false), "Money request · Closed");
  // A kind other than "request" reads as a Michango, and a record without a status is not called
  // closed.
  EXPECT_EQ(michangoListSubtitle(Json{{"kind", "upatu"}}, "", true), "Michango") << "an unknown chat leaves no empty part";
}

TEST_F(MichangoViews, TheCardsLinesFollowTheViewerAndTheRecord) {
  const QString me = "u-me";
  // Being paid wins over being closed: with 5000 collected of 5000 the pill stays "Paid" even when
  // the status is closed, and "Cancelled" is left for a closed request that was not paid.
  // Collecting more than the target, 9000 of 5000, also counts as paid. The line depends on
  // whether the viewer is the payer, the organiser or someone else.
  const struct {
    const char* record;
    const char* pill;
    const char* line;  // the request line, or the user's own line of a Michango
  } cases[] = {
      {R"({"kind":"request","payer_id":"u-me","target":5000})", "", "Baraka requests from you"},
      {R"({"kind":"request","payer_id":"u-me","target":5000,"collected":5000})", "Paid", "You paid this request"},
      {R"({"kind":"request","payer_id":"u-me","target":5000,"collected":5000,"status":"closed"})", "Paid",
       "You paid this request"},
      {R"({"kind":"request","payer_id":"u-x","target":5000,"status":"closed","is_organiser":true})", "Cancelled",
       "You requested"},
      {R"({"kind":"request","payer_id":"u-x","target":5000,"collected":9000,"is_organiser":true})", "Paid", "Paid to you"},
      {R"({"kind":"request","payer_id":"u-x","target":5000})", "", "Requested by Baraka"},
      {R"({"kind":"request","payer_id":"u-x","target":5000,"collected":5000})", "Paid", "Paid"},
  };
  for (const auto& c : cases) {
    const MichangoStates s = michangoStates(Json::parse(c.record), me);
    EXPECT_EQ(michangoPill(s), QString(c.pill)) << c.record;
    EXPECT_EQ(requestLine(s, "Baraka"), QString(c.line)) << c.record;
  }
  // Only one line is shown, and the most urgent state wins: a prompt waiting for the PIN, then a
  // payment waiting for the organiser, then the pledge, then the sum given. The first row has all
  // of 2000, 1000 and 5000 and names only the pending 2000. A pledge of 10,000 with 12,000 paid
  // counts as kept. Requests get no such line, and neither does a sum below one shilling.
  const struct {
    const char* record;
    const char* line;
  } mine[] = {
      {R"({"mine":{"pending":2000,"waiting":1000,"paid":5000}})", "Prompt sent: enter your PIN to pay TSh 2,000"},
      {R"({"organiser":{"name":"Baraka"},"mine":{"waiting":1000,"paid":5000}})", "TSh 1,000 waiting for Baraka to confirm"},
      {R"({"mine":{"pledge":10000,"paid":4000}})", "You pledged TSh 10,000, paid TSh 4,000"},
      {R"({"mine":{"pledge":10000,"paid":12000}})", "Pledge of TSh 10,000 paid. Asante!"},
      {R"({"mine":{"paid":5000}})", "You gave TSh 5,000. Asante!"},
      {R"({"kind":"request","mine":{"paid":5000}})", ""},
      {R"({"mine":{"paid":0.5}})", ""},
      {R"({"status":"closed","kind":"michango"})", ""},
  };
  for (const auto& c : mine) {
    const Json record = Json::parse(c.record);
    EXPECT_EQ(michangoMyLine(record, michangoStates(record, me)), QString(c.line)) << c.record;
  }
  // The same closed status reads "Closed" on a Michango but "Cancelled" on an unpaid request, as
  // in the table above.
  EXPECT_EQ(michangoPill(michangoStates(Json::parse(R"({"status":"closed"})"), me)), "Closed");
  EXPECT_EQ(claimsLinkText(1), "1 payment to confirm");
  EXPECT_EQ(claimsLinkText(3), "3 payments to confirm");
  // The share is rounded to the nearest whole percent and a half goes up: 12.5 gives 13. As 0.125
  // is exact in binary, this really tests the half. 99.4 goes down to 99, so a Michango that close
  // to its target does not yet read 100.
  EXPECT_EQ(progressPercent(0.125), 13);
  EXPECT_EQ(progressPercent(0.994), 99);
  EXPECT_EQ(peopleCount(1), "1 person");
  appLanguage().setValue("sw");
  EXPECT_EQ(claimsLinkText(2), "Malipo 2 ya kuthibitisha");
  // The Swahili text has no separate form for one person, unlike the English above.
  EXPECT_EQ(peopleCount(1), "Watu 1");
}

// The screens against the fake server: Baraka organises, Amina and Neema pay.
class MichangoScreens : public test::ChatFixture {
 protected:
  // The order matters. The base fixture comes first because the people and the server are needed
  // by all that follows. The chats and the wallet are put on the server before the three cores
  // load, so that each core starts out knowing them. The window comes last.
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    // card() below looks up the rule for michango messages, so the card has to be registered
    // before a test asks for one.
    registerMichangoCard();
    direct_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    group_ = conversation("group", {&baraka(), &amina(), &neema()}, {&baraka(), &amina(), &neema()});
    // Amina gets exactly the amount that the request test makes her pay, so a balance of zero
    // afterwards shows that the full sum was taken.
    server_.withWorld([&](dev::World& world) { dev::setWallet(world, amina().id.toStdString(), 5000); });
    for (Person* p : {&amina(), &baraka(), &neema()}) wait(p->core->load());
    window_.resize(700, 900);
    nav_ = new Navigator(&window_);
    nav_->resize(700, 900);
    // An empty page lies at the bottom, so nav_->top() is there for the cards, which take it as
    // their parent or page, even in tests that have not opened a screen yet.
    nav_->open(new ZvPage);
    window_.show();
  }
  void TearDown() override {
    // Taking down runs from the top: first the layers over the window, then the pages one by one,
    // then a short turn of the event loop for deletions still queued. The navigator is deleted
    // here and not left to window_, which lives longer than the base TearDown, so that no screen
    // remains when the people and the server go.
    ZvLayer::closeAll(&window_);
    while (nav_ && nav_->depth() > 0) nav_->top()->finish();
    QTest::qWait(20);
    delete nav_.data();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // Puts a Michango by Baraka straight into the fake server's world, without a request over the
  // API. The defaults are set first and fill runs last, so a test changes only the fields it cares
  // about. The cores do not learn of the record through this; a test has to open a page, fetch or
  // poll.
  QString record(const QString& conversationId, const std::function<void(dev::Michango&)>& fill) {
    return server_.withWorld([&](dev::World& world) {
      dev::SideWorld& sides = dev::sidesOf(world);
      dev::Michango michango;
      michango.id = "mg" + std::to_string(++sides.lastMichangoId);
      michango.conversationId = conversationId.toStdString();
      michango.organiserId = baraka().id.toStdString();
      michango.title = "Harusi";
      michango.pay = Json{{"network", "mpesa"}, {"label", "M-Pesa"}, {"number", "0755 123 456"}, {"phone", true}};
      fill(michango);
      // The id is copied before the record is moved, since it is still needed as the key and as
      // the result. It is read after fill, so an id changed there would be respected.
      const std::string made = michango.id;
      sides.michango[made] = std::move(michango);
      return QString::fromStdString(made);
    });
  }
  // Gives the record as the server words it for one viewer, which is how a test checks what was
  // really stored and not just what a screen claims. An unknown id throws.
  Json onServer(const QString& id, Person& viewer) {
    return server_.withWorld([&](dev::World& world) {
      return dev::michangoRecord(world, dev::sidesOf(world).michango.at(id.toStdString()), viewer.id.toStdString());
    });
  }
  // Opens the page and waits for its first load to end, well or badly: a failed load counts too,
  // which the tests with an unknown record and a server error rely on. The wait itself is not
  // asserted, so a test that needs the record should check loaded().
  MichangoScreen* page(Person& who, const QString& id) {
    auto* screen = new MichangoScreen(who.core, id);
    nav_->open(screen);
    test::waitUntil([&] { return screen->loadsEnded() > 0; }, kPageBound);
    return screen;
  }
  // Without a bar the result is an empty text, so this can be polled safely before the message has
  // appeared.
  QString said() const {
    auto* bar = window_.findChild<QLabel*>("zvSayBar");
    return bar ? bar->text() : QString();
  }
  static QString label(QWidget* in, const char* name) {
    auto* found = in->findChild<QLabel*>(name);
    return found ? found->text() : QStringLiteral("<none>");
  }
  // Gives null when nothing has that name, so the result serves both as a check that a button is
  // absent and as the button to click. Where a missing button would be followed by a click, assert
  // on it first.
  template <class T = QAbstractButton>
  static T* button(QWidget* in, const char* name) {
    return in->findChild<T*>(name);
  }
  // The window opens some time after the click that asks for it, hence the wait. ASSERT needs a
  // function returning void and leaves only this helper, so after a failure here the calling test
  // goes on and its next check is likely to fail as well.
  void confirmWindow() {
    QAbstractButton* action = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (action = window_.findChild<QAbstractButton*>("zvConfirmAction")) != nullptr; },
                                kPageBound));
    action->click();
  }
  // The card of the chat's newest michango message, as the conversation builds it.
  QWidget* card(Person& who, const QString& conversationId) {
    const ThreadPtr thread = who.core->thread(conversationId);
    // The loop keeps the last match, so "newest" rests on the thread holding its messages oldest
    // first. The pointer reaches into the thread's list and is used only while the thread is held
    // here.
    const ChatMessage* newest = nullptr;
    for (const ChatMessage& message : thread->messages)
      if (message.kind == "michango") newest = &message;
    // Null means that the chat has no michango message or no rule that can build one; tests assert
    // on the result before looking inside.
    if (!newest) return nullptr;
    const MessageCardRule* rule = cardRuleFor(*newest);
    if (!rule || !rule->make) return nullptr;
    CardArgs args;
    args.core = who.core;
    args.thread = thread;
    args.message = *newest;
    args.mine = newest->senderId == who.id;
    args.maxWidth = 320;
    QWidget* made = rule->make(args, nav_->top());
    // No layout manages the card here, so its size is set by hand. The height follows from the
    // width, which has to match the maxWidth given above.
    made->resize(320, made->heightForWidth(320));
    made->show();
    return made;
  }

  QWidget window_;
  // A QPointer turns null when the navigator is destroyed by someone else, which keeps the loop
  // and the delete in TearDown valid in that case too.
  QPointer<Navigator> nav_;
  QString direct_, group_;
};

TEST_F(MichangoScreens, TheServerTakesARequestFromTheChatTypeAndEmptyTextsForBlanks) {
  // A direct chat makes a request of its other member, whatever kind the body names.
  Json reply = wait(baraka().core->api().post(
      "michango_create", Json{{"conv", direct_}, {"kind", "michango"}, {"title", "Nauli"}, {"description", ""},
                              {"target", 3000}, {"suggested", ""}, {"deadline", ""}, {"network", "mpesa"},
                              {"number", "0755"}, {"name", ""}, {"show_amounts", false}, {"tovirex", false}}));
  // The body asked for a michango with hidden amounts. The kind of chat overrules both, and the
  // payer is simply the other member.
  EXPECT_EQ(reply["michango"]["kind"], "request");
  EXPECT_EQ(reply["michango"]["payer_id"], amina().id.toStdString());
  EXPECT_EQ(reply["michango"]["show_amounts"], true);
  // A group makes a Michango even when asked for a request; empty texts stand for no amount and no day.
  reply = wait(baraka().core->api().post(
      "michango_create", Json{{"conv", group_}, {"kind", "request"}, {"title", "Harusi"}, {"description", ""},
                              {"target", ""}, {"suggested", ""}, {"deadline", ""}, {"network", "bank"},
                              {"number", "0150"}, {"name", ""}, {"show_amounts", false}, {"tovirex", false}}));
  EXPECT_EQ(reply["michango"]["kind"], "michango");
  // An empty amount is stored as 0, but an empty deadline leaves the key out, so readers must test
  // for the key and not for an empty text.
  EXPECT_EQ(reply["michango"]["target"], 0);
  EXPECT_EQ(reply["michango"]["suggested"], 0);
  EXPECT_FALSE(reply["michango"].contains("deadline"));
  EXPECT_FALSE(reply["michango"].contains("payer_id"));
  EXPECT_EQ(reply["michango"]["show_amounts"], false);
  // A request without an amount is refused.
  EXPECT_THROW(wait(baraka().core->api().post(
                   "michango_create", Json{{"conv", direct_}, {"title", "Nauli"}, {"target", ""}, {"network", "mpesa"},
                                           {"number", "0755"}})),
               ApiException);
  // Without a reference each request makes a card, as it always did; with one, a repeat makes none and
  // gets the first reply.
  const auto records = [&] { return server_.withWorld([](dev::World& world) { return dev::sidesOf(world).michango.size(); }); };
  // Records were already made above, so the checks count from here on and do not depend on how
  // many there were.
  const std::size_t before = records();
  Json card{{"conv", group_}, {"title", "Ada"}, {"target", 1000}, {"network", "mpesa"}, {"number", "0755"}};
  wait(baraka().core->api().post("michango_create", card));
  wait(baraka().core->api().post("michango_create", card));
  EXPECT_EQ(records(), before + 2);
  // The first two posts have no reference and make one record each. The next two share "ada-1" and
  // make one between them, hence three in all. This lets a client repeat a request whose answer
  // was lost without making a second card.
  card["client_ref"] = "ada-1";
  const Json first = wait(baraka().core->api().post("michango_create", card));
  EXPECT_EQ(wait(baraka().core->api().post("michango_create", card)), first);
  EXPECT_EQ(records(), before + 3);
}

TEST_F(MichangoScreens, ARequestIsSentPolledAndPaidFromTheWallet) {
  // Baraka asks Amina for money from their direct chat.
  auto* form = new CreateMichangoScreen(baraka().core, baraka().core->thread(direct_));
  nav_->open(form);
  EXPECT_TRUE(form->request());
  EXPECT_EQ(form->title(), "Request money");
  // Fields that do not apply to a request are not built at all, so code using these accessors has
  // to expect null.
  EXPECT_EQ(form->perPersonField(), nullptr);
  EXPECT_EQ(form->showAmountsSwitch(), nullptr);
  EXPECT_EQ(form->chips().size(), 6u);
  // The number and the title are filled but not the amount, so the check fails on the form itself,
  // and the count of zero below shows that nothing was sent.
  form->numberField()->setText("0755 123 456");
  form->titleField()->setText("Nauli ya basi");
  form->button()->click();
  EXPECT_EQ(form->errorText(), "Enter the amount.");
  EXPECT_EQ(server_.count("api", "michango_create"), 0);
  form->targetField()->setText("5,000");
  // The form finishes and may be deleted once the request is sent, so the wait goes through a
  // QPointer. The raw pointer must not be used after the click.
  QPointer<CreateMichangoScreen> open(form);
  form->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !open || open->isFinished(); }, kPageBound));
  EXPECT_EQ(said(), "Request sent");
  EXPECT_EQ(server_.count("api", "michango_create"), 1);

  // The server made a request of Amina from the chat's type.
  ASSERT_EQ(baraka().core->michango().size(), 1);
  const Json made = *baraka().core->michango().cbegin();
  const QString id = _s(made, "id");
  EXPECT_EQ(made["kind"], "request");
  EXPECT_EQ(made["payer_id"], amina().id.toStdString());
  EXPECT_EQ(made["show_amounts"], true);
  EXPECT_EQ(made["target"], 5000);

  // The organiser's own card, on the gold bubble.
  QWidget* own = card(baraka(), direct_);
  ASSERT_TRUE(own);
  EXPECT_EQ(label(own, "zvCardRequestLine"), "You requested");
  EXPECT_FALSE(button(own, "zvCardPay"));

  // After Amina's next poll her card asks her to pay.
  EXPECT_FALSE(amina().core->michango().contains(id));
  wait(amina().core->check());
  QWidget* theirs = card(amina(), direct_);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(label(theirs, "zvCardKind"), "Money request");
  EXPECT_EQ(label(theirs, "zvCardTitle"), "Nauli ya basi");
  EXPECT_EQ(label(theirs, "zvCardAmount"), "TSh 5,000");
  EXPECT_EQ(label(theirs, "zvCardRequestLine"), "Baraka requests from you");
  EXPECT_EQ(label(theirs, "zvMichangoPill"), "<none>");
  EXPECT_FALSE(theirs->findChild<MichangoBar*>()) << "nothing collected yet";
  ASSERT_TRUE(button(theirs, "zvCardPay"));
  EXPECT_EQ(button(theirs, "zvCardPay")->text(), "Pay");

  // She pays from her wallet through the card's Pay.
  button(theirs, "zvCardPay")->click();
  ContributeScreen* pay = nullptr;
  // The condition also stores the screen it finds, so pay is set exactly when the wait succeeds.
  ASSERT_TRUE(test::waitUntil([&] { return (pay = qobject_cast<ContributeScreen*>(nav_->top())) != nullptr; }, kPageBound));
  EXPECT_EQ(pay->tab(), "wallet");
  // The amount is filled in from what is still owed, as plain digits without a separator.
  EXPECT_EQ(pay->amountField()->text(), "5000");
  QPointer<ContributeScreen> paying(pay);
  pay->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !paying || paying->isFinished(); }, kPageBound));
  // The card is still the widget built before the payment. It has to redraw itself when the
  // payment is through, without being built again.
  ASSERT_TRUE(test::waitUntil([&] { return label(theirs, "zvCardRequestLine") == "You paid this request"; }, kPageBound));
  EXPECT_EQ(label(theirs, "zvMichangoPill"), "Paid");
  EXPECT_FALSE(button(theirs, "zvCardPay"));
  EXPECT_TRUE(button(theirs, "zvCardDetails"));
  EXPECT_FALSE(theirs->findChild<MichangoBar*>()) << "a paid request has no bar";
  EXPECT_EQ(onServer(id, baraka())["collected"], 5000);
  // She started with 5000 and paid 5000, so nothing is left.
  EXPECT_EQ(walletBalance(*amina().core), 0);

  // The page says the same, and the organiser's copy after a poll.
  MichangoScreen* screen = page(amina(), id);
  EXPECT_EQ(screen->title(), "Money request");
  EXPECT_EQ(label(screen, "zvMichangoHeadLine"), "Money request by Baraka");
  EXPECT_EQ(label(screen, "zvMichangoUnder"), "paid");
  EXPECT_FALSE(button(screen, "zvMichangoPay"));
  EXPECT_FALSE(screen->findChild<QLabel*>("zvAmountsPrivate")) << "requests show amounts";
  wait(baraka().core->check());
  // The old card is thrown away and a new one is built from the polled record, so this checks a
  // first drawing with the request paid and not a redraw of the earlier widget.
  own->setParent(nullptr);
  delete own;
  own = card(baraka(), direct_);
  EXPECT_EQ(label(own, "zvCardRequestLine"), "Paid to you");
  EXPECT_EQ(label(own, "zvMichangoPill"), "Paid");
}

TEST_F(MichangoScreens, TheOrganiserConfirmsOneClaimAndRejectsAnother) {
  const QString id = record(group_, [](dev::Michango& m) { m.target = 100000; });
  // Claims go through the same money path as the screens use and not straight into the world. The
  // answer's end is returned so that each claim can be asserted before the organiser's part
  // begins.
  const auto claim = [&](Person& who, qint64 amount, const char* code) {
    const Json content{{"id", id}, {"amount", amount}, {"reference", code}};
    return wait(payMichango(who.core, MoneyAttempt(QStringLiteral("michango_claim")), content)).end;
  };
  ASSERT_EQ(claim(amina(), 3000, "QX1"), MoneyEnd::Done);
  ASSERT_EQ(claim(neema(), 4000, ""), MoneyEnd::Done);
  // A member sees no organiser panel.
  MichangoScreen* member = page(amina(), id);
  EXPECT_FALSE(member->findChild<QWidget*>("zvOrganiserPanel"));
  EXPECT_FALSE(member->findChild<QLabel*>("zvToConfirm"));
  member->finish();

  MichangoScreen* screen = page(baraka(), id);
  ASSERT_TRUE(screen->findChild<QWidget*>("zvOrganiserPanel"));
  EXPECT_EQ(label(screen, "zvToConfirm"), "To confirm (2)");
  EXPECT_EQ(label(screen, "zvToConfirmHint"), "Check your M-Pesa messages for each payment before you confirm it.");
  auto* claims = screen->findChild<_MichangoRows*>("zvClaimRows");
  ASSERT_TRUE(claims);
  ASSERT_EQ(claims->rows().size(), 2u);
  EXPECT_EQ(claims->rows()[0].title, "Amina · TSh 3,000");
  EXPECT_EQ(claims->rows()[0].subtitle, "Code QX1");
  EXPECT_EQ(claims->rows()[1].title, "Neema · TSh 4,000");
  EXPECT_EQ(claims->rows()[1].subtitle, "No transaction code");
  // The row keys are the ids of the contributions. They are kept now because the rows shift once
  // one has been answered, and the check on the server's record further down needs them.
  const std::string aminas = claims->rows()[0].key.toStdString();
  const std::string neemas = claims->rows()[1].key.toStdString();
  ASSERT_FALSE(aminas.empty());
  ASSERT_FALSE(neemas.empty());
  // The boxes are computed from the widget's width, so a click sent before the layout has run
  // would land in the wrong place.
  ASSERT_TRUE(test::waitUntil([&] { return claims->width() > 100; }, kPageBound));
  // Neema's claim in the list of the moment; the list is drawn again after each answer.
  const auto tapNeemas = [&](bool accept) {
    auto* now = screen->findChild<_MichangoRows*>("zvClaimRows");
    ASSERT_TRUE(now);
    ASSERT_TRUE(test::waitUntil([&] { return now->width() > 100; }, kPageBound));
    const auto& rows = now->rows();
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.key.toStdString() == neemas; });
    ASSERT_NE(at, rows.end());
    const int i = static_cast<int>(at - rows.begin());
    QTest::mouseClick(now, Qt::LeftButton, {}, (accept ? now->confirmBox(i) : now->rejectBox(i)).center());
  };

  // A tap on the row beside the buttons does nothing.
  const int before = server_.count("api", "michango_review");
  QTest::mouseClick(claims, Qt::LeftButton, {}, claims->rowBox(0).center() - QPoint(100, 0));
  // To prove that nothing was sent, the test has to leave a moment in which a wrong request could
  // arrive.
  QTest::qWait(30);
  EXPECT_EQ(server_.count("api", "michango_review"), before);
  // Confirming asks nothing.
  QTest::mouseClick(claims, Qt::LeftButton, {}, claims->confirmBox(0).center());
  ASSERT_TRUE(test::waitUntil([&] { return said() == "Payment confirmed"; }, kPageBound));
  EXPECT_EQ(label(screen, "zvToConfirm"), "To confirm (1)");
  // Rejecting asks first; backing out sends nothing.
  const int reviews = server_.count("api", "michango_review");
  tapNeemas(false);
  ASSERT_TRUE(test::waitUntil([&] { return window_.findChild<QAbstractButton*>("zvConfirmAction") != nullptr; }, kPageBound));
  ZvLayer::closeAll(&window_);
  QTest::qWait(50);
  EXPECT_EQ(server_.count("api", "michango_review"), reviews);
  tapNeemas(false);
  confirmWindow();
  ASSERT_TRUE(test::waitUntil([&] { return said() == "Payment rejected"; }, kPageBound));
  // With no claims left, the whole heading goes away; it does not fall to "To confirm (0)".
  EXPECT_FALSE(screen->findChild<QLabel*>("zvToConfirm"));

  const Json seen = onServer(id, baraka());
  for (const Json& c : seen["contributions"]) {
    if (c["id"] == aminas) {
      EXPECT_EQ(c["status"], "confirmed");
    }
    if (c["id"] == neemas) {
      EXPECT_EQ(c["status"], "rejected");
    }
  }
  // Only the confirmed 3000 counts; the rejected 4000 is not in the total.
  EXPECT_EQ(seen["collected"], 3000);
  // The organiser's list holds the confirmed one with a receipt; the rejected one is Neema's own.
  auto* list = screen->findChild<_MichangoRows*>("zvContributionRows");
  ASSERT_TRUE(list);
  // A rejected payment leaves the organiser's list but stays visible to the person who made it, as
  // Neema's page shows below.
  ASSERT_EQ(list->rows().size(), 1u);
  EXPECT_EQ(list->rows()[0].title, "Amina");
  EXPECT_TRUE(list->rows()[0].receipt);
  // A second answer to a handled claim shows the server's words and changes nothing.
  server_.control("api", "michango_review", Control::answer(200, R"({"success":false,"error":"Imeshughulikiwa"})", 1));
  // The handled claim has no row to click any more, so the answer is sent by calling the method
  // directly, as a second tap that came too late would do.
  launch(screen->_review(QString::fromStdString(aminas), true));
  ASSERT_TRUE(test::waitUntil([&] { return said() == "Imeshughulikiwa"; }, kPageBound));

  // Neema sees her own rejected payment with its label.
  MichangoScreen* hers = page(neema(), id);
  auto* own = hers->findChild<_MichangoRows*>("zvContributionRows");
  ASSERT_TRUE(own);
  // Neema sees two rows where the organiser sees one: Amina's confirmed payment and her own
  // rejected one, in the order in which they were claimed.
  ASSERT_EQ(own->rows().size(), 2u);
  EXPECT_EQ(own->rows()[1].title, "You");
  EXPECT_EQ(own->rows()[1].status, "Not confirmed");
  EXPECT_EQ(own->rows()[1].statusColour, Zv::bad());
  EXPECT_FALSE(own->rows()[1].receipt);
  EXPECT_FALSE(own->rows()[0].receipt) << "someone else's payment has no receipt for a member";
}

TEST_F(MichangoScreens, ClosingAsksAndReopeningDoesNot) {
  const QString id = record(group_, [](dev::Michango& m) {
    m.target = 10000;
    // A day far ahead makes the page show its days line while the Michango is open, so that its
    // absence after closing means something.
    m.deadline = "2099-01-01";
  });
  MichangoScreen* screen = page(baraka(), id);
  EXPECT_EQ(label(screen, "zvMichangoHeadLine"), "Michango by you");
  EXPECT_TRUE(button(screen, "zvMichangoPay"));
  EXPECT_NE(label(screen, "zvMichangoDays"), "<none>");
  EXPECT_EQ(button(screen, "zvMichangoClose")->text(), "Close");
  button(screen, "zvMichangoClose")->click();
  confirmWindow();
  ASSERT_TRUE(test::waitUntil([&] { return said() == "Michango closed"; }, kPageBound));
  EXPECT_EQ(onServer(id, baraka())["status"], "closed");
  EXPECT_EQ(label(screen, "zvMichangoHeadLine"), "Michango by you · Closed");
  EXPECT_FALSE(button(screen, "zvMichangoPay"));
  EXPECT_FALSE(button(screen, "zvMichangoPledge"));
  EXPECT_EQ(label(screen, "zvMichangoDays"), "<none>");
  EXPECT_EQ(button(screen, "zvMichangoClose")->text(), "Reopen");

  // Closing and reopening use the same call, so the count has to rise by exactly one, with no
  // window asking first.
  const int closes = server_.count("api", "michango_close");
  button(screen, "zvMichangoClose")->click();
  ASSERT_TRUE(test::waitUntil([&] { return said() == "Reopened"; }, kPageBound));
  EXPECT_EQ(server_.count("api", "michango_close"), closes + 1);
  EXPECT_FALSE(window_.findChild<QAbstractButton*>("zvConfirmAction"));
  EXPECT_EQ(onServer(id, baraka())["status"], "open");
  EXPECT_TRUE(button(screen, "zvMichangoPay"));

  // A request is cancelled in its own words; a failure leaves it open.
  const QString ask = record(direct_, [&](dev::Michango& m) {
    m.kind = "request";
    m.target = 2000;
    m.payerId = amina().id.toStdString();
  });
  MichangoScreen* request = page(baraka(), ask);
  EXPECT_EQ(button(request, "zvMichangoClose")->text(), "Cancel request");
  // The connection breaks before the server reads the request, so the record cannot have changed.
  // The drop applies once, which lets the second try below go through.
  server_.control("api", "michango_close", Control::dropped(Control::Drop::BeforeReading, 1));
  button(request, "zvMichangoClose")->click();
  confirmWindow();
  ASSERT_TRUE(test::waitUntil([&] { return said() == "No connection. Check your internet."; }, kPageBound));
  EXPECT_EQ(onServer(ask, baraka())["status"], "open");
  button(request, "zvMichangoClose")->click();
  confirmWindow();
  ASSERT_TRUE(test::waitUntil([&] { return said() == "Request cancelled"; }, kPageBound));
  EXPECT_EQ(label(request, "zvMichangoHeadLine"), "Money request by you · Cancelled");
}

TEST_F(MichangoScreens, AMemberSeesTotalsPledgesAndOnlyTheirOwnPendingPayments) {
  const std::string a = amina().id.toStdString(), n = neema().id.toStdString();
  const QString id = record(group_, [&](dev::Michango& m) {
    m.target = 12000;
    m.pledges[a] = 5000;
  });
  // One contribution of each kind that matters: confirmed ones that count, and claimed or pending
  // ones that do not. They are added in the order in which the page should list them.
  server_.withWorld([&](dev::World& world) {
    dev::Michango& m = dev::sidesOf(world).michango.at(id.toStdString());
    dev::addContribution(world, m, n, 4000, "wallet", "confirmed");
    dev::addContribution(world, m, a, 2000, "direct", "claimed").reference = "QX9";
    dev::addContribution(world, m, a, 1000, "tovirex", "pending");
    dev::addContribution(world, m, n, 500, "cash", "claimed");
    dev::addContribution(world, m, a, 1500, "wallet", "confirmed");
  });
  MichangoScreen* screen = page(amina(), id);
  ASSERT_TRUE(screen->loaded());
  EXPECT_EQ(label(screen, "zvMichangoHeadLine"), "Michango by Baraka");
  // Only confirmed payments count: 4000 from Neema and 1500 from Amina make 5,500. That leaves
  // 6,500 of the 12,000 and two people who gave. The claimed 2000 and 500 and the pending 1000
  // appear in none of these figures.
  EXPECT_EQ(label(screen, "zvMichangoAmount"), "TSh 5,500");
  EXPECT_EQ(label(screen, "zvMichangoUnder"), "of TSh 12,000");
  EXPECT_EQ(label(screen, "zvFigure0"), "2");
  EXPECT_EQ(label(screen, "zvFigureLabel0"), "People gave");
  EXPECT_EQ(label(screen, "zvFigure1"), "TSh 6,500");
  EXPECT_EQ(label(screen, "zvFigure2"), "TSh 5,000");
  EXPECT_EQ(label(screen, "zvFigureLabel2"), "Pledged by 1");
  EXPECT_EQ(label(screen, "zvAmountsPrivate"), "amounts private");
  EXPECT_EQ(button(screen, "zvMichangoPay")->text(), "Contribute");
  EXPECT_EQ(button(screen, "zvMichangoPledge")->text(), "Change pledge");
  EXPECT_FALSE(screen->findChild<QWidget*>("zvOrganiserPanel"));

  auto* list = screen->findChild<_MichangoRows*>("zvContributionRows");
  ASSERT_TRUE(list);
  const struct {
    const char* title;
    const char* subtitle;
    const char* amount;
    const char* status;
    bool receipt;
  } rows[] = {
      {"Neema", "Wallet", "", "", false},
      {"You", "Mobile money · QX9", "TSh 2,000", "Waiting to confirm", false},
      {"You", "Pay now", "TSh 1,000", "Waiting for PIN", false},
      {"You", "Wallet", "TSh 1,500", "", true},
  };
  // This has to be an ASSERT, as the loop below indexes the list by the length of the table.
  ASSERT_EQ(list->rows().size(), std::size(rows)) << "Neema's unconfirmed claim is not listed";
  for (size_t i = 0; i < std::size(rows); ++i) {
    const _MichangoRows::Row& row = list->rows()[i];
    EXPECT_EQ(row.title, rows[i].title) << i;
    EXPECT_EQ(row.subtitle, rows[i].subtitle) << i;
    EXPECT_EQ(row.amount, rows[i].amount) << i;
    EXPECT_EQ(row.status, rows[i].status) << i;
    EXPECT_EQ(row.receipt, rows[i].receipt) << i;
  }
  auto* pledges = screen->findChild<_MichangoRows*>("zvPledgeRows");
  ASSERT_TRUE(pledges);
  ASSERT_EQ(pledges->rows().size(), 1u);
  EXPECT_EQ(pledges->rows()[0].title, "You");
  // A pledge is measured against confirmed money only, so her claimed 2000 and pending 1000 do not
  // yet count towards the 5,000.
  EXPECT_EQ(pledges->rows()[0].subtitle, "Paid TSh 1,500 of TSh 5,000");
  EXPECT_EQ(pledges->rows()[0].status, "Pending");

  // F5 and the refresh button fetch again. The same record is not laid out again; a changed one is.
  const int gets = server_.count("api", "michango_get"), loads = screen->loadsEnded();
  // The pointer is kept only to compare identity. If the same body widget is found after two
  // reloads, the page was not laid out again.
  const QWidget* body = screen->findChild<QWidget*>("zvMichangoBody");
  QTest::keyClick(screen, Qt::Key_F5);
  // An unchanged record leaves nothing to see on the page, so the count of ended loads is the sign
  // that the reload is over.
  ASSERT_TRUE(test::waitUntil([&] { return screen->loadsEnded() == loads + 1; }, kPageBound));
  button(screen, "zvMichangoRefresh")->click();
  ASSERT_TRUE(test::waitUntil([&] { return screen->loadsEnded() == loads + 2; }, kPageBound));
  EXPECT_EQ(server_.count("api", "michango_get"), gets + 2);
  EXPECT_EQ(screen->findChild<QWidget*>("zvMichangoBody"), body);
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).michango.at(id.toStdString()).description = "Karibuni"; });
  QTest::keyClick(screen, Qt::Key_F5);
  ASSERT_TRUE(test::waitUntil([&] { return screen->loadsEnded() == loads + 3; }, kPageBound));
  EXPECT_EQ(label(screen, "zvMichangoDescription"), "Karibuni");
  // A second page of the cached record, fetched unchanged, still lists the contributions after loading.
  MichangoScreen* again = page(amina(), id);
  ASSERT_TRUE(again->loaded());
  auto* againList = again->findChild<_MichangoRows*>("zvContributionRows");
  ASSERT_TRUE(againList);
  EXPECT_EQ(againList->rows().size(), std::size(rows));
  again->finish();

  // The receipt button of her own confirmed payment opens its receipt.
  list = screen->findChild<_MichangoRows*>("zvContributionRows");
  ASSERT_TRUE(test::waitUntil([&] { return list->width() > 100; }, kPageBound));
  QTest::mouseClick(list, Qt::LeftButton, {}, list->receiptBox(3).center());
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<PaymentReceiptScreen*>(nav_->top()) != nullptr; }, kPageBound));
  nav_->top()->finish();
  // A tap beside the button opens nothing.
  QTest::mouseClick(list, Qt::LeftButton, {}, list->rowBox(3).center() - QPoint(100, 0));
  QTest::qWait(30);
  EXPECT_EQ(nav_->top(), screen);

  // Of a long list only the rows in sight are painted.
  auto* longList = new _MichangoRows(54);
  _MichangoRows::Row one;
  one.title = "Mchangiaji";
  one.subtitle = "Wallet";
  one.amount = "TSh 1,000";
  std::vector<_MichangoRows::Row> many(3000, one);
  longList->setRows(std::move(many));
  QScrollArea view(&window_);
  view.setWidgetResizable(true);
  view.setWidget(longList);
  view.setGeometry(0, 0, 400, 300);
  view.show();
  // repaint() paints at once, while update() would only queue it, so the count can be read on the
  // next line.
  longList->repaint();
  EXPECT_GT(longList->paints(), 0);
  EXPECT_LE(longList->paints(), 300 / 54 + 2);
  view.hide();

  // A record that cannot be loaded shows the server's words in place of the spinner.
  MichangoScreen* missing = page(amina(), "mg999");
  EXPECT_EQ(label(missing, "zvMichangoError"), "Michango not found");
  EXPECT_EQ(missing->title(), "Michango");
  // A failed reload of a cached record keeps it on screen.
  server_.control("api", "michango_get", Control::answer(500, R"({"error":"Seva ina shida"})", 1));
  MichangoScreen* cached = page(amina(), id);
  EXPECT_EQ(cached->errorText(), "Seva ina shida");
  // The record on screen comes from the cache. loaded() stays false until the server has answered
  // well, and the error is kept in errorText() without taking the place of the content.
  EXPECT_FALSE(cached->loaded());
  EXPECT_EQ(label(cached, "zvMichangoTitle"), "Harusi");
  EXPECT_EQ(label(cached, "zvMichangoError"), "<none>");
}

TEST_F(MichangoScreens, TheCardFetchesAMissingRecordOnceAndShowsMichangoFacts) {
  const QString id = record(group_, [&](dev::Michango& m) {
    m.target = 8000;
    m.pledges[neema().id.toStdString()] = 3000;
  });
  server_.withWorld([&](dev::World& world) {
    dev::Michango& m = dev::sidesOf(world).michango.at(id.toStdString());
    dev::addContribution(world, m, amina().id.toStdString(), 1000, "wallet", "confirmed");
    dev::addContribution(world, m, neema().id.toStdString(), 700, "direct", "claimed");
  });
  // A failed fetch keeps the loading line and is not tried again by the same card.
  server_.control("api", "michango_get", Control::answer(500, R"({"error":"x"})", 1));
  MichangoCard failing(amina().core, id, false, nullptr, nav_->top());
  // The card starts its fetch while it is being built, because the record is not in the cache.
  EXPECT_TRUE(failing.fetchStarted());
  EXPECT_EQ(label(&failing, "zvMichangoLoading"), "Loading michango...");
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "michango_get") == 1; }, kPageBound));
  QTest::qWait(50);
  // Redrawing finds the record still missing, and without the card's own mark each redraw would
  // send another request after a failure.
  failing.redraw();
  failing.redraw();
  QTest::qWait(50);
  EXPECT_EQ(server_.count("api", "michango_get"), 1);
  EXPECT_EQ(label(&failing, "zvMichangoLoading"), "Loading michango...");

  MichangoCard card(amina().core, id, false, nullptr, nav_->top());
  ASSERT_TRUE(test::waitUntil([&] { return card.findChild<QLabel*>("zvCardAmount") != nullptr; }, kPageBound));
  // A new card makes its own attempt: one failed call from the first card and one good call from
  // this one.
  EXPECT_EQ(server_.count("api", "michango_get"), 2);
  EXPECT_EQ(label(&card, "zvCardKind"), "Michango");
  EXPECT_EQ(label(&card, "zvCardAmount"), "TSh 1,000");
  EXPECT_EQ(label(&card, "zvCardOf"), "  of TSh 8,000");
  // 1000 of 8000 is 12.5 percent, rounded up to 13. Neema's unconfirmed 700 adds neither to the
  // amount nor to the number of people.
  EXPECT_EQ(label(&card, "zvCardPercent"), "13%");
  EXPECT_EQ(label(&card, "zvCardPeople"), "1 person");
  EXPECT_EQ(label(&card, "zvCardPledged"), "TSh 3,000 pledged");
  EXPECT_EQ(label(&card, "zvCardMine"), "You gave TSh 1,000. Asante!");
  EXPECT_TRUE(card.findChild<MichangoBar*>());
  EXPECT_EQ(button(&card, "zvCardPay")->text(), "Contribute");
  EXPECT_FALSE(button(&card, "zvCardClaims")) << "members never see the claims link";
  // The other card shows it too once the record is in the cache.
  failing.redraw();
  EXPECT_EQ(label(&failing, "zvCardAmount"), "TSh 1,000");

  // The organiser's card links to the payment that waits, and opens the page.
  wait(baraka().core->michangoGet(id));
  MichangoCard mine(baraka().core, id, true, nullptr, nav_->top());
  ASSERT_TRUE(button(&mine, "zvCardClaims"));
  EXPECT_EQ(button(&mine, "zvCardClaims")->text(), "1 payment to confirm");
  button(&mine, "zvCardClaims")->click();
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<MichangoScreen*>(nav_->top()) != nullptr; }, kPageBound));
  EXPECT_EQ(qobject_cast<MichangoScreen*>(nav_->top())->id(), id);
}

// Counts the children a widget gains: each drawing of a card adds its parts anew.
class CardChildCount : public QObject {
 public:
  // The test sets this back to zero before each stretch it wants to measure.
  int added = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) ++added;
    // Returning false lets the event go on to the card, so that watching it does not change how it
    // behaves.
    return false;
  }
};

TEST_F(MichangoScreens, ThePollRedrawsTheCardOnceAndOnlyWhenItsRecordChanged) {
  const QString id = record(group_, [](dev::Michango& m) { m.target = 8000; });
  wait(amina().core->michangoGet(id));
  // The test emits this signal by hand in place of a running poll, which gives control over when
  // and how often the card hears of a change.
  _Changes changes;
  MichangoCard card(amina().core, id, false, &changes, nav_->top());
  ASSERT_EQ(label(&card, "zvCardAmount"), "TSh 0");
  CardChildCount children;
  // The filter goes on after the first drawing, which is therefore not counted.
  card.installEventFilter(&children);
  // One drawing of this record, as a measure.
  card.redraw();
  const int perDraw = children.added;
  // If a drawing added no children, the checks for zero further down would prove nothing.
  ASSERT_GT(perDraw, 0);
  // Deletions asked for with deleteLater() are not carried out by processEvents() here, so they
  // are sent explicitly. Otherwise the label looked up next could be one from the earlier drawing
  // that is about to go.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A poll that leaves the record as it was draws nothing.
  QPointer<QLabel> amount = card.findChild<QLabel*>("zvCardAmount");
  children.added = 0;
  emit changes.changed();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(amount) << "an unchanged record is not drawn again";
  EXPECT_EQ(children.added, 0);

  // Polls that bring a changed record draw it once in the next turn of the loop.
  server_.withWorld([&](dev::World& world) {
    dev::addContribution(world, dev::sidesOf(world).michango.at(id.toStdString()), amina().id.toStdString(), 1000,
                         "wallet", "confirmed");
  });
  wait(amina().core->michangoGet(id));
  emit changes.changed();
  emit changes.changed();
  // The signal only marks the card as due for drawing. That is how two signals in a row can end in
  // one drawing.
  EXPECT_EQ(children.added, 0) << "not drawn before the loop turns";
  QCoreApplication::processEvents();
  EXPECT_EQ(label(&card, "zvCardAmount"), "TSh 1,000");
  const int drawn = children.added;
  children.added = 0;
  // The changed record may have more parts than before, such as the line on her own payment, so
  // the measure is a new drawing of the same record and not perDraw from above.
  card.redraw();
  EXPECT_EQ(drawn, children.added) << "two polls, one drawing";
}

TEST_F(MichangoScreens, TheListShowsAllRecordsOrOneChatsAndOpensTheirPages) {
  const QString older = record(group_, [](dev::Michango& m) {
    m.title = "Ada ya shule";
    m.createdAt = "2026-12-01 08:00:00";
  });
  const QString newer = record(direct_, [&](dev::Michango& m) {
    m.kind = "request";
    m.title = "Nauli";
    m.target = 2500;
    m.status = "closed";
    m.payerId = amina().id.toStdString();
    m.createdAt = "2026-12-03 08:00:00";
  });
  // The list is drawn from the records in the core's cache, so both have to be fetched before it
  // is opened.
  wait(amina().core->michangoGet(older));
  wait(amina().core->michangoGet(newer));
  const QString chatName = amina().core->thread(direct_)->name();

  auto* all = new MichangoListScreen(amina().core);
  nav_->open(all);
  EXPECT_EQ(all->title(), "My Michango");
  ASSERT_TRUE(all->rows());
  ASSERT_EQ(all->rows()->rows().size(), 2u);
  EXPECT_EQ(all->rows()->rows()[0].title, "Nauli");
  // The name of a direct chat may be empty, and the subtitle then leaves that part out along with
  // its separator.
  EXPECT_EQ(all->rows()->rows()[0].subtitle, chatName.isEmpty() ? QString("Money request · Closed")
                                                                 : "Money request · " + chatName + " · Closed");
  // A request shows the amount asked for, though nothing has been paid, while a Michango shows
  // what has been collected.
  EXPECT_EQ(all->rows()->rows()[0].amount, "TSh 2,500");
  EXPECT_EQ(all->rows()->rows()[1].subtitle, "Michango · Familia");
  EXPECT_EQ(all->rows()->rows()[1].amount, "TSh 0");
  QTest::mouseClick(all->rows(), Qt::LeftButton, {}, all->rows()->rowBox(1).center());
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<MichangoScreen*>(nav_->top()) != nullptr; }, kPageBound));
  EXPECT_EQ(qobject_cast<MichangoScreen*>(nav_->top())->id(), older);
  nav_->top()->finish();

  // The chat menu's list, through the registry.
  useMichangoScreens();
  NeighbourArgs args{amina().core, amina().core->thread(direct_), std::nullopt, {}};
  launch(openNeighbour(nav_->top(), neighbour::michangoList, std::move(args)));
  MichangoListScreen* chat = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    // The first list is still open in the same window, so the search has to pass over it to find
    // the new one.
    for (MichangoListScreen* found : window_.findChildren<MichangoListScreen*>())
      if (found != all) chat = found;
    return chat != nullptr;
  }, kPageBound));
  EXPECT_EQ(chat->title(), "Michango and requests");
  ASSERT_EQ(chat->rows()->rows().size(), 1u);
  EXPECT_EQ(chat->rows()->rows()[0].subtitle, "Money request · Closed");

  // Neema's list is empty.
  auto* none = new MichangoListScreen(neema().core, QString("no-such-chat"));
  nav_->open(none);
  // An empty list builds no rows widget at all, so rows() is null here and only the text is shown.
  EXPECT_FALSE(none->rows());
  EXPECT_EQ(label(none, "zvMichangoListEmpty"), "No michango or money requests yet.");
}

TEST_F(MichangoScreens, TheGroupFormSwapsNetworksPicksADateAndSurvivesAFailedPoll) {
  // The form takes the phone and the name from the profile when it is built, so they have to be
  // set before that.
  baraka().core->me()["phone"] = "0712 000 002";
  baraka().core->me()["name"] = "Baraka";
  auto* form = new CreateMichangoScreen(baraka().core, baraka().core->thread(group_));
  nav_->open(form);
  EXPECT_FALSE(form->request());
  EXPECT_EQ(form->title(), "Start Michango");
  EXPECT_EQ(form->button()->text(), "Start michango");
  EXPECT_EQ(form->numberField()->text(), "0712 000 002");
  EXPECT_EQ(form->nameField()->text(), "Baraka");
  EXPECT_EQ(form->network(), "mpesa");
  EXPECT_EQ(form->dateButtonText(), "Closing date (optional)");
  ASSERT_TRUE(form->showAmountsSwitch());
  EXPECT_TRUE(form->showAmountsSwitch()->isChecked());

  // The chips swap the user's own phone out and back.
  button(form, "zvNetwork_bank")->click();
  EXPECT_EQ(form->network(), "bank");
  EXPECT_EQ(form->numberField()->text(), "");
  EXPECT_EQ(form->numberLabel(), "Account number");
  button(form, "zvNetwork_halopesa")->click();
  EXPECT_EQ(form->numberField()->text(), "0712 000 002");
  EXPECT_EQ(form->numberLabel(), "Number");
  form->numberField()->setText("0150 2233");
  button(form, "zvNetwork_lipa")->click();
  EXPECT_EQ(form->numberField()->text(), "0150 2233") << "a typed number stays";
  EXPECT_EQ(form->numberLabel(), "Lipa number");
  // Exactly one chip may be selected, so the earlier ones must have let go.
  for (FilterChipZv* chip : form->chips()) EXPECT_EQ(chip->selected(), chip->objectName() == "zvNetwork_lipa");

  // The calendar offers today to a year on and opens two weeks ahead; it never blocks.
  launch(form->_pickDate());
  QCalendarWidget* calendar = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (calendar = window_.findChild<QCalendarWidget*>("zvClosingCalendar")) != nullptr; },
                              kPageBound));
  const QDate today = QDate::currentDate();
  EXPECT_EQ(calendar->minimumDate(), today);
  EXPECT_EQ(calendar->maximumDate(), today.addDays(365));
  EXPECT_EQ(calendar->selectedDate(), today.addDays(14));
  calendar->setSelectedDate(today.addDays(20));
  window_.findChild<QAbstractButton*>("zvClosingPick")->click();
  ASSERT_TRUE(test::waitUntil([&] { return form->closingDate().has_value(); }, kPageBound));
  EXPECT_EQ(*form->closingDate(), today.addDays(20));
  const QDate day = today.addDays(20);
  EXPECT_EQ(form->dateButtonText(),
            QStringLiteral("Closing date: %1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year()));

  // A refusal stays on the form with the server's words.
  form->titleField()->setText("Harusi ya Juma");
  form->targetField()->setText("1.000.000");
  form->showAmountsSwitch()->click();
  // A refusal may come with status 200, so success is judged by the body and not by the status
  // alone. It applies once, so the next try is answered normally.
  server_.control("api", "michango_create", Control::answer(200, R"({"success":false,"error":"Jaribu tena"})", 1));
  form->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return form->errorText() == "Jaribu tena"; }, kPageBound));
  EXPECT_FALSE(form->busy());
  EXPECT_EQ(form->titleField()->text(), "Harusi ya Juma");

  // The record is made even when the poll after it fails: the form reports success and closes.
  server_.control("api", "sync", Control::answer(500, R"({"error":"sync down"})", 1));
  QPointer<CreateMichangoScreen> open(form);
  form->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !open || open->isFinished(); }, kPageBound));
  EXPECT_EQ(said(), "Michango started. Share it with the group!");
  // One call was refused and one went through; the failed poll did not cause a third.
  EXPECT_EQ(server_.count("api", "michango_create"), 2);
  ASSERT_EQ(baraka().core->michango().size(), 1);
  const Json made = *baraka().core->michango().cbegin();
  EXPECT_EQ(made["kind"], "michango");
  // Dots group thousands here as commas and spaces do, so "1.000.000" is stored as one million.
  EXPECT_EQ(made["target"], 1000000);
  EXPECT_EQ(made["show_amounts"], false);
  EXPECT_EQ(made["deadline"], day.toString("yyyy-MM-dd").toStdString());
  EXPECT_EQ(made["pay"]["network"], "lipa");
  EXPECT_EQ(made["pay"]["number"], "0150 2233");
}

}  // namespace
}  // namespace zv
