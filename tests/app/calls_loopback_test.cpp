// Two engines on the in-process fake server place and take a call over the real WebRTC layer: GStreamer
// on 127.0.0.1 with live test sources and a null sound sink, offscreen.
#include <gtest/gtest.h>

#include "call_actions.h"
#include "calls/call_manager.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "manual_call_clock.h"
#include "qt_print.h"
#include "turn_relay.h"
#include "wait.h"
#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

using test::waitUntil;

struct App {
  std::shared_ptr<test::ManualCallClock> clock = std::make_shared<test::ManualCallClock>();
  CallManager manager;
  QStringList said;
  std::weak_ptr<CallSession> last;
};

class CallsLoopbackTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  }

  void TearDown() override {
    for (App* app : {&a_, &b_}) {
      if (app->manager.current()) app->manager.current()->hangUp();
      app->clock->advance(2000);
      app->manager.detach(app->manager.core());
    }
    EXPECT_TRUE(waitUntil([&] { return a_.last.expired() && b_.last.expired(); }, test::kWaitDeadline));
    ChatFixture::TearDown();
  }

  void attach(App& app, test::Person& person, WebRtcBackend backend) {
    test::wait(person.core->load());
    app.manager.webrtc = makeLinuxWebRtc(backend);
    app.manager.clock = app.clock;
    CallHooks hooks;
    App* self = &app;
    hooks.say = [self](const QString& text) { self->said << text; };
    hooks.showCall = [self](CallPtr call) { self->last = call; };
    app.manager.attach(person.core, std::move(hooks));
  }

  void tick(App& app) {
    app.clock->advance(CallSession::kPollMs);
    ASSERT_TRUE(waitUntil([&] { return !app.manager.current() || !app.manager.current()->polling(); }));
  }

  // Amina calls Baraka, he accepts, and both reach the call clock.
  void callAndConnect(const QString& kind) {
    a_.manager.call(amina().core->thread(chat_), kind);
    ASSERT_TRUE(waitUntil([&] { return a_.manager.current()->callId().has_value() || a_.manager.current()->ended(); }));
    ASSERT_EQ(a_.manager.current()->status(), "Ringing...");
    test::wait(baraka().core->check());
    ASSERT_TRUE(b_.manager.current());
    b_.manager.current()->accept();
    ASSERT_TRUE(waitUntil([&] { return b_.manager.current()->answered() || b_.manager.current()->ended(); }));
    ASSERT_FALSE(b_.manager.current()->ended()) << b_.said.join("; ").toStdString();
    tick(a_);
    ASSERT_TRUE(waitUntil([&] { return a_.manager.current()->connected() && b_.manager.current()->connected(); }))
        << a_.manager.current()->status().toStdString() << " / " << b_.manager.current()->status().toStdString();
  }

  QString chat_;
  App a_, b_;
};

TEST_F(CallsLoopbackTest, AVideoCallConnectsAndShowsBothPictures) {
  attach(a_, amina(), WebRtcBackend::Test);
  attach(b_, baraka(), WebRtcBackend::Test);
  ASSERT_NO_FATAL_FAILURE(callAndConnect("video"));
  const CallPtr caller = a_.manager.current(), callee = b_.manager.current();
  EXPECT_EQ(caller->status(), "00:00");
  EXPECT_TRUE(a_.said.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return caller->remoteShowing() && callee->remoteShowing(); }));
  EXPECT_TRUE(caller->selfShowing());
  // Muting reaches the other side over the state channel.
  caller->toggleMic();
  ASSERT_TRUE(waitUntil([&] { return !callee->remoteMic(); }));
  EXPECT_TRUE(callee->remoteCam());
  caller->hangUp();
  EXPECT_EQ(caller->status(), "Call ended");
  ASSERT_TRUE(waitUntil([&] { return callee->reconnecting() || callee->ended(); }));
  ASSERT_TRUE(waitUntil([&] {
    return a_.manager.core()->calls().size() == 1;
  }));
  tick(b_);
  EXPECT_EQ(callee->status(), "Call ended");
}

TEST_F(CallsLoopbackTest, ADropHealsWithOneRestartOfferAndOneThatLastsEndsTheCall) {
  attach(a_, amina(), WebRtcBackend::Test);
  attach(b_, baraka(), WebRtcBackend::Test);
  ASSERT_NO_FATAL_FAILURE(callAndConnect("video"));
  const CallPtr caller = a_.manager.current(), callee = b_.manager.current();
  const auto relayed = [&] {
    return server_.withWorld([&](dev::World& world) {
      return dev::callsOf(world).find(caller->callId()->toStdString())->relayed.size();
    });
  };
  const size_t before = relayed();
  // Both ends stop hearing each other: the link goes quiet and both show "Reconnecting...".
  for (const CallPtr& call : {caller, callee}) ASSERT_TRUE(cutPeerPacketsForTest(call->peer(), true));
  ASSERT_TRUE(waitUntil([&] { return caller->reconnecting() && callee->reconnecting(); }, std::chrono::seconds(30)));
  EXPECT_EQ(caller->status(), "Reconnecting...");
  // 3 s later the caller offers a restarted route; the callee answers from its poll.
  a_.clock->advance(3000);
  ASSERT_TRUE(waitUntil([&] { return relayed() == before + 1; }, std::chrono::seconds(30)));
  for (const CallPtr& call : {caller, callee}) cutPeerPacketsForTest(call->peer(), false);
  tick(b_);
  ASSERT_TRUE(waitUntil([&] { return relayed() == before + 2; }, std::chrono::seconds(30)));
  tick(a_);
  ASSERT_TRUE(waitUntil([&] { return !caller->reconnecting() && !callee->reconnecting(); }, std::chrono::seconds(30)));
  EXPECT_EQ(relayed(), before + 2);  // one restart offer, one answer
  a_.clock->advance(1000);
  EXPECT_EQ(caller->status(), "00:05");  // the clock returns at its next tick
  EXPECT_FALSE(caller->ended());

  // A drop that lasts the full 25 s ends the call.
  for (const CallPtr& call : {caller, callee}) cutPeerPacketsForTest(call->peer(), true);
  ASSERT_TRUE(waitUntil([&] { return callee->reconnecting(); }, std::chrono::seconds(30)));
  b_.clock->advance(CallSession::kReconnectLimitMs - 1);
  EXPECT_FALSE(callee->ended());
  b_.clock->advance(1);
  EXPECT_EQ(callee->status(), "Call ended");
  EXPECT_EQ(b_.said, QStringList{"The call dropped: the connection was lost."});
}

// A video call where one side starts without a camera: it goes on with sound, the other side is told
// the camera is off; the camera plugged in and turned on mid-call goes into the call's video line, with
// no new offer, and its picture reaches the other side.
class CameraLaterTest : public CallsLoopbackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CameraLaterTest, ACameraTurnedOnMidCallReachesTheOtherSide) {
  const bool callerLacks = GetParam();
  const auto withoutCamera = makeLinuxWebRtc(WebRtcBackend::Test);
  ASSERT_TRUE(plugTestCamerasForTest(withoutCamera, false));
  EXPECT_FALSE(plugTestCamerasForTest(makeLinuxWebRtc(WebRtcBackend::Failing), true));  // only the test backend
  attach(a_, amina(), WebRtcBackend::Test);
  attach(b_, baraka(), WebRtcBackend::Test);
  App& lacking = callerLacks ? a_ : b_;
  lacking.manager.webrtc = withoutCamera;
  ASSERT_NO_FATAL_FAILURE(callAndConnect("video"));
  const CallPtr mine = lacking.manager.current(), theirs = (callerLacks ? b_ : a_).manager.current();
  EXPECT_EQ(lacking.said, QStringList{"The camera could not start. The call goes on with your sound only; tap Camera "
                                      "to try again."});
  EXPECT_TRUE(mine->mic());
  EXPECT_FALSE(mine->cam());
  EXPECT_FALSE(mine->selfShowing());
  ASSERT_TRUE(waitUntil([&] { return !theirs->remoteCam() && mine->remoteShowing(); }));
  EXPECT_FALSE(theirs->remoteShowing());
  const auto relayed = [&] {
    return server_.withWorld([&](dev::World& world) {
      return dev::callsOf(world).find(mine->callId()->toStdString())->relayed.size();
    });
  };
  const size_t before = relayed();

  // Still no camera: the text, and the call goes on.
  mine->toggleCam();
  ASSERT_TRUE(waitUntil([&] { return lacking.said.size() == 2; }));
  EXPECT_EQ(lacking.said.back(), "The camera could not start.");
  EXPECT_FALSE(mine->cam());

  ASSERT_TRUE(plugTestCamerasForTest(withoutCamera, true));
  mine->toggleCam();
  ASSERT_TRUE(waitUntil([&] { return mine->cam() && theirs->remoteCam() && theirs->remoteShowing(); }));
  EXPECT_TRUE(mine->selfShowing());
  EXPECT_EQ(theirs->remoteRenderer()->videoSize(), QSize(640, 480));
  EXPECT_EQ(relayed(), before);  // no new offer
  EXPECT_FALSE(mine->ended() || theirs->ended());
  EXPECT_EQ(lacking.said.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(CallerOrCallee, CameraLaterTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Caller" : "Callee"; });

// A stack whose every connection may only use relayed routes.
class RelayOnly final : public WebRtcPlugin {
 public:
  explicit RelayOnly(std::shared_ptr<WebRtcPlugin> stack) : stack_(std::move(stack)) {}
  std::vector<std::string> missingElements() override { return stack_->missingElements(); }
  QCoro::Task<rtc::PeerPtr> createPeerConnection(nlohmann::ordered_json configuration) override {
    configuration["iceTransportPolicy"] = "relay";
    return stack_->createPeerConnection(std::move(configuration));
  }
  QCoro::Task<rtc::StreamPtr> getUserMedia(nlohmann::ordered_json constraints) override {
    return stack_->getUserMedia(std::move(constraints));
  }
  QCoro::Task<> switchCamera(rtc::TrackPtr track) override { return stack_->switchCamera(std::move(track)); }
  QCoro::Task<> setSpeakerphoneOn(bool on) override { return stack_->setSpeakerphoneOn(on); }

 private:
  std::shared_ptr<WebRtcPlugin> stack_;
};

std::uint64_t received(const CallPtr& call, rtc::MediaKind kind) {
  std::uint64_t n = 0;
  const rtc::PeerPtr peer = call->peer();
  for (const rtc::TransceiverPtr& t : peer ? peer->transceivers() : std::vector<rtc::TransceiverPtr>()) {
    const rtc::TrackPtr track = t && t->receiver() ? t->receiver()->track() : nullptr;
    if (track && track->kind() == kind) n += track->mediaCount();
  }
  return n;
}

// The fake server hands out its TURN relay (coturn on 127.0.0.1) as the service does; a call whose
// connections may only relay goes through it, with sound and pictures both ways.
TEST_F(CallsLoopbackTest, ARelayOnlyCallThroughTheServersTurnRelayCarriesSoundAndPictures) {
  if (!dev::TurnRelay::available()) GTEST_SKIP() << "coturn is not installed (./zv deps installs it)";
  dev::TurnRelay relay;
  ASSERT_TRUE(relay.start());
  server_.withWorld([&](dev::World& world) { dev::callsOf(world).turn = relay.service(); });
  attach(a_, amina(), WebRtcBackend::Test);
  attach(b_, baraka(), WebRtcBackend::Test);
  for (App* app : {&a_, &b_}) app->manager.webrtc = std::make_shared<RelayOnly>(app->manager.webrtc);
  ASSERT_NO_FATAL_FAILURE(callAndConnect("video"));
  const CallPtr caller = a_.manager.current(), callee = b_.manager.current();
  for (const CallPtr& call : {caller, callee}) {
    ASSERT_TRUE(call->peer() && call->peer()->localDescription());
    const std::string sdp = call->peer()->localDescription()->sdp;
    EXPECT_NE(sdp.find(" typ relay"), std::string::npos) << sdp;
    EXPECT_EQ(sdp.find(" typ host"), std::string::npos) << sdp;
  }
  for (const rtc::MediaKind kind : {rtc::MediaKind::Audio, rtc::MediaKind::Video}) {
    const std::uint64_t more = kind == rtc::MediaKind::Audio ? 50 : 10;
    const std::uint64_t fromA = received(caller, kind), fromB = received(callee, kind);
    EXPECT_TRUE(waitUntil([&] { return received(caller, kind) > fromA + more && received(callee, kind) > fromB + more; }))
        << rtc::toString(kind);
  }
  EXPECT_TRUE(waitUntil([&] { return caller->remoteShowing() && callee->remoteShowing(); }));
}

// A camera that opens but fails once it streams (another program holds it): the call says so, shows
// no own picture and tells the other side; with the camera free again, Camera brings it into the call.
TEST_F(CallsLoopbackTest, ACameraBusyInAnotherProgramIsToldAndCanBeTurnedOnLater) {
  attach(a_, amina(), WebRtcBackend::Test);
  attach(b_, baraka(), WebRtcBackend::Test);
  ASSERT_TRUE(makeTestCaptureBusyForTest(a_.manager.webrtc, rtc::MediaKind::Video, true));
  ASSERT_NO_FATAL_FAILURE(callAndConnect("video"));
  const CallPtr caller = a_.manager.current(), callee = b_.manager.current();
  ASSERT_TRUE(waitUntil([&] { return !a_.said.isEmpty(); }));
  EXPECT_EQ(a_.said, QStringList{"The camera could not start."});
  EXPECT_FALSE(caller->cam());
  EXPECT_TRUE(caller->mic());
  EXPECT_FALSE(caller->selfShowing());
  ASSERT_TRUE(waitUntil([&] { return !callee->remoteCam(); }));
  EXPECT_TRUE(callee->remoteMic());

  ASSERT_TRUE(makeTestCaptureBusyForTest(a_.manager.webrtc, rtc::MediaKind::Video, false));
  caller->toggleCam();
  ASSERT_TRUE(waitUntil([&] { return caller->selfShowing() && callee->remoteCam() && callee->remoteShowing(); }));
  EXPECT_EQ(a_.said.size(), 1);
  EXPECT_FALSE(caller->ended() || callee->ended());
}

TEST_F(CallsLoopbackTest, WithoutMicrophoneAndCameraTheTextsShowAndTheCallGoesOn) {
  attach(a_, amina(), WebRtcBackend::Failing);
  attach(b_, baraka(), WebRtcBackend::Test);
  ASSERT_NO_FATAL_FAILURE(callAndConnect("video"));
  EXPECT_EQ(a_.said, QStringList{"Allow the microphone for Zelvoran to be heard in calls."});
  const CallPtr caller = a_.manager.current(), callee = b_.manager.current();
  EXPECT_FALSE(caller->mic());
  EXPECT_FALSE(caller->cam());
  // The caller still sees and hears the callee; the callee learns that the caller has neither.
  ASSERT_TRUE(waitUntil([&] { return caller->remoteShowing(); }));
  ASSERT_TRUE(waitUntil([&] { return !callee->remoteMic() && !callee->remoteCam(); }));
  EXPECT_FALSE(caller->ended());
}

}  // namespace
}  // namespace zv
