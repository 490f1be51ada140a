// Forms in windows over the app, against the fake server: what the user wrote is not thrown away by a
// click beside the window or by Escape; a form left as it opened closes at once.
#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "money_fixture.h"
#include "qt_print.h"
#include "track.h"
#include "wait.h"
#include "ui/community/mtaa_screens.h"
#include "ui/home/people/new_chat.h"
#include "ui/kit/controls.h"
#include "ui/kit/screen_parts.h"
#include "ui/money/michango_list_screens.h"
#include "ui/money/pesa_group_screens.h"
#include "ui/money/send_money_screen.h"
#include "ui/money/topup_screen.h"
#include "ui/shop/shop_lists.h"

namespace zv {
namespace {

using test::track;

class FormWindows;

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
  std::function<ZvPage*(FormWindows&)> make;
  std::function<void(FormWindows&, ZvPage*)> change;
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

  // Opens the form as the app does; gives what it closes with once it closes.
  std::shared_ptr<std::optional<QVariant>> open(ZvPage* form) {
    auto closed = track(openSubScreen(nav_->top(), form));
    settle();
    EXPECT_TRUE(newestLayer() && newestLayer()->isAncestorOf(form)) << "the form is in a window";
    return closed;
  }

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
  static FilterChipZv* chip(ZvPage* form, const QString& label) {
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

// A top-up sent, a search and a tab hold no draft and close at once; a typed amount not sent yet, an
// unticked member, another period and a picked day do, and ask.
const std::vector<ChangeCase>& FormWindows::changeCases() {
  static const std::vector<ChangeCase> all = {
      {"TopUpTyped", [](FormWindows& t) -> ZvPage* { return new TopUpScreen(t.amina().core, 0); },
       [](FormWindows&, ZvPage* form) { QTest::keyClicks(static_cast<TopUpScreen*>(form)->amountField(), "20000"); },
       true},
      {"TopUpSent", [](FormWindows& t) -> ZvPage* { return new TopUpScreen(t.amina().core, 0); },
       [](FormWindows&, ZvPage* form) {
         auto* topUp = static_cast<TopUpScreen*>(form);
         QTest::keyClicks(topUp->amountField(), "20000");
         topUp->fromField()->clear();
         QTest::keyClicks(topUp->fromField(), "0755 123 456");
         form->findChild<QAbstractButton*>("zvTopUpButton")->click();
         ASSERT_TRUE(test::waitUntil([topUp] { return topUp->record().has_value(); }));
         EXPECT_EQ((*topUp->record())["status"], "collecting") << "waits for the payment";
       },
       false},
      {"ShopsNearYouSearch", [](FormWindows& t) -> ZvPage* { return new NearbyScreen(t.amina().core); },
       [](FormWindows&, ZvPage* form) { QTest::keyClicks(static_cast<NearbyScreen*>(form)->searchField(), "duka"); },
       false},
      {"SendMoneyTab",
       [](FormWindows& t) -> ZvPage* { return new SendMoneyScreen(t.amina().core, t.amina().core->thread(t.direct_)); },
       [](FormWindows&, ZvPage* form) { chip(form, "Mobile money")->click(); }, false},
      {"SplitBillUnticked",
       [](FormWindows& t) -> ZvPage* { return new SplitBillScreen(t.amina().core, t.amina().core->thread(t.group_)); },
       [](FormWindows&, ZvPage* form) {
         auto* split = static_cast<SplitBillScreen*>(form);
         ASSERT_FALSE(split->boxes().empty());
         ASSERT_TRUE(split->boxes().front()->isChecked());
         split->boxes().front()->click();
         EXPECT_EQ(split->picked().size(), split->others().size() - 1);
       },
       true},
      {"MchezoWeek",
       [](FormWindows& t) -> ZvPage* { return new MchezoCreateScreen(t.amina().core, t.amina().core->thread(t.group_)); },
       [](FormWindows&, ZvPage* form) {
         chip(form, "Week")->click();
         EXPECT_EQ(static_cast<MchezoCreateScreen*>(form)->every(), "weekly");
       },
       true},
      {"MchezoPickedDay",
       [](FormWindows& t) -> ZvPage* { return new MchezoCreateScreen(t.amina().core, t.amina().core->thread(t.group_)); },
       [](FormWindows& t, ZvPage* form) {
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
      ZvPage* form = c.make(*this);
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

}  // namespace
}  // namespace zv
