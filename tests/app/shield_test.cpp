// The scam shield's bar over a stranger's new chat against the fake server: "I know them", "Block" and
// "Report", and the warning under the stranger's trick in the message list.
#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "net/api.h"
#include "chat_fixture.h"
#include "codes_world.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "base/notifiers.h"
#include "qt_print.h"
#include "account/scam_shield.h"
#include "ui/account/shield.h"
#include "ui/home/home_state.h"
#include "ui/thread/message_layout.h"
#include "ui/thread/thread_pane.h"
#include "account/vault.h"

namespace zv {
namespace {

using test::Person;
using test::wait;

// Shows Baraka a new chat that Amina started with a scam-like message, presses the buttons on the
// shield's bar and checks the pane, the stored trust and what the fake server received. SetUp
// sends the message before Baraka loads, so his engine has the thread when openAsBaraka builds a
// pane on it. The trust list and the message warning hook are shared by the whole process, so they
// are set for each test and cleared after it. Confirmation buttons are pressed by name, like the
// bar's own.
class ShieldBarTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    Vault::setStorage(storage_);
    // Clears trust left by an earlier test; a person already trusted would get neither bar nor
    // warning.
    ShieldTrust::_reset();
    setMessageWarning(&shieldWarning);
    // Amina writes first to Baraka, who has never written to her.
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    send(amina(), chat_, "Habari, nimetuma pesa kimakosa. Nirudishie tafadhali.");
    wait(baraka().core->load());
  }
  void TearDown() override {
    // The pane goes before the hook, the vault storage and the engines it was built on.
    pane_.reset();
    setMessageWarning(nullptr);
    ShieldTrust::_reset();
    Vault::setStorage(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }
  // (wait, load and send need the engine first: Amina loads before she sends.)
  QString send(Person& from, const QString& id, const QString& words) {
    wait(from.core->load());
    return ChatFixture::send(from, id, words);
  }

  // Replaces the pane of an earlier call, so a bar returned before that is no longer valid. The
  // pane gets the address of changes_, which is declared before pane_ and so is destroyed after
  // it.
  ShieldBar* openAsBaraka(const QString& id) {
    pane_ = std::make_unique<ThreadPane>(baraka().core, baraka().core->thread(id), &changes_, nullptr, nullptr, nullptr);
    pane_->resize(900, 700);
    pane_->show();
    return pane_->shieldBar();
  }
  // Waits for the button because a confirmation's buttons exist only after the press that asks for
  // it.
  void press(const char* name) {
    QAbstractButton* button = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (button = pane_->findChild<QAbstractButton*>(name)) != nullptr; }, std::chrono::seconds(10))) << name;
    button->click();
  }
  QString said() {
    auto* bar = pane_->findChild<QLabel*>("zvSayBar");
    return bar ? bar->text() : QString();
  }

  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  _Changes changes_;
  std::unique_ptr<ThreadPane> pane_;
  QString chat_;
};

TEST_F(ShieldBarTest, IKnowThemTrustsOnceAndTellsTheServerOnce) {
  ShieldBar* bar = openAsBaraka(chat_);
  // Trust is read from storage in the background; waiting for it means the bar and the warning are
  // judged on a finished list.
  ASSERT_TRUE(test::waitUntil([&] { return ShieldTrust::loaded(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(bar->isVisible());
  const ThreadPtr thread = baraka().core->thread(chat_);
  const ChatMessage& trick = thread->messages.back();
  EXPECT_EQ(shieldWarning(*baraka().core, *thread, trick), shieldTrickWarning());

  press("zvShieldKnow");
  // The bar and the warning go on the click itself, before the trust is stored or the server has
  // answered. The waits below follow those two later steps.
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(shieldWarning(*baraka().core, *thread, trick));
  ASSERT_TRUE(test::waitUntil([&] { return storage_->entries.count("set_shield_trusted") > 0; }, std::chrono::seconds(10)));
  const Json stored = *parseJson(storage_->entries["set_shield_trusted"].toUtf8());
  EXPECT_TRUE(stored.contains(amina().id.toStdString()));
  ASSERT_TRUE(test::waitUntil([&] { return isTrue(thread->data(), "known"); }, std::chrono::seconds(10)));
  EXPECT_EQ(server_.count("api", "shield_known"), 1);

  // A second new chat with the same person in this run posts nothing more.
  const QString second = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(baraka().core->check());
  // Trust belongs to the person and not to the chat, so Amina's second chat is not new to the
  // shield either.
  EXPECT_FALSE(shieldNew(*baraka().core, *baraka().core->thread(second)));
  // Gives a stray second post time to reach the server, since an immediate count could miss it.
  QTest::qWait(50);
  EXPECT_EQ(server_.count("api", "shield_known"), 1);
  // The server keeps it: the next load's record says known.
  wait(baraka().core->load());
  EXPECT_TRUE(isTrue(baraka().core->thread(chat_)->data(), "known"));
}

TEST_F(ShieldBarTest, BlockAsksThenBlocksAndTheBarGoes) {
  ShieldBar* bar = openAsBaraka(chat_);
  ASSERT_TRUE(bar->isVisible());
  press("zvShieldBlock");
  press("zvConfirmCancel");
  // Leaves time for a request that should not come, so the zero below means that cancelling sent
  // nothing.
  QTest::qWait(20);
  EXPECT_EQ(server_.count("api", "block"), 0);
  press("zvShieldBlock");
  press("zvConfirmAction");
  ASSERT_TRUE(test::waitUntil([&] { return baraka().core->thread(chat_)->blocked(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(bar->isVisible());
  // Counts both rounds: the cancelled one added nothing and the confirmed one sent a single
  // request.
  EXPECT_EQ(server_.count("api", "block"), 1);
}

TEST_F(ShieldBarTest, ReportSendsTheReportAndTheBarStays) {
  ShieldBar* bar = openAsBaraka(chat_);
  press("zvShieldReport");
  press("zvConfirmAction");
  ASSERT_TRUE(test::waitUntil([&] { return !said().isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(said(), "Reported. Asante, the Zelvoran team will look at it.");
  EXPECT_TRUE(bar->isVisible());
  server_.withWorld([&](dev::World& world) {
    const auto& reports = dev::codesOf(world).reports;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reporterId, baraka().id.toStdString());
    EXPECT_EQ(reports[0].targetType, "user");
    // Compared as a JSON string, so an id sent as a number would fail even with the same digits.
    EXPECT_EQ(reports[0].targetId, dev::Json(amina().id.toStdString()));  // the type the record gave
    EXPECT_EQ(reports[0].reason, "Scam or fraud");
    EXPECT_EQ(reports[0].details, "Reported from the scam shield bar of a new chat");
  });

  // A refused report says why.
  server_.control("api", "report", dev::Control::answer(429, R"({"error":"Too many reports today"})", 1));
  press("zvShieldReport");
  press("zvConfirmAction");
  // Waits for the exact text, because the bar may still show the thanks from the first report and
  // a check for any text would pass too early.
  ASSERT_TRUE(test::waitUntil([&] { return said() == "Too many reports today"; }, std::chrono::seconds(10)));
}

TEST_F(ShieldBarTest, NoBarForTheOneWhoStartedOrForGroups) {
  wait(amina().core->load());
  // Built by hand because openAsBaraka uses Baraka's engine; this is the same chat seen by the one
  // who wrote first.
  pane_ = std::make_unique<ThreadPane>(amina().core, amina().core->thread(chat_), &changes_, nullptr, nullptr, nullptr);
  pane_->show();
  EXPECT_FALSE(pane_->shieldBar()->isVisible());
  // The same two people in a group, so the kind of chat is what keeps the bar away.
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(baraka().core->check());
  EXPECT_FALSE(openAsBaraka(group)->isVisible());
}

}  // namespace
}  // namespace zv
