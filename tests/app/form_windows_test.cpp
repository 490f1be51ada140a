// Forms in windows over the app, against the fake server: what the user wrote is not thrown away by a
// click beside the window or by Escape; a form left as it opened closes at once.
#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "football_actions.h"
#include "money_fixture.h"
#include "qt_print.h"
#include "track.h"
#include "wait.h"
#include "ui/account/account_pages.h"
#include "ui/account/account_parts.h"
#include "ui/community/jumuiya_edit.h"
#include "ui/community/mtaa_screens.h"
#include "ui/games/football_screen.h"
#include "ui/home/me_pane.h"
#include "ui/home/people/new_chat.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "ui/money/michango_list_screens.h"
#include "ui/money/michango_screens.h"
#include "ui/money/michango_tools_screens.h"
#include "ui/money/pesa_group_screens.h"
#include "ui/money/send_money_screen.h"
#include "ui/money/topup_screen.h"
#include "ui/settings/profile_screen.h"
#include "ui/settings/report_screen.h"
#include "ui/shop/order_screens.h"
#include "ui/shop/shop_lists.h"
#include "ui/tools/quick_replies.h"
#include "ui/tools/schedule_screens.h"

namespace zv {
namespace {

using test::track;

class FormWindows;
struct LateAnswerCase;

// A form, how to make it, and the field the user writes in.
struct FormCase {
  const char* name;
  std::function<ZvPage*(FormWindows&)> make;
  std::function<QWidget*(ZvPage*)> field;
};

enum class Dismiss { Beside, Escape };

// A form, what the user does in it, and whether that leaves a draft: a click beside the window or
// Escape then asks first.
struct ChangeCase {
  const char* name;
  std::function<QWidget*(FormWindows&)> make;  // a page, or the body of a window
  std::function<void(FormWindows&, QWidget*)> change;
  bool asks;
};

QString writtenIn(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
  if (auto* box = qobject_cast<QPlainTextEdit*>(field)) return box->toPlainText();
  return {};
}

class FormWindows : public test::MoneyFixture {
 public:
  static const std::vector<FormCase>& cases();
  static const std::vector<ChangeCase>& changeCases();

 protected:
  void SetUp() override {
    MoneyFixture::SetUp();
    // Wide enough for a form to open in a window over the app rather than on the page stack.
    window_.resize(1100, 800);
    QApplication::setActiveWindow(&window_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  void TearDown() override {
    ZvLayer::closeAll(&window_);
    settle();
    MoneyFixture::TearDown();
  }

  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Opens the form as the app does, a page as a screen over the app and anything else as the body of a
  // window; gives what it closes with once it closes.
  std::shared_ptr<std::optional<QVariant>> open(QWidget* form) {
    auto* page = qobject_cast<ZvPage*>(form);
    auto closed = page ? track(openSubScreen(nav_->top(), page))
                       : track(showZvWindow(nav_->top(), trTitle("Account", "Akaunti"), icons::user, Zv::brand(), form));
    settle();
    EXPECT_TRUE(newestLayer() && newestLayer()->isAncestorOf(form)) << "the form is in a window";
    return closed;
  }

  // A match to predict, an hour from now.
  long long addMatch(const char* home) {
    return server_.withWorld([&](dev::World& world) {
      const long long at = dev::footballOf(world).now() + 60 * dev::kFootballMinute;
      return dev::addFootballMatch(world, "NBC Premier League", home, "Young Africans", at).id;
    });
  }

  // Types a score on a match of the football screen, once it has loaded.
  static void typeScore(FootballScreen* screen, long long match, const char* home, const char* away) {
    ASSERT_TRUE(test::waitUntil([screen] { return screen->reply().has_value(); }));
    const FootballScreen::ScoreFields fields = screen->scoreFields(match);
    ASSERT_TRUE(fields.home && fields.away);
    // Clicked into, as the user does, then typed in.
    for (const auto& [field, score] : {std::pair{fields.home.data(), home}, std::pair{fields.away.data(), away}}) {
      QTest::mouseClick(field, Qt::LeftButton);
      QTest::keyClicks(field, score);
    }
  }

  // Predicts a match as the user does, and waits for "Prediction saved" and the list loaded again.
  void predict(FootballScreen* screen, long long match) {
    QAbstractButton* button = nullptr;
    for (QWidget* card : screen->findChildren<QWidget*>("zvFootballCard"))
      if (card->property("matchId").toLongLong() == match) button = card->findChild<QAbstractButton*>("zvFootballPredict");
    ASSERT_NE(button, nullptr);
    const int before = server_.count("api", "football_predict");
    button->click();
    ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "football_predict") > before && !screen->busyMatch(); }));
    settle();
    auto* said = window_.findChild<QLabel*>("zvSayBar");
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(), "Prediction saved");
  }

  // A page of two choices, the first chosen, as radio buttons.
  static ZvPage* radioPage() {
    auto* page = new ZvPage;
    auto* column = new QVBoxLayout(page);
    auto* cash = new QRadioButton("Cash", page);
    cash->setObjectName("zvCash");
    cash->setChecked(true);
    auto* phone = new QRadioButton("Mobile money", page);
    phone->setObjectName("zvPhone");
    column->addWidget(cash);
    column->addWidget(phone);
    return page;
  }
  static void clickRadio(QWidget* form, const char* name) {
    auto* radio = form->findChild<QRadioButton*>(name);
    ASSERT_NE(radio, nullptr);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
  }

  // "Who paid" of a recorded payment, its list opened and an item picked with Enter.
  static void pickWho(QWidget* form, int index) {
    QComboBox* who = static_cast<AddPaymentScreen*>(form)->whoField();
    ASSERT_GT(who->count(), index);
    who->showPopup();
    settle();
    who->view()->setCurrentIndex(who->model()->index(index, 0));
    QTest::keyClick(who->view(), Qt::Key_Return);
    settle();
    EXPECT_EQ(who->currentIndex(), index);
  }

  long long match_ = 0, other_ = 0;  // matches of the football rows

  // Runs forms whose request the server answers late (see LateAnswerCase).
  void answerLate(const std::vector<LateAnswerCase>& cases);

  // The newest layer over the window: a click beside a window lands on it.
  QWidget* newestLayer() {
    const QList<QWidget*> layers = window_.findChildren<QWidget*>("zvLayer", Qt::FindDirectChildrenOnly);
    for (auto it = layers.crbegin(); it != layers.crend(); ++it)
      if ((*it)->isVisible()) return *it;
    return nullptr;
  }

  // The title of the question open over the window; empty when none is.
  QString question() {
    for (QWidget* frame : window_.findChildren<QWidget*>("zvWindow"))
      if (frame->isVisible() && frame->findChild<QAbstractButton*>("zvConfirmAction"))
        return frame->findChild<QLabel*>("zvWindowTitle")->text();
    return {};
  }

  // A chip of the form, by its label.
  static FilterChipZv* chip(QWidget* form, const QString& label) {
    for (FilterChipZv* one : form->findChildren<FilterChipZv*>())
      if (one->text() == label) return one;
    ADD_FAILURE() << "no chip " << label.toStdString();
    return nullptr;
  }

  QAbstractButton* answer(const char* name) {
    for (QAbstractButton* button : window_.findChildren<QAbstractButton*>(QString::fromLatin1(name)))
      if (button->isVisible()) return button;
    ADD_FAILURE() << "no " << name;
    return nullptr;
  }

  // As the user does: a click on the dimmed area in a corner, or Escape to what has the keyboard.
  void dismiss(Dismiss how) {
    if (how == Dismiss::Beside) {
      QTest::mouseClick(newestLayer(), Qt::LeftButton, {}, QPoint(6, 6));
    } else {
      QWidget* focused = QApplication::focusWidget();
      QTest::keyClick(focused ? focused : newestLayer(), Qt::Key_Escape);
    }
    settle();
  }
};

const std::vector<FormCase>& FormWindows::cases() {
  static const std::vector<FormCase> all = {
      {"MtaaPost", [](FormWindows& t) -> ZvPage* { return new MtaaWrite(t.amina().core); },
       [](ZvPage* form) -> QWidget* { return static_cast<MtaaWrite*>(form)->postField(); }},
      {"RequestMoney",
       [](FormWindows& t) -> ZvPage* {
         return new CreateMichangoScreen(t.amina().core, t.amina().core->thread(t.direct_));
       },
       [](ZvPage* form) -> QWidget* { return static_cast<CreateMichangoScreen*>(form)->titleField(); }},
      {"NewGroup", [](FormWindows& t) -> ZvPage* { return new NewGroupScreen(t.amina().core); },
       [](ZvPage* form) -> QWidget* { return static_cast<NewGroupScreen*>(form)->nameField(); }},
  };
  return all;
}

// Request money opens with the user's number and name filled in: that is not the user's writing.
TEST_F(FormWindows, AFormLeftAsItOpenedClosesAtOnce) {
  for (const FormCase& c : cases()) {
    for (const Dismiss how : {Dismiss::Beside, Dismiss::Escape}) {
      auto closed = open(c.make(*this));
      dismiss(how);
      ASSERT_TRUE(closed->has_value()) << c.name << (how == Dismiss::Beside ? " beside" : " escape");
      EXPECT_FALSE(closed->value().isValid()) << c.name;
      EXPECT_EQ(question(), "") << c.name;
    }
  }
}

// Typed, then a click beside the window and Escape ask and keep it open, the question closing on its
// own Escape or scrim without asking; "Keep writing" leaves the text as typed; "Discard" closes it.
TEST_F(FormWindows, WhatTheUserTypedSurvivesAClickBesideAndEscapeUntilDiscarded) {
  const QString typed = QStringLiteral("Nauza baiskeli");
  for (const FormCase& c : cases()) {
    ZvPage* form = c.make(*this);
    auto closed = open(form);
    QWidget* field = c.field(form);
    field->setFocus();
    QTest::keyClicks(field, typed);
    const QString held = writtenIn(field);
    ASSERT_TRUE(held.contains(typed)) << c.name;

    dismiss(Dismiss::Beside);
    ASSERT_EQ(question(), "Discard what you wrote?") << c.name;
    EXPECT_EQ(answer("zvConfirmAction")->text(), "Discard") << c.name;
    EXPECT_EQ(answer("zvConfirmCancel")->text(), "Keep writing") << c.name;
    dismiss(Dismiss::Escape);  // the question's own Escape
    EXPECT_EQ(question(), "") << c.name;
    EXPECT_FALSE(closed->has_value()) << c.name;

    dismiss(Dismiss::Escape);
    EXPECT_EQ(question(), "Discard what you wrote?") << c.name;
    dismiss(Dismiss::Beside);  // beside the question
    EXPECT_EQ(question(), "") << c.name;

    dismiss(Dismiss::Escape);
    ASSERT_EQ(question(), "Discard what you wrote?") << c.name;
    answer("zvConfirmCancel")->click();
    settle();
    EXPECT_EQ(question(), "") << c.name;
    ASSERT_FALSE(closed->has_value()) << c.name;
    EXPECT_TRUE(form->isVisible()) << c.name;
    EXPECT_EQ(writtenIn(field), held) << c.name;

    dismiss(Dismiss::Beside);
    ASSERT_EQ(question(), "Discard what you wrote?") << c.name;
    answer("zvConfirmAction")->click();
    ASSERT_TRUE(test::waitUntil([&] { return closed->has_value(); })) << c.name;
    EXPECT_FALSE(closed->value().isValid()) << c.name;
    EXPECT_EQ(question(), "") << c.name;
  }
}

// A top-up sent, a saved prediction, a search, a tab, a language chip, the owner's mark on their own
// shop and a pick of the value already held hold no draft and close at once; a typed amount not sent
// yet, an unticked member, another period, a picked day, another pick in a list and a score typed on
// a match not predicted yet do, and ask.
const std::vector<ChangeCase>& FormWindows::changeCases() {
  static const std::vector<ChangeCase> all = {
      {"TopUpTyped", [](FormWindows& t) -> QWidget* { return new TopUpScreen(t.amina().core, 0); },
       [](FormWindows&, QWidget* form) { QTest::keyClicks(static_cast<TopUpScreen*>(form)->amountField(), "20000"); },
       true},
      {"TopUpSent", [](FormWindows& t) -> QWidget* { return new TopUpScreen(t.amina().core, 0); },
       [](FormWindows&, QWidget* form) {
         auto* topUp = static_cast<TopUpScreen*>(form);
         QTest::keyClicks(topUp->amountField(), "20000");
         topUp->fromField()->clear();
         QTest::keyClicks(topUp->fromField(), "0755 123 456");
         form->findChild<QAbstractButton*>("zvTopUpButton")->click();
         ASSERT_TRUE(test::waitUntil([topUp] { return topUp->record().has_value(); }));
         EXPECT_EQ((*topUp->record())["status"], "collecting") << "waits for the payment";
       },
       false},
      {"FootballPredicted",
       [](FormWindows& t) -> QWidget* {
         t.match_ = t.addMatch("Simba SC");
         return new FootballScreen(t.amina().core);
       },
       [](FormWindows& t, QWidget* form) {
         auto* screen = static_cast<FootballScreen*>(form);
         typeScore(screen, t.match_, "2", "1");
         t.predict(screen, t.match_);
       },
       false},
      {"FootballTypedOnAnotherMatch",
       [](FormWindows& t) -> QWidget* {
         t.match_ = t.addMatch("Simba SC");
         t.other_ = t.addMatch("Azam FC");
         return new FootballScreen(t.amina().core);
       },
       [](FormWindows& t, QWidget* form) {
         auto* screen = static_cast<FootballScreen*>(form);
         typeScore(screen, t.other_, "0", "0");
         typeScore(screen, t.match_, "2", "1");
         t.predict(screen, t.match_);
       },
       true},
      {"ShopsNearYouSearch", [](FormWindows& t) -> QWidget* { return new NearbyScreen(t.amina().core); },
       [](FormWindows&, QWidget* form) { QTest::keyClicks(static_cast<NearbyScreen*>(form)->searchField(), "duka"); },
       false},
      {"ShopsNearYouOwnShop", [](FormWindows& t) -> QWidget* { return new NearbyScreen(t.baraka().core); },
       [](FormWindows&, QWidget* form) {
         const Json mine = {{"id", "s1"}, {"name", "Duka la Baraka"}, {"items", 2}, {"mine", true}};
         static_cast<NearbyScreen*>(form)->takeShops(Json{{"shops", Json::array({mine})}});
         settle();
         auto* mark = form->findChild<QAbstractButton*>("zvNearbyMine");
         ASSERT_NE(mark, nullptr);
         mark->click();
       },
       false},
      {"AccountLanguageChip",
       [](FormWindows& t) -> QWidget* {
         return new _MePane([](const QString&) {}, [] {}, t.amina().core, {}, true, nullptr);
       },
       [](FormWindows&, QWidget* form) { chip(form, "Kiswahili")->click(); }, false},
      {"SendMoneyTab",
       [](FormWindows& t) -> QWidget* { return new SendMoneyScreen(t.amina().core, t.amina().core->thread(t.direct_)); },
       [](FormWindows&, QWidget* form) { chip(form, "Mobile money")->click(); }, false},
      {"WhoPaidPickedAgain",
       [](FormWindows& t) -> QWidget* {
         const QString id = t.addMichango(t.amina(), t.group_);
         return new AddPaymentScreen(t.amina().core, t.amina().core->michango().value(id));
       },
       [](FormWindows&, QWidget* form) { pickWho(form, static_cast<AddPaymentScreen*>(form)->whoField()->currentIndex()); },
       false},
      {"WhoPaidAnother",
       [](FormWindows& t) -> QWidget* {
         const QString id = t.addMichango(t.amina(), t.group_);
         return new AddPaymentScreen(t.amina().core, t.amina().core->michango().value(id));
       },
       [](FormWindows&, QWidget* form) { pickWho(form, static_cast<AddPaymentScreen*>(form)->whoField()->currentIndex() + 1); },
       true},
      {"RadioChosenAgain", [](FormWindows&) -> QWidget* { return radioPage(); },
       [](FormWindows&, QWidget* form) { clickRadio(form, "zvCash"); }, false},
      {"RadioAnotherThenBack", [](FormWindows&) -> QWidget* { return radioPage(); },
       [](FormWindows&, QWidget* form) {
         clickRadio(form, "zvPhone");
         clickRadio(form, "zvCash");
       },
       false},
      {"RadioAnother", [](FormWindows&) -> QWidget* { return radioPage(); },
       [](FormWindows&, QWidget* form) { clickRadio(form, "zvPhone"); }, true},
      {"SplitBillUnticked",
       [](FormWindows& t) -> QWidget* { return new SplitBillScreen(t.amina().core, t.amina().core->thread(t.group_)); },
       [](FormWindows&, QWidget* form) {
         auto* split = static_cast<SplitBillScreen*>(form);
         ASSERT_FALSE(split->boxes().empty());
         ASSERT_TRUE(split->boxes().front()->isChecked());
         split->boxes().front()->click();
         EXPECT_EQ(split->picked().size(), split->others().size() - 1);
       },
       true},
      {"MchezoWeek",
       [](FormWindows& t) -> QWidget* { return new MchezoCreateScreen(t.amina().core, t.amina().core->thread(t.group_)); },
       [](FormWindows&, QWidget* form) {
         chip(form, "Week")->click();
         EXPECT_EQ(static_cast<MchezoCreateScreen*>(form)->every(), "weekly");
       },
       true},
      {"MchezoPickedDay",
       [](FormWindows& t) -> QWidget* { return new MchezoCreateScreen(t.amina().core, t.amina().core->thread(t.group_)); },
       [](FormWindows& t, QWidget* form) {
         auto* mchezo = static_cast<MchezoCreateScreen*>(form);
         const QDate before = mchezo->start();
         mchezo->dateButton()->click();
         settle();
         auto* calendar = t.window_.findChild<QCalendarWidget*>("zvMchezoCalendar");
         ASSERT_NE(calendar, nullptr);
         emit calendar->activated(before.addDays(3));
         settle();
         EXPECT_EQ(mchezo->start(), before.addDays(3));
       },
       true},
  };
  return all;
}

TEST_F(FormWindows, OnlyWhatWouldBeLostAsks) {
  for (const ChangeCase& c : changeCases()) {
    for (const Dismiss how : {Dismiss::Beside, Dismiss::Escape}) {
      const std::string name = std::string(c.name) + (how == Dismiss::Beside ? ", beside" : ", Escape");
      SCOPED_TRACE(name);
      QWidget* form = c.make(*this);
      auto closed = open(form);
      c.change(*this, form);
      settle();
      ASSERT_FALSE(closed->has_value());
      dismiss(how);
      if (!c.asks) {
        EXPECT_EQ(question(), "");
        EXPECT_TRUE(closed->has_value()) << "closes at once";
        ZvLayer::closeAll(&window_);  // whatever was left open, for the next case
        settle();
        continue;
      }
      ASSERT_EQ(question(), "Discard what you wrote?");
      EXPECT_FALSE(closed->has_value());
      answer("zvConfirmAction")->click();
      ASSERT_TRUE(test::waitUntil([&] { return closed->has_value(); }));
    }
  }
}

// A form whose request the server answers a second late: how the user fills it in and sends it, whether
// it is busy, what the window shows once the answer comes, and whether the form is then the user's draft
// where the window is still open.
struct LateAnswerCase {
  const char* name;
  const char* action;
  dev::Control answer;
  std::function<QWidget*()> make;  // a page, or the body of a window
  std::function<void(QWidget*)> send;
  std::function<bool(QWidget*)> busy;
  std::function<void(QWidget*, const std::optional<QVariant>& closed)> answered;
  bool draft = true;
};

constexpr std::chrono::milliseconds kLate{1000};
const QString kBusy = QStringLiteral("Server busy, try again");

dev::Control refusedLate(int status) {
  return dev::Control{.delay = kLate, .status = status, .body = R"({"success":false,"error":"Server busy, try again"})"};
}

// The form's error line shows the refusal.
void expectRefusalOn(QWidget* form, const char* errorLine) {
  auto* line = form->findChild<QLabel*>(errorLine);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text(), kBusy);
}

// While its request has had no answer, a click beside the window and Escape leave it open, asking
// nothing; the answer is then shown in it as if nothing had been pressed: a refusal over the form as it
// was typed, which is a draft again; a success with its confirmation; a payment the server took, which
// is no draft, so Escape then closes the window at once.
void FormWindows::answerLate(const std::vector<LateAnswerCase>& cases) {
  for (const LateAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_.withWorld([&](dev::World& world) { dev::setWallet(world, amina().id.toStdString(), 10000); });
    server_.control("api", c.action, c.answer);
    QWidget* form = c.make();
    QPointer<QWidget> kept(form);
    auto closed = open(form);
    c.send(form);
    settle();
    ASSERT_TRUE(c.busy(form)) << "the request is on its way";
    for (const Dismiss how : {Dismiss::Beside, Dismiss::Escape}) {
      dismiss(how);
      EXPECT_EQ(question(), "");
      EXPECT_FALSE(closed->has_value()) << "the window stays while its request is on its way";
    }
    ASSERT_TRUE(test::waitUntil([&] { return closed->has_value() || (kept && !c.busy(kept)); }));
    settle();
    EXPECT_EQ(server_.count("api", c.action), 1) << "sent once";
    c.answered(kept, *closed);
    if (!closed->has_value()) {
      dismiss(Dismiss::Escape);
      EXPECT_EQ(question(), c.draft ? QStringLiteral("Discard what you wrote?") : QString());
      EXPECT_EQ(closed->has_value(), !c.draft) << (c.draft ? "a draft again" : "what went is no draft");
    }
    server_.clearControls();
    server_.clearRequests();
    ZvLayer::closeAll(&window_);
    settle();
  }
}

// Forms on the kit's send: a new group refused, a payment refused, a payment made.
TEST_F(FormWindows, AWindowLeftWhileItsRequestIsOnItsWayShowsTheAnswer) {
  const auto sendMoney = [](QWidget* form) {
    auto* page = static_cast<SendMoneyScreen*>(form);
    QTest::keyClicks(page->amountField(), "2000");
    page->button()->click();
  };
  const auto sendMoneyBusy = [](QWidget* form) { return static_cast<SendMoneyScreen*>(form)->busy(); };
  answerLate({
      {"NewGroupRefused", "create_group", refusedLate(503), [this]() -> QWidget* { return new NewGroupScreen(amina().core); },
       [](QWidget* form) {
         auto* page = static_cast<NewGroupScreen*>(form);
         QTest::keyClicks(page->nameField(), "Wazazi");
         auto* member = form->findChild<QAbstractButton*>("zvGroupCandidate");
         ASSERT_NE(member, nullptr);
         member->click();
         ASSERT_EQ(page->selected().size(), 1u);
         form->findChild<QAbstractButton*>("zvCreateGroup")->click();
       },
       [](QWidget* form) { return static_cast<NewGroupScreen*>(form)->busy(); },
       [](QWidget* form, const std::optional<QVariant>& closed) {
         auto* page = static_cast<NewGroupScreen*>(form);
         ASSERT_FALSE(closed.has_value());
         EXPECT_EQ(page->error(), kBusy);
         expectRefusalOn(form, "zvNewGroupError");
         EXPECT_EQ(page->nameField()->text(), "Wazazi");
         EXPECT_EQ(page->selected().size(), 1u);
       }},
      {"SendMoneyRefused", "wallet_send", refusedLate(409),
       [this]() -> QWidget* { return new SendMoneyScreen(amina().core, amina().core->thread(direct_)); }, sendMoney,
       sendMoneyBusy,
       [](QWidget* form, const std::optional<QVariant>& closed) {
         auto* page = static_cast<SendMoneyScreen*>(form);
         ASSERT_FALSE(closed.has_value());
         EXPECT_EQ(page->errorText(), kBusy);
         EXPECT_EQ(page->amountField()->text(), "2000");
       }},
      {"SendMoneyDone", "wallet_send", dev::Control::delayed(kLate),
       [this]() -> QWidget* { return new SendMoneyScreen(amina().core, amina().core->thread(direct_)); }, sendMoney,
       sendMoneyBusy,
       [this](QWidget*, const std::optional<QVariant>& closed) {
         ASSERT_TRUE(closed.has_value()) << "a sent payment ends the form";
         EXPECT_EQ(closed->toBool(), true);
         auto* said = window_.findChild<QLabel*>("zvSayBar");
         ASSERT_NE(said, nullptr);
         EXPECT_TRUE(said->text().startsWith("Sent to ")) << said->text().toStdString();
         const long long left = server_.withWorld(
             [&](dev::World& world) { return dev::walletOf(world, amina().id.toStdString()).value_or(-1); });
         EXPECT_EQ(left, 8000) << "paid once";
       }},
  });
}

// Forms that keep their own busy state: a new community, a contribution and a shop rating refused; a
// contribution by prompt the server took.
TEST_F(FormWindows, AFormWithItsOwnSendHoldsItsWindowUntilTheAnswer) {
  const auto contribute = [this](const char* tab) {
    return [this, tab]() -> QWidget* {
      const QString id = addMichango(baraka(), group_, [](dev::Michango& m) { m.tovirex = true; });
      return new ContributeScreen(amina().core, id, QString::fromLatin1(tab));
    };
  };
  const auto contributeBusy = [](QWidget* form) { return static_cast<ContributeScreen*>(form)->busy(); };
  answerLate({
      {"NewCommunityRefused", "jumuiya_create", refusedLate(503),
       [this]() -> QWidget* { return new JumuiyaEditScreen(amina().core); },
       [](QWidget* form) {
         QLineEdit* name = static_cast<JumuiyaEditScreen*>(form)->nameField();
         name->setFocus();
         QTest::keyClicks(name, "Kwaya ya Tumaini");
         form->findChild<QAbstractButton*>("zvJumuiyaSave")->click();
       },
       [](QWidget* form) { return static_cast<JumuiyaEditScreen*>(form)->busy(); },
       [](QWidget* form, const std::optional<QVariant>& closed) {
         auto* page = static_cast<JumuiyaEditScreen*>(form);
         ASSERT_FALSE(closed.has_value());
         EXPECT_EQ(page->error(), kBusy);
         expectRefusalOn(form, "zvJumuiyaEditError");
         EXPECT_EQ(page->nameField()->text(), "Kwaya ya Tumaini");
       }},
      {"ContributeFromTheWalletRefused", "wallet_pay", refusedLate(409), contribute("wallet"),
       [](QWidget* form) {
         auto* page = static_cast<ContributeScreen*>(form);
         ASSERT_EQ(page->tab(), "wallet");
         page->amountField()->setFocus();
         QTest::keyClicks(page->amountField(), "2000");
         page->button()->click();
       },
       contributeBusy,
       [](QWidget* form, const std::optional<QVariant>& closed) {
         auto* page = static_cast<ContributeScreen*>(form);
         ASSERT_FALSE(closed.has_value());
         EXPECT_EQ(page->errorText(), kBusy);
         EXPECT_EQ(page->amountField()->text(), "2000");
         EXPECT_FALSE(page->result().has_value());
       }},
      {"RateTheShopRefused", "shop_rate", refusedLate(503),
       [this]() -> QWidget* { return new RateShopScreen(amina().core, Json{{"id", "o1"}}); },
       [](QWidget* form) {
         auto* page = static_cast<RateShopScreen*>(form);
         form->findChild<QAbstractButton*>("zvStar4")->click();
         page->commentField()->setFocus();
         QTest::keyClicks(page->commentField(), "Mboga safi");
         QAbstractButton* save = nullptr;
         for (QAbstractButton* button : form->findChildren<QAbstractButton*>())
           if (button->text() == "Save") save = button;
         ASSERT_NE(save, nullptr);
         save->click();
       },
       [](QWidget* form) { return static_cast<RateShopScreen*>(form)->busy(); },
       [this](QWidget* form, const std::optional<QVariant>& closed) {
         auto* page = static_cast<RateShopScreen*>(form);
         ASSERT_FALSE(closed.has_value());
         EXPECT_EQ(page->stars(), 4);
         EXPECT_EQ(page->commentField()->toPlainText(), "Mboga safi");
         auto* said = window_.findChild<QLabel*>("zvSayBar");
         ASSERT_NE(said, nullptr);
         EXPECT_EQ(said->text(), kBusy);
       }},
      {"ContributeByPromptTaken", "michango_pay", dev::Control::delayed(kLate), contribute("prompt"),
       [](QWidget* form) {
         auto* page = static_cast<ContributeScreen*>(form);
         ASSERT_EQ(page->tab(), "prompt");
         page->amountField()->setFocus();
         QTest::keyClicks(page->amountField(), "3000");
         page->fromField()->clear();
         QTest::keyClicks(page->fromField(), "0755 123 456");
         page->button()->click();
       },
       contributeBusy,
       [](QWidget* form, const std::optional<QVariant>& closed) {
         auto* page = static_cast<ContributeScreen*>(form);
         ASSERT_FALSE(closed.has_value());
         ASSERT_TRUE(page->result().has_value());
         EXPECT_TRUE(page->result()->waiting) << "waits for the payment";
         EXPECT_EQ(page->outcome()->title(), "Check your phone");
       },
       false},
  });
}

// Settings and tools forms, typed in and refused: a problem report, a profile, a quick reply and a
// scheduled message.
TEST_F(FormWindows, SettingsAndToolsFormsHoldTheirWindowUntilTheAnswer) {
  // Words typed in the form's field, then its button pressed; the refusal as the form shows it.
  const auto typed = [](const char* name, const char* action, std::function<QWidget*()> make,
                        std::function<QWidget*(QWidget*)> field, const char* button, std::function<bool(QWidget*)> busy,
                        std::function<QString(QWidget*)> refusal) {
    return LateAnswerCase{
        name, action, refusedLate(503), std::move(make),
        [field, button](QWidget* form) {
          QWidget* box = field(form);
          ASSERT_NE(box, nullptr);
          box->setFocus();
          QTest::keyClicks(box, " Habari za leo");
          auto* press = form->findChild<QAbstractButton*>(button);
          ASSERT_NE(press, nullptr);
          press->click();
        },
        std::move(busy),
        [field, refusal](QWidget* form, const std::optional<QVariant>& closed) {
          ASSERT_FALSE(closed.has_value()) << "the refusal is shown in the window";
          EXPECT_EQ(refusal(form), kBusy);
          EXPECT_TRUE(writtenIn(field(form)).endsWith(" Habari za leo")) << "as typed";
        }};
  };
  answerLate({
      typed("ReportAProblem", "report_problem", [this]() -> QWidget* { return new ReportScreen(amina().core); },
            [](QWidget* form) -> QWidget* { return form->findChild<QPlainTextEdit*>("zvReportText"); }, "zvSendButton",
            [](QWidget* form) { return static_cast<ReportScreen*>(form)->sending(); },
            [this](QWidget*) {
              auto* said = window_.findChild<QLabel*>("zvSayBar");
              return said ? said->text() : QString();
            }),
      typed("EditProfile", "profile", [this]() -> QWidget* { return new ProfileScreen(amina().core); },
            [](QWidget* form) -> QWidget* { return form->findChild<QLineEdit*>("zvFirstName"); }, "zvSaveButton",
            [](QWidget* form) { return static_cast<ProfileScreen*>(form)->saving(); },
            [](QWidget* form) { return static_cast<ProfileScreen*>(form)->error(); }),
      typed("AddAQuickReply", "team_replies_save",
            [this]() -> QWidget* { return new _QuickReplies(amina().core, amina().core->thread(direct_)); },
            [](QWidget* form) -> QWidget* { return static_cast<_QuickReplies*>(form)->field(); }, "zvAddQuickReply",
            [](QWidget* form) { return static_cast<_QuickReplies*>(form)->busy(); },
            [](QWidget* form) {
              auto* replies = static_cast<_QuickReplies*>(form);
              EXPECT_TRUE(replies->errorLabel()->isVisible());
              return replies->error();
            }),
      typed("ScheduleAMessage", "schedule_send",
            [this]() -> QWidget* { return new _ScheduleBody(amina().core, amina().core->thread(direct_), {}); },
            [](QWidget* form) -> QWidget* { return static_cast<_ScheduleBody*>(form)->messageField(); },
            "zvScheduleSubmit", [](QWidget* form) { return static_cast<_ScheduleBody*>(form)->busy(); },
            [](QWidget* form) { return static_cast<_ScheduleBody*>(form)->error(); }),
  });
}

// A form that stays open once its request went holds no draft: a number change refused keeps the number
// and password typed as a draft; once started, they went, so the code step closes at once, until a code
// is typed.
TEST_F(FormWindows, AFormLeftOpenByItsSentRequestClosesAtOnce) {
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->password = "siri yangu"; });
  const auto type = [](QWidget* page, const char* name, const QString& text) {
    auto* field = page->findChild<AccountField*>(name);
    ASSERT_NE(field, nullptr);
    field->edit()->setFocus();
    QTest::keyClick(field->edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field->edit(), text);
  };
  for (const Dismiss how : {Dismiss::Beside, Dismiss::Escape}) {
    SCOPED_TRACE(how == Dismiss::Beside ? "beside" : "Escape");
    auto* page = new ChangeNumberScreen(amina().core);
    auto closed = open(page);
    auto* go = page->findChild<QAbstractButton*>("zvChangeGo");
    ASSERT_NE(go, nullptr);
    type(page, "zvNewNumber", "0713 999 888");
    type(page, "zvChangePassword", "not my password");
    go->click();
    ASSERT_TRUE(test::waitUntil([&] { return !page->busy(); }));
    EXPECT_EQ(page->error(), "This password is not right.");
    dismiss(how);
    ASSERT_EQ(question(), "Discard what you wrote?") << "a refused number and password are a draft";
    answer("zvConfirmCancel")->click();
    settle();

    type(page, "zvChangePassword", "siri yangu");
    go->click();
    ASSERT_TRUE(test::waitUntil([&] { return page->codeStep() && !page->busy(); }));
    settle();
    EXPECT_FALSE(closed->has_value());
    dismiss(how);
    EXPECT_EQ(question(), "");
    EXPECT_TRUE(closed->has_value()) << "what went is no draft";
    ZvLayer::closeAll(&window_);
    settle();
  }
  // A code typed on the second step is the user's draft again.
  auto* page = new ChangeNumberScreen(amina().core);
  auto closed = open(page);
  type(page, "zvNewNumber", "0713 999 777");
  type(page, "zvChangePassword", "siri yangu");
  page->findChild<QAbstractButton*>("zvChangeGo")->click();
  ASSERT_TRUE(test::waitUntil([&] { return page->codeStep() && !page->busy(); }));
  settle();
  type(page, "zvChangeCode", "123");
  dismiss(Dismiss::Escape);
  EXPECT_EQ(question(), "Discard what you wrote?");
  EXPECT_FALSE(closed->has_value());
}

}  // namespace
}  // namespace zv
