// The in-memory WebRTC stack that tests of the calls run on, and the ICE server mapping.
#include <gtest/gtest.h>

#include "wait.h"
#include "zv/platform/fake_webrtc.h"

namespace zv::rtc {
namespace {

using test::wait;
using test::waitUntil;

TEST(IceAddresses, MapsTheServersEntries) {
  struct Case {
    const char* name;
    const char* json;
    std::string stun;
    std::vector<std::string> turns;
  };
  const Case cases[] = {
      {"nothing", R"({})", "", {}},
      {"not a list", R"({"iceServers": "stun:a"})", "", {}},
      {"first stun wins", R"({"iceServers": [{"urls": "stun:one.example:3478"}, {"urls": ["stun:two:19302"]}]})",
       "stun://one.example:3478", {}},
      {"old url key", R"({"iceServers": [{"url": "stun:old.example:3478"}]})", "stun://old.example:3478", {}},
      {"turn with escaped secrets",
       R"({"iceServers": [{"urls": ["turn:t.example:3478?transport=udp", "turns:t.example:5349"],
                          "username": "17:al@ice", "credential": "p/w+=:@"}]})",
       "",
       {"turn://17%3Aal%40ice:p%2Fw%2B%3D%3A%40@t.example:3478?transport=udp",
        "turns://17%3Aal%40ice:p%2Fw%2B%3D%3A%40@t.example:5349"}},
      {"an address smuggling a user is dropped",
       R"({"iceServers": [{"urls": "turn:evil@host:1", "username": "u", "credential": "c"},
                          {"urls": "stun:x y"}, 7, {"urls": 3}]})",
       "", {}},
      {"an unknown query is left out", R"({"iceServers": [{"urls": "turn:h:1?transport=udp&x=1"}]})", "", {"turn://:@h:1"}},
  };
  for (const auto& c : cases) {
    const auto got = iceAddresses(RtcMap::parse(c.json));
    EXPECT_EQ(got.stun, c.stun) << c.name;
    EXPECT_EQ(got.turns, c.turns) << c.name;
  }
}

// Offer, answer and gathering between two peers, as the calls do them.
QCoro::Task<> negotiate(PeerPtr caller, PeerPtr callee) {
  co_await caller->setLocalDescription(co_await caller->createOffer());
  co_await callee->setRemoteDescription(*caller->localDescription());
  co_await callee->setLocalDescription(co_await callee->createAnswer());
  co_await caller->setRemoteDescription(*callee->localDescription());
}

TEST(FakeWebRtc, TwoPeersConnectWithChannelTracksAndPictures) {
  auto stack = std::make_shared<FakeWebRtc>();
  const RtcMap config = {{"iceServers", RtcMap::array()}, {"sdpSemantics", "unified-plan"}};
  PeerPtr a = wait(stack->createPeerConnection(config));
  PeerPtr b = wait(stack->createPeerConnection(config));
  StreamPtr media = wait(stack->getUserMedia({{"audio", true}, {"video", {{"facingMode", "user"}}}}));
  ASSERT_EQ(media->tracks().size(), 2u);
  for (const auto& t : media->tracks()) a->addTrack(t, media);
  ChannelPtr channel = a->createDataChannel("state");

  std::vector<TrackEvent> arrived;
  ChannelPtr farChannel;
  QObject::connect(b.get(), &PeerConnection::track, [&](const TrackEvent& e) { arrived.push_back(e); });
  QObject::connect(b.get(), &PeerConnection::dataChannel, [&](const ChannelPtr& c) { farChannel = c; });
  QString heard;

  wait(negotiate(a, b));
  ASSERT_TRUE(waitUntil([&] {
    return a->connectionState() == ConnectionState::Connected && b->connectionState() == ConnectionState::Connected;
  }));
  ASSERT_TRUE(farChannel);
  EXPECT_EQ(farChannel->label(), "state");
  QObject::connect(farChannel.get(), &DataChannel::message, [&](const QString& t) { heard = t; });
  EXPECT_TRUE(channel->send("{\"mic\":false}"));
  ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }));
  EXPECT_EQ(heard, "{\"mic\":false}");

  ASSERT_EQ(arrived.size(), 2u);
  const auto video = std::find_if(arrived.begin(), arrived.end(),
                                  [](const TrackEvent& e) { return e.track->kind() == MediaKind::Video; });
  ASSERT_NE(video, arrived.end());
  VideoRenderer renderer;
  renderer.setSrcObject(video->streams.front());
  EXPECT_TRUE(renderer.hasPicture());
  EXPECT_EQ(renderer.videoSize(), QSize(640, 480));

  // Closing one side is seen by the other.
  a->close();
  EXPECT_TRUE(waitUntil([&] { return b->connectionState() == ConnectionState::Disconnected; }));
  EXPECT_FALSE(channel->send("late"));
}

TEST(FakeWebRtc, CaptureFailuresTellNoDeviceFromRefused) {
  auto stack = std::make_shared<FakeWebRtc>();
  stack->cameras = 0;
  auto noCamera = test::failureOf<MediaError>(stack->getUserMedia({{"audio", true}, {"video", true}}));
  ASSERT_TRUE(noCamera);
  EXPECT_EQ(noCamera->reason(), MediaError::Reason::NoDevice);
  EXPECT_NO_THROW(wait(stack->getUserMedia({{"audio", true}, {"video", false}})));

  stack->cameras = 1;
  StreamPtr one = wait(stack->getUserMedia({{"video", true}}));
  auto noSecond = test::failureOf<MediaError>(stack->switchCamera(one->videoTracks().front()));
  ASSERT_TRUE(noSecond);
  EXPECT_EQ(noSecond->reason(), MediaError::Reason::NoDevice);

  stack->refuseCapture = true;
  auto refused = test::failureOf<MediaError>(stack->getUserMedia({{"audio", true}}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason(), MediaError::Reason::Refused);
  EXPECT_NO_THROW(wait(stack->setSpeakerphoneOn(true)));
}

TEST(FakeWebRtc, TrackLessTransceiversTakeATrackWithoutANewOffer) {
  auto stack = std::make_shared<FakeWebRtc>();
  PeerPtr a = wait(stack->createPeerConnection({}));
  PeerPtr b = wait(stack->createPeerConnection({}));
  auto slot = a->addTransceiver(MediaKind::Video, Direction::SendRecv);
  a->addTransceiver(MediaKind::Audio, Direction::SendRecv);
  int tracks = 0;
  QObject::connect(b.get(), &PeerConnection::track, [&](const TrackEvent&) { ++tracks; });
  wait(negotiate(a, b));
  ASSERT_TRUE(waitUntil([&] { return b->connectionState() == ConnectionState::Connected; }));
  EXPECT_EQ(tracks, 0);
  ASSERT_EQ(b->transceivers().size(), 2u);
  EXPECT_EQ(b->transceivers()[0]->kind(), MediaKind::Video);
  EXPECT_EQ(b->transceivers()[0]->direction(), Direction::RecvOnly);

  slot->sender()->replaceTrack(FakeWebRtc::makeTrack(MediaKind::Video));
  EXPECT_EQ(tracks, 1);
  EXPECT_THROW(slot->sender()->replaceTrack(FakeWebRtc::makeTrack(MediaKind::Audio)), RtcError);
  EXPECT_EQ(static_cast<FakePeer*>(a.get())->offersMade(), 1);
}

}  // namespace
}  // namespace zv::rtc
