// Group calls in the running shell: the header's call button starts one, a ring from another member's
// call opens the ring page whose Join shows the call, and the chat's bar joins a running call.
#include <QTest>
#include <gtest/gtest.h>

#include "calls/call_manager.h"
#include "chat_fixture.h"
#include "calls/group_call.h"
#include "group_call_actions.h"
#include "base/lang.h"
#include "manual_call_clock.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/calls/call_frame.h"
#include "ui/kit/frame.h"
#include "ui/calls/group_call_screen.h"
#include "ui/home/home_shell.h"
#include "ui/kit/pane_hook.h"
#include "ui/thread/thread_pane.h"
#include "account/vault.h"
#include "wait.h"
#include "zv/platform/fake_webrtc.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Amina uses the running shell, while Baraka takes part only as a bare engine without a window.
// Tests drive both sides: clicks and _tick() for the shell, theyStart() and theirClock_ for
// Baraka.
class GroupCallShellTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    // The members poll on clocks the test drives, however slowly the machine runs: none falls silent.
    server_.withWorld([](dev::World& world) { dev::groupCallsOf(world).silenceLimitMicros = 3'600'000'000; });
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    appLanguage().setValue("en");
    useThreadPane();
    // The set of rung call ids is static and outlives a test, and the server's first call here is
    // "gcall1". An id left from an earlier test could keep a new call from ringing.
    GroupCall::rung().clear();
    // The shell makes its calls from these shared settings, so they are set before it exists and
    // put back in TearDown.
    calls().webrtc = rtc_;
    calls().clock = clock_;
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1000, 700);
    nav_->show();
    auto* shell = new HomeShell([](const QString&) {}, amina().core, [] { return QCoro::Task<>(); }, QByteArray());
    // An hour between polls keeps the shell from polling by itself during a test; the tests call
    // _tick() when they want one.
    shell->hooks.pollEvery = 1h;
    nav_->replaceAll(shell);
    shell_ = shell;
    ASSERT_TRUE(waitUntil([&] { return shell_ && shell_->loaded(); }, test::kWaitDeadline));
    test::wait(baraka().core->load());
  }

  void TearDown() override {
    // Calls end while the windows, the engines and the server still exist; the short wait lets
    // their last requests and events run.
    if (GroupCall::current()) GroupCall::current()->end();
    if (theirs_) theirs_->end();
    QTest::qWait(50);
    theirs_.reset();
    nav_.reset();
    // Deletions put off with deleteLater run now, before the fixture beneath the widgets goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    calls().webrtc = nullptr;
    calls().clock = systemCallClock();
    setPaneFactory(nullptr);
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Null when the stack is empty or its top page is of another type, so waits can use it for a
  // page appearing as well as going.
  template <class Page>
  Page* top() const {
    return nav_->depth() ? qobject_cast<Page*>(nav_->page(nav_->depth() - 1)) : nullptr;
  }

  // Baraka's engine starts a video call in the group.
  void theyStart() {
    theirs_ = GroupCall::make(baraka().core, baraka().core->thread(group_), "video", nullptr, rtc_, theirClock_);
    theirs_->start(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return theirs_->callId().has_value(); }, test::kWaitDeadline));
  }

  // Both engines use this one in-memory stack, so their peers can reach each other.
  std::shared_ptr<rtc::FakeWebRtc> rtc_ = std::make_shared<rtc::FakeWebRtc>();
  std::shared_ptr<test::ManualCallClock> clock_ = std::make_shared<test::ManualCallClock>();
  std::shared_ptr<test::ManualCallClock> theirClock_ = std::make_shared<test::ManualCallClock>();
  GroupCallPtr theirs_;
  QString group_;
  std::unique_ptr<Navigator> nav_;
  // Becomes null when the navigator deletes the shell, so a wait tests it before calling it.
  QPointer<HomeShell> shell_;
};

TEST_F(GroupCallShellTest, TheHeadersVideoButtonStartsAGroupCallAndLeaveClosesIt) {
  test::wait(shell_->openChatById(group_));
  auto* video = nav_->findChild<QWidget*>("zvVideoCall");
  ASSERT_TRUE(video);
  QTest::mouseClick(video, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return top<GroupCallScreen>() != nullptr; }, test::kWaitDeadline));
  GroupCallScreen* screen = top<GroupCallScreen>();
  // The screen opens before the server has answered, so the call id is waited for separately.
  ASSERT_TRUE(waitUntil([&] { return screen->call()->callId().has_value(); }, test::kWaitDeadline));
  EXPECT_EQ(screen->statusLine(), "Waiting for others to join...");
  EXPECT_EQ(GroupCall::current(), screen->call());
  QTest::mouseClick(screen->leaveControl(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return top<GroupCallScreen>() == nullptr; }, test::kWaitDeadline));
  EXPECT_FALSE(GroupCall::current());
  // The server hears of it: the call, left by its only member, has ended.
  ASSERT_TRUE(waitUntil([&] { return server_.withWorld([](dev::World& world) { return dev::groupCallsOf(world).find("gcall1")->ended; }); },
                        test::kWaitDeadline));
}

TEST_F(GroupCallShellTest, ARingsJoinShowsTheCallWithATilePerMember) {
  theyStart();
  test::wait(shell_->_tick());
  ASSERT_TRUE(waitUntil([&] { return top<GroupCallRingScreen>() != nullptr; }, test::kWaitDeadline));
  // The spy is in place before the click because the page finishes within it: the count is checked
  // straight after, without waiting.
  QSignalSpy answered(top<GroupCallRingScreen>(), &ZvPage::finished);
  QTest::mouseClick(top<GroupCallRingScreen>()->findChild<GroupCallControl*>("zvRingJoin"), Qt::LeftButton);
  ASSERT_EQ(answered.count(), 1);
  EXPECT_EQ(answered.front().front(), QVariant(true));
  ASSERT_TRUE(waitUntil([&] { return GroupCall::current() != nullptr; }, test::kWaitDeadline));
  ASSERT_TRUE(waitUntil([&] { return top<GroupCallScreen>() != nullptr; }, test::kWaitDeadline));
  GroupCallScreen* screen = top<GroupCallScreen>();
  ASSERT_TRUE(waitUntil([&] { return screen->call()->callId() == theirs_->callId(); }, test::kWaitDeadline));
  // Each round moves a clock by one poll interval, but only when that engine has no poll under
  // way. Two tiles are Amina's own and Baraka's; the size is checked first, so his tile is asked
  // for only once it should exist.
  ASSERT_TRUE(waitUntil([&] {
    if (!theirs_->polling()) theirClock_->advance(GroupCall::kPollMs);
    if (!screen->call()->polling()) clock_->advance(GroupCall::kPollMs);
    return screen->tiles().size() == 2 && screen->tile(baraka().id)->state() == "connected";
  }, test::kWaitDeadline));
  EXPECT_EQ(screen->statusLine(), "2 people in the call");
}

TEST_F(GroupCallShellTest, TheChatsBarJoinsTheRunningCall) {
  theyStart();
  // A call already in this set does not ring, so no ring page covers the chat when _tick() finds
  // it and the bar is the way in.
  GroupCall::rung().insert(*theirs_->callId());  // ignored earlier
  test::wait(shell_->openChatById(group_));
  test::wait(shell_->_tick());
  auto* bar = nav_->findChild<GroupCallBar*>("zvGroupCallBar");
  ASSERT_TRUE(bar);
  ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }, test::kWaitDeadline));
  EXPECT_EQ(bar->text(), "Group video call: 1 person");
  QTest::mouseClick(bar, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return top<GroupCallScreen>() != nullptr; }, test::kWaitDeadline));
  ASSERT_TRUE(waitUntil([&] { return GroupCall::current()->callId() == theirs_->callId(); }, test::kWaitDeadline));
}

}  // namespace
}  // namespace zv
namespace zv {
namespace {

// Waits for the page's answer and stores it in out. A page closed without an answer gives "none",
// so a valid out means the page has closed, whatever it answered.
QCoro::Task<> pushAndKeep(Navigator* nav, ZvPage* page, std::shared_ptr<QVariant> out) {
  const QVariant got = co_await nav->push(page);
  *out = got.isValid() ? got : QVariant(QStringLiteral("none"));
}

// The ring page's answer reaches the code that pushed it, whether it closes at once or on a tap.
TEST_F(GroupCallShellTest, APushedPageGivesItsAnswer) {
  auto out = std::make_shared<QVariant>();
  auto* page = new ZvPage;
  launch(pushAndKeep(nav_.get(), page, out));
  page->finish(true);
  ASSERT_TRUE(waitUntil([&] { return out->isValid(); }, test::kWaitDeadline));
  EXPECT_EQ(*out, QVariant(true));
  auto* ring = new GroupCallRingScreen(amina().core, amina().core->thread(group_), Json{{"kind", "voice"}});
  *out = QVariant();
  // With out emptied again, the wait below cannot pass on the first page's true.
  launch(pushAndKeep(nav_.get(), ring, out));
  QTest::mouseClick(ring->findChild<GroupCallControl*>("zvRingIgnore"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return out->isValid(); }, test::kWaitDeadline));
  // Ignoring answers false, which differs from a ring that times out: that one gives no answer and
  // would be stored as "none".
  EXPECT_EQ(*out, QVariant(false));
}

}  // namespace
}  // namespace zv
