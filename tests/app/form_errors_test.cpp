// The forms' error lines against the in-process fake server: an error goes once its cause changes (and
// stays while something else changes), a refusal of the whole form goes at any change, and an amount
// above the largest is called too much, never "enter an amount", with nothing sent; so is an amount
// with cents, said as whole shillings only.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "account/account_store.h"
#include "base/app_time.h"
#include "base/lang.h"
#include "chat_fixture.h"
#include "community/mtaa.h"
#include "money_fixture.h"
#include "debt_actions.h"
#include "ledger.h"
#include "money/amounts.h"
#include "qt_print.h"
#include "shop/debts.h"
#include "shop_actions.h"
#include "side_world.h"
#include "ui/account/scan_screens.h"
#include "ui/community/event_create.h"
#include "ui/community/mtaa_screens.h"
#include "ui/home/main_menu.h"
#include "ui/home/people/new_chat.h"
#include "ui/kit/frame.h"
#include "ui/money/michango_list_screens.h"
#include "ui/money/michango_screens.h"
#include "ui/money/michango_tools_screens.h"
#include "ui/money/pesa_group_screens.h"
#include "ui/money/send_money_screen.h"
#include "ui/money/topup_screen.h"
#include "ui/money/withdraw_screen.h"
#include "ui/shop/business_screens.h"
#include "ui/shop/debt_forms.h"
#include "ui/shop/shop_screens.h"
#include "ui/thread/cards/poll_card.h"
#include "ui/tools/schedule_screens.h"

namespace zv {
namespace {

using test::Person;
using test::wait;

// The wording is repeated here by hand, so a change to the forms' text or to the largest amount of
// 999,999,999 has to be made here too.
constexpr const char* kTooMuch = "That is too much. The most is TSh 999,999,999.";
constexpr const char* kWhole = "Whole shillings only, without cents.";
// Twelve nines: about a thousand times the largest amount, and too big for a 32-bit integer.
constexpr const char* kHuge = "999999999999";

// Declared ahead because the case structs take FormErrors& in their open functions, while
// FormErrors in turn returns a table of RefusalCase, which is defined further down beside its own
// test.
class FormErrors;
struct RefusalCase;
using Step = std::function<void(QWidget*)>;

// Searches the whole tree below the form by object name. A missing field is recorded as a failure
// but does not stop the test: null comes back, and callers that go on to use the field check for
// it or would crash.
QLineEdit* line(QWidget* form, const char* name) {
  auto* found = form->findChild<QLineEdit*>(QString::fromLatin1(name));
  EXPECT_TRUE(found) << name;
  return found;
}

// Types into a named field of the form.
Step type(const char* name, const char* text) {
  // The step keeps the two pointers, not copies of the text, so both must outlive it; the string
  // literals in the tables do. QLineEdit::setText emits textChanged but not textEdited, so a form
  // has to listen to the former to notice these steps.
  return [name, text](QWidget* form) {
    if (QLineEdit* field = line(form, name)) field->setText(QString::fromUtf8(text));
  };
}

// Writes into a named text box of the form.
Step write(const char* name, const char* text) {
  return [name, text](QWidget* form) {
    // A text box is a QPlainTextEdit, which line() would not find. The ASSERT leaves this step
    // alone, not the test that runs it.
    auto* box = form->findChild<QPlainTextEdit*>(QString::fromLatin1(name));
    ASSERT_TRUE(box) << name;
    box->setPlainText(QString::fromUtf8(text));
  };
}

// Leaves the form as it opened: what is wrong is something not yet done.
void asOpened(QWidget*) {}

// Ticks or unticks the first person a new group can have.
void tickFirst(QWidget* form) {
  // The click toggles the row, so calling this twice on one form takes the tick away again. The
  // NewGroupMembers refusal uses that: it ticks while opening and unticks as its change.
  auto* row = form->findChild<QAbstractButton*>(QStringLiteral("zvGroupCandidate"));
  ASSERT_TRUE(row);
  row->click();
}

// One form: how to open it with every field right, the one field made wrong and what the form then
// says, that field changed again, and another change that leaves the error where it is (none when the
// error is about the whole form).
struct ErrorCase {
  // Becomes the last part of the test's name, so it must be unique within its table and made of
  // letters and digits.
  const char* name;
  std::function<QWidget*(FormErrors&)> open;
  // Object name of the button to press, looked up by press().
  const char* button;
  Step wrong;
  // Null for the poll alone, whose text the test then reads from the visible zvPollError label.
  const char* error;
  // The new value need not be a right one. "0755 123 45" is still a digit short, yet the old error
  // has to go because its field changed.
  Step fix;
  // A nullptr here makes an empty function, which the test skips.
  Step elsewhere;
};

// One amount form: how to open it with everything else right, its amount field, its button, the action
// it would send, and what it says for an amount above the largest (the plain text when null).
struct TooMuchCase {
  const char* name;
  // Returns a ZvPage, not a plain QWidget, so a form shown through alone() does not fit in this
  // table.
  std::function<ZvPage*(FormErrors&)> open;
  const char* amount;
  const char* button;
  // Counted on the server after the press and expected to stay at zero; a misspelt action would
  // therefore pass unnoticed.
  const char* action;
  // Read by the TooMuch test; the Cents test expects kWhole from every row whatever stands here.
  const char* says;
};

// Fixture shared by the four groups of tests below. The tables are static because GoogleTest needs
// their sizes and names while it registers the tests, before any fixture exists. Their open
// functions therefore take the running fixture as an argument and build the form inside the test,
// in that test's own world.
class FormErrors : public test::MoneyFixture {
 public:
  static const std::vector<ErrorCase>& errorCases();
  static const std::vector<TooMuchCase>& tooMuchCases();
  static const std::vector<RefusalCase>& refusalCases();

 protected:
  void TearDown() override {
    // The loose form goes before the base class tears down, since it may have been built on
    // Amina's core. The QPointer turns null if the form was already deleted, and deleting null
    // does nothing.
    delete loose_.data();
    MoneyFixture::TearDown();
  }

 public:
  // Hands the page back so that a table row can open and return it in one expression.
  ZvPage* show(ZvPage* page) {
    nav_->open(page);
    return page;
  }
  // A form that is no page, shown in a window of its own.
  QWidget* alone(QWidget* form) {
    // The form is given no parent, so TearDown deletes it through this pointer. One pointer is
    // kept, so a test should open at most one form this way.
    loose_ = form;
    form->resize(480, 640);
    form->show();
    return form;
  }
  ThreadPtr thread(const QString& id) { return amina().core->thread(id); }

  // Baraka's shop with sugar for sale, open in Amina's window, its cart as `cart` makes it.
  ShopScreen* shop(const std::function<void(ShopCart&, const QString& sugar)>& cart = {}) {
    // The product's id is made by the server's world, so it is carried out of the callback for the
    // cart to use.
    const QString sugar = server_.withWorld([&](dev::World& world) {
      return QString::fromStdString(dev::addProduct(world, baraka().id.toStdString(), "Sukari", 3000, 4).id);
    });
    // The cart is filled before the screen is built, so the screen opens with the goods already
    // chosen. Without a callback it is left as it was, which is what the ShopOrderItems error
    // needs.
    if (cart) cart(shopCarts()[baraka().id], sugar);
    auto* page = new ShopScreen(amina().core, baraka().id);
    show(page);
    // Callers tap on rows() straight away, so the shop is not returned until they exist.
    EXPECT_TRUE(test::waitUntil([&] { return page->rows() != nullptr; }));
    return page;
  }

  // A Michango of the group, fetched into Amina's cache.
  QString michango(Person& organiser) { return addMichango(organiser, group_); }

  void press(QWidget* form, const char* button) {
    auto* target = form->findChild<QWidget*>(QString::fromLatin1(button));
    ASSERT_TRUE(target) << button;
    // Sends a mouse press and release to the middle of the widget, so the button gets them as it
    // would from a user. The short wait after it runs the event loop, letting work queued by the
    // click happen before the caller looks at the form.
    QTest::mouseClick(target, Qt::LeftButton);
    QTest::qWait(20);
  }
  // Counts requests of every action, so a test compares two readings instead of expecting a fixed
  // number.
  int sent() const { return static_cast<int>(server_.requests().size()); }

  QPointer<QWidget> loose_;
};

// Whether the form shows this text in a line of its own.
bool shows(QWidget* form, const QString& text) {
  // The text must match a label's whole text. isVisibleTo(form) asks whether the label would be
  // seen if the form itself were shown, so a label that keeps its old text but is hidden does not
  // count.
  for (QLabel* label : form->findChildren<QLabel*>())
    if (label->text() == text && label->isVisibleTo(form)) return true;
  return false;
}

const std::vector<ErrorCase>& FormErrors::errorCases() {
  // Built once, on the first call, and kept for the whole run, so the references the tests take
  // into it stay good.
  static const std::vector<ErrorCase> all = {
      {"TopUpAmount",
       [](FormErrors& t) -> QWidget* {
         auto* page = new TopUpScreen(t.amina().core, 0);
         t.show(page);
         // The page is left alone until its limits are there, as the expected error names the
         // least amount; 999 is one shilling below it.
         EXPECT_TRUE(test::waitUntil([&] { return page->limits().has_value(); }));
         page->fromField()->setText("0755 123 456");
         return page;
       },
       "zvTopUpButton", type("zvTopUpAmount", "999"), "Top up at least TSh 1,000.", type("zvTopUpAmount", "5000"),
       type("zvTopUpFrom", "0755 123 457")},
      {"TopUpNumber",
       [](FormErrors& t) -> QWidget* {
         auto* page = new TopUpScreen(t.amina().core, 0);
         t.show(page);
         EXPECT_TRUE(test::waitUntil([&] { return page->limits().has_value(); }));
         // A right amount, so that the number is the one thing wrong. "0855 123 456" has as many
         // digits as a good number and differs in its prefix.
         page->amountField()->setText("5000");
         return page;
       },
       "zvTopUpButton", type("zvTopUpFrom", "0855 123 456"), "Enter a Tanzanian number, for example 0755 123 456.",
       type("zvTopUpFrom", "0755 123 45"), type("zvTopUpAmount", "6000")},
      {"SendMoneyTheirNumber",
       [](FormErrors& t) -> QWidget* {
         auto* page = new SendMoneyScreen(t.amina().core, t.thread(t.direct_));
         t.show(page);
         // Chosen before the fields are filled. The number being tested, zvSendTo, is set in the
         // phone cases; the wallet case in tooMuchCases fills neither number.
         page->setSource("phone");
         page->amountField()->setText("5000");
         page->fromField()->setText("0755 123 456");
         return page;
       },
       "zvSendButton", type("zvSendTo", "0855 123 456"), "Enter a Tanzanian number, for example 0755 123 456.",
       type("zvSendTo", "0755 222 33"), type("zvSendNote", "Nauli")},
      {"WithdrawPassword",
       [](FormErrors& t) -> QWidget* {
         auto* page = new WithdrawScreen(t.amina().core, Json{{"payout_fixed", 0}, {"payout_percent", 1.1}});
         t.show(page);
         // 2000, and the 2500 typed later, are both below the TSh 10,000 that the wallet holds
         // according to tooMuchCases, so the balance gives no error of its own.
         page->amountField()->setText("2000");
         return page;
       },
       "zvWithdrawButton", type("zvWithdrawPassword", ""), "Enter your password.", type("zvWithdrawPassword", "p"),
       type("zvWithdrawAmount", "2500")},
      {"SplitTitle",
       [](FormErrors& t) -> QWidget* {
         auto* page = new SplitBillScreen(t.amina().core, t.thread(t.group_));
         t.show(page);
         // Total, number and one picked person are all in place, which leaves the title. It is set
         // to a single space, so the form has to treat blanks as empty.
         page->totalField()->setText("60000");
         page->numberField()->setText("0755 123 456");
         page->setPicked(t.baraka().id, true);
         return page;
       },
       "zvSplitButton", type("zvSplitTitle", " "), "Write what the bill was for.", type("zvSplitTitle", "Chakula"),
       nullptr},
      {"MchezoName",
       [](FormErrors& t) -> QWidget* {
         auto* page = new MchezoCreateScreen(t.amina().core, t.thread(t.group_));
         t.show(page);
         page->amountField()->setText("20000");
         return page;
       },
       "zvMchezoButton", type("zvMchezoName", ""), "Give the Mchezo a name.", type("zvMchezoName", "Familia"), nullptr},
      {"MichangoTitle",
       [](FormErrors& t) -> QWidget* {
         return t.show(new CreateMichangoScreen(t.amina().core, t.thread(t.group_)));
       },
       "zvCreateButton", type("zvCreateTitle", ""), "Give your michango a title.", type("zvCreateTitle", "Harusi"),
       nullptr},
      {"ContributeAmount",
       [](FormErrors& t) -> QWidget* {
         return t.show(new ContributeScreen(t.amina().core, t.michango(t.baraka()), QStringLiteral("direct")));
       },
       "zvContributeButton", type("zvContributeAmount", ""), "Enter the amount to pay.",
       type("zvContributeAmount", "2000"), nullptr},
      {"RecordedPaymentAmount",
       [](FormErrors& t) -> QWidget* {
         // The id is fetched in a statement of its own because michango() also puts the entry in
         // the cache that the next line reads.
         const QString id = t.michango(t.amina());
         return t.show(new AddPaymentScreen(t.amina().core, t.amina().core->michango().value(id)));
       },
       "zvAddPaymentButton", type("zvAddPaymentAmount", ""), "Enter the amount.", type("zvAddPaymentAmount", "2000"),
       type("zvAddPaymentCode", "QJK7H2LM9P")},
      {"PayAUserAmount",
       [](FormErrors& t) -> QWidget* {
         auto* page = new PayUserScreen(t.amina().core, t.baraka().id, 0);
         t.show(page);
         // Who is being paid arrives after the page opens; the amount is tried once that is known.
         EXPECT_TRUE(test::waitUntil([&] { return page->payee().has_value(); }));
         return page;
       },
       "zvPay", type("zvPayAmount", ""), "Enter the amount to pay.", type("zvPayAmount", "2000"),
       type("zvPayNote", "Chakula")},
      {"DebtAmount",
       [](FormErrors& t) -> QWidget* { return t.show(new DebtNewScreen(t.amina().core, t.thread(t.direct_))); },
       "zvDebtNewSend", type("zvDebtNewAmount", ""), "Enter the amount.", type("zvDebtNewAmount", "15,000"),
       type("zvDebtNewNote", "Sukari")},
      {"DebtPaymentAmount",
       [](FormErrors& t) -> QWidget* {
         // The screen is built from the copy in core->debts(), so the debts must be loaded before
         // it is made.
         wait(loadDebts(t.amina().core));
         return t.show(new DebtPayScreen(t.amina().core, t.amina().core->debts().value(t.debtId_), false));
       },
       "zvDebtPaySave", type("zvDebtPayAmount", ""), "Enter the amount.", type("zvDebtPayAmount", "2000"), nullptr},
      {"BusinessName",
       [](FormErrors& t) -> QWidget* {
         auto* page = new BusinessScreen(t.amina().core);
         t.show(page);
         EXPECT_TRUE(test::waitUntil([&] { return !page->loading(); }));
         return page;
       },
       "zvBusinessSave", type("zvBusinessName", " "), "Give your business a name.", type("zvBusinessName", "Duka"),
       type("zvBusinessPlace", "Sinza")},
      {"EventName",
       [](FormErrors& t) -> QWidget* { return t.show(new CreateEventScreen(t.amina().core, t.thread(t.group_))); },
       "zvEventPost", type("zvEventTitleField", ""), "Give the event a name.", type("zvEventTitleField", "Harusi"), nullptr},
      {"PollQuestion",
       [](FormErrors& t) -> QWidget* {
         auto* body = new PollWindowBody;
         // Both options are filled, so the missing question is the one thing for the checker to
         // refuse.
         body->options()[0]->setText("Ndiyo");
         body->options()[1]->setText("Hapana");
         return t.alone(body);
       },
       "zvPollSend", type("zvPollQuestion", ""), nullptr, type("zvPollQuestion", "Tukutane lini?"), nullptr},
      {"ScheduledText",
       [](FormErrors& t) -> QWidget* { return t.alone(new _ScheduleBody(t.amina().core, t.thread(t.group_), "")); },
       "zvScheduleSubmit",
       [](QWidget* form) { form->findChild<QPlainTextEdit*>()->setPlainText(" "); },
       "Write the message.",
       [](QWidget* form) { form->findChild<QPlainTextEdit*>()->setPlainText("Habari"); },
       nullptr},
      {"ShopOrderItems", [](FormErrors& t) -> QWidget* { return t.shop(); }, "zvShopPlace", asOpened,
       "Choose at least one item.", [](QWidget* form) { static_cast<ShopScreen*>(form)->rows()->tapPlus(0); },
       write("zvShopNote", "Mlangoni")},
      {"ChannelName",
       [](FormErrors& t) -> QWidget* { return t.alone(new CreateChannelForm(t.amina().core)); },
       "zvChannelCreate", type("zvChannelName", " "), "Write the channel name.",
       type("zvChannelName", "Habari Dodoma"),
       [](QWidget* form) {
         // Two changes in one step, the description and the visibility: the name's error has to
         // outlast both.
         write("zvChannelDescription", "Kila siku")(form);
         static_cast<CreateChannelForm*>(form)->choosePrivate(true);
       }},
      {"NewGroupName",
       [](FormErrors& t) -> QWidget* { return t.show(new NewGroupScreen(t.amina().core)); },
       "zvCreateGroup", type("zvGroupName", " "), "Give your group a name.", type("zvGroupName", "Wazazi"), tickFirst},
      {"NewGroupMembers",
       [](FormErrors& t) -> QWidget* {
         auto* page = new NewGroupScreen(t.amina().core);
         t.show(page);
         // The name is right and nobody is ticked, so asOpened leaves the form wrong already, and
         // ticking one person is the cure.
         page->nameField()->setText("Wazazi");
         return page;
       },
       "zvCreateGroup", asOpened, "Choose at least one member.", tickFirst, type("zvGroupName", "Wazazi wa Sinza")},
      {"MtaaPost",
       [](FormErrors& t) -> QWidget* { return t.show(new MtaaWrite(t.amina().core)); },
       "zvMtaaPostButton", write("zvMtaaPostField", " \n "), "Write the post.",
       write("zvMtaaPostField", "Umeme umekatika Sinza"),
       [](QWidget* form) {
         // Changes the area and then the category; the error about the empty post must stay
         // through both.
         type("zvMtaaAreaField", "Sinza Mori")(form);
         static_cast<MtaaWrite*>(form)->choose("umeme");
       }},
  };
  return all;
}

// The parameter is an index into errorCases(), which keeps the std::function members out of
// GoogleTest's own handling of parameters.
class FormErrorLines : public FormErrors, public ::testing::WithParamInterface<int> {};

TEST_P(FormErrorLines, AnErrorGoesWhenItsCauseChanges) {
  const ErrorCase& c = errorCases()[GetParam()];
  QWidget* form = c.open(*this);
  ASSERT_TRUE(form);
  // Read after the form has opened, because opening may itself fetch things; what is compared is
  // what the wrong value and the press add.
  const int before = sent();
  c.wrong(form);
  press(form, c.button);
  // The poll's text is its own checker's; it only has to be there.
  QString error = c.error ? QString::fromUtf8(c.error) : QString();
  // Reached when the case gives no text. The label's own words then become the error, and the
  // checks below run on them as for the other forms.
  if (error.isEmpty())
    for (QLabel* label : form->findChildren<QLabel*>())
      if (label->objectName() == "zvPollError" && label->isVisibleTo(form)) error = label->text();
  // Stops here if no text was found, since shows() with an empty string could match any blank
  // label.
  ASSERT_FALSE(error.isEmpty());
  EXPECT_TRUE(shows(form, error)) << error.toStdString();
  EXPECT_EQ(sent(), before) << "refused before anything was sent";
  // Must come before the fix: once the error is gone there is nothing left to show that another
  // field leaves it alone.
  if (c.elsewhere) {
    c.elsewhere(form);
    EXPECT_TRUE(shows(form, error)) << "another field is not its cause";
  }
  c.fix(form);
  // Looked at straight after the change, without a second press or a wait, so the form has to drop
  // the line as its field changes. Just this text must be gone; the form may be wrong in another
  // way.
  EXPECT_FALSE(shows(form, error)) << "its field changed";
}

// Range leaves out its end, so the indexes run from 0 to size - 1 and a new row in the table
// becomes a new test by itself.
INSTANTIATE_TEST_SUITE_P(Forms, FormErrorLines, ::testing::Range(0, static_cast<int>(FormErrors::errorCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(FormErrors::errorCases()[info.param].name);
                         });

// One form refused as a whole: how to open it with every field right, the server's action that says
// no (none when the form finds the refusal itself), what the form then says, and a change of something
// other than the text fields, after which the refusal is gone.
struct RefusalCase {
  const char* name;
  // Leaves the form ready to be sent, so the press gets as far as the refusal.
  std::function<QWidget*(FormErrors&)> open;
  const char* button;
  // When null, the test neither prepares an answer nor counts requests.
  const char* action;
  // Serves twice when there is an action: as the error the server is told to answer with and as
  // the text looked for on the form. The server's words must therefore appear unchanged.
  const char* says;
  // None of these touches a text field, so a form that cleared its refusal on typing alone would
  // fail.
  Step change;
};

const std::vector<RefusalCase>& FormErrors::refusalCases() {
  static const std::vector<RefusalCase> all = {
      {"ChannelVisibility",
       [](FormErrors& t) -> QWidget* {
         auto* form = new CreateChannelForm(t.amina().core);
         form->nameField()->setText("Habari Dodoma");
         return t.alone(form);
       },
       "zvChannelCreate", "create_channel", "Jina hili limeshachukuliwa.",
       [](QWidget* form) { static_cast<CreateChannelForm*>(form)->choosePrivate(true); }},
      {"NewGroupMembers",
       [](FormErrors& t) -> QWidget* {
         auto* page = new NewGroupScreen(t.amina().core);
         t.show(page);
         page->nameField()->setText("Wazazi");
         // Ticks one person so the group can be sent; the case's change clicks the same row again.
         // The refusal has to go even though the group is then left without members.
         tickFirst(page);
         return page;
       },
       "zvCreateGroup", "create_group", "Group haikuundwa.", tickFirst},
      {"MtaaCategory",
       [](FormErrors& t) -> QWidget* {
         // Gives the post a place before the page is made, so the press reaches the server. The
         // value is held outside the page; the next case does not set it.
         mtaaHeldArea() = AreaPosition{-6.773, 39.22};
         auto* page = new MtaaWrite(t.amina().core);
         t.show(page);
         page->postField()->setPlainText("Umeme umekatika Sinza");
         return page;
       },
       "zvMtaaPostButton", "mtaa_post", "Tangazo halikuwekwa.",
       [](QWidget* form) { static_cast<MtaaWrite*>(form)->choose("maji"); }},
      {"MtaaWithoutLocation",
       [](FormErrors& t) -> QWidget* {
         // No area is set here, so the form itself refuses and the case names no action.
         auto* page = new MtaaWrite(t.amina().core);
         t.show(page);
         page->postField()->setPlainText("Umeme umekatika Sinza");
         return page;
       },
       "zvMtaaPostButton", nullptr, "Turn on Location in your phone settings, then try again.",
       [](QWidget* form) { static_cast<MtaaWrite*>(form)->choose("umeme"); }},
      {"ShopPayment",
       [](FormErrors& t) -> QWidget* {
         // One sugar in the cart makes the order complete; the change then touches just the way of
         // paying.
         return t.shop([](ShopCart& cart, const QString& sugar) { cart.insert(sugar, 1); });
       },
       "zvShopPlace", "shop_order_place", "Duka limefungwa leo.",
       [](QWidget* form) { static_cast<ShopScreen*>(form)->setMethod("wallet"); }},
  };
  return all;
}

class FormRefusals : public FormErrors, public ::testing::WithParamInterface<int> {};

TEST_P(FormRefusals, ARefusalGoesAtAnyChange) {
  const RefusalCase& c = refusalCases()[GetParam()];
  QWidget* form = c.open(*this);
  ASSERT_TRUE(form);
  // The refusal is prepared after the form has opened and before the press, so it is in place when
  // the form's request arrives.
  if (c.action)
    server_.control("api", c.action,
                    dev::Control::answer(400, Json{{"success", false}, {"error", c.says}}.dump(), 1));
  press(form, c.button);
  const QString says = QString::fromUtf8(c.says);
  // The answer comes back through the event loop, hence the wait. It is an ASSERT because the last
  // check, that the text is gone, would pass for nothing if it had never appeared.
  ASSERT_TRUE(test::waitUntil([&] { return shows(form, says); }, std::chrono::seconds(5))) << c.says;
  if (c.action) {
    // Exactly one: the refused request was sent, and not sent again by itself.
    EXPECT_EQ(server_.count("api", c.action), 1);
  }
  c.change(form);
  // No wait here, so the refusal has to be cleared within the change itself.
  EXPECT_FALSE(shows(form, says)) << "the form changed";
}

INSTANTIATE_TEST_SUITE_P(Forms, FormRefusals, ::testing::Range(0, static_cast<int>(FormErrors::refusalCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(FormErrors::refusalCases()[info.param].name);
                         });

// Shares tooMuchCases() with Cents below, so a row added there is run with both kinds of amount.
class TooMuch : public FormErrors, public ::testing::WithParamInterface<int> {};

const std::vector<TooMuchCase>& FormErrors::tooMuchCases() {
  static const std::vector<TooMuchCase> all = {
      {"TopUp",
       [](FormErrors& t) -> ZvPage* {
         auto* page = new TopUpScreen(t.amina().core, 0);
         t.show(page);
         page->fromField()->setText("0755 123 456");
         return page;
       },
       "zvTopUpAmount", "zvTopUpButton", "wallet_topup", nullptr},
      {"SendMoneyFromTheWallet",
       [](FormErrors& t) -> ZvPage* { return t.show(new SendMoneyScreen(t.amina().core, t.thread(t.direct_))); },
       "zvSendAmount", "zvSendButton", "wallet_send", nullptr},
      {"SendMoneyByPhone",
       [](FormErrors& t) -> ZvPage* {
         // Same screen, field and button as the wallet case above, but by phone the request to
         // watch for is transfer_start, and both numbers have to be right first.
         auto* page = new SendMoneyScreen(t.amina().core, t.thread(t.direct_));
         t.show(page);
         page->setSource("phone");
         page->toField()->setText("0755 222 333");
         page->fromField()->setText("0755 123 456");
         return page;
       },
       "zvSendAmount", "zvSendButton", "transfer_start", nullptr},
      {"Withdraw",
       [](FormErrors& t) -> ZvPage* {
         // The one row with words of its own: here an amount above the largest is answered with
         // what the wallet holds, TSh 10,000.
         auto* page = new WithdrawScreen(t.amina().core, Json{{"payout_fixed", 0}});
         t.show(page);
         page->passwordField()->setText("pw");
         return page;
       },
       "zvWithdrawAmount", "zvWithdrawButton", "wallet_withdraw", "Your wallet has TSh 10,000."},
      {"PayAUser",
       [](FormErrors& t) -> ZvPage* {
         auto* page = new PayUserScreen(t.amina().core, t.baraka().id, 0);
         t.show(page);
         EXPECT_TRUE(test::waitUntil([&] { return page->payee().has_value(); }));
         return page;
       },
       "zvPayAmount", "zvPay", "wallet_send", nullptr},
      {"Contribute",
       [](FormErrors& t) -> ZvPage* {
         return t.show(new ContributeScreen(t.amina().core, t.michango(t.baraka()), QStringLiteral("direct")));
       },
       "zvContributeAmount", "zvContributeButton", "michango_claim", nullptr},
      {"RecordedPayment",
       [](FormErrors& t) -> ZvPage* {
         // Amina is the organiser here, whereas the Contribute case pays into one that Baraka
         // organises.
         const QString id = t.michango(t.amina());
         return t.show(new AddPaymentScreen(t.amina().core, t.amina().core->michango().value(id)));
       },
       "zvAddPaymentAmount", "zvAddPaymentButton", "michango_add", nullptr},
      {"Debt",
       [](FormErrors& t) -> ZvPage* { return t.show(new DebtNewScreen(t.amina().core, t.thread(t.direct_))); },
       "zvDebtNewAmount", "zvDebtNewSend", "shop_debt_new", nullptr},
      {"DebtPayment",
       [](FormErrors& t) -> ZvPage* {
         wait(loadDebts(t.amina().core));
         return t.show(new DebtPayScreen(t.amina().core, t.amina().core->debts().value(t.debtId_), false));
       },
       "zvDebtPayAmount", "zvDebtPaySave", "shop_debt_pay", nullptr},
      {"Split",
       [](FormErrors& t) -> ZvPage* {
         auto* page = new SplitBillScreen(t.amina().core, t.thread(t.group_));
         t.show(page);
         page->titleField()->setText("Chakula");
         page->numberField()->setText("0755 123 456");
         page->setPicked(t.baraka().id, true);
         return page;
       },
       "zvSplitTotal", "zvSplitButton", "michango_split", nullptr},
      {"Mchezo",
       [](FormErrors& t) -> ZvPage* {
         auto* page = new MchezoCreateScreen(t.amina().core, t.thread(t.group_));
         t.show(page);
         page->nameField()->setText("Familia");
         return page;
       },
       "zvMchezoAmount", "zvMchezoButton", "michango_upatu_create", nullptr},
      {"MichangoTarget",
       [](FormErrors& t) -> ZvPage* {
         // In a group the title is filled in, so the target is what is wrong. MoneyRequest opens
         // the same screen on a direct chat and fills in no title.
         auto* page = new CreateMichangoScreen(t.amina().core, t.thread(t.group_));
         t.show(page);
         page->titleField()->setText("Harusi");
         return page;
       },
       "zvCreateTarget", "zvCreateButton", "michango_create", nullptr},
      {"MoneyRequest",
       [](FormErrors& t) -> ZvPage* { return t.show(new CreateMichangoScreen(t.amina().core, t.thread(t.direct_))); },
       "zvCreateTarget", "zvCreateButton", "michango_create", nullptr},
      {"EventTarget",
       [](FormErrors& t) -> ZvPage* {
         auto* page = new CreateEventScreen(t.amina().core, t.thread(t.group_));
         t.show(page);
         // Switched on before the test looks for zvEventTarget; the EventName error uses this
         // screen without collecting.
         page->setCollect(true);
         line(page, "zvEventTitleField")->setText("Harusi");
         return page;
       },
       "zvEventTarget", "zvEventPost", "event_create", nullptr},
  };
  return all;
}

TEST_P(TooMuch, IsCalledTooMuchAndNothingIsSent) {
  const TooMuchCase& c = tooMuchCases()[GetParam()];
  ZvPage* page = c.open(*this);
  ASSERT_TRUE(page);
  QLineEdit* amount = line(page, c.amount);
  ASSERT_TRUE(amount);
  amount->setText(kHuge);
  // Moves the fixture's clock without really waiting; the qWait after it gives the event loop real
  // time to run whatever that made due.
  time_.advance(std::chrono::seconds(1));  // past any wait for a quote
  QTest::qWait(50);
  press(page, c.button);
  const QString says = QString::fromUtf8(c.says ? c.says : kTooMuch);
  EXPECT_TRUE(test::waitUntil([&] { return shows(page, says); }, std::chrono::seconds(5))) << says.toStdString();
  // Checked after the message has appeared, so the form has finished dealing with the press.
  EXPECT_EQ(server_.count("api", c.action), 0);
  // Typed with group marks, the same.
  amount->setText("1,000,000,000");
  // 1,000,000,000 is the first amount past the largest, where kHuge was far beyond it, so this
  // tries the edge as well as the commas.
  press(page, c.button);
  EXPECT_TRUE(shows(page, says)) << says.toStdString();
  EXPECT_EQ(server_.count("api", c.action), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, TooMuch, ::testing::Range(0, static_cast<int>(FormErrors::tooMuchCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(FormErrors::tooMuchCases()[info.param].name);
                         });

class Cents : public FormErrors, public ::testing::WithParamInterface<int> {};

// The digits around a decimal point are never joined into a larger amount: each form says so and
// sends nothing, with no money attempt begun.
TEST_P(Cents, AreRefusedAndNothingIsSent) {
  // Opens the forms just as TooMuch does but does not use the row's own text: the withdraw form
  // too must speak of cents and not of the balance.
  const TooMuchCase& c = tooMuchCases()[GetParam()];
  ZvPage* page = c.open(*this);
  ASSERT_TRUE(page);
  QLineEdit* amount = line(page, c.amount);
  ASSERT_TRUE(amount);
  // With the marks merely dropped these would become 250075, 15, 250000 and 1050. "2500.00" is
  // refused though its cents are nothing, and "10,50" because its comma is not followed by a group
  // of three digits.
  for (const char* typed : {"2,500.75", "1.5", "2500.00", "10,50"}) {
    amount->setText(typed);
    time_.advance(std::chrono::seconds(1));  // past any wait for a quote
    QTest::qWait(20);
    press(page, c.button);
    EXPECT_TRUE(test::waitUntil([&] { return shows(page, kWhole); }, std::chrono::seconds(5))) << typed;
    // The count runs over the whole test, so a request caused by an earlier value in the list
    // would show up here too.
    EXPECT_EQ(server_.count("api", c.action), 0) << typed;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Cents, ::testing::Range(0, static_cast<int>(FormErrors::tooMuchCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(FormErrors::tooMuchCases()[info.param].name);
                         });

// A price above the largest would be saved as no price at all: the business page refuses it.
TEST_F(FormErrors, ABusinessPriceAboveTheLargestIsRefused) {
  auto* page = new BusinessScreen(amina().core);
  show(page);
  // Typing starts after the page has finished loading, so the name and the item are added to a
  // settled form.
  ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
  line(page, "zvBusinessName")->setText("Duka la Amina");
  page->addItem();
  ASSERT_FALSE(page->items().empty());
  // addItem() puts its row last, so back() is the one just added, whatever the page held before.
  _Item* item = page->items().back();
  item->nameField()->setText("Sukari");
  item->priceField()->setText(kHuge);
  // The business and the item both have names by now, which leaves the price as the reason for a
  // refusal.
  press(page, "zvBusinessSave");
  EXPECT_TRUE(shows(page, kTooMuch));
  EXPECT_EQ(server_.count("api", "business_save"), 0);
  item->priceField()->setText("2,500");
  // Changing the price is enough to clear the line; the page has not been pressed again.
  EXPECT_FALSE(shows(page, kTooMuch)) << "the price changed";
  // A price with cents would be saved as none too; in whole shillings it is saved as typed.
  item->priceField()->setText("2,500.50");
  // Pressed with 2,500.50, which is under the largest amount, so it is the cents that must be
  // refused and the text is the other one.
  press(page, "zvBusinessSave");
  EXPECT_TRUE(shows(page, kWhole));
  EXPECT_EQ(server_.count("api", "business_save"), 0);
  item->priceField()->setText("2,500");
  press(page, "zvBusinessSave");
  // Saving takes a moment, so the test waits for the request. The two refused presses sent none,
  // which makes this the first, and the ASSERT keeps the loop below from passing with nothing to
  // look at.
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "business_save") == 1; }));
  for (const dev::Request& request : server_.requests()) {
    if (request.action == "business_save") {
      // The added item is the last product in the request. Its price must go out as the number
      // 2500, with the comma typed in "2,500" taken away.
      EXPECT_EQ((*parseJson(request.body))["products"].back()["price"], 2500);
    }
  }
}

}  // namespace
}  // namespace zv
