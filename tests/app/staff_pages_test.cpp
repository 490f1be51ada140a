// The staff pages against the in-process fake server: who is staff, the counts page, problem reports
// with the hand-back of a conversation to the home shell, and Michango payouts.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "account_actions.h"
#include "base/async.h"
#include "chat_fixture.h"
#include "chat/desktop_alerts.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "main_menu_helpers.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "staff_actions.h"
#include "ui/settings/staff/admin_screens.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/home/home_shell.h"
#include "account/vault.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// A URL opener for the tests: it keeps every link it is given and reports back whatever the test
// has set in answer, so no real call is started.
class TelOpener : public UrlOpenerPlugin {
 public:
  bool open(const QUrl& url) override {
    opened.push_back(url.toString());
    return answer;
  }
  std::vector<QString> opened;
  // When false, open still records the link but reports failure, which is how a device with
  // nothing to handle a tel: link is played.
  bool answer = true;
};

// The fixture puts a visible Navigator over the chat fixture's fake server and people. Tests
// change the server's world directly, then drive the pages through clicks found by object name and
// read the result from labels, accessible names and the say bar.
class StaffPagesTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");  // before the engines' server clients are made
    ChatFixture::SetUp();
    // Stored accounts go to memory for the length of a test; TearDown takes this storage away
    // again.
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    appLanguage().setValue("en");
    plugins_.registerPlugin(UrlOpenerPlugin::kName, opener_);
    // The bridge is given a plain pointer to plugins_, which dies with the fixture, so TearDown
    // has to clear it.
    setHostBridge(nullptr, &plugins_);
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1000, 700);
    // A bare page lies at the bottom, so a page that a test opens on top has one to go back to
    // when it finishes.
    nav_->open(new ZvPage);
    nav_->show();
  }

  void TearDown() override {
    // The order matters: waiting events run while the pages and the server still exist, then the
    // navigator goes, then the deletions it left behind are carried out by hand, because no event
    // loop follows that would do it. Only after that are the plugins and the storage taken away,
    // so a page being destroyed can still reach them.
    QCoreApplication::processEvents();
    nav_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setHostBridge(nullptr, nullptr);
    DesktopAlerts::resetForTest();
    appLanguage().setValue("en");
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Amina becomes staff, on the server and in her engine's profile.
  void makeAminaStaff() {
    server_.withWorld([&](dev::World& world) { dev::makeStaff(world, amina().id.toStdString()); });
    // The engine holds its own copy of the profile. Without this step the server would accept
    // staff actions while isAdmin on her engine still said no.
    refreshMe(amina());
  }
  void refreshMe(test::Person& person) {
    // The profile is read straight from the world, without a request. The person must exist there,
    // since the result of userById is dereferenced unchecked.
    person.core->setMe(server_.withWorld([&](dev::World& world) { return world.me(*world.userById(person.id.toStdString())); }));
  }
  // Baraka reports a problem through the app's action.
  void barakaReports(const char* topic, const char* message) {
    // Waits for the answer, so the report is on the server when this returns.
    test::wait(baraka().core->api().post("report_problem", Json{{"topic", topic}, {"message", message}}));
  }
  // Returns the new payout's id, so a test can tell which entry of the list it made.
  long long payoutOfBaraka(long long amount) {
    return server_.withWorld([&](dev::World& world) {
      return dev::addPayout(world, baraka().id.toStdString(), "Harusi ya Asha", amount, "M-Pesa 0712 000 002", "Baraka Mushi");
    });
  }

  // Opens the page and waits until its first load has ended, well or badly. A page with an error
  // is returned too, so a test that needs data has to check for it. EXPECT is used because gtest's
  // ASSERT cannot stand in a function that returns a value.
  template <class Page>
  Page* openPage(Page* page) {
    nav_->open(page);
    EXPECT_TRUE(test::waitUntil([&] { return page->hasData() || !page->error().isEmpty(); }));
    return page;
  }

  // Gives an empty string both when there is no bar and when it has no text, so comparing with ""
  // means that nothing was said.
  QString sayBar() const {
    auto* bar = nav_->window()->findChild<QLabel*>("zvSayBar");
    return bar ? bar->text() : QString();
  }
  // A missing label gives "(none)", which keeps it apart from a label that is there but empty. The
  // report without a phone relies on this: its sender line must exist and be "".
  static QString labelOf(QWidget* in, const char* name) {
    auto* label = in->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("(none)");
  }
  static QStringList chipsOf(QWidget* in) {
    QStringList out;
    for (QWidget* chip : in->findChildren<QWidget*>("zvStaffChip")) out << chip->accessibleName();
    return out;
  }
  // Lists the report page's actions in the order of its child widgets, so comparisons check the
  // order as well. The prefix "zvReport_" has 9 characters, so "zvReport_closed" becomes "closed";
  // "zvReportCard" lacks the underscore and is passed over.
  static QStringList buttonsOf(QWidget* in) {
    QStringList out;
    for (auto* button : in->findChildren<QAbstractButton*>())
      if (button->objectName().startsWith("zvReport_")) out << button->objectName().mid(9);
    return out;
  }
  // The window over the page, once it is there.
  QWidget* window(const char* part) {
    // Stays null if nothing visible turns up before the wait ends, so callers check the result
    // before using it. The name may also be that of a widget inside the window, such as its text
    // field.
    QWidget* found = nullptr;
    test::waitUntil([&] {
      // A window that closed may linger until its deletion: only a shown one counts.
      found = nullptr;
      for (QWidget* candidate : nav_->window()->findChildren<QWidget*>(part))
        if (candidate->isVisible()) found = candidate;
      return found != nullptr;
    });
    return found;
  }

  PluginRegistry plugins_;
  // Shared with the registry, so the test can read the opened links and change the answer while
  // the app uses the same object.
  std::shared_ptr<TelOpener> opener_ = std::make_shared<TelOpener>();
  std::unique_ptr<Navigator> nav_;
};

// ---- who is staff ----

TEST_F(StaffPagesTest, OnlyTheRoleAdminIsStaff) {
  // Only the exact lower-case string counts. The number 1 is there to show that a role of another
  // type gives false and does not throw.
  const struct {
    Json role;
    bool staff;
  } cases[] = {{Json(), false}, {Json("admin"), true}, {Json("Admin"), false}, {Json("staff"), false}, {Json(1), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role.dump());
    Json me = Json::object();
    // The null case leaves the key out altogether, as in a profile that has no role.
    if (!c.role.is_null()) me["role"] = c.role;
    amina().core->setMe(me);
    EXPECT_EQ(isAdmin(*amina().core), c.staff);
  }
}

TEST_F(StaffPagesTest, TheAdminEntryIsForStaffAndOpensTheCounts) {
  // Builds a fresh shell each time, so each call brings a new load from the server. The poll
  // interval is set before the shell goes on the stack; at one hour it cannot fire during the test
  // and mix in requests of its own.
  const auto shellOf = [&] {
    auto* shell = new HomeShell([](const QString&) {}, amina().core, []() -> QCoro::Task<> { co_return; }, QByteArray());
    shell->hooks.pollEvery = 1h;
    nav_->replaceAll(shell);
    EXPECT_TRUE(test::waitUntil([&] { return shell->loaded(); }));
    return shell;
  };
  HomeShell* shell = shellOf();
  EXPECT_FALSE(test::menuValues(shell).contains("admin")) << "not staff";
  // The server refuses every staff action of a user who is not staff.
  const std::pair<const char*, Json> actions[] = {{"admin_counts", Json()},
                                                  {"reports", Json()},
                                                  {"michango_payouts", Json()},
                                                  {"report_handle", Json({{"id", 1}, {"status", "closed"}})},
                                                  {"michango_payout_handle", Json({{"id", 1}, {"paid", false}, {"note", "x"}})}};
  for (const auto& [action, body] : actions) {
    SCOPED_TRACE(action);
    // A null body marks an action that is read with GET; the others are posted. This test makes no
    // report or payout with id 1, so getting the staff message for the two handle actions shows
    // that the role is checked before the id.
    const auto failure = test::failureOf<ApiException>(
        body.is_null() ? amina().core->api().get(action) : amina().core->api().post(action, body));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "Only Zelvoran staff can do this.");
  }

  // Unlike makeAminaStaff, this leaves the engine's profile alone, so the entry can appear only if
  // loading the shell fetches the new role.
  server_.withWorld([&](dev::World& world) { dev::makeStaff(world, amina().id.toStdString()); });
  shell = shellOf();  // the load brings the new profile
  QAbstractButton* entry = test::menuRow(shell, "admin");
  ASSERT_NE(entry, nullptr);
  entry->click();
  AdminScreen* admin = nullptr;
  // The page is looked up and kept inside the condition; hasData is part of it because the summary
  // is read straight afterwards.
  ASSERT_TRUE(test::waitUntil([&] { return (admin = nav_->window()->findChild<AdminScreen*>()) && admin->hasData(); }));
  EXPECT_EQ(labelOf(admin, "zvAdminSummary"), "Nothing waits for you.");
  admin->finish();
}

// ---- the whole round: a report and a payout ----

TEST_F(StaffPagesTest, StaffHandleAReportAndAPayoutAndTheCountsFollow) {
  makeAminaStaff();
  barakaReports("idea", "Tafadhali ongezeni giza kwenye orodha.");
  payoutOfBaraka(150000);
  // The list puts the newest payout first, so this one of 50,000 is payouts()[0] further down, and
  // its id is compared there.
  const long long second = payoutOfBaraka(50000);
  auto* admin = openPage(new AdminScreen(amina().core));
  EXPECT_EQ(admin->counts().at("reports"), 1);
  // Payouts are counted under the key "payments". The summary adds the counts: 1 report and 2
  // payouts make 3.
  EXPECT_EQ(admin->counts().at("payments"), 2);
  EXPECT_EQ(labelOf(admin, "zvAdminSummary"), "3 waiting for you");
  EXPECT_EQ(admin->findChild<QWidget*>("zvAdminReports")->findChild<CountBadge*>()->count(), 1);
  EXPECT_EQ(admin->findChild<QWidget*>("zvAdminPayouts")->findChild<CountBadge*>()->count(), 2);

  // The report: opened from the list, closed, and the list shows it closed.
  admin->findChild<QAbstractButton*>("zvAdminReports")->click();
  // A QPointer turns null if the page is deleted while events run, where a plain pointer would
  // dangle.
  QPointer<ReportsScreen> reports;
  ASSERT_TRUE(test::waitUntil([&] { return (reports = qobject_cast<ReportsScreen*>(admin->stack()->top())) && reports->hasData(); }));
  ASSERT_EQ(reports->reports().size(), 1u);
  auto* card = reports->findChild<QAbstractButton*>("zvReportCard");
  EXPECT_EQ(card->accessibleName(), "Idea");
  EXPECT_EQ(chipsOf(card), QStringList{"New"});
  EXPECT_TRUE(labelOf(card, "zvReportWho").startsWith("Baraka · +255712000001 · "));
  card->click();
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<_ReportScreen*>(admin->stack()->top()) != nullptr; }));
  auto* report = qobject_cast<_ReportScreen*>(admin->stack()->top());
  EXPECT_EQ(buttonsOf(report), (QStringList{"reply", "call", "answered", "closed"}));
  report->findChild<QAbstractButton*>("zvReport_closed")->click();
  // Read directly after the click, with no events run in between: the page has to be marked busy
  // before the request is answered.
  EXPECT_EQ(report->busy(), "closed");
  // Being back on the list is not enough, as the list may still hold the old status. The wait ends
  // only when the list is on top, free of error and shows the report as closed.
  ASSERT_TRUE(test::waitUntil([&] { return admin->stack()->top() == reports && reports->hasData() && reports->error().isEmpty() &&
                                           text(reports->reports()[0], "status") == "closed"; }));
  EXPECT_EQ(sayBar(), "Report updated");
  EXPECT_EQ(chipsOf(reports->findChild<QWidget*>("zvReportCard")), QStringList{"Closed"});
  reports->finish();
  QCoreApplication::processEvents();  // the opener hears the close before the page is deleted
  ASSERT_TRUE(test::waitUntil([&] { return admin->counts().at("reports") == 0; }, 5s))
      << admin->error().toStdString();
  // A count of zero removes the badge itself, so there is no widget to ask for a number.
  EXPECT_EQ(admin->findChild<QWidget*>("zvAdminReports")->findChild<CountBadge*>(), nullptr);

  // The payout: marked paid with its code, through the code window and the question.
  admin->findChild<QAbstractButton*>("zvAdminPayouts")->click();
  PayoutsScreen* payouts = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (payouts = qobject_cast<PayoutsScreen*>(admin->stack()->top())) && payouts->hasData(); }));
  ASSERT_EQ(payouts->payouts().size(), 2u);
  EXPECT_EQ(PayoutsScreen::_to(payouts->payouts()[0]), "TSh 50,000 to M-Pesa 0712 000 002");
  // Cards follow the order of the list, so the first button belongs to the payout of 50,000.
  payouts->findChildren<QAbstractButton*>("zvPayoutPaid").first()->click();
  auto* code = qobject_cast<QLineEdit*>(window("zvAskField"));
  ASSERT_NE(code, nullptr);
  // The spaces around the code must be gone both in the question and in the stored reference,
  // which are each compared with plain "MPX72KQ9".
  code->setText("  MPX72KQ9  ");
  nav_->window()->findChild<QAbstractButton*>("zvAskGo")->click();
  QWidget* question = window("zvConfirmText");
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->accessibleName(), "TSh 50,000 to M-Pesa 0712 000 002. Transaction code MPX72KQ9. The organiser is told in the chat.");
  nav_->window()->findChild<QAbstractButton*>("zvConfirmAction")->click();
  // The notice alone does not prove that the handling is over, so the wait also asks for an empty
  // busyId before the list is read.
  ASSERT_TRUE(test::waitUntil([&] { return sayBar() == "Marked as paid" && payouts->busyId().isEmpty(); }));
  EXPECT_EQ(text(payouts->payouts()[0], "status"), "paid");
  EXPECT_EQ(text(payouts->payouts()[0], "reference"), "MPX72KQ9");
  QStringList states;
  for (QWidget* chip : payouts->findChildren<QWidget*>("zvPayoutState")) states << chip->accessibleName();
  // One chip for two payouts: the one still requested shows no state, only its buttons.
  EXPECT_EQ(states, QStringList{"Paid · MPX72KQ9"});

  // A payout is handled once: a second handling is refused, said, and the list stays.
  const Json handled = payouts->payouts()[0];
  ASSERT_EQ(handled.value("id", 0LL), second);
  test::wait(payouts->_handle(handled, Json{{"paid", false}, {"note", "Namba si sahihi"}}, "Payout rejected"));
  EXPECT_EQ(sayBar(), "This payout was already handled.");
  EXPECT_EQ(text(payouts->payouts()[0], "status"), "paid");
  // The one button left belongs to the untouched payout of 150,000; the paid card offers none.
  EXPECT_EQ(payouts->findChildren<QAbstractButton*>("zvPayoutPaid").size(), 1);
  payouts->finish();
  QCoreApplication::processEvents();
  ASSERT_TRUE(test::waitUntil([&] { return admin->counts().at("payments") == 1; }));
  EXPECT_EQ(labelOf(admin, "zvAdminSummary"), "1 waiting for you");
}

TEST_F(StaffPagesTest, RejectingNeedsAReasonAndCancelSendsNothing) {
  makeAminaStaff();
  payoutOfBaraka(20000);
  auto* payouts = openPage(new PayoutsScreen(amina().core));
  // Opens the reason window and hands back its field. The reason is written in a multi-line field,
  // unlike the transaction code, so the cast gives null if the wrong window came up.
  const auto reject = [&] {
    payouts->findChild<QAbstractButton*>("zvPayoutReject")->click();
    return qobject_cast<QPlainTextEdit*>(window("zvAskField"));
  };
  // Cancel: nothing sent, nothing said.
  ASSERT_NE(reject(), nullptr);
  nav_->window()->findChild<QAbstractButton*>("zvAskCancel")->click();
  QCoreApplication::processEvents();
  // The server counts the requests per action, so zero shows that cancelling stopped before the
  // network and not merely that the list looks unchanged.
  EXPECT_EQ(server_.count("api", "michango_payout_handle"), 0);
  EXPECT_EQ(sayBar(), "");
  // Blank: said what is missing.
  reject()->setPlainText("   ");
  nav_->window()->findChild<QAbstractButton*>("zvAskGo")->click();
  // The bar was empty until now, so the first text to appear must come from this attempt.
  ASSERT_TRUE(test::waitUntil([&] { return !sayBar().isEmpty(); }));
  EXPECT_EQ(sayBar(), "Write why it cannot be paid. The organiser sees this.");
  EXPECT_EQ(server_.count("api", "michango_payout_handle"), 0);
  // A reason, confirmed.
  QPlainTextEdit* reason = reject();
  reason->setPlainText(QString(250, 'a'));
  // The limit applies as soon as the text is set: 250 letters go in and 200 remain, before any
  // button is pressed.
  EXPECT_EQ(reason->toPlainText().size(), 200) << "at most 200 characters";
  reason->setPlainText(" Namba ya M-Pesa si sahihi ");
  nav_->window()->findChild<QAbstractButton*>("zvAskGo")->click();
  ASSERT_NE(window("zvConfirmText"), nullptr);
  // The reason is quoted without the spaces typed around it.
  EXPECT_EQ(window("zvConfirmText")->accessibleName(),
            "TSh 20,000 to M-Pesa 0712 000 002. The organiser sees: Namba ya M-Pesa si sahihi");
  nav_->window()->findChild<QAbstractButton*>("zvConfirmAction")->click();
  ASSERT_TRUE(test::waitUntil([&] { return sayBar() == "Payout rejected" && payouts->busyId().isEmpty(); }));
  EXPECT_EQ(text(payouts->payouts()[0], "status"), "rejected");
  EXPECT_EQ(labelOf(payouts, "zvPayoutReason"), "Namba ya M-Pesa si sahihi");
}

// ---- reply in chat: the conversation travels back to the home shell ----

TEST_F(StaffPagesTest, AReplyInChatOpensTheSendersChatInTheShell) {
  makeAminaStaff();
  barakaReports("money", "Mchango wangu haujaonekana.");
  auto* shell = new HomeShell([](const QString&) {}, amina().core, []() -> QCoro::Task<> { co_return; }, QByteArray());
  shell->hooks.pollEvery = 1h;
  nav_->replaceAll(shell);
  ASSERT_TRUE(test::waitUntil([&] { return shell->loaded(); }));
  // The page is started through the shell and not by nav_->open, because the shell has to receive
  // the conversation when the staff pages close. It is launched without waiting, so the test can
  // go on to use the open page.
  launch(shell->_start(new AdminScreen(amina().core)));
  AdminScreen* admin = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (admin = nav_->window()->findChild<AdminScreen*>()) && admin->hasData(); }));
  admin->findChild<QAbstractButton*>("zvAdminReports")->click();
  ReportsScreen* reports = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (reports = qobject_cast<ReportsScreen*>(admin->stack()->top())) && reports->hasData(); }));
  reports->findChild<QAbstractButton*>("zvReportCard")->click();
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<_ReportScreen*>(admin->stack()->top()) != nullptr; }));
  admin->stack()->top()->findChild<QAbstractButton*>("zvReport_reply")->click();
  // One click on reply has to close the report, the list and the counts page and open the chat. If
  // the wait fails, the say bar's text is printed, as it may hold the reason.
  ASSERT_TRUE(test::waitUntil([&] { return !shell->state()._openId.isEmpty(); })) << sayBar().toStdString();
  const ThreadPtr opened = amina().core->thread(shell->state()._openId);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->type(), "direct");
  EXPECT_EQ(text(*opened->other(), "id"), baraka().id);
  // Closed pages linger until their deferred deletion runs, and findChild would still find them,
  // so the deletion is carried out here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(test::waitUntil([&] { return nav_->window()->findChild<AdminScreen*>() == nullptr; })) << "the staff pages closed";
  EXPECT_EQ(shell->state()._tab, "chats");
}

// ---- the report page ----

TEST_F(StaffPagesTest, TheReportPageOffersWhatTheReportAllows) {
  // A new report can be marked answered or closed; in any other status, even the unknown "spam",
  // it can only be set back to new, and "spam" shows as Closed. Calling needs a phone. Replying
  // needs both a phone and a user id: row 5 has no user and loses only reply, row 6 has no phone
  // and loses reply and call.
  const struct {
    Json report;
    QStringList buttons;
    const char* chip;
    const char* who;
  } cases[] = {
      {{{"id", 1}, {"status", "new"}, {"phone", "0712 000 002"}, {"user_id", "u2"}},
       {"reply", "call", "answered", "closed"}, "New", "0712 000 002"},
      {{{"id", 2}, {"status", "answered"}, {"phone", "0712 000 002"}, {"user_id", "u2"}}, {"reply", "call", "new"}, "Replied", "0712 000 002"},
      {{{"id", 3}, {"status", "closed"}, {"phone", "0712"}, {"user_id", "u2"}}, {"reply", "call", "new"}, "Closed", "0712"},
      {{{"id", 4}, {"status", "spam"}, {"phone", "0712"}, {"user_id", "u2"}}, {"reply", "call", "new"}, "Closed", "0712"},
      {{{"id", 5}, {"status", "new"}, {"phone", "0712"}, {"user_id", nullptr}}, {"call", "answered", "closed"}, "New",
       "0712 · Account deleted"},
      {{{"id", 6}, {"status", "new"}, {"phone", ""}, {"user_id", "u2"}}, {"answered", "closed"}, "New", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report.dump());
    // The page is never opened in the navigator: its constructor alone builds the buttons, chip
    // and sender line from the report it is given.
    _ReportScreen page(amina().core, c.report);
    EXPECT_EQ(buttonsOf(&page), c.buttons);
    EXPECT_EQ(page.findChild<QWidget*>("zvReportStatus")->accessibleName(), c.chip);
    EXPECT_EQ(labelOf(&page, "zvReportWho"), c.who);
  }
}

TEST_F(StaffPagesTest, TopicsTranslateOnlyOnASwahiliScreen) {
  // Topics arrive in English and are translated for display only. The last one is not in the known
  // set and has to come back unchanged in both languages.
  const std::pair<const char*, const char*> cases[] = {{"Idea", "Wazo"},
                                                       {"Something is not working", "Kuna kitu hakifanyi kazi"},
                                                       {"Michango or payments", "Michango au malipo"},
                                                       {"Other", "Mengineyo"},
                                                       {"Kitu kingine", "Kitu kingine"}};
  for (const auto& [subject, swahili] : cases) {
    appLanguage().setValue("en");
    EXPECT_EQ(ReportsScreen::_topic(subject), subject);
    appLanguage().setValue("sw");
    EXPECT_EQ(ReportsScreen::_topic(subject), swahili);
  }
}

TEST_F(StaffPagesTest, CallingTheSenderUsesTheTelLink) {
  // Spaces, brackets and dashes are dropped, and a leading 0 gives way to +255: "(0754) 11-22-33"
  // becomes 0754112233 and then +255754112233. A number that already starts with +255 keeps its
  // prefix.
  const std::pair<const char*, const char*> phones[] = {{"0712 345 678", "tel:+255712345678"},
                                                        {"+255 712 345 678", "tel:+255712345678"},
                                                        {"(0754) 11-22-33", "tel:+255754112233"}};
  for (const auto& [phone, link] : phones) EXPECT_EQ(_ReportScreen::_telLink(phone), link) << phone;

  auto* page = new _ReportScreen(amina().core, Json{{"id", 1}, {"status", "new"}, {"phone", "0712 345 678"}, {"user_id", "u"}});
  nav_->open(page);
  page->findChild<QAbstractButton*>("zvReport_call")->click();
  // Comparing the whole list shows that one click opens one link, and that it happens within the
  // click itself.
  ASSERT_EQ(opener_->opened, std::vector<QString>{"tel:+255712345678"});
  EXPECT_EQ(page->busy(), "");
  // Nothing handles the link: the page says so.
  opener_->answer = false;
  page->_call();
  EXPECT_EQ(sayBar(), "The call could not be started.");
}

TEST_F(StaffPagesTest, AFailedStatusChangeKeepsThePageOpen) {
  makeAminaStaff();
  // The server holds no report 999, so the status change is refused.
  auto* page = new _ReportScreen(amina().core, Json{{"id", 999}, {"status", "new"}, {"phone", "0712"}, {"user_id", "u"}});
  nav_->open(page);
  test::wait(page->_status("answered"));
  EXPECT_EQ(sayBar(), "This report is gone.");
  EXPECT_EQ(nav_->top(), page);
  EXPECT_EQ(page->busy(), "");
  // After a failure the page must be usable again: not busy, and with the button enabled for
  // another try.
  EXPECT_TRUE(page->findChild<QAbstractButton*>("zvReport_answered")->isEnabled());
}

TEST_F(StaffPagesTest, AnUnknownSenderKeepsTheReportOpen) {
  makeAminaStaff();
  // Neither the phone nor the user id belongs to anyone on the fake server, so there is no chat to
  // open and the message names the phone.
  auto* page = new _ReportScreen(amina().core, Json{{"id", 1}, {"status", "new"}, {"phone", "0799 999 999"}, {"user_id", "gone"}});
  nav_->open(page);
  test::wait(page->_reply());
  EXPECT_EQ(sayBar(), "0799 999 999 is not on Zelvoran yet.");
  EXPECT_EQ(nav_->top(), page);
  EXPECT_EQ(page->busy(), "");
}

// ---- the counts page ----

TEST_F(StaffPagesTest, TheCountsPageReadsItsAnswer) {
  makeAminaStaff();
  // The summary adds up every count, also one without a row of its own: 2 reports and 3 statuses
  // make 5, while the payouts row shows nothing. Fractions are cut off, so 2.7 reports show as 2,
  // and with 1 payment the sum is 3. Missing counts mean zero.
  const struct {
    const char* reply;
    const char* summary;
    qint64 reportsBadge, payoutsBadge;  // 0: no badge
  } cases[] = {
      {R"({"success":true})", "Nothing waits for you.", 0, 0},
      {R"({"success":true,"counts":{}})", "Nothing waits for you.", 0, 0},
      {R"({"success":true,"counts":{"reports":2,"statuses":3}})", "5 waiting for you", 2, 0},
      {R"({"success":true,"counts":{"reports":2.7,"payments":1}})", "3 waiting for you", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The last argument limits the prepared answer to one request; later ones reach the fake
    // server's own handler again. The retry further down depends on that to succeed.
    server_.control("api", "admin_counts", dev::Control::answer(200, c.reply, 1));
    auto* admin = openPage(new AdminScreen(amina().core));
    EXPECT_EQ(labelOf(admin, "zvAdminSummary"), c.summary);
    for (const auto& [row, badge] : {std::pair{"zvAdminReports", c.reportsBadge}, std::pair{"zvAdminPayouts", c.payoutsBadge}}) {
      auto* found = admin->findChild<QWidget*>(row)->findChild<CountBadge*>();
      EXPECT_EQ(found ? found->count() : 0, badge) << row;
    }
    admin->finish();
    QCoreApplication::processEvents();
  }
  // A count that is not a number fails the load with the plain message and "Try again".
  server_.control("api", "admin_counts", dev::Control::answer(200, R"({"success":true,"counts":{"reports":"two"}})", 1));
  auto* admin = openPage(new AdminScreen(amina().core));
  // The answer had status 200 and success true, so the failure comes from reading the count, and
  // no half-read data may be kept.
  EXPECT_FALSE(admin->hasData());
  EXPECT_EQ(admin->error(), "Something went wrong. Try again.");
  admin->findChild<QAbstractButton*>("zvStaffRetry")->click();
  ASSERT_TRUE(test::waitUntil([&] { return admin->hasData(); }));
  // A reload that fails keeps the counts under the error line.
  server_.withWorld([&](dev::World& world) { dev::accountsOf(world).failedWalletPayouts = 4; });
  test::wait(admin->_load());
  EXPECT_EQ(labelOf(admin, "zvAdminSummary"), "4 waiting for you");
  server_.control("api", "admin_counts", dev::Control::answer(500, R"({"success":false,"error":"Server ina shida"})", 1));
  test::wait(admin->_load());
  // The text is the server's own error from the 500 answer, shown as it came.
  EXPECT_EQ(labelOf(admin, "zvStaffError"), "Server ina shida");
  EXPECT_EQ(labelOf(admin, "zvAdminSummary"), "4 waiting for you");
}

// ---- the payouts page ----

TEST_F(StaffPagesTest, PayoutCardsAndTheGatewayBox) {
  makeAminaStaff();
  // Each payout stands for one form of the card. The same field "note" is the reason on a rejected
  // payout and a warning on a requested one, which is why ids 5 and 6 both carry it.
  const Json reply = {
      {"success", true},
      {"tovirex", {{"ok", true}, {"business", "Zelvoran Ltd"}, {"balance", 1234.9}, {"can_payout", true}}},
      {"payouts",
       Json::array({{{"id", 1}, {"status", "sending"}, {"amount", 50000}, {"to", "M-Pesa 1"}},
                    {{"id", 2}, {"status", "sending"}, {"amount", 50000}, {"fee", 1500}, {"to", "M-Pesa 2"}},
                    {{"id", 3}, {"status", "paid"}, {"amount", 1234.9}, {"to", "M-Pesa 3"}},
                    {{"id", 4}, {"status", "paid"}, {"amount", 1000}, {"via_tovirex", true}, {"reference", "TVX1"}},
                    {{"id", 5}, {"status", "rejected"}, {"amount", 1000}, {"note", "Jina halilingani"}},
                    {{"id", 6}, {"status", "requested"}, {"amount", 7000}, {"note", "Namba mpya"}, {"organiser", "Baraka"},
                     {"michango", "Harusi"}}})}};
  server_.control("api", "michango_payouts", dev::Control::answer(200, reply.dump(), 1));
  auto* page = openPage(new PayoutsScreen(amina().core));
  EXPECT_EQ(labelOf(page, "zvGatewayTitle"), "Tovirex: Zelvoran Ltd");
  EXPECT_EQ(page->findChild<QWidget*>("zvGatewayMode")->accessibleName(), "Live");
  // Amounts lose their fraction and are not rounded: 1234.9 is shown as 1,234, here and in the
  // third card's title.
  EXPECT_EQ(labelOf(page, "zvGatewayBalance"), "Available to pay out: TSh 1,234");
  EXPECT_EQ(labelOf(page, "zvGatewayWeb"), "Send with Tovirex is on the website for now.");
  QStringList states, titles;
  for (QWidget* chip : page->findChildren<QWidget*>("zvPayoutState")) states << chip->accessibleName();
  for (QLabel* title : page->findChildren<QLabel*>("zvPayoutTitle")) titles << title->text();
  // Five chips for six payouts, as the requested one has none. While sending, the fee is taken off
  // the amount: 50,000 less 1,500 gives 48,500. A paid payout without a reference keeps the
  // separator with nothing after it.
  EXPECT_EQ(states, (QStringList{"Tovirex is sending TSh 50,000", "Tovirex is sending TSh 48,500 (fee TSh 1,500)", "Paid · ",
                                 "Paid by Tovirex · TVX1", "Rejected"}));
  EXPECT_EQ(titles[2], "TSh 1,234 to M-Pesa 3");
  EXPECT_EQ(labelOf(page, "zvPayoutReason"), "Jina halilingani");
  EXPECT_EQ(labelOf(page, "zvPayoutWarning"), "Namba mpya");
  EXPECT_EQ(page->findChildren<QAbstractButton*>("zvPayoutPaid").size(), 1);

  // The gateway off, and no requests.
  server_.control("api", "michango_payouts",
                  dev::Control::answer(200, R"({"success":true,"payouts":[],"tovirex":{"ok":false,"message":""}})", 1));
  test::wait(page->_load());
  EXPECT_EQ(labelOf(page, "zvGatewayTitle"), "Tovirex is not connected");
  // The gateway's message is empty, so its label is left out instead of being shown blank; the
  // hint on how to pay goes too when no payout is listed.
  EXPECT_EQ(page->findChild<QLabel*>("zvGatewayMessage"), nullptr);
  EXPECT_EQ(labelOf(page, "zvStaffEmpty"), "No payout requests.");
  EXPECT_EQ(page->findChild<QLabel*>("zvPayoutHow"), nullptr);
}

TEST_F(StaffPagesTest, WhileOnePayoutIsHandledEveryCardWaits) {
  makeAminaStaff();
  payoutOfBaraka(1000);
  payoutOfBaraka(2000);
  auto* page = openPage(new PayoutsScreen(amina().core));
  // The answer is held back for 400 ms, which leaves time to look at the page while the request is
  // under way.
  server_.control("api", "michango_payout_handle", dev::Control::delayed(400ms, 1));
  const Json first = page->payouts()[0];
  // Launched and not waited for, since waiting would return only after the busy state was over.
  launch(page->_handle(first, Json{{"paid", true}, {"reference", "ABC"}}, "Marked as paid"));
  QCoreApplication::processEvents();
  EXPECT_EQ(page->busyId(), QString::number(first.value("id", 0LL)));
  EXPECT_EQ(page->findChildren<QWidget*>("zvPayoutSpinner").size(), 1);
  const auto buttons = page->findChildren<QAbstractButton*>("zvPayoutPaid") + page->findChildren<QAbstractButton*>("zvPayoutReject");
  // Two payouts would have four buttons, but the busy card shows a spinner in place of its own.
  // The two found belong to the other card, and they must be disabled.
  ASSERT_EQ(buttons.size(), 2);
  for (auto* button : buttons) EXPECT_FALSE(button->isEnabled());
  ASSERT_TRUE(test::waitUntil([&] { return page->busyId().isEmpty(); }));
  EXPECT_EQ(page->findChildren<QWidget*>("zvPayoutSpinner").size(), 0);
  // The buttons are looked up again, because the earlier pointers may belong to cards that were
  // replaced when the handling ended.
  for (auto* button : page->findChildren<QAbstractButton*>("zvPayoutPaid")) EXPECT_TRUE(button->isEnabled());
}

}  // namespace
}  // namespace zv
