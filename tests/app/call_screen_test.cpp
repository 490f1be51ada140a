// Calls in the running shell: the header's call button and a ring from the server open the call
// screen, and the screen closes 1.4 s after the call ends.
#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "call_actions.h"
#include "calls/call_manager.h"
#include "chat_fixture.h"
#include "base/async.h"
#include "base/lang.h"
#include "manual_call_clock.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/calls/call_frame.h"
#include "ui/kit/frame.h"
#include "ui/home/home_shell.h"
#include "ui/kit/pane_hook.h"
#include "ui/thread/thread_pane.h"
#include "ui/calls/video_view.h"
#include "account/vault.h"
#include "zv/platform/channel.h"
#include "zv/platform/host_context.h"
#include "net/host_bridge.h"
#include "wait.h"
#include "zv/platform/fake_webrtc.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Both ends of a call run in one process: Amina through the global `calls()` and a real shell in a
// `Navigator`, Baraka through a bare `CallManager` with no window. They share one fake WebRTC
// stack but have a clock each, so a test decides which side's timers run and must advance the
// right one.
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
    // An hour between polls keeps the shell's own timer out of a test's short run, so a ring
    // arrives when the test calls `_tick()` itself.
    shell->hooks.pollEvery = 1h;
    nav_->replaceAll(shell);
    shell_ = shell;
    // `shell_` is a `QPointer`, which turns null if the page is destroyed, hence the check before
    // `loaded()`. A failed ASSERT here leaves `SetUp` early, and Baraka's side is then not
    // attached.
    ASSERT_TRUE(waitUntil([&] { return shell_ && shell_->loaded(); }, test::kWaitDeadline));
    test::wait(baraka().core->load());
    theirs_.webrtc = rtc_;
    theirs_.clock = theirClock_;
    theirs_.attach(baraka().core, CallHooks{});
    // A host that answers no call method, and notes every "pip".
    CallScreen::pipOn().reset();
    // The handler captures `this` and writes to `pips_`, so `TearDown` takes the bridge away
    // before the fixture's members go. A "pip" call must carry a map with a bool under "on":
    // `at()` throws without the key, and the casts are dereferenced unchecked.
    host_.setHandler(kCryptoChannel, [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (call.method == "pip") {
        const auto& args = *call.arguments.as<ChannelMap>();
        pips_.push_back(*args.at(ChannelValue(std::string("on"))).as<bool>());
      }
      result->notImplemented();
    });
    setHostBridge(&host_, nullptr);
  }

  // The order matters. Both calls are hung up first, and 2000 ms on each clock then passes the
  // 1400 ms an ended call stays open. The pages go while `calls()` still has its stack and clock;
  // only when both managers have no current call are the globals put back for the next test.
  void TearDown() override {
    if (calls().current()) calls().current()->hangUp();
    if (theirs_.current()) theirs_.current()->hangUp();
    clock_->advance(2000);
    theirClock_->advance(2000);
    nav_.reset();
    // `deleteLater()` objects die only when their event is delivered, so this delivers those
    // events now instead of leaving widgets alive into the steps below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    theirs_.detach(baraka().core);
    ASSERT_TRUE(waitUntil([&] { return !calls().current() && !theirs_.current(); }, test::kWaitDeadline));
    setHostBridge(nullptr, nullptr);
    calls().webrtc = nullptr;
    calls().clock = systemCallClock();
    setPaneFactory(nullptr);
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Looks at the top page only: null means an empty stack or another page on top, which is how the
  // tests see that the screen has closed or been made small. `status()` and `button()` dereference
  // the result unchecked, so assert `screen()` before using them.
  CallScreen* screen() const { return nav_->depth() ? qobject_cast<CallScreen*>(nav_->page(nav_->depth() - 1)) : nullptr; }
  QString status() const { return screen()->findChild<QLabel*>("zvCallStatus")->text(); }
  QAbstractButton* button(const char* name) const { return screen()->findChild<QAbstractButton*>(name); }
  // Runs one poll of one side. Advancing the clock starts the request and the wait lets its answer
  // come in; a call that has gone meanwhile counts as done. An ASSERT in a void helper leaves only
  // the helper, so a caller that must stop too needs `ASSERT_NO_FATAL_FAILURE` or a check of its
  // own.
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
  Messenger host_;
  std::vector<bool> pips_;

  // Baraka rings Amina; her shell shows the ringing screen.
  void ringFromBaraka(const QString& kind) {
    theirs_.call(baraka().core->thread(chat_), kind);
    // The ring has an id only once the server has answered, so there is nothing for Amina's shell
    // to find before this.
    ASSERT_TRUE(waitUntil([&] { return theirs_.current()->callId().has_value(); }, test::kWaitDeadline));
    // A tick still on its way from before the ring does not ask again: tick until the ring shows.
    ASSERT_TRUE(waitUntil([&] {
      if (screen() && calls().current() && calls().current()->ringing()) return true;
      // The tick is started but not awaited; the next round of `waitUntil` looks at what it
      // brought and starts another if the ring is still not there.
      launch(shell_->_tick());
      return false;
    }, test::kWaitDeadline));
  }
  // Amina calls Baraka, who answers; returns once her side is connected.
  void callBaraka(const QString& kind, bool answer = true) {
    // With `answer` false this stops at "Ringing...", before Baraka has looked for the call, so
    // `theirs_.current()` is still null and the test must run his `check()` before it lets him
    // accept.
    calls().call(amina().core->thread(chat_), kind);
    ASSERT_TRUE(screen());
    ASSERT_TRUE(waitUntil([&] { return status() == "Ringing..."; }, test::kWaitDeadline));
    if (!answer) return;
    test::wait(baraka().core->check());
    ASSERT_TRUE(theirs_.current());
    theirs_.current()->accept();
    ASSERT_TRUE(waitUntil([&] { return theirs_.current()->answered(); }, test::kWaitDeadline));
    // Amina learns of the answer from a poll on her own clock. Without this tick her side would go
    // on ringing, however long the test waited.
    pollTick(calls(), *clock_);
    ASSERT_TRUE(waitUntil([&] { return calls().current()->connected(); }, test::kWaitDeadline));
  }
  // Shows a picture on the remote track of Amina's call.
  void feedRemote() {
    // Needs a connected video call: `front()` is undefined on an empty track list. The cast gives
    // null for a track that is not the fake stack's, and the second ASSERT catches that.
    const rtc::RendererPtr& renderer = calls().current()->remoteRenderer();
    ASSERT_TRUE(renderer && renderer->srcObject());
    auto track = std::dynamic_pointer_cast<rtc::FakeTrack>(renderer->srcObject()->videoTracks().front());
    ASSERT_TRUE(track);
    track->feed();
  }
  // A mouse event with its own time stamp, so drag speeds do not depend on the clock.
  static void mouse(QWidget* w, QEvent::Type type, QPointF at, quint64 ms) {
    // Qt reports the button that changed apart from the buttons held down. A move changes none but
    // holds the left one; a release changes the left one and holds none.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    event.setTimestamp(ms);
    QCoreApplication::sendEvent(w, &event);
  }
  // Drags a swipe button up by `rise` pixels in steps of `step` pixels every `stepMs`, then lets go.
  static void swipe(call_ui::SwipeButton* b, int rise, int step, int stepMs) {
    // The static time grows by at least 10 s per swipe, so a later swipe never starts before an
    // earlier one ended and a pause lies between them. `step` must be above zero, or the loop
    // below never ends.
    static quint64 t = 1000;
    t += 10000;
    const QPointF start = b->restCenter();
    mouse(b, QEvent::MouseButtonPress, start, t);
    int done = 0;
    while (done < rise) {
      // The last step is cut to end exactly at `rise`: 25 pixels in steps of 10 go to 10, 20 and
      // 25. With a rise of 0 there is no move at all, only a press and a release.
      done = std::min(rise, done + step);
      t += stepMs;
      mouse(b, QEvent::MouseMove, start - QPointF(0, done), t);
    }
    t += stepMs;
    mouse(b, QEvent::MouseButtonRelease, start - QPointF(0, done), t);
  }
};

TEST_F(CallShellTest, ARingOpensTheCallScreenWhereTheCallIsAcceptedAndEnded) {
  theirs_.call(baraka().core->thread(chat_), "voice");
  ASSERT_TRUE(waitUntil([&] { return theirs_.current()->callId().has_value(); }, test::kWaitDeadline));
  test::wait(shell_->_tick());
  ASSERT_TRUE(screen());
  EXPECT_EQ(screen()->findChild<QLabel*>("zvCallName")->text(), "Baraka");
  EXPECT_EQ(status(), "Incoming voice call");
  EXPECT_TRUE(button("zvCallAccept")->isVisibleTo(screen()));
  EXPECT_FALSE(button("zvCallEnd")->isVisibleTo(screen()));
  button("zvCallAccept")->click();
  EXPECT_EQ(status(), "Connecting...");
  EXPECT_FALSE(button("zvCallAccept")->isVisibleTo(screen()));
  ASSERT_TRUE(waitUntil([&] { return calls().current()->answered(); }, test::kWaitDeadline));
  // Baraka hears of the accept at his own poll, so it is his clock that moves; Amina connects only
  // after that.
  pollTick(theirs_, *theirClock_);
  ASSERT_TRUE(waitUntil([&] { return calls().current()->connected(); }, test::kWaitDeadline));
  EXPECT_EQ(status(), "00:00");
  clock_->advance(3000);
  EXPECT_EQ(status(), "00:03");
  button("zvCallEnd")->click();
  EXPECT_EQ(status(), "Call ended");
  // Ended: every control is dimmed and does nothing until the screen goes.
  const bool micBefore = calls().current()->mic();
  for (const char* name : {"zvCallMute", "zvCallSpeaker", "zvCallEnd"}) {
    auto* control = screen()->findChild<call_ui::CallControl*>(name);
    EXPECT_TRUE(control->dimmed()) << name;
    control->click();
  }
  EXPECT_EQ(calls().current()->mic(), micBefore);
  EXPECT_EQ(status(), "Call ended");
  EXPECT_FALSE(button("zvCallMakeSmall")->isVisibleTo(screen()));
  // Checks the limit to the millisecond: at 1399 ms the screen is still there, at 1400 ms the call
  // is dropped at once. The page itself may take a few event rounds to go, so that is waited for.
  clock_->advance(CallSession::kCloseMs - 1);
  EXPECT_TRUE(screen());
  clock_->advance(1);
  EXPECT_EQ(calls().current(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !screen(); }, test::kWaitDeadline));
  const std::string id = theirs_.current()->callId()->toStdString();
  ASSERT_TRUE(waitUntil([&] {
    return server_.withWorld([&](dev::World& world) { return dev::callsOf(world).find(id)->status == "ended"; });
  }, test::kWaitDeadline));
  // A poll already on its way may have asked before the call ended. Once it is done, the next tick
  // is sure to ask again and get the ended state.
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
  // Baraka's clock has not moved since he declined, so his ended call is still current and its id
  // can be read.
  const std::string id = theirs_.current()->callId()->toStdString();
  ASSERT_TRUE(waitUntil([&] {
    return server_.withWorld([&](dev::World& world) { return dev::callsOf(world).find(id)->status == "declined"; });
  }, test::kWaitDeadline));
  pollTick(calls(), *clock_);
  EXPECT_EQ(status(), "Declined");
}

TEST_F(CallShellTest, TheVideosFollowTheCallAndTheTileSwapsThem) {
  ASSERT_NO_FATAL_FAILURE(callBaraka("video", false));
  const CallPtr call = calls().current();
  // Before connecting: own video fills the screen, mirrored, with no avatar and no tile.
  EXPECT_EQ(screen()->bigVideo()->renderer(), call->localRenderer());
  EXPECT_TRUE(screen()->bigVideo()->mirrored());
  EXPECT_FALSE(screen()->smallTile()->isVisibleTo(screen()));
  EXPECT_FALSE(screen()->findChild<QWidget*>("zvCallAvatar")->isVisibleTo(screen()));
  test::wait(baraka().core->check());
  theirs_.current()->accept();
  ASSERT_TRUE(waitUntil([&] { return theirs_.current()->answered(); }, test::kWaitDeadline));
  pollTick(calls(), *clock_);
  ASSERT_TRUE(waitUntil([&] { return call->connected(); }, test::kWaitDeadline));
  // Connected with no remote picture (Baraka's camera off): the avatar is back, own video moves to the
  // tile, and the badge says so.
  theirs_.current()->toggleCam();
  // The camera state arrives with no tick on either clock, so waiting is enough here, unlike for
  // accepting or ending a call.
  ASSERT_TRUE(waitUntil([&] { return !call->remoteCam(); }, test::kWaitDeadline));
  EXPECT_TRUE(screen()->findChild<QWidget*>("zvCallCameraOff")->isVisibleTo(screen()));
  EXPECT_FALSE(screen()->findChild<QWidget*>("zvCallMuted")->isVisibleTo(screen()));
  EXPECT_FALSE(screen()->bigVideo()->renderer());
  EXPECT_EQ(screen()->smallTile()->renderer(), call->localRenderer());
  EXPECT_TRUE(screen()->smallTile()->mirrored());
  EXPECT_TRUE(screen()->findChild<QWidget*>("zvCallAvatar")->isVisibleTo(screen()));
  EXPECT_TRUE(button("zvCallSwitchCamera")->isVisibleTo(screen()));
  // Both videos: the remote one is big; a tap on the tile swaps them; own video is always mirrored.
  theirs_.current()->toggleCam();
  ASSERT_TRUE(waitUntil([&] { return call->remoteCam(); }, test::kWaitDeadline));
  feedRemote();
  EXPECT_FALSE(screen()->findChild<QWidget*>("zvCallCameraOff")->isVisibleTo(screen()));
  EXPECT_EQ(screen()->bigVideo()->renderer(), call->remoteRenderer());
  EXPECT_FALSE(screen()->bigVideo()->mirrored());
  EXPECT_EQ(screen()->smallTile()->renderer(), call->localRenderer());
  EXPECT_TRUE(screen()->smallTile()->mirrored());
  EXPECT_FALSE(screen()->findChild<QWidget*>("zvCallAvatar")->isVisibleTo(screen()));
  const QPoint tap(30, 30);
  // Press and release at the same point make a tap, which swaps the videos; a drag moves the tile
  // and leaves them as they are.
  QTest::mouseClick(screen()->smallTile(), Qt::LeftButton, {}, tap);
  EXPECT_TRUE(screen()->swapped());
  EXPECT_EQ(screen()->bigVideo()->renderer(), call->localRenderer());
  EXPECT_TRUE(screen()->bigVideo()->mirrored());
  EXPECT_EQ(screen()->smallTile()->renderer(), call->remoteRenderer());
  EXPECT_FALSE(screen()->smallTile()->mirrored());
  QTest::mouseClick(screen()->smallTile(), Qt::LeftButton, {}, tap);
  EXPECT_FALSE(screen()->swapped());
  // The remote picture reaches the screen's pixels: the fake stack paints grey.
  const QImage shot = screen()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 3), call->remoteRenderer()->frame().pixelColor(0, 0));
  // "pip" went out only on changes: off when the screen opened, on once connected.
  EXPECT_EQ(pips_, (std::vector<bool>{false, true}));
  // Narrow: only the big video on black, no controls.
  screen()->resize(300, 600);
  EXPECT_TRUE(screen()->narrow());
  EXPECT_FALSE(screen()->findChild<QWidget*>("zvCallControls")->isVisibleTo(screen()));
  EXPECT_FALSE(screen()->smallTile()->isVisibleTo(screen()));
  EXPECT_TRUE(screen()->bigVideo()->isVisibleTo(screen()));
  // Just wide enough: the normal look, with the controls scaled down to fit inside the margins.
  screen()->resize(330, 700);
  EXPECT_FALSE(screen()->narrow());
  auto* controls = screen()->findChild<QWidget*>("zvCallControls");
  EXPECT_TRUE(controls->isVisibleTo(screen()));
  // At a width of 330 the controls must lie between x = 16 and x = 314. `QRect::right()` is left +
  // width - 1, so a row 298 wide starting at 16 ends at 313 and fits.
  EXPECT_GE(controls->geometry().left(), 16);
  EXPECT_LE(controls->geometry().right(), 330 - 16);
  EXPECT_LE(screen()->findChild<QWidget*>("zvCallEnd")->geometry().right(), controls->width());
  screen()->resize(1000, 700);
  EXPECT_FALSE(screen()->narrow());
  // Escape, the page stack's back key, leaves the call screen in place.
  QTest::keyClick(screen(), Qt::Key_Escape);
  EXPECT_TRUE(screen());
  button("zvCallEnd")->click();
  EXPECT_EQ(pips_, (std::vector<bool>{false, true, false}));
}

TEST_F(CallShellTest, TheSmallTileSnapsToACornerByTheDragThresholds) {
  struct Case {
    Qt::Alignment from;
    QPointF drag;
    Qt::Alignment to;
  };
  const Qt::Alignment tr = Qt::AlignTop | Qt::AlignRight, tl = Qt::AlignTop | Qt::AlignLeft;
  const Qt::Alignment br = Qt::AlignBottom | Qt::AlignRight, bl = Qt::AlignBottom | Qt::AlignLeft;
  // Each axis is decided on its own, and the exact limit counts differently by direction.
  // Sideways, 90 to the left leaves the right edge, but 90 to the right stays on the left edge and
  // 91 is needed. Up and down, 160 upwards leaves the bottom, while 160 downwards stays at the top
  // and 161 is needed. Dragging further into the tile's own corner changes nothing.
  const Case cases[] = {
      {tr, {-89, 0}, tr},  {tr, {-90, 0}, tl}, {tl, {90, 0}, tl},   {tl, {91, 0}, tr},
      {tr, {0, 160}, tr},  {tr, {0, 161}, br}, {br, {0, -159}, br}, {br, {0, -160}, tr},
      {bl, {95, -170}, tr}, {tl, {-300, -300}, tl},
  };
  for (const Case& c : cases) EXPECT_EQ(CallScreen::snapCorner(c.from, c.drag), c.to) << c.drag.x() << "," << c.drag.y();
  // Dragged with the mouse on a running video call, the tile lands in the new corner.
  ASSERT_NO_FATAL_FAILURE(callBaraka("video"));
  auto* tile = screen()->smallTile();
  ASSERT_TRUE(tile->isVisibleTo(screen()));
  const QPoint grab(20, 20);
  QTest::mousePress(tile, Qt::LeftButton, {}, grab);
  // 120 left and 200 down pass both limits, so the tile changes edge on both axes, from top right
  // to bottom left.
  QTest::mouseMove(tile, grab + QPoint(-120, 200));
  QTest::mouseRelease(tile, Qt::LeftButton, {}, grab + QPoint(-120, 200));
  EXPECT_EQ(screen()->tileAlign(), bl);
  EXPECT_FALSE(screen()->swapped());
}

TEST_F(CallShellTest, SwipingAcceptAnswersOnlyFarEnoughOrFastEnough) {
  ASSERT_NO_FATAL_FAILURE(ringFromBaraka("video"));
  auto* accept = screen()->findChild<call_ui::SwipeButton*>("zvCallAccept");
  auto* hint = screen()->findChild<QLabel*>("zvCallHint");
  EXPECT_FALSE(button("zvCallMakeSmall")->isVisibleTo(screen()));
  EXPECT_FALSE(button("zvCallEnd")->isVisibleTo(screen()));
  EXPECT_EQ(hint->text(), "Swipe up to answer or decline");
  // 100 pixels, slowly: it snaps back and nothing happens.
  swipe(accept, 100, 10, 50);
  EXPECT_EQ(hint->text(), "Swipe up to answer or decline");
  EXPECT_EQ(accept->drag(), 0);
  EXPECT_TRUE(calls().current()->ringing());
  EXPECT_FALSE(calls().current()->answered());
  // Held at 110 pixels the hint says to let go.
  {
    const QPointF start = accept->restCenter();
    mouse(accept, QEvent::MouseButtonPress, start, 500000);
    mouse(accept, QEvent::MouseMove, start - QPointF(0, 60), 500500);
    mouse(accept, QEvent::MouseMove, start - QPointF(0, 110), 501000);
    EXPECT_EQ(accept->drag(), -110);
    EXPECT_EQ(hint->text(), "Let go to answer");
    // Let go a full second after the last move and at the same point, so speed cannot be what
    // answers: the 110 pixels do.
    mouse(accept, QEvent::MouseButtonRelease, start - QPointF(0, 110), 502000);
  }
  EXPECT_EQ(accept->drag(), 0);
  EXPECT_EQ(status(), "Connecting...");
}

TEST_F(CallShellTest, AQuickFlickAnswersAndATapDeclines) {
  struct Case {
    const char* button;
    int rise, step, stepMs;
    const char* status;
  };
  // A flick of 40 pixels at 2000 px/s answers; a plain tap on Decline declines.
  const Case cases[] = {{"zvCallAccept", 40, 10, 5, "Connecting..."}, {"zvCallDecline", 0, 1, 10, "Declined"}};
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(ringFromBaraka("voice"));
    auto* b = screen()->findChild<call_ui::SwipeButton*>(c.button);
    if (c.rise) {
      swipe(b, c.rise, c.step, c.stepMs);
    } else {
      QTest::mouseClick(b, Qt::LeftButton, {}, b->restCenter());
    }
    EXPECT_EQ(calls().current()->status(), c.status) << c.button;
    calls().current()->hangUp();
    theirs_.current()->hangUp();
    clock_->advance(2000);
    theirClock_->advance(2000);
    // The next case needs a clean start: with the old screen still on top, `screen()` would find
    // that page and its buttons.
    ASSERT_TRUE(waitUntil([&] { return !calls().current() && !theirs_.current() && !screen(); }, test::kWaitDeadline));
  }
}

TEST_F(CallShellTest, TheReturnBarFollowsAMinimisedCallAndLeadsBack) {
  CallReturnFrame frame(new QWidget);
  frame.resize(600, 400);
  frame.show();
  auto* bar = frame.bar();
  EXPECT_FALSE(bar->isVisibleTo(&frame));
  ASSERT_NO_FATAL_FAILURE(callBaraka("voice", false));
  button("zvCallMakeSmall")->click();
  ASSERT_TRUE(waitUntil([&] { return !screen(); }, test::kWaitDeadline));
  const CallPtr call = calls().current();
  EXPECT_EQ(minimizedCall().value(), call);
  ASSERT_TRUE(bar->isVisibleTo(&frame));
  EXPECT_EQ(bar->line(), "Baraka · Ringing...");
  test::wait(baraka().core->check());
  theirs_.current()->accept();
  ASSERT_TRUE(waitUntil([&] { return theirs_.current()->answered(); }, test::kWaitDeadline));
  clock_->advance(CallSession::kPollMs);
  // "Connecting..." may come and go between two looks at the bar, so a call that is already
  // connected passes too.
  ASSERT_TRUE(waitUntil([&] { return bar->line() == "Baraka · Connecting..." || call->connected(); }, test::kWaitDeadline));
  ASSERT_TRUE(waitUntil([&] { return call->connected(); }, test::kWaitDeadline));
  EXPECT_EQ(bar->line(), "Baraka · 00:00");
  const QRect childAt = frame.child()->geometry();
  clock_->advance(1000);
  EXPECT_EQ(bar->line(), "Baraka · 00:01");
  // The line changes every second; the page under the bar must not shift with it.
  EXPECT_EQ(frame.child()->geometry(), childAt);
  // A click opens the call screen again, which hides the bar.
  bar->click();
  ASSERT_TRUE(screen());
  EXPECT_EQ(screen()->call(), call);
  EXPECT_FALSE(bar->isVisibleTo(&frame));
  // Small again, then the call ends: the bar goes at once, and a click opens nothing.
  button("zvCallMakeSmall")->click();
  ASSERT_TRUE(waitUntil([&] { return !screen(); }, test::kWaitDeadline));
  EXPECT_TRUE(bar->isVisibleTo(&frame));
  call->hangUp();
  EXPECT_FALSE(bar->isVisibleTo(&frame));
  bar->click();
  // Gives anything the click might have queued a chance to run, so that the check below does not
  // pass merely by being early.
  QCoreApplication::processEvents();
  EXPECT_FALSE(screen());
  // The bar hides as soon as the call ends, but the minimised call itself is let go only after the
  // closing delay.
  clock_->advance(CallSession::kCloseMs);
  EXPECT_EQ(minimizedCall().value(), nullptr);
}

TEST_F(CallShellTest, WithoutCaptureTheAvatarShowsAndTheCameraIsOff) {
  rtc_->refuseCapture = true;
  ASSERT_NO_FATAL_FAILURE(callBaraka("video", false));
  const CallPtr call = calls().current();
  ASSERT_TRUE(waitUntil([&] { return !call->localStream() && status() == "Ringing..."; }, test::kWaitDeadline));
  EXPECT_FALSE(screen()->bigVideo()->renderer());
  EXPECT_TRUE(screen()->findChild<QWidget*>("zvCallAvatar")->isVisibleTo(screen()));
  auto* camera = screen()->findChild<call_ui::CallControl*>("zvCallCamera");
  EXPECT_TRUE(camera->highlighted());
  EXPECT_EQ(camera->text(), "Camera");
  EXPECT_FALSE(button("zvCallSwitchCamera")->isVisibleTo(screen()));
  // Capture is still refused, so turning the camera on fails and it stays off.
  camera->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(call->cam());
  // Draws the whole screen once with no renderer behind the big video.
  screen()->grab();
}

TEST(CallVideoView, CoverFitAndRepaintsOnlyOnNewPictures) {
  // The larger of the two scales wins and the overflow is centred. For 320x480 that is max(0.5, 1)
  // = 1, so 640 wide and x = (320 - 640) / 2 = -160. For 1280x480 it is max(2, 1) = 2, so 960 high
  // and y = (480 - 960) / 2 = -240.
  EXPECT_EQ(ZvVideoView::coverRect({640, 480}, QRectF(0, 0, 320, 480)), QRectF(-160, 0, 640, 480));
  EXPECT_EQ(ZvVideoView::coverRect({640, 480}, QRectF(0, 0, 1280, 480)), QRectF(0, -240, 1280, 960));
  auto track = rtc::FakeWebRtc::makeTrack(rtc::MediaKind::Video, true);
  auto stream = std::make_shared<rtc::MediaStream>("s");
  stream->addTrack(track);
  auto renderer = std::make_shared<rtc::VideoRenderer>();
  renderer->setSrcObject(stream);
  ZvVideoView view;
  view.resize(200, 100);
  view.setRenderer(renderer);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QCoreApplication::processEvents();
  // Showing the window paints by itself, so the count is taken after that has settled; an idle
  // event round must not add to it.
  const quint64 settled = view.paints();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.paints(), settled);
  std::static_pointer_cast<rtc::FakeTrack>(track)->feed(QSize(64, 48));
  ASSERT_TRUE(waitUntil([&] { return view.paints() > settled; }, test::kWaitDeadline));
  const QImage shot = view.grab().toImage();
  EXPECT_EQ(shot.pixelColor(100, 50), renderer->frame().pixelColor(0, 0));
  // A mirrored picture flips left and right.
  QImage halves(64, 48, QImage::Format_RGB32);
  halves.fill(Qt::red);
  for (int y = 0; y < 48; ++y)
    for (int x = 32; x < 64; ++x) halves.setPixelColor(x, y, Qt::blue);
  renderer->present(halves);
  view.setMirrored(true);
  const QImage flipped = view.grab().toImage();
  // The 64x48 picture covers the 200x100 view at a scale of 3.125, losing only rows at top and
  // bottom. Mirrored, x = 10 shows source column (200 - 10) / 3.125, about 60, in the blue half,
  // and x = 190 shows about column 3, in the red half.
  EXPECT_EQ(flipped.pixelColor(10, 50), QColor(Qt::blue));
  EXPECT_EQ(flipped.pixelColor(190, 50), QColor(Qt::red));
}

TEST(CallSwipeArrows, LightInTurnAndFadeWithTheDrag) {
  using call_ui::SwipeButton;
  // The arguments are the arrow, the phase of the cycle and the share of the drag. Arrows 0, 1 and
  // 2 are brightest at phases 1/3, 2/3 and 0, the last being where the cycle wraps round. Arrow 0
  // rests at 0.15 at phase 0. Half a drag halves the full 1.0 to 0.5, and a full drag hides the
  // arrow.
  EXPECT_DOUBLE_EQ(SwipeButton::arrowOpacity(0, 1.0 / 3, 0), 1.0);
  EXPECT_DOUBLE_EQ(SwipeButton::arrowOpacity(1, 2.0 / 3, 0), 1.0);
  EXPECT_DOUBLE_EQ(SwipeButton::arrowOpacity(2, 0.0, 0), 1.0);
  EXPECT_DOUBLE_EQ(SwipeButton::arrowOpacity(0, 0.0, 0), 0.15);
  EXPECT_DOUBLE_EQ(SwipeButton::arrowOpacity(0, 1.0 / 3, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(SwipeButton::arrowOpacity(1, 0.5, 1), 0.0);
}

}  // namespace
}  // namespace zv
