// Group calls against the in-process fake server over the in-memory WebRTC stack, with clocks the
// tests move by hand: the engine's mesh, its fallbacks and limits, and the call views.
#include <QTest>
#include <gtest/gtest.h>

#include "calls/call_manager.h"
#include "chat_fixture.h"
#include "calls/group_call.h"
#include "group_call_actions.h"
#include "base/lang.h"
#include "manual_call_clock.h"
#include "qt_print.h"
#include "ui/kit/frame.h"
#include "ui/calls/group_call_screen.h"
#include "ui/kit/system_alert.h"
#include "wait.h"
#include "zv/platform/fake_webrtc.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// One member's engine: its call, its clock and what it said.
struct Member {
  test::Person* person = nullptr;
  std::shared_ptr<test::ManualCallClock> clock = std::make_shared<test::ManualCallClock>();
  GroupCallPtr call;
  std::shared_ptr<QStringList> said = std::make_shared<QStringList>();
};

class CountingAlert final : public SystemAlert {
 public:
  void play() override { ++plays; }
  int plays = 0;
};

class GroupCallTest : public test::ChatFixture {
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
    for (Member* m : {&a_, &b_, &n_})
      if (m->call) m->call->end();
    if (GroupCall::current()) GroupCall::current()->end();
    QTest::qWait(50);
    for (Member* m : {&a_, &b_, &n_}) m->call.reset();
    ChatFixture::TearDown();
  }

  // Starts (no id) or joins the member's call and waits until the server reply is in.
  void enter(Member& m, test::Person& person, const QString& kind, std::optional<QString> callId = std::nullopt,
             std::shared_ptr<rtc::FakeWebRtc> stack = nullptr) {
    m.person = &person;
    auto said = m.said;
    m.call = GroupCall::make(person.core, person.core->thread(group_), kind,
                             [said](const QString& text) { *said << text; }, stack ? stack : rtc_, m.clock);
    m.call->start(callId);
    ASSERT_TRUE(waitUntil([&] { return m.call->callId() || m.call->ended(); }, test::kWaitDeadline));
  }

  // One poll of a member, waited out.
  void tick(Member& m) {
    m.clock->advance(GroupCall::kPollMs);
    ASSERT_TRUE(waitUntil([&] { return !m.call->polling(); }, test::kWaitDeadline));
  }

  void ticks(int rounds = 3) {
    for (int i = 0; i < rounds; ++i)
      for (Member* m : {&a_, &b_, &n_})
        if (m->call && !m->call->ended()) tick(*m);
  }

  static int connected(const GroupCall& call) {
    int n = 0;
    for (const auto& [id, peer] : call.peers()) n += peer->state == QLatin1String("connected");
    return n;
  }

  // The three members in one video call, every pair connected.
  void mesh(const QString& kind = "video") {
    enter(a_, amina(), kind);
    enter(b_, baraka(), kind, a_.call->callId());
    ticks(2);
    enter(n_, neema(), kind, a_.call->callId());
    ASSERT_TRUE(waitUntil([&] {
      QCoreApplication::processEvents();
      for (Member* m : {&a_, &b_, &n_}) {
        if (!m->call->polling()) m->clock->advance(GroupCall::kPollMs);
      }
      return connected(*a_.call) == 2 && connected(*b_.call) == 2 && connected(*n_.call) == 2;
    }, test::kWaitDeadline));
  }

  bool inCall(const test::Person& person) {
    return server_.withWorld([&](dev::World& world) {
      for (const auto& [id, call] : dev::groupCallsOf(world).calls)
        if (call.has(person.id.toStdString())) return true;
      return false;
    });
  }

  int signalsFrom(const QString& userId) const {
    int n = 0;
    for (const dev::Request& request : server_.requests())
      if (request.action == "gcall_signal" && request.token == "tok-" + userId.toStdString()) ++n;
    return n;
  }

  std::shared_ptr<rtc::FakeWebRtc> rtc_ = std::make_shared<rtc::FakeWebRtc>();
  QString group_;
  Member a_, b_, n_;
};

// ---- engine ----

TEST_F(GroupCallTest, ThreeMembersMakeOneConnectionPerPairAndShareTheirState) {
  mesh();
  // Each engine holds one peer for each other member, and the newcomer made the offers.
  for (Member* m : {&a_, &b_, &n_}) EXPECT_EQ(m->call->peers().size(), 2u);
  EXPECT_FALSE(a_.call->peer(baraka().id)->offerer);
  EXPECT_TRUE(b_.call->peer(amina().id)->offerer);
  EXPECT_TRUE(n_.call->peer(amina().id)->offerer);
  EXPECT_TRUE(n_.call->peer(baraka().id)->offerer);
  EXPECT_EQ(signalsFrom(amina().id), 2);  // two answers, no offers
  EXPECT_EQ(a_.call->people().size(), 2u);
  EXPECT_TRUE(a_.call->cam());
  EXPECT_TRUE(a_.call->speaker());  // video calls start on the speakerphone

  // Mute and camera off reach the others through the state channel; nothing is renegotiated.
  int offers = 0;
  for (const auto& peer : rtc_->peers()) offers += peer->offersMade();
  b_.call->toggleMute();
  b_.call->toggleCamera();
  ASSERT_TRUE(waitUntil([&] { return !a_.call->peer(baraka().id)->mic && !a_.call->peer(baraka().id)->cam; }, test::kWaitDeadline));
  EXPECT_FALSE(n_.call->peer(baraka().id)->cam);
  EXPECT_FALSE(b_.call->cam());
  EXPECT_TRUE(b_.call->stream()->videoTracks().empty());
  int after = 0;
  for (const auto& peer : rtc_->peers()) after += peer->offersMade();
  EXPECT_EQ(after, offers);
  b_.call->toggleCamera();
  ASSERT_TRUE(waitUntil([&] { return a_.call->peer(baraka().id)->cam; }, test::kWaitDeadline));
  EXPECT_TRUE(b_.call->cam());

  // A member who leaves is dropped by the others at their next poll.
  n_.call->end();
  ASSERT_TRUE(waitUntil([&] { return !inCall(neema()); }, test::kWaitDeadline));
  // A poll already under way may still have read her; the next one drops her.
  tick(a_);
  tick(a_);
  EXPECT_EQ(a_.call->peers().size(), 1u);
  EXPECT_FALSE(a_.call->peer(neema().id));
  // The last two leave: the server ends the call.
  b_.call->end();
  QTest::qWait(100);
  a_.call->end();
  ASSERT_TRUE(waitUntil([&] {
    return server_.withWorld([](dev::World& world) {
      for (const auto& [id, call] : dev::groupCallsOf(world).calls)
        if (!call.ended) return false;
      return true;
    });
  }, test::kWaitDeadline));
}

TEST_F(GroupCallTest, JoiningBeyondTheVideoLimitGoesOnWithSoundAndNamesTheLimit) {
  // Four others are already in a video call; the reply carries no video_max.
  QString callId;
  server_.withWorld([&](dev::World& world) {
    dev::GroupCallWorld& calls = dev::groupCallsOf(world);
    calls.videoMax.reset();
    dev::GroupCallRecord call;
    call.id = "gcall77";
    call.conversationId = group_.toStdString();
    call.kind = "video";
    call.startedBy = baraka().id.toStdString();
    call.startedAt = dev::chatsOf(world).tick();
    call.members = {baraka().id.toStdString(), neema().id.toStdString()};
    for (int i = 0; i < 2; ++i) {
      dev::User& extra = world.addUser("+25571299999" + std::to_string(i), "Extra", "pw");
      call.members.push_back(extra.id);
      dev::ChatMember joined;
      joined.userId = extra.id;
      dev::chatsOf(world).conversations[group_.toStdString()].members.push_back(joined);
    }
    calls.calls.emplace(call.id, call);
    callId = QString::fromStdString(call.id);
  });
  enter(a_, amina(), "video", callId);
  ASSERT_TRUE(a_.call->callId());
  EXPECT_EQ(a_.call->people().size(), 4u);
  EXPECT_FALSE(a_.call->videoAllowed());
  EXPECT_FALSE(a_.call->cam());
  EXPECT_TRUE(a_.call->stream()->videoTracks().empty());
  EXPECT_TRUE(a_.said->contains("Video works for up to 4 people: you joined with your sound and can see the others."))
      << a_.said->join(" | ").toStdString();
  ASSERT_TRUE(waitUntil([&] { return signalsFrom(amina().id) == 4; }, test::kWaitDeadline));
  EXPECT_EQ(a_.call->peers().size(), 4u);
  // The camera stays off for the whole call.
  a_.call->toggleCamera();
  QTest::qWait(50);
  EXPECT_FALSE(a_.call->cam());
}

// `video_max` is believed only as a whole number in range; anything else leaves the default of 4.
TEST_F(GroupCallTest, TheVideoLimitIsReadOnlyWhenItIsAWholeNumberInRange) {
  const std::pair<Json, int> cases[] = {{Json(2), 2},      {Json(2.0), 2},   {Json(2.5), 4}, {Json("2"), 4},
                                        {Json(-1), 4},     {Json(0), 4},     {Json(1e30), 4}, {Json(true), 4},
                                        {Json(nullptr), 4}, {Json(1000), 1000}, {Json(1001), 4}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.dump());
    const Json reply{{"success", true}, {"call_id", "gcall9"}, {"kind", "video"},
                     {"after", "0"},    {"people", Json::array()}, {"video_max", value}};
    server_.control("api", "gcall_start", dev::Control::answer(200, reply.dump(), 1));
    enter(a_, amina(), "video");
    EXPECT_EQ(a_.call->videoMax(), expected);
    a_.call->end(false);
  }
}

// A member whose connection cannot be made, offering or answering, shows "Could not connect" and is
// not tried again; the others' connections are not held up.
TEST_F(GroupCallTest, APeerThatCannotBeMadeShowsCouldNotConnect) {
  auto broken = std::make_shared<rtc::FakeWebRtc>();
  broken->missing = {"webrtcbin"};
  enter(n_, neema(), "video", std::nullopt, broken);  // she answers the others' offers
  enter(a_, amina(), "video", n_.call->callId());
  ticks(2);
  enter(b_, baraka(), "video", n_.call->callId(), broken);  // he offers to both
  ticks(3);
  for (const auto& [call, other] : {std::pair{n_.call, amina().id}, {b_.call, amina().id}, {b_.call, neema().id}}) {
    ASSERT_TRUE(call->peer(other)) << other.toStdString();
    EXPECT_EQ(call->peer(other)->state, "failed") << other.toStdString();
  }
  auto* screen = new GroupCallScreen(b_.call);
  screen->show();
  EXPECT_EQ(screen->tile(neema().id)->statusLine(), "Could not connect");
  EXPECT_EQ(screen->tile(amina().id)->statusLine(), "Could not connect");
  delete screen;
  ticks(2);
  EXPECT_EQ(signalsFrom(baraka().id), 0);
}

TEST_F(GroupCallTest, LeavingBeforeTheReplyStillTellsTheServer) {
  server_.script("api", "gcall_start", {dev::Control::delayed(300ms, 1)});
  a_.person = &amina();
  a_.call = GroupCall::make(amina().core, amina().core->thread(group_), "voice", nullptr, rtc_, a_.clock);
  a_.call->start(std::nullopt);
  a_.call->end();
  EXPECT_TRUE(a_.call->ended());
  ASSERT_TRUE(waitUntil([&] {
    for (const dev::Request& request : server_.requests())
      if (request.action == "gcall_leave") return true;
    return false;
  }, test::kWaitDeadline));
  std::string leftCall;
  for (const dev::Request& request : server_.requests())
    if (request.action == "gcall_leave") leftCall = Json::parse(request.body).value("call", "");
  EXPECT_EQ(leftCall, "gcall1");
  // The request is logged as it arrives, before the server has handled it.
  EXPECT_TRUE(waitUntil([&] {
    return server_.withWorld([](dev::World& world) { return dev::groupCallsOf(world).find("gcall1")->ended; });
  }, test::kWaitDeadline));
  EXPECT_FALSE(a_.call->callId());
}

TEST_F(GroupCallTest, AMemberWithoutDevicesJoinsToListen) {
  auto bare = std::make_shared<rtc::FakeWebRtc>();
  bare->hasMicrophone = false;
  bare->cameras = 0;
  enter(a_, amina(), "video");
  enter(b_, baraka(), "video", a_.call->callId(), rtc_);
  // Neema's machine has no devices, on a stack of its own peers cannot reach: she still joins.
  n_.person = &neema();
  auto said = n_.said;
  n_.call = GroupCall::make(neema().core, neema().core->thread(group_), "video",
                            [said](const QString& text) { *said << text; }, bare, n_.clock);
  n_.call->start(a_.call->callId());
  ASSERT_TRUE(waitUntil([&] { return n_.call->callId().has_value(); }, test::kWaitDeadline));
  EXPECT_FALSE(n_.call->ended());
  EXPECT_FALSE(n_.call->stream());
  EXPECT_FALSE(n_.call->cam());
  EXPECT_TRUE(n_.said->contains("No microphone: you can listen, but others will not hear you"));
  ASSERT_TRUE(waitUntil([&] { return n_.call->peers().size() == 2; }, test::kWaitDeadline));
  // Her offers carry receive-only audio and a video slot.
  for (const auto& [id, peer] : n_.call->peers()) {
    bool audio = false;
    for (const auto& transceiver : peer->connection->transceivers())
      audio |= transceiver->kind() == rtc::MediaKind::Audio;
    EXPECT_TRUE(audio);
  }
}

// A camera or microphone that stops on its own mid-call: the text, the own picture goes, every peer's
// sender lets go of it and the others hear of it; the camera can be turned on again.
TEST_F(GroupCallTest, ADeviceThatStopsMidCallIsToldAndTheOthersHearOfIt) {
  mesh();
  const rtc::TrackPtr camera = a_.call->stream()->videoTracks().front();
  camera->stop();
  EXPECT_FALSE(a_.call->cam());
  EXPECT_FALSE(a_.call->localRenderer()->srcObject());
  EXPECT_EQ(*a_.said, QStringList{"The camera could not start. Allow the camera for Zelvoran and try again."});
  for (const auto& [id, peer] : a_.call->peers())
    for (const rtc::SenderPtr& sender : peer->connection->senders()) EXPECT_NE(sender->track(), camera);
  EXPECT_TRUE(waitUntil([&] { return !b_.call->peer(amina().id)->cam && !n_.call->peer(amina().id)->cam; },
                        test::kWaitDeadline));
  a_.call->toggleCamera();
  EXPECT_TRUE(waitUntil([&] { return a_.call->cam() && b_.call->peer(amina().id)->cam; }, test::kWaitDeadline));

  a_.call->stream()->audioTracks().front()->stop();
  EXPECT_EQ(a_.said->back(), "No microphone: you can listen, but others will not hear you");
  EXPECT_TRUE(waitUntil([&] { return !b_.call->peer(amina().id)->mic; }, test::kWaitDeadline));
  EXPECT_FALSE(a_.call->ended());
}

TEST_F(GroupCallTest, OwnSignalsAreIgnoredAndUnopenedOnesSkipped) {
  enter(a_, amina(), "voice");
  enter(b_, baraka(), "voice", a_.call->callId());
  ASSERT_TRUE(waitUntil([&] { return signalsFrom(baraka().id) == 1; }, test::kWaitDeadline));
  // A relay that echoes the user's own offer back, and a damaged envelope from Baraka.
  server_.withWorld([&](dev::World& world) {
    dev::GroupCallRecord* call = dev::groupCallsOf(world).find(a_.call->callId()->toStdString());
    const long long mine = ++dev::groupCallsOf(world).lastSignalId;
    const long long broken = ++dev::groupCallsOf(world).lastSignalId;
    call->queued.insert(call->queued.begin(),
                         {{mine, amina().id.toStdString(), amina().id.toStdString(), "offer", "whatever"},
                          {broken, baraka().id.toStdString(), amina().id.toStdString(), "offer", "not sealed"}});
  });
  tick(a_);
  EXPECT_FALSE(a_.call->peer(amina().id));
  // Baraka's real offer is still answered; the cursor moved past everything read.
  ASSERT_TRUE(a_.call->peer(baraka().id));
  EXPECT_FALSE(a_.call->peer(baraka().id)->offerer);
  EXPECT_FALSE(a_.call->after().isEmpty());
}

TEST_F(GroupCallTest, TwoMembersOfferingToEachOtherEndWithOneConnection) {
  enter(a_, amina(), "voice");
  enter(b_, baraka(), "voice", a_.call->callId());  // Baraka offers to Amina
  a_.call->_offerTo(baraka().id);                    // and Amina to Baraka, in the same second
  ASSERT_TRUE(waitUntil([&] { return signalsFrom(amina().id) == 1 && signalsFrom(baraka().id) == 1; }, test::kWaitDeadline));
  ASSERT_TRUE(waitUntil([&] {
    QCoreApplication::processEvents();
    for (Member* m : {&a_, &b_})
      if (!m->call->polling()) m->clock->advance(GroupCall::kPollMs);
    return connected(*a_.call) == 1 && connected(*b_.call) == 1;
  }, test::kWaitDeadline));
  const bool aminaFirst = amina().id < baraka().id;
  // The member whose id sorts first kept its offer; the other answered it.
  EXPECT_EQ(a_.call->peer(baraka().id)->offerer, aminaFirst);
  EXPECT_EQ(b_.call->peer(amina().id)->offerer, !aminaFirst);
  int live = 0;
  for (const auto& peer : rtc_->peers()) live += peer->connectionState() == rtc::ConnectionState::Connected;
  EXPECT_EQ(live, 2);  // one connection: its two ends
}

int pollsBy(const dev::DevServer& server, const QString& userId) {
  int n = 0;
  for (const dev::Request& request : server.requests())
    if (request.action == "gcall_poll" && request.token == "tok-" + userId.toStdString()) ++n;
  return n;
}

TEST_F(GroupCallTest, SignalsArePolledQuicklyOnlyWhileRepliesAreDue) {
  // Moves a member's clock on and lets the poll it started finish; gives the polls it made.
  const auto step = [&](Member& m, int ms) {
    const int before = pollsBy(server_, m.person->id);
    m.clock->advance(ms);
    EXPECT_TRUE(waitUntil([&] { return !m.call->polling(); }, test::kWaitDeadline));
    return pollsBy(server_, m.person->id) - before;
  };
  const auto pollsOver = [&](Member& m, int span) {
    int polls = 0;
    for (int moved = 0; moved < span; moved += GroupCall::kQuickPollMs)
      polls += step(m, std::min(GroupCall::kQuickPollMs, span - moved));
    return polls;
  };
  enter(a_, amina(), "voice");
  // Just after the start others may come in: quick polls, for a bounded time.
  EXPECT_EQ(step(a_, GroupCall::kQuickPollMs), 1);
  EXPECT_GT(pollsOver(a_, GroupCall::kPollMs), 2);
  pollsOver(a_, GroupCall::kQuickPollWindowMs);
  EXPECT_EQ(pollsOver(a_, GroupCall::kPollMs), 1);

  // Baraka and Neema come in before Amina polls again: her next poll reads two offers and answers both.
  enter(b_, baraka(), "voice", a_.call->callId());
  enter(n_, neema(), "voice", a_.call->callId());
  ASSERT_TRUE(waitUntil([&] { return signalsFrom(baraka().id) == 1 && signalsFrom(neema().id) == 2; }, test::kWaitDeadline));
  EXPECT_EQ(step(a_, GroupCall::kPollMs), 1);
  EXPECT_EQ(signalsFrom(amina().id), 2);
  // The offerers wait for their answers with quick polls.
  EXPECT_EQ(step(b_, GroupCall::kQuickPollMs), 1);  // Amina's answer, and Neema's offer answered
  EXPECT_EQ(step(n_, GroupCall::kQuickPollMs), 1);  // both answers
  ASSERT_TRUE(waitUntil([&] { return connected(*a_.call) == 2 && connected(*b_.call) == 2 && connected(*n_.call) == 2; },
                        test::kWaitDeadline));
  // Amina saw two members come in: she polls quickly for a while too.
  EXPECT_GT(pollsOver(a_, GroupCall::kPollMs), 2);
  // Then everybody is back to one poll a second.
  for (Member* m : {&a_, &b_, &n_}) {
    pollsOver(*m, GroupCall::kQuickPollWindowMs);
    EXPECT_EQ(pollsOver(*m, GroupCall::kPollMs), 1) << m->person->id.toStdString();
  }
}

TEST(GroupCallBudget, CapsFollowTheConnectedPeers) {
  const std::pair<int, int> cases[] = {{0, 350000}, {1, 350000}, {3, 350000}, {4, 300000},
                                       {5, 240000}, {9, 133333}, {10, 120000}, {12, 120000}};
  for (const auto& [peers, bitrate] : cases) EXPECT_EQ(GroupCall::videoBitrate(peers), bitrate) << peers;
}

TEST_F(GroupCallTest, EveryVideoSenderIsCappedByTheBudget) {
  mesh();
  for (Member* m : {&a_, &b_, &n_})
    for (const auto& [id, peer] : m->call->peers())
      for (const auto& sender : peer->connection->senders())
        if (sender->track() && sender->track()->kind() == rtc::MediaKind::Video) {
          ASSERT_FALSE(sender->parameters().encodings.empty());
          EXPECT_EQ(sender->parameters().encodings.front().maxBitrate, 350000);
        }
}

TEST_F(GroupCallTest, JoinIsRefusedDuringAnotherCall) {
  calls().webrtc = rtc_;
  QStringList said;
  const GroupCallPtr first = GroupCall::join(amina().core, amina().core->thread(group_), std::nullopt, "voice",
                                             [&said](const QString& text) { said << text; });
  ASSERT_TRUE(first);
  EXPECT_EQ(GroupCall::current(), first);
  EXPECT_FALSE(GroupCall::join(amina().core, amina().core->thread(group_), std::nullopt, "voice",
                               [&said](const QString& text) { said << text; }));
  EXPECT_EQ(said, QStringList{"You are already in a call"});
  first->end();
  EXPECT_FALSE(GroupCall::current());
  calls().webrtc.reset();
}

// ---- views ----

TEST_F(GroupCallTest, ScreenGridFocusAndTiles) {
  const std::pair<int, int> columns[] = {{1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}};
  for (const auto& [shown, cols] : columns) EXPECT_EQ(GroupCallScreen::columnsFor(shown), cols) << shown;

  enter(a_, amina(), "video");
  auto* screen = new GroupCallScreen(a_.call);
  screen->resize(900, 700);
  screen->show();
  EXPECT_EQ(screen->statusLine(), "Waiting for others to join...");
  EXPECT_EQ(screen->tiles().size(), 1u);
  EXPECT_EQ(screen->columns(), 1);
  EXPECT_EQ(screen->tiles().front()->statusLine(), "");

  enter(b_, baraka(), "video", a_.call->callId());
  enter(n_, neema(), "video", a_.call->callId());
  ticks(1);
  ASSERT_TRUE(waitUntil([&] {
    QCoreApplication::processEvents();
    for (Member* m : {&a_, &b_, &n_})
      if (!m->call->polling()) m->clock->advance(GroupCall::kPollMs);
    return connected(*a_.call) == 2;
  }, test::kWaitDeadline));
  EXPECT_EQ(screen->statusLine(), "3 people in the call");
  ASSERT_EQ(screen->tiles().size(), 3u);
  EXPECT_EQ(screen->columns(), 2);
  EXPECT_EQ(screen->tile(baraka().id)->statusLine(), "In the call");

  // Muted and failed members.
  b_.call->toggleMute();
  ASSERT_TRUE(waitUntil([&] { return screen->tile(baraka().id)->muted(); }, test::kWaitDeadline));
  EXPECT_EQ(screen->tile(baraka().id)->statusLine(), "Muted");
  std::static_pointer_cast<rtc::FakePeer>(a_.call->peer(neema().id)->connection)
      ->setConnectionState(rtc::ConnectionState::Failed, false);
  ASSERT_TRUE(waitUntil([&] { return screen->tile(neema().id)->state() == "failed"; }, test::kWaitDeadline));
  EXPECT_EQ(screen->tile(neema().id)->statusLine(), "Could not connect");

  // Focus: one tile alone, a second tap brings the grid back.
  QTest::mouseClick(screen->tile(baraka().id), Qt::LeftButton);
  EXPECT_EQ(screen->tiles().size(), 1u);
  EXPECT_EQ(screen->columns(), 1);
  QTest::mouseClick(screen->tile(baraka().id), Qt::LeftButton);
  EXPECT_EQ(screen->tiles().size(), 3u);
  // A focused member who leaves takes the focus away: the grid never goes empty.
  screen->tapTile(neema().id);
  n_.call->end();
  ASSERT_TRUE(waitUntil([&] { return !inCall(neema()); }, test::kWaitDeadline));
  tick(a_);
  tick(a_);
  EXPECT_EQ(a_.call->people().size(), 1u);
  EXPECT_FALSE(screen->focused());
  EXPECT_EQ(screen->tiles().size(), 2u);

  // Controls: the order and looks of a video call.
  EXPECT_EQ(screen->micControl()->label(), "Mute");
  EXPECT_FALSE(screen->cameraControl()->isHidden());
  EXPECT_FALSE(screen->cameraControl()->highlighted());
  a_.call->toggleMute();
  EXPECT_EQ(screen->micControl()->label(), "Unmute");
  EXPECT_TRUE(screen->micControl()->highlighted());
  EXPECT_EQ(screen->tiles().front()->statusLine(), "Muted");

  // Leave ends the call and closes the screen.
  QSignalSpy closed(screen, &ZvPage::finished);
  QTest::mouseClick(screen->leaveControl(), Qt::LeftButton);
  EXPECT_TRUE(a_.call->ended());
  EXPECT_EQ(closed.count(), 1);
  delete screen;
}

TEST_F(GroupCallTest, TheServersEndClosesTheScreen) {
  enter(a_, amina(), "voice");
  auto* screen = new GroupCallScreen(a_.call);
  screen->show();
  EXPECT_TRUE(screen->cameraControl()->isHidden());  // voice call
  QSignalSpy closed(screen, &ZvPage::finished);
  server_.withWorld([&](dev::World& world) { dev::groupCallsOf(world).find(a_.call->callId()->toStdString())->ended = true; });
  tick(a_);
  EXPECT_TRUE(a_.call->ended());
  EXPECT_TRUE(a_.said->contains("The call ended"));
  EXPECT_EQ(closed.count(), 1);
  // No leave for a call the server ended.
  for (const dev::Request& request : server_.requests()) EXPECT_NE(request.action, "gcall_leave");
  delete screen;
}

TEST_F(GroupCallTest, RingAlertsEveryTwoSecondsAndGivesUpAfterThirty) {
  auto alert = std::make_shared<CountingAlert>();
  const std::shared_ptr<SystemAlert> before = systemAlert();
  systemAlert() = alert;
  auto clock = std::make_shared<test::ManualCallClock>();
  GroupCallRingScreen::clockForTest() = clock;
  const Json record{{"id", "gcall9"}, {"conversation_id", group_.toStdString()}, {"kind", "video"}, {"people", 1}};
  {
    auto* ring = new GroupCallRingScreen(amina().core, amina().core->thread(group_), record);
    QSignalSpy closed(ring, &ZvPage::finished);
    EXPECT_EQ(ring->kindLine(), "Group video call");
    clock->advance(1999);
    EXPECT_EQ(alert->plays, 0);
    clock->advance(1);
    EXPECT_EQ(alert->plays, 1);
    clock->advance(27999);
    EXPECT_EQ(closed.count(), 0);
    clock->advance(1);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_FALSE(closed.front().front().isValid());  // timed out: no answer
    const int plays = alert->plays;
    EXPECT_EQ(plays, 15);
    clock->advance(10000);
    EXPECT_EQ(alert->plays, plays);  // closed: no more alerts
    delete ring;
  }
  {
    auto* ring = new GroupCallRingScreen(amina().core, amina().core->thread(group_), Json{{"kind", "voice"}});
    QSignalSpy closed(ring, &ZvPage::finished);
    EXPECT_EQ(ring->kindLine(), "Group voice call");
    ring->show();
    QTest::mouseClick(ring->findChild<GroupCallControl*>("zvRingJoin"), Qt::LeftButton);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.front().front(), QVariant(true));
    delete ring;
  }
  GroupCallRingScreen::clockForTest().reset();
  systemAlert() = before;
}

TEST_F(GroupCallTest, BarShowsTheRunningCallUntilTheUserIsInIt) {
  const std::pair<std::pair<bool, int>, const char*> texts[] = {
      {{false, 1}, "Group call: 1 person"}, {{false, 3}, "Group call: 3 people"},
      {{true, 1}, "Group video call: 1 person"}, {{true, 0}, "Group video call: 0 people"}};
  for (const auto& [input, text] : texts) EXPECT_EQ(GroupCallBar::textFor(input.first, input.second), text);

  GroupCallBar bar(baraka().core, baraka().core->thread(group_));
  EXPECT_TRUE(bar.isHidden());
  enter(a_, amina(), "voice");
  test::wait(baraka().core->check());
  bar.refresh();
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.text(), "Group call: 1 person");
  // Baraka joins from the bar: once he is in the call it disappears.
  calls().webrtc = rtc_;
  calls().clock = b_.clock;
  bar.show();
  QTest::mouseClick(&bar, Qt::LeftButton);
  ASSERT_TRUE(GroupCall::current());
  ASSERT_TRUE(waitUntil([&] { return GroupCall::current()->callId().has_value(); }, test::kWaitDeadline));
  EXPECT_EQ(GroupCall::current()->callId(), a_.call->callId());
  test::wait(baraka().core->check());
  bar.refresh();
  EXPECT_TRUE(bar.isHidden());
  GroupCall::current()->end();
  calls().webrtc.reset();
  calls().clock = systemCallClock();
}

}  // namespace
}  // namespace zv
