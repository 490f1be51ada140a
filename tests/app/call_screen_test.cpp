// Calls in the running shell: the header's call button and a ring from the server open the call
// screen, and the screen closes 1.4 s after the call ends.
#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "call_actions.h"
#include "calls/call_manager.h"
#include "chat_fixture.h"
#include "lang.h"
#include "manual_call_clock.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/call_frame.h"
#include "ui/frame.h"
#include "ui/home/home_shell.h"
#include "ui/home/pane_hook.h"
#include "ui/thread/thread_pane.h"
#include "vault.h"
#include "wait.h"
#include "zv/platform/fake_webrtc.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

class CallShellTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    appLanguage().setValue("en");
    useThreadPane();
    calls().webrtc = rtc_;
    calls().clock = clock_;
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1000, 700);
    nav_->show();
    auto* shell = new HomeShell([](const QString&) {}, amina().core, [] { return QCoro::Task<>(); }, QByteArray());
    shell->hooks.pollEvery = 1h;
    nav_->replaceAll(shell);
    shell_ = shell;
    ASSERT_TRUE(waitUntil([&] { return shell_ && shell_->loaded(); }, test::kWaitDeadline));
    test::wait(baraka().core->load());
    theirs_.webrtc = rtc_;
    theirs_.clock = theirClock_;
    theirs_.attach(baraka().core, CallHooks{});
  }

  void TearDown() override {
    if (calls().current()) calls().current()->hangUp();
    if (theirs_.current()) theirs_.current()->hangUp();
    clock_->advance(2000);
    theirClock_->advance(2000);
    nav_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    theirs_.detach(baraka().core);
    ASSERT_TRUE(waitUntil([&] { return !calls().current() && !theirs_.current(); }, test::kWaitDeadline));
    calls().webrtc = nullptr;
    calls().clock = systemCallClock();
    setPaneFactory(nullptr);
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  CallScreen* screen() const { return nav_->depth() ? qobject_cast<CallScreen*>(nav_->page(nav_->depth() - 1)) : nullptr; }
  QString status() const { return screen()->findChild<QLabel*>("zvCallStatus")->text(); }
  QAbstractButton* button(const char* name) const { return screen()->findChild<QAbstractButton*>(name); }
  void pollTick(CallManager& manager, test::ManualCallClock& clock) {
    clock.advance(CallSession::kPollMs);
    ASSERT_TRUE(waitUntil([&] { return !manager.current() || !manager.current()->polling(); }, test::kWaitDeadline));
  }

  std::shared_ptr<rtc::FakeWebRtc> rtc_ = std::make_shared<rtc::FakeWebRtc>();
  std::shared_ptr<test::ManualCallClock> clock_ = std::make_shared<test::ManualCallClock>();
  std::shared_ptr<test::ManualCallClock> theirClock_ = std::make_shared<test::ManualCallClock>();
  CallManager theirs_;  // Baraka's app
  QString chat_;
  std::unique_ptr<Navigator> nav_;
  QPointer<HomeShell> shell_;
};

TEST_F(CallShellTest, ARingOpensTheCallScreenWhereTheCallIsAcceptedAndEnded) {
  theirs_.call(baraka().core->thread(chat_), "voice");
  ASSERT_TRUE(waitUntil([&] { return theirs_.current()->callId().has_value(); }, test::kWaitDeadline));
  test::wait(shell_->_tick());
  ASSERT_TRUE(screen());
  EXPECT_EQ(screen()->findChild<QLabel*>()->text(), "Baraka");
  EXPECT_EQ(status(), "Incoming voice call");
  EXPECT_TRUE(button("zvCallAccept")->isVisibleTo(screen()));
  EXPECT_FALSE(button("zvCallEnd")->isVisibleTo(screen()));
  button("zvCallAccept")->click();
  EXPECT_EQ(status(), "Connecting...");
  EXPECT_FALSE(button("zvCallAccept")->isVisibleTo(screen()));
  ASSERT_TRUE(waitUntil([&] { return calls().current()->answered(); }, test::kWaitDeadline));
  pollTick(theirs_, *theirClock_);
  ASSERT_TRUE(waitUntil([&] { return calls().current()->connected(); }, test::kWaitDeadline));
  EXPECT_EQ(status(), "00:00");
  clock_->advance(3000);
  EXPECT_EQ(status(), "00:03");
  button("zvCallEnd")->click();
  EXPECT_EQ(status(), "Call ended");
  clock_->advance(CallSession::kCloseMs);
  EXPECT_EQ(calls().current(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !screen(); }, test::kWaitDeadline));
  const std::string id = theirs_.current()->callId()->toStdString();
  ASSERT_TRUE(waitUntil([&] {
    return server_.withWorld([&](dev::World& world) { return dev::callsOf(world).find(id)->status == "ended"; });
  }, test::kWaitDeadline));
  ASSERT_TRUE(waitUntil([&] { return !theirs_.current()->polling(); }, test::kWaitDeadline));
  pollTick(theirs_, *theirClock_);
  EXPECT_EQ(theirs_.current()->status(), "Call ended");
}

TEST_F(CallShellTest, TheHeadersCallButtonPlacesACallAndDeclineEndsIt) {
  test::wait(shell_->openChatById(chat_));
  auto* voice = nav_->findChild<QWidget*>("zvVoiceCall");
  ASSERT_TRUE(voice);
  QTest::mouseClick(voice, Qt::LeftButton);
  ASSERT_TRUE(screen());
  EXPECT_EQ(status(), "Calling...");
  ASSERT_TRUE(waitUntil([&] { return status() == "Ringing..."; }, test::kWaitDeadline));
  test::wait(baraka().core->check());
  ASSERT_TRUE(theirs_.current());
  theirs_.current()->decline();
  const std::string id = theirs_.current()->callId()->toStdString();
  ASSERT_TRUE(waitUntil([&] {
    return server_.withWorld([&](dev::World& world) { return dev::callsOf(world).find(id)->status == "declined"; });
  }, test::kWaitDeadline));
  pollTick(calls(), *clock_);
  EXPECT_EQ(status(), "Declined");
}

}  // namespace
}  // namespace zv
