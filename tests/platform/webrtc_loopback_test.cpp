// Two GStreamer peers in one process, joined over 127.0.0.1 with live test sources.
#include <QDateTime>
#include <QTimer>
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include "turn_relay.h"
#include "wait.h"
#include "zv/platform/linux_plugins.h"
#include "zv/platform/webrtc.h"
#include "../../platform/linux/webrtc/gst_internal.h"

namespace zv::rtc {
namespace {

using test::wait;
using test::waitUntil;

const RtcMap kConfig = {{"iceServers", RtcMap::array()}, {"sdpSemantics", "unified-plan"}};

// Waits (bounded) for the peer's candidates, as the calls do before sending a description.
QCoro::Task<SessionDescription> gathered(PeerPtr peer) {
  for (int i = 0; i < 400 && peer->gatheringState() != GatheringState::Complete; ++i)
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
  auto local = peer->localDescription();
  if (!local) throw RtcError("no local description");
  co_return *local;
}

QCoro::Task<> negotiate(PeerPtr offerer, PeerPtr answerer, bool iceRestart) {
  co_await offerer->setLocalDescription(co_await offerer->createOffer({iceRestart}));
  co_await answerer->setRemoteDescription(co_await gathered(offerer));
  // The answerer opens its receive-only lines for sending, as a callee does.
  for (const auto& t : answerer->transceivers())
    if (t->direction() == Direction::RecvOnly) t->setDirection(Direction::SendRecv);
  co_await answerer->setLocalDescription(co_await answerer->createAnswer());
  co_await offerer->setRemoteDescription(co_await gathered(answerer));
}

// What one side sees of the other.
struct Far {
  std::vector<TrackEvent> tracks;
  ChannelPtr channel;
  std::vector<QString> heard;
  std::shared_ptr<VideoRenderer> renderer = std::make_shared<VideoRenderer>();

  void listen(const PeerPtr& peer) {
    QObject::connect(peer.get(), &PeerConnection::track, [this](const TrackEvent& e) {
      tracks.push_back(e);
      if (e.track->kind() == MediaKind::Video) renderer->setSrcObject(e.streams.front());
    });
    QObject::connect(peer.get(), &PeerConnection::dataChannel, [this](const ChannelPtr& c) { bind(c); });
  }
  void bind(const ChannelPtr& c) {
    channel = c;
    QObject::connect(c.get(), &DataChannel::message, [this](const QString& text) { heard.push_back(text); });
  }
  TrackPtr remote(MediaKind kind) const {
    for (const auto& e : tracks)
      if (e.track->kind() == kind) return e.track;
    return nullptr;
  }
  std::uint64_t count(MediaKind kind) const {
    auto t = remote(kind);
    return t ? t->mediaCount() : 0;
  }
};

bool connected(const PeerPtr& a, const PeerPtr& b) {
  return a->connectionState() == ConnectionState::Connected && b->connectionState() == ConnectionState::Connected;
}

// Media still arrive: the count grows by `more` from where it stands now.
bool keepsFlowing(const Far& far, MediaKind kind, std::uint64_t more) {
  const std::uint64_t from = far.count(kind);
  return waitUntil([&] { return far.count(kind) >= from + more; });
}

TEST(WebRtcLoopback, TwoPeersCallEachOther) {
  auto stack = makeLinuxWebRtc(WebRtcBackend::Test);
  ASSERT_TRUE(stack->missingElements().empty());
  PeerPtr a = wait(stack->createPeerConnection(kConfig));
  PeerPtr b = wait(stack->createPeerConnection(kConfig));
  const RtcMap ask = {{"audio", true}, {"video", {{"facingMode", "user"}, {"width", 320}, {"height", 240}, {"frameRate", 15}}}};
  StreamPtr mediaA = wait(stack->getUserMedia(ask));
  StreamPtr mediaB = wait(stack->getUserMedia(ask));
  ASSERT_EQ(mediaA->audioTracks().size(), 1u);
  ASSERT_EQ(mediaA->videoTracks().size(), 1u);
  for (const auto& t : mediaA->tracks()) a->addTrack(t, mediaA);
  for (const auto& t : mediaB->tracks()) b->addTrack(t, mediaB);
  Far atA, atB;  // what A sees of B, and B of A
  atA.listen(a);
  atB.listen(b);
  atA.bind(a->createDataChannel("state"));

  wait(negotiate(a, b, false), test::kScreenBound);
  ASSERT_TRUE(waitUntil([&] { return connected(a, b); }));
  EXPECT_EQ(a->signalingState(), SignalingState::Stable);
  EXPECT_EQ(b->signalingState(), SignalingState::Stable);

  // Sound and picture decoded at both ends.
  ASSERT_TRUE(waitUntil([&] {
    return atA.renderer->hasPicture() && atB.renderer->hasPicture() && atA.count(MediaKind::Audio) > 0 &&
           atB.count(MediaKind::Audio) > 0;
  }));
  EXPECT_EQ(atB.renderer->videoSize(), QSize(320, 240));

  // Text both ways.
  ASSERT_TRUE(waitUntil([&] { return atB.channel && atB.channel->state() == ChannelState::Open; }));
  ASSERT_TRUE(waitUntil([&] { return atA.channel->state() == ChannelState::Open; }));
  EXPECT_TRUE(atA.channel->send(R"({"mic":true,"cam":false})"));
  EXPECT_TRUE(atB.channel->send("habari"));
  ASSERT_TRUE(waitUntil([&] { return !atA.heard.empty() && !atB.heard.empty(); }));
  EXPECT_EQ(atB.heard.front(), R"({"mic":true,"cam":false})");
  EXPECT_EQ(atA.heard.front(), "habari");

  // Video replaced by none and back: pictures resume without a new offer.
  SenderPtr video;
  for (const auto& s : a->senders())
    if (s->track() && s->track()->kind() == MediaKind::Video) video = s;
  ASSERT_TRUE(video);
  const TrackPtr camera = video->track();
  video->replaceTrack(nullptr);
  EXPECT_FALSE(video->track());
  video->replaceTrack(camera);
  EXPECT_TRUE(keepsFlowing(atB, MediaKind::Video, 15));
  EXPECT_THROW(video->replaceTrack(mediaA->audioTracks().front()), RtcError);

  // A re-offer with an ICE restart after connecting keeps media flowing both ways.
  wait(negotiate(a, b, true), test::kScreenBound);
  EXPECT_EQ(a->signalingState(), SignalingState::Stable);
  EXPECT_TRUE(keepsFlowing(atB, MediaKind::Video, 15));
  EXPECT_TRUE(keepsFlowing(atA, MediaKind::Audio, 50));
  EXPECT_TRUE(keepsFlowing(atB, MediaKind::Audio, 50));
  EXPECT_TRUE(connected(a, b));

  // A close is seen by the other side.
  a->close();
  EXPECT_EQ(a->connectionState(), ConnectionState::Closed);
  EXPECT_TRUE(waitUntil([&] { return b->connectionState() != ConnectionState::Connected; }));
  b->close();
  mediaA->dispose();
  mediaB->dispose();
}

TEST(WebRtcLoopback, TrackLessSlotsTakeACameraLaterWithoutANewOffer) {
  auto stack = makeLinuxWebRtc(WebRtcBackend::Test);
  PeerPtr a = wait(stack->createPeerConnection(kConfig));
  PeerPtr b = wait(stack->createPeerConnection(kConfig));
  // A joins with no media at all; B sends sound only.
  auto audioSlot = a->addTransceiver(MediaKind::Audio, Direction::SendRecv);
  auto videoSlot = a->addTransceiver(MediaKind::Video, Direction::SendRecv);
  StreamPtr sound = wait(stack->getUserMedia({{"audio", true}}));
  b->addTrack(sound->audioTracks().front(), sound);
  Far atA, atB;
  atA.listen(a);
  atB.listen(b);
  wait(negotiate(a, b, false), test::kScreenBound);
  ASSERT_TRUE(waitUntil([&] { return connected(a, b); }));
  ASSERT_EQ(b->transceivers().size(), 2u);
  EXPECT_FALSE(b->transceivers()[0]->mid().empty());
  EXPECT_TRUE(waitUntil([&] { return atA.count(MediaKind::Audio) > 0; }));

  // The camera comes on later: its picture reaches B on the existing line.
  StreamPtr camera = wait(stack->getUserMedia({{"video", {{"width", 160}, {"height", 120}}}}));
  videoSlot->sender()->replaceTrack(camera->videoTracks().front());
  a->setVideoBitrateCap(200000);
  EXPECT_TRUE(waitUntil([&] { return atB.renderer->hasPicture(); }));
  EXPECT_EQ(atB.renderer->videoSize(), QSize(160, 120));

  // Off (disabled) and on again: pictures go on after it is enabled.
  camera->videoTracks().front()->setEnabled(false);
  camera->videoTracks().front()->setEnabled(true);
  EXPECT_TRUE(keepsFlowing(atB, MediaKind::Video, 10));

  // The next camera of the test machine, in the same call.
  wait(stack->switchCamera(camera->videoTracks().front()));
  EXPECT_TRUE(keepsFlowing(atB, MediaKind::Video, 10));
  a->close();
  b->close();
  sound->dispose();
  camera->dispose();
}

// Each sending line names its stream in the descriptions from the start, so the far side keeps every
// stream on its own m-line whatever arrives first. Here only a picture comes from A, from a camera
// turned on after the offer: it once landed on B's sound line, and every later offer or answer of B
// then failed its caps check.
TEST(WebRtcLoopback, ACameraTurnedOnLaterKeepsToItsLineThroughLaterOffers) {
  auto stack = makeLinuxWebRtc(WebRtcBackend::Test);
  PeerPtr a = wait(stack->createPeerConnection(kConfig));
  PeerPtr b = wait(stack->createPeerConnection(kConfig));
  a->addTransceiver(MediaKind::Audio, Direction::SendRecv);
  auto videoSlot = a->addTransceiver(MediaKind::Video, Direction::SendRecv);
  StreamPtr both = wait(stack->getUserMedia({{"audio", true}, {"video", {{"width", 160}, {"height", 120}}}}));
  for (const auto& t : both->tracks()) b->addTrack(t, both);
  Far atA, atB;
  atA.listen(a);
  atB.listen(b);
  wait(negotiate(a, b, false), test::kScreenBound);
  ASSERT_TRUE(waitUntil([&] { return connected(a, b); }));
  for (const auto& local : {a->localDescription(), b->localDescription()}) {
    ASSERT_TRUE(local);
    EXPECT_NE(local->sdp.find("a=ssrc:"), std::string::npos) << local->sdp;
  }
  StreamPtr camera = wait(stack->getUserMedia({{"video", {{"width", 160}, {"height", 120}}}}));
  videoSlot->sender()->replaceTrack(camera->videoTracks().front());
  ASSERT_TRUE(waitUntil([&] { return atB.renderer->hasPicture(); }));

  // Offers both ways, each answered: media keep flowing on the same lines.
  EXPECT_NO_THROW(wait(negotiate(b, a, false), test::kScreenBound));
  EXPECT_NO_THROW(wait(negotiate(a, b, true), test::kScreenBound));
  EXPECT_EQ(b->signalingState(), SignalingState::Stable);
  EXPECT_TRUE(keepsFlowing(atB, MediaKind::Video, 10));
  EXPECT_TRUE(keepsFlowing(atA, MediaKind::Audio, 50));
  EXPECT_TRUE(keepsFlowing(atA, MediaKind::Video, 10));
  EXPECT_EQ(atB.count(MediaKind::Audio), 0u);
  a->close();
  b->close();
  camera->dispose();
  both->dispose();
}

// The watchdog: packets from the far side lost where they enter make the link go quiet, and it shows
// "disconnected" though the ICE agent still counts the path as working; once packets come again it
// shows "connected". Here the cut comes as soon as "connected" is seen, when little or nothing has come
// from B: the watchdog counts the silence all the same, since A sends media. The other direction is
// untouched; the data channel, which needs both, opens once the cut is over (unless it opened before
// the cut came).
TEST(WebRtcLoopback, ALinkThatGoesQuietShowsDisconnectedUntilPacketsComeAgain) {
  auto stack = makeLinuxWebRtc(WebRtcBackend::Test);
  PeerPtr a = wait(stack->createPeerConnection(kConfig));
  PeerPtr b = wait(stack->createPeerConnection(kConfig));
  StreamPtr sound = wait(stack->getUserMedia({{"audio", true}}));
  StreamPtr other = wait(stack->getUserMedia({{"audio", true}}));
  a->addTrack(sound->audioTracks().front(), sound);
  b->addTrack(other->audioTracks().front(), other);
  Far atA, atB;
  atA.listen(a);
  atB.listen(b);
  atA.bind(a->createDataChannel("state"));
  std::vector<ConnectionState> seen;
  // "Connected" reaches this thread a moment after the link is up: what came in that moment is noted.
  std::uint64_t heardBeforeCut = 0;
  bool openBeforeCut = false;
  QObject::connect(a.get(), &PeerConnection::connectionStateChanged, [&](ConnectionState s) { seen.push_back(s); });
  QObject::connect(a.get(), &PeerConnection::connectionStateChanged, [&](ConnectionState s) {
    if (s != ConnectionState::Connected || seen.size() != 2) return;
    heardBeforeCut = atA.count(MediaKind::Audio);
    openBeforeCut = atA.channel->state() == ChannelState::Open;
    EXPECT_TRUE(cutPeerPacketsForTest(a, true));
  });
  wait(negotiate(a, b, false), test::kScreenBound);
  ASSERT_TRUE(waitUntil([&] { return a->connectionState() == ConnectionState::Disconnected; }, std::chrono::seconds(20)));
  EXPECT_EQ(b->connectionState(), ConnectionState::Connected);  // A's packets still reach B
  EXPECT_LE(atA.count(MediaKind::Audio), heardBeforeCut + 50u);  // what was on its way, at most
  if (!openBeforeCut) {
    EXPECT_NE(atA.channel->state(), ChannelState::Open);
  }

  ASSERT_TRUE(cutPeerPacketsForTest(a, false));
  ASSERT_TRUE(waitUntil([&] { return a->connectionState() == ConnectionState::Connected; }, std::chrono::seconds(15)));
  EXPECT_TRUE(keepsFlowing(atA, MediaKind::Audio, 50));
  ASSERT_TRUE(waitUntil([&] { return atB.channel && atB.channel->state() == ChannelState::Open; }));
  EXPECT_TRUE(atB.channel->send("still there?"));
  EXPECT_TRUE(waitUntil([&] { return !atA.heard.empty(); }));
  EXPECT_EQ(seen, (std::vector{ConnectionState::Connecting, ConnectionState::Connected, ConnectionState::Disconnected,
                               ConnectionState::Connected}));
  a->close();
  b->close();
  sound->dispose();
  other->dispose();
}

// A group call's mesh: one camera and microphone feed two peers; the own picture shows too. Closing
// one peer leaves the other one's media flowing.
TEST(WebRtcLoopback, OneCaptureFeedsSeveralPeers) {
  auto stack = makeLinuxWebRtc(WebRtcBackend::Test);
  StreamPtr media = wait(stack->getUserMedia(
      {{"audio", true}, {"video", {{"width", 160}, {"height", 120}, {"frameRate", 20}}}}));
  VideoRenderer self;
  self.setSrcObject(media);
  PeerPtr toB = wait(stack->createPeerConnection(kConfig));
  PeerPtr toC = wait(stack->createPeerConnection(kConfig));
  PeerPtr b = wait(stack->createPeerConnection(kConfig));
  PeerPtr c = wait(stack->createPeerConnection(kConfig));
  for (const auto& peer : {toB, toC})
    for (const auto& t : media->tracks()) peer->addTrack(t, media);
  Far atB, atC;
  atB.listen(b);
  atC.listen(c);
  wait(negotiate(toB, b, false), test::kScreenBound);
  wait(negotiate(toC, c, false), test::kScreenBound);
  ASSERT_TRUE(waitUntil([&] { return connected(toB, b) && connected(toC, c); }));
  EXPECT_TRUE(waitUntil([&] { return atB.renderer->hasPicture() && atC.renderer->hasPicture() && self.hasPicture(); }));
  EXPECT_EQ(self.videoSize(), QSize(160, 120));

  toB->close();
  EXPECT_TRUE(keepsFlowing(atC, MediaKind::Video, 10));
  EXPECT_TRUE(keepsFlowing(atC, MediaKind::Audio, 50));
  EXPECT_TRUE(waitUntil([&] { return b->connectionState() != ConnectionState::Connected; }));

  // Capture stopped: the remaining peer's senders go quiet, nothing breaks.
  media->dispose();
  EXPECT_TRUE(connected(toC, c));
  toC->close();
  b->close();
  c->close();
}

TEST(WebRtcLoopback, FailingBackendReportsNoDeviceAndStillConnects) {
  auto stack = makeLinuxWebRtc(WebRtcBackend::Failing);
  const RtcMap asks[] = {{{"audio", true}}, {{"video", true}}, {{"audio", true}, {"video", {{"width", 640}}}}};
  for (const auto& ask : asks) {
    auto failure = test::failureOf<MediaError>(stack->getUserMedia(ask));
    ASSERT_TRUE(failure) << ask.dump();
    EXPECT_EQ(failure->reason(), MediaError::Reason::NoDevice) << ask.dump();
  }
  EXPECT_TRUE(test::failureOf<MediaError>(stack->getUserMedia({{"audio", false}})));
  EXPECT_NO_THROW(wait(stack->setSpeakerphoneOn(true)));

  // A call without any local media still connects and carries text.
  PeerPtr a = wait(stack->createPeerConnection(kConfig));
  PeerPtr b = wait(stack->createPeerConnection(kConfig));
  a->addTransceiver(MediaKind::Audio, Direction::SendRecv);
  Far atA, atB;
  atB.listen(b);
  atA.bind(a->createDataChannel("state"));
  wait(negotiate(a, b, false), test::kScreenBound);
  ASSERT_TRUE(waitUntil([&] { return connected(a, b); }));
  ASSERT_TRUE(waitUntil([&] { return atA.channel->state() == ChannelState::Open; }));
  EXPECT_TRUE(atA.channel->send("hello"));
  EXPECT_TRUE(waitUntil([&] { return !atB.heard.empty(); }));
  a->close();
  b->close();
  EXPECT_THROW(a->createDataChannel("late"), RtcError);
}

TEST(WebRtcLoopback, BadDescriptionsFailCleanly) {
  auto stack = makeLinuxWebRtc(WebRtcBackend::Test);
  PeerPtr a = wait(stack->createPeerConnection(kConfig));
  const SessionDescription bad[] = {{"offer", ""},
                                    {"offer", "garbage"},
                                    {"pranswer", "v=0\r\n"},
                                    {"answer", "v=0\r\n"},
                                    {"offer", "v=0\r\n" + std::string(300 * 1024, 'a')}};
  for (const auto& d : bad) EXPECT_TRUE(test::failureOf<RtcError>(a->setRemoteDescription(d))) << d.sdp.substr(0, 40);
  // An answer before any offer is refused by the stack.
  PeerPtr b = wait(stack->createPeerConnection(kConfig));
  b->addTransceiver(MediaKind::Audio, Direction::SendRecv);
  const SessionDescription offer = wait(b->createOffer());
  EXPECT_TRUE(test::failureOf<RtcError>(a->setRemoteDescription({"answer", offer.sdp})));
  EXPECT_TRUE(test::failureOf<RtcError>(a->createAnswer()));
  a->close();
  b->close();
}

// Candidates of a description by type ("host", "relay").
int candidates(const SessionDescription& d, const std::string& type) {
  int n = 0;
  for (std::size_t at = 0; (at = d.sdp.find("a=candidate:", at)) != std::string::npos; ++at) {
    const std::string line = d.sdp.substr(at, d.sdp.find('\r', at) - at);
    n += line.find(" typ " + type) != std::string::npos;
  }
  return n;
}

// A call forced through a TURN relay (coturn on 127.0.0.1, with the time-limited credentials the fake
// server hands out): only relayed candidates, and sound and pictures both ways.
TEST(WebRtcRelay, ARelayOnlyCallCarriesSoundAndPicturesBothWays) {
  if (!dev::TurnRelay::available()) GTEST_SKIP() << "coturn is not installed (./zv deps installs it)";
  dev::TurnRelay relay;
  ASSERT_TRUE(relay.start());
  const long long now = QDateTime::currentSecsSinceEpoch();
  const RtcMap relayed = {{"iceServers", RtcMap::array({dev::turnEntry(relay.service(), "u1", now)})},
                          {"sdpSemantics", "unified-plan"},
                          {"iceTransportPolicy", "relay"}};
  auto stack = makeLinuxWebRtc(WebRtcBackend::Test);
  PeerPtr a = wait(stack->createPeerConnection(relayed));
  PeerPtr b = wait(stack->createPeerConnection(relayed));
  const RtcMap ask = {{"audio", true}, {"video", {{"width", 160}, {"height", 120}, {"frameRate", 15}}}};
  StreamPtr mediaA = wait(stack->getUserMedia(ask));
  StreamPtr mediaB = wait(stack->getUserMedia(ask));
  for (const auto& t : mediaA->tracks()) a->addTrack(t, mediaA);
  for (const auto& t : mediaB->tracks()) b->addTrack(t, mediaB);
  Far atA, atB;
  atA.listen(a);
  atB.listen(b);
  wait(negotiate(a, b, false), test::kScreenBound);
  for (const PeerPtr& peer : {a, b}) {
    EXPECT_GE(candidates(*peer->localDescription(), "relay"), 1) << peer->localDescription()->sdp;
    EXPECT_EQ(candidates(*peer->localDescription(), "host"), 0) << peer->localDescription()->sdp;
  }
  ASSERT_TRUE(waitUntil([&] { return connected(a, b); }, std::chrono::seconds(30)));
  EXPECT_TRUE(keepsFlowing(atA, MediaKind::Audio, 50));
  EXPECT_TRUE(keepsFlowing(atB, MediaKind::Audio, 50));
  EXPECT_TRUE(keepsFlowing(atA, MediaKind::Video, 10));
  EXPECT_TRUE(keepsFlowing(atB, MediaKind::Video, 10));

  // The same servers given again (a route restart does) are not added again: one allocation each.
  PeerPtr c = wait(stack->createPeerConnection(relayed));
  c->setConfiguration(relayed);
  c->setConfiguration(relayed);
  c->addTransceiver(MediaKind::Audio, Direction::SendRecv);
  wait(c->setLocalDescription(wait(c->createOffer())));
  EXPECT_EQ(candidates(wait(gathered(c), test::kScreenBound), "relay"), 1);
  // A server off the loopback net is never used by the test backend.
  PeerPtr d = wait(stack->createPeerConnection(
      {{"iceServers", RtcMap::array({{{"urls", "turn:192.0.2.1:3478"}, {"username", "u"}, {"credential", "c"}}})},
       {"iceTransportPolicy", "relay"}}));
  d->addTransceiver(MediaKind::Audio, Direction::SendRecv);
  wait(d->setLocalDescription(wait(d->createOffer())));
  EXPECT_EQ(candidates(wait(gathered(d), test::kScreenBound), "relay"), 0);
  for (const PeerPtr& peer : {a, b, c, d}) peer->close();
  mediaA->dispose();
  mediaB->dispose();
}

// The sound server's microphone and loudspeaker, as the real backend uses them; ./zv test runs a
// PulseAudio with a null sink whose monitor is the default source.
TEST(WebRtcLoopback, SoundServerMicrophoneReachesTheOtherLoudspeaker) {
  if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) GTEST_SKIP() << "no sound server in this session";
  gst::Options options;
  options.backend = WebRtcBackend::Real;
  options.loopbackOnly = true;
  auto stack = std::make_shared<gst::GstWebRtc>(options);
  StreamPtr mic = wait(stack->getUserMedia({{"audio", true}}));
  ASSERT_EQ(mic->audioTracks().size(), 1u);
  PeerPtr a = wait(stack->createPeerConnection(kConfig));
  PeerPtr b = wait(stack->createPeerConnection(kConfig));
  a->addTrack(mic->audioTracks().front(), mic);
  Far atB;
  atB.listen(b);
  wait(negotiate(a, b, false), test::kScreenBound);
  ASSERT_TRUE(waitUntil([&] { return connected(a, b); }));
  EXPECT_TRUE(waitUntil([&] { return mic->audioTracks().front()->mediaCount() > 0; }));
  EXPECT_TRUE(keepsFlowing(atB, MediaKind::Audio, 50));
  a->close();
  b->close();
  mic->dispose();
}

}  // namespace
}  // namespace zv::rtc
