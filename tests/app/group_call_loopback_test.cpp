// Three engines on the in-process fake server hold a group call over the real WebRTC layer: GStreamer on
// 127.0.0.1 with live test sources and a null sound sink, offscreen. Each engine has a stack of its own,
// as separate apps would.
#include <gtest/gtest.h>

#include "chat_fixture.h"
#include "calls/group_call.h"
#include "group_call_actions.h"
#include "base/lang.h"
#include "manual_call_clock.h"
#include "qt_print.h"
#include "wait.h"
#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

using test::waitUntil;

struct MeshMember {
  std::shared_ptr<test::ManualCallClock> clock = std::make_shared<test::ManualCallClock>();
  GroupCallPtr call;
  std::shared_ptr<QStringList> said = std::make_shared<QStringList>();
};

class GroupCallLoopbackTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    // The members poll on clocks the test drives, however slowly the machine runs: none falls silent.
    server_.withWorld([](dev::World& world) { dev::groupCallsOf(world).silenceLimitMicros = 3'600'000'000; });
    appLanguage().setValue("en");
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    for (test::Person* person : {&amina(), &baraka(), &neema()}) test::wait(person->core->load());
  }

  void TearDown() override {
    std::vector<std::weak_ptr<GroupCall>> calls;
    for (MeshMember* m : {&a_, &b_, &n_}) {
      if (m->call) m->call->end();
      calls.push_back(m->call);
      m->call.reset();
    }
    // Each call goes once its last request (the leave) is answered: none is left waiting when the
    // server stops.
    EXPECT_TRUE(waitUntil([&] {
      return std::all_of(calls.begin(), calls.end(), [](const auto& call) { return call.expired(); });
    }, test::kWaitDeadline));
    ChatFixture::TearDown();
  }

  void enter(MeshMember& m, test::Person& person, WebRtcBackend backend, const QString& kind,
             std::optional<QString> callId = std::nullopt) {
    auto said = m.said;
    m.call = GroupCall::make(person.core, person.core->thread(group_), kind,
                             [said](const QString& text) { *said << text; }, makeLinuxWebRtc(backend), m.clock);
    m.call->start(callId);
    ASSERT_TRUE(waitUntil([&] { return m.call->callId() || m.call->ended(); }, test::kWaitDeadline));
    ASSERT_FALSE(m.call->ended()) << m.said->join("; ").toStdString();
  }

  static int connected(const GroupCall& call) {
    int n = 0;
    for (const auto& [id, peer] : call.peers()) n += peer->state == QLatin1String("connected");
    return n;
  }

  // Polls every member once a second of its clock until each has `peers` connected peers.
  bool meshUp(const std::vector<MeshMember*>& members, int peers) {
    return waitUntil([&] {
      for (MeshMember* m : members)
        if (!m->call->polling()) m->clock->advance(GroupCall::kPollMs);
      for (MeshMember* m : members)
        if (connected(*m->call) != peers) return false;
      return true;
    }, std::chrono::milliseconds(30000));
  }

  QString group_;
  MeshMember a_, b_, n_;
};

TEST_F(GroupCallLoopbackTest, ThreeMembersConnectAsAMeshWithVideo) {
  enter(a_, amina(), WebRtcBackend::Test, "video");
  enter(b_, baraka(), WebRtcBackend::Test, "video", a_.call->callId());
  ASSERT_TRUE(meshUp({&a_, &b_}, 1));
  enter(n_, neema(), WebRtcBackend::Test, "video", a_.call->callId());
  ASSERT_TRUE(meshUp({&a_, &b_, &n_}, 2));
  for (MeshMember* m : {&a_, &b_, &n_}) {
    EXPECT_TRUE(m->call->cam());
    EXPECT_EQ(m->call->peers().size(), 2u);
  }
  // Pictures arrive from both others, and each video sender is capped by the budget.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& [id, peer] : n_.call->peers())
      if (!peer->renderer || !peer->renderer->hasPicture()) return false;
    return true;
  }, std::chrono::milliseconds(20000)));
  for (const auto& [id, peer] : a_.call->peers())
    for (const auto& sender : peer->connection->senders())
      if (sender->track() && sender->track()->kind() == rtc::MediaKind::Video) {
        EXPECT_EQ(sender->parameters().encodings.front().maxBitrate, 350000);
      }
}

TEST_F(GroupCallLoopbackTest, TwoMembersOfferingToEachOtherMakeOneConnection) {
  enter(a_, amina(), WebRtcBackend::Test, "voice");
  enter(b_, baraka(), WebRtcBackend::Test, "voice", a_.call->callId());
  a_.call->_offerTo(baraka().id);
  // Both offers are out before either side reads the other's: a side that reads an offer while its own
  // is still being made answers it, as it should, and there is no glare to settle.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& [member, other] : {std::pair{&a_, baraka().id}, std::pair{&b_, amina().id}}) {
      const GroupPeerPtr peer = member->call->peer(other);
      if (!peer || !peer->connection || peer->connection->signalingState() != rtc::SignalingState::HaveLocalOffer)
        return false;
    }
    return true;
  }, test::kWaitDeadline));
  ASSERT_TRUE(meshUp({&a_, &b_}, 1));
  EXPECT_NE(a_.call->peer(baraka().id)->offerer, b_.call->peer(amina().id)->offerer);
  EXPECT_EQ(a_.call->peer(baraka().id)->offerer, amina().id < baraka().id);
}

// A camera held by another program opens but fails once it streams: the member is told, sends no
// picture, and the others hear that the camera is off.
TEST_F(GroupCallLoopbackTest, AMemberWhoseCameraIsBusyGoesOnWithSound) {
  enter(a_, amina(), WebRtcBackend::Test, "video");
  auto busy = makeLinuxWebRtc(WebRtcBackend::Test);
  ASSERT_TRUE(makeTestCaptureBusyForTest(busy, rtc::MediaKind::Video, true));
  auto said = b_.said;
  b_.call = GroupCall::make(baraka().core, baraka().core->thread(group_), "video",
                            [said](const QString& text) { *said << text; }, busy, b_.clock);
  b_.call->start(a_.call->callId());
  ASSERT_TRUE(meshUp({&a_, &b_}, 1));
  ASSERT_TRUE(waitUntil([&] { return !b_.call->cam(); }, std::chrono::milliseconds(10000)));
  EXPECT_EQ(*b_.said, QStringList{"The camera could not start. Allow the camera for Zelvoran and try again."});
  EXPECT_TRUE(waitUntil([&] { return !a_.call->peer(baraka().id)->cam && a_.call->peer(baraka().id)->mic; },
                        std::chrono::milliseconds(10000)));
  EXPECT_FALSE(b_.call->ended());
}

TEST_F(GroupCallLoopbackTest, AMemberWhoseDevicesFailJoinsToListen) {
  enter(a_, amina(), WebRtcBackend::Test, "voice");
  enter(b_, baraka(), WebRtcBackend::Failing, "voice", a_.call->callId());
  EXPECT_TRUE(b_.said->contains("No microphone: you can listen, but others will not hear you"))
      << b_.said->join("; ").toStdString();
  EXPECT_FALSE(b_.call->stream());
  ASSERT_TRUE(meshUp({&a_, &b_}, 1));
  // His state message says he has no microphone.
  EXPECT_TRUE(waitUntil([&] { return !a_.call->peer(baraka().id)->mic; }, std::chrono::milliseconds(10000)));
}

}  // namespace
}  // namespace zv
