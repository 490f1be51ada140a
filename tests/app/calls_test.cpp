// The call switchboard and the one-to-one session against the in-process fake server, over the
// in-memory WebRTC stack, with clocks the tests move by hand.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "call_actions.h"
#include "account_actions.h"
#include "calls/call_manager.h"
#include "chat_fixture.h"
#include "chat/desktop_alerts.h"
#include "fake_audio.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "manual_call_clock.h"
#include "qt_print.h"
#include "wait.h"
#include "zv/platform/fake_webrtc.h"
#include "zv/platform/host_context.h"

namespace zv {
namespace {

using test::ManualCallClock;
using test::Person;
using test::waitUntil;

// One person's app: a switchboard on their engine, its clock, and what its callbacks saw.
struct Side {
  Person* person = nullptr;
  std::shared_ptr<ManualCallClock> clock = std::make_shared<ManualCallClock>();
  CallManager manager;
  std::vector<CallPtr> shown;
  QStringList said;
  int closed = 0, history = 0, ringChecks = 0;
  std::vector<std::weak_ptr<CallSession>> all;
  // The ring's recording player, the window and the incoming-call notifications.
  std::shared_ptr<test::FakeAudioPlayback> audio = std::make_shared<test::FakeAudioPlayback>();
  bool front = true;
  QStringList alerts;

  CallPtr call() const { return manager.current(); }
};

class CallsTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    a_ = side(amina());
    b_ = side(baraka());
  }

  void TearDown() override {
    for (Side* s : {a_.get(), b_.get(), extra_.get()}) {
      if (!s) continue;
      if (s->call()) s->call()->hangUp();
      s->clock->advance(2000);
    }
    // Every session lets go once its work is done.
    for (Side* s : {a_.get(), b_.get(), extra_.get()}) {
      if (!s) continue;
      s->shown.clear();
      s->manager.detach(s->manager.core());
    }
    EXPECT_TRUE(waitUntil([&] {
      for (Side* s : {a_.get(), b_.get(), extra_.get()})
        if (s)
          for (const auto& weak : s->all)
            if (!weak.expired()) return false;
      return true;
    }, test::kWaitDeadline));
    ChatFixture::TearDown();
  }

  std::unique_ptr<Side> side(Person& person, std::shared_ptr<ChatCore> core = nullptr) {
    auto made = std::make_unique<Side>();
    made->person = &person;
    if (!core) core = person.core;
    test::wait(core->load());
    made->manager.webrtc = rtc_;
    made->manager.clock = made->clock;
    made->manager.audio = made->audio;
    Side* s = made.get();
    made->manager.inFront = [s] { return s->front; };
    made->manager.alert = [s](const QString& title, const QString& body, const QString& payload) {
      s->alerts << title + "|" + body + "|" + payload;
    };
    hook(*made, core);
    return made;
  }

  static void hook(Side& side, std::shared_ptr<ChatCore> core) {
    Side* s = &side;
    CallHooks hooks;
    hooks.historyChanged = [s] { ++s->history; };
    hooks.callClosed = [s] { ++s->closed; };
    hooks.ringCheck = [s] { ++s->ringChecks; };
    hooks.say = [s](const QString& text) { s->said << text; };
    hooks.showCall = [s](CallPtr call) {
      s->shown.push_back(call);
      s->all.push_back(call);
    };
    s->manager.attach(std::move(core), std::move(hooks));
  }

  // One signal-poll tick of a side, waited out. A poll that an earlier advance started may still be under
  // way and would swallow this tick's: the tick's own poll starts after it, so it reads all sent before.
  void tick(Side& s, qint64 ms = CallSession::kPollMs) {
    ASSERT_TRUE(waitUntil([&] { return !s.call() || !s.call()->polling(); }, test::kWaitDeadline));
    s.clock->advance(ms);
    ASSERT_TRUE(waitUntil([&] { return !s.call() || !s.call()->polling(); }, test::kWaitDeadline));
  }

  void sync(Side& s) { test::wait(s.manager.core()->check()); }

  // Amina calls Baraka, and his phone rings.
  void ring(const QString& kind = "voice") {
    amina().core->thread(chat_);
    a_->manager.call(amina().core->thread(chat_), kind);
    ASSERT_TRUE(waitUntil([&] { return a_->call() && (a_->call()->callId() || a_->call()->ended()); },
                          test::kWaitDeadline));
    sync(*b_);
    ASSERT_TRUE(b_->call());
  }

  // He accepts, and both reach the call clock.
  void connect() {
    b_->call()->accept();
    ASSERT_TRUE(waitUntil([&] { return b_->call()->answered() || b_->call()->ended(); }, test::kWaitDeadline));
    tick(*a_);
    ASSERT_TRUE(waitUntil([&] { return a_->call()->connected() && b_->call()->connected(); }, test::kWaitDeadline))
        << a_->call()->status().toStdString() << " / " << b_->call()->status().toStdString() << " "
        << b_->said.join(";").toStdString();
  }

  // Amina hangs up; once the server knows, Baraka's next poll ends his side, and both let go.
  void hangUpBoth() {
    const CallPtr call = a_->call();
    ASSERT_TRUE(call);
    const int before = a_->history;
    call->hangUp();
    if (call->callId()) { ASSERT_TRUE(waitUntil([&] { return a_->history > before; }, test::kWaitDeadline)); }
    if (b_->call()) tick(*b_);
    for (Side* each : {a_.get(), b_.get()}) each->clock->advance(CallSession::kCloseMs);
    ASSERT_EQ(a_->call(), nullptr);
    ASSERT_EQ(b_->call(), nullptr);
  }

  // Both sides end what they have, and the server has no live call left.
  void endAll() {
    for (Side* each : {a_.get(), b_.get()})
      if (each->call()) each->call()->hangUp();
    ASSERT_TRUE(waitUntil([&] {
      return server_.withWorld([](dev::World& world) {
        for (const auto& [id, call] : dev::callsOf(world).calls)
          if (call.status == "ringing" || call.status == "answered") return false;
        return true;
      });
    }, test::kWaitDeadline));
    for (Side* each : {a_.get(), b_.get()}) {
      each->clock->advance(CallSession::kCloseMs);
      ASSERT_EQ(each->call(), nullptr);
    }
  }

  // The call_* requests a person posted.
  std::vector<dev::Request> posts(const Person& person, const std::string& action = {}) const {
    std::vector<dev::Request> out;
    for (const dev::Request& request : server_.requests())
      if (request.token == "tok-" + person.id.toStdString() && request.method == "POST" &&
          request.action.rfind("call_", 0) == 0 && (action.empty() || request.action == action))
        out.push_back(request);
    return out;
  }

  dev::CallRecord record(const QString& id) {
    return server_.withWorld([&](dev::World& world) { return *dev::callsOf(world).find(id.toStdString()); });
  }
  void setStatus(const QString& id, const std::string& status) {
    server_.withWorld([&](dev::World& world) { dev::callsOf(world).find(id.toStdString())->status = status; });
  }

  std::shared_ptr<rtc::FakeWebRtc> rtc_ = std::make_shared<rtc::FakeWebRtc>();
  QString chat_;
  std::unique_ptr<Side> a_, b_, extra_;
};

TEST_F(CallsTest, ACallRingsOnceConnectsAndEndsOnBothSides) {
  ring();
  const CallPtr caller = a_->call();
  EXPECT_EQ(caller->status(), "Ringing...");
  EXPECT_TRUE(caller->ringSound());
  // The record rides three syncs; the phone rings once.
  sync(*b_);
  sync(*b_);
  ASSERT_EQ(b_->shown.size(), 1u);
  const CallPtr callee = b_->call();
  EXPECT_EQ(callee->status(), "Incoming voice call");
  EXPECT_TRUE(callee->ringing());
  EXPECT_EQ(callee->callId(), caller->callId());
  EXPECT_EQ(callee->callerId(), amina().id);

  // The offer is sealed: it opens only as the caller's, in this chat.
  const dev::CallRecord stored = record(*caller->callId());
  EXPECT_EQ(stored.offer.find("v=0"), std::string::npos);
  const ThreadPtr thread = baraka().core->thread(chat_);
  EXPECT_EQ(baraka().core->openSdp(*thread, amina().id, QString::fromStdString(stored.offer))["type"], "offer");
  EXPECT_ANY_THROW(baraka().core->openSdp(*thread, baraka().id, QString::fromStdString(stored.offer)));

  connect();
  // The answer opens only as the callee's.
  const dev::CallRecord answered = record(*caller->callId());
  ASSERT_EQ(answered.relayed.size(), 1u);
  const QString answer = QString::fromStdString(answered.relayed[0].payload);
  EXPECT_EQ(amina().core->openSdp(*amina().core->thread(chat_), baraka().id, answer)["type"], "answer");
  EXPECT_ANY_THROW(amina().core->openSdp(*amina().core->thread(chat_), amina().id, answer));

  EXPECT_EQ(caller->status(), "00:00");
  EXPECT_EQ(callee->status(), "00:00");
  EXPECT_FALSE(caller->ringSound());
  a_->clock->advance(65000);
  EXPECT_EQ(caller->status(), "01:05");
  // The state channel carries the microphone and camera.
  EXPECT_TRUE(callee->remoteMic());

  caller->hangUp();
  EXPECT_EQ(caller->status(), "Call ended");
  EXPECT_EQ(caller->peer(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return a_->history > 0; }, test::kWaitDeadline));
  ASSERT_FALSE(amina().core->calls().empty());
  EXPECT_EQ(amina().core->calls().front()["result"], "ended");
  tick(*b_);
  EXPECT_EQ(callee->status(), "Call ended");
  // The final status stays 1.4 s, then the switchboard lets the call go.
  a_->clock->advance(CallSession::kCloseMs - 1);
  EXPECT_EQ(a_->call(), caller);
  a_->clock->advance(1);
  EXPECT_EQ(a_->call(), nullptr);
  EXPECT_EQ(a_->closed, 1);
  // A record that still arrives after the end rings nothing.
  b_->clock->advance(CallSession::kCloseMs);
  b_->manager.incoming(Json{{"id", caller->callId()->toStdString()}, {"conversation_id", chat_.toStdString()},
                            {"kind", "voice"}, {"offer", stored.offer}, {"caller_id", amina().id.toStdString()}});
  EXPECT_EQ(b_->call(), nullptr);
  EXPECT_EQ(posts(amina(), "call_end").size(), 1u);
  EXPECT_EQ(posts(baraka(), "call_end").size(), 0u);
}

TEST_F(CallsTest, LimitsAndEndsOfARingingCall) {
  // 45 s of ringing: missed, and the callee tells the server nothing.
  ring();
  b_->clock->advance(CallSession::kRingLimitMs - 1);
  EXPECT_FALSE(b_->call()->ended());
  b_->clock->advance(1);
  EXPECT_EQ(b_->call()->status(), "Missed call");
  EXPECT_TRUE(posts(baraka()).empty());

  // 30 s without an answer: one call_end "no_answer".
  a_->clock->advance(CallSession::kNoAnswerMs);
  EXPECT_EQ(a_->call()->status(), "No answer");
  ASSERT_TRUE(waitUntil([&] { return posts(amina(), "call_end").size() == 1; }, test::kWaitDeadline));
  EXPECT_EQ(posts(amina(), "call_end")[0].body, R"({"call":")" + a_->call()->callId()->toStdString() + R"(","result":"no_answer"})");
  a_->clock->advance(5000);
  EXPECT_EQ(posts(amina(), "call_end").size(), 1u);
}

TEST_F(CallsTest, EndDuringCallStartCancelsOnceTheServerAnswers) {
  server_.control("api", "call_start", dev::Control::delayed(std::chrono::milliseconds(400)));
  a_->manager.call(amina().core->thread(chat_), "video");
  const CallPtr call = a_->call();
  EXPECT_EQ(call->status(), "Starting video call...");
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "call_start") == 1; }, test::kWaitDeadline));
  call->hangUp();
  EXPECT_EQ(call->status(), "Call ended");
  ASSERT_TRUE(waitUntil([&] { return posts(amina(), "call_end").size() == 1; }, test::kWaitDeadline));
  EXPECT_NE(posts(amina(), "call_end")[0].body.find(R"("result":"cancelled")"), std::string::npos);
  a_->clock->advance(5000);
  EXPECT_EQ(call->status(), "Call ended");
  EXPECT_EQ(posts(amina()).size(), 2u);  // call_start, call_end
  // A request is logged as it arrives, before the server has acted on it.
  EXPECT_TRUE(waitUntil([&] { return record(*call->callId()).status == "cancelled"; }, test::kWaitDeadline))
      << record(*call->callId()).status;
}

TEST_F(CallsTest, ServerStatusesEndTheCallWithTheRightText) {
  struct Case {
    const char* status;
    bool onCallee;
    bool connected;
    const char* english;
    const char* swahili;
  };
  const Case cases[] = {
      {"declined", false, false, "Declined", "Imekataliwa"},
      {"missed", false, false, "No answer", "Hakuna aliyepokea"},
      {"no_answer", true, false, "Missed call", "Simu uliyokosa"},
      {"cancelled", true, false, "Missed call", "Simu uliyokosa"},
      {"answered", true, false, "Answered on another device", "Imepokelewa kwenye kifaa kingine"},
      {"ended", false, true, "Call ended", "Simu imekatika"},
      {"failed", true, true, "Call ended", "Simu imekatika"},
  };
  for (const bool swahili : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.status) + (swahili ? " sw" : " en"));
      appLanguage().setValue(swahili ? "sw" : "en");
      ring();
      if (c.connected) connect();
      Side& s = c.onCallee ? *b_ : *a_;
      const CallPtr call = s.call();
      setStatus(*call->callId(), c.status);
      tick(s);
      EXPECT_EQ(call->status(), swahili ? c.swahili : c.english);
      EXPECT_TRUE(call->ended());
      endAll();
    }
  }
}

TEST_F(CallsTest, GlareAnswersTheOtherCallAtOnceWithoutEndingOurs) {
  // Baraka calls first; Amina, who has not synced yet, calls him.
  b_->manager.call(baraka().core->thread(chat_), "voice");
  ASSERT_TRUE(waitUntil([&] { return b_->call()->callId().has_value(); }, test::kWaitDeadline));
  const QString theirs = *b_->call()->callId();
  a_->manager.call(amina().core->thread(chat_), "video");
  const CallPtr attempt = a_->call();
  ASSERT_TRUE(waitUntil([&] { return a_->call() != attempt && a_->call()->answered(); }, test::kWaitDeadline));
  const CallPtr adopted = a_->call();
  EXPECT_TRUE(attempt->ended());
  EXPECT_EQ(attempt->status(), "Starting video call...");  // ended quietly
  EXPECT_EQ(adopted->callId(), theirs);
  EXPECT_FALSE(adopted->isVideo());
  EXPECT_EQ(a_->closed, 1);
  EXPECT_EQ(a_->shown.size(), 2u);
  EXPECT_TRUE(a_->manager.seen().contains(theirs));
  EXPECT_TRUE(posts(amina(), "call_end").empty());
  tick(*b_);
  ASSERT_TRUE(waitUntil([&] { return adopted->connected() && b_->call()->connected(); }, test::kWaitDeadline));
  // The incoming record of the same call, arriving late, rings nothing.
  sync(*a_);
  EXPECT_EQ(a_->call(), adopted);
}

TEST_F(CallsTest, CallsThatAreNotFromTheChatsOtherPersonAreDropped) {
  const QString group = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
  sync(*b_);
  const std::string a = amina().id.toStdString(), n = neema().id.toStdString(), c = chat_.toStdString();
  const Json records[] = {
      Json{{"id", "x1"}, {"conversation_id", c}, {"kind", "voice"}, {"offer", "o"}, {"caller_id", n}},
      Json{{"id", "x2"}, {"conversation_id", c}, {"kind", "voice"}, {"offer", "o"}, {"caller_id", baraka().id.toStdString()}},
      Json{{"id", "x3"}, {"conversation_id", c}, {"kind", "voice"}, {"offer", "o"}},
      Json{{"id", "x4"}, {"conversation_id", "404"}, {"kind", "voice"}, {"offer", "o"}, {"caller_id", a}},
      Json{{"id", "x5"}, {"conversation_id", group.toStdString()}, {"kind", "voice"}, {"offer", "o"}, {"caller_id", a}},
      Json{{"conversation_id", c}, {"kind", "voice"}, {"offer", "o"}, {"caller_id", a}},
      Json{{"id", 7}, {"conversation_id", Json::array()}, {"caller_id", a}},
      Json("call"),
      Json(),
  };
  for (const Json& record : records) b_->manager.incoming(record);
  EXPECT_TRUE(b_->shown.empty());
  EXPECT_TRUE(b_->manager.seen().isEmpty());

  // A sealed offer that does not open: the Accept fails, the call ends and the app goes on.
  b_->manager.incoming(Json{{"id", "x6"}, {"conversation_id", c}, {"kind", "video"}, {"offer", "not sealed"}, {"caller_id", a}});
  ASSERT_EQ(b_->shown.size(), 1u);
  EXPECT_EQ(b_->call()->status(), "Incoming video call");
  b_->call()->accept();
  ASSERT_TRUE(waitUntil([&] { return b_->call()->ended(); }, test::kWaitDeadline));
  EXPECT_EQ(b_->call()->status(), "Call ended");
  EXPECT_EQ(b_->said, QStringList{"Call failed"});
  EXPECT_EQ(b_->call()->localStream(), nullptr);

  // call_start replies that name another caller, or no call id at all.
  const std::string theirs = R"({"success":true,"theirs":{"id":"t1","kind":"voice","offer":"o","caller_id":")" + n + R"("}})";
  server_.script("api", "call_start", {dev::Control::answer(200, theirs, 1), dev::Control::answer(200, R"({"success":true})", 1)});
  a_->manager.call(amina().core->thread(chat_), "voice");
  const CallPtr attempt = a_->call();
  ASSERT_TRUE(waitUntil([&] { return a_->call() == nullptr; }, test::kWaitDeadline));
  EXPECT_TRUE(attempt->ended());
  EXPECT_EQ(a_->closed, 1);
  EXPECT_FALSE(a_->manager.seen().contains("t1"));
  a_->manager.call(amina().core->thread(chat_), "voice");
  ASSERT_TRUE(waitUntil([&] { return a_->call()->ended(); }, test::kWaitDeadline));
  EXPECT_EQ(a_->call()->status(), "Call failed");
  EXPECT_TRUE(posts(amina(), "call_end").empty());
}

TEST_F(CallsTest, BadSignalsAreSkippedAndTheCallGoesOn) {
  ring();
  const CallPtr caller = a_->call();
  const std::string id = caller->callId()->toStdString();
  // Before the answer: an answer that does not open and a signal of an unknown kind.
  server_.withWorld([&](dev::World& world) {
    dev::CallWorld& calls = dev::callsOf(world);
    dev::CallRecord& call = *calls.find(id);
    const std::string from = baraka().id.toStdString();
    call.relayed.push_back({++calls.lastSignalId, from, "answer", "garbage"});
    call.relayed.push_back({++calls.lastSignalId, from, "dance", "x"});
  });
  tick(*a_);
  EXPECT_EQ(caller->status(), "Ringing...");
  EXPECT_FALSE(caller->ended());
  // The bad answer broke that round; the cursor is past it, and the next round reads on.
  const QString cursor = caller->after();
  EXPECT_FALSE(cursor.isEmpty());
  tick(*a_);
  EXPECT_EQ(caller->after(), QString::number(record(*caller->callId()).relayed.back().id));
  connect();
  // A second copy of the answer comes when the state is no longer "have-local-offer": ignored.
  server_.withWorld([&](dev::World& world) {
    dev::CallWorld& calls = dev::callsOf(world);
    dev::CallRecord& call = *calls.find(id);
    call.relayed.push_back({++calls.lastSignalId, baraka().id.toStdString(), "answer", call.relayed[2].payload});
  });
  tick(*a_);
  EXPECT_TRUE(caller->connected());
  EXPECT_FALSE(caller->ended());
  EXPECT_EQ(caller->after(), QString::number(record(*caller->callId()).relayed.back().id));
}

TEST_F(CallsTest, ReleaseClosesEveryPartEvenWhenOneFails) {
  struct StubbornTrack final : rtc::MediaTrack {
    std::string id() const override { return "stubborn"; }
    rtc::MediaKind kind() const override { return rtc::MediaKind::Audio; }
    bool remote() const override { return false; }
    bool enabled() const override { return true; }
    void setEnabled(bool) override {}
    void stop() override { throw rtc::RtcError("device busy"); }
    bool stopped() const override { return false; }
    std::uint64_t mediaCount() const override { return 0; }
    void attachRenderer(rtc::VideoRenderer*) override {}
    void detachRenderer(rtc::VideoRenderer*) override {}
  };
  ring("video");
  connect();
  const CallPtr caller = a_->call();
  const rtc::StreamPtr stream = caller->localStream();
  ASSERT_TRUE(stream);
  std::vector<rtc::TrackPtr> tracks = stream->tracks();
  ASSERT_EQ(tracks.size(), 2u);
  for (const rtc::TrackPtr& track : tracks) stream->removeTrack(track);
  stream->addTrack(std::make_shared<StubbornTrack>());
  for (const rtc::TrackPtr& track : tracks) stream->addTrack(track);
  const std::shared_ptr<rtc::FakePeer> peer = rtc_->peers().front();
  caller->hangUp();
  for (const rtc::TrackPtr& track : tracks) EXPECT_TRUE(track->stopped());
  EXPECT_EQ(peer->connectionState(), rtc::ConnectionState::Closed);
  EXPECT_EQ(caller->localRenderer(), nullptr);
  EXPECT_EQ(caller->remoteRenderer(), nullptr);
}

TEST_F(CallsTest, WithoutCameraOrMicrophoneTheCallGoesOn) {
  struct Case {
    bool microphone;
    int cameras;
    const char* kind;
    const char* said;
    bool mic, cam;
  };
  const Case cases[] = {
      {true, 0, "video", "The camera could not start. The call goes on with your sound only; tap Camera to try again.", true, false},
      {false, 0, "video", "Allow the microphone for Zelvoran to be heard in calls.", false, false},
      {false, 2, "voice", "Allow the microphone for Zelvoran to be heard in calls.", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    rtc_->hasMicrophone = c.microphone;
    rtc_->cameras = c.cameras;
    a_->said.clear();
    ring(c.kind);
    EXPECT_EQ(a_->said, QStringList{c.said});
    EXPECT_EQ(a_->call()->mic(), c.mic);
    EXPECT_EQ(a_->call()->cam(), c.cam);
    rtc_->hasMicrophone = true;
    rtc_->cameras = 2;
    connect();
    EXPECT_FALSE(a_->call()->ended());
    // The state channel tells the other side.
    EXPECT_TRUE(waitUntil([&] { return b_->call()->remoteMic() == c.mic && b_->call()->remoteCam() == c.cam; },
                          test::kWaitDeadline));
    hangUpBoth();
  }
}

// A camera or microphone that stops on its own mid-call (unplugged, or taken by another program): the
// text for it, the control shows it off, the other side hears of it, and the control brings a new one.
TEST_F(CallsTest, ADeviceThatStopsMidCallIsToldAndCanBeTurnedOnAgain) {
  struct Case {
    rtc::MediaKind kind;
    const char* said;
  };
  const Case cases[] = {{rtc::MediaKind::Video, "The camera could not start."},
                        {rtc::MediaKind::Audio, "Allow the microphone for Zelvoran to be heard in calls."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const bool video = c.kind == rtc::MediaKind::Video;
    a_->said.clear();
    ring("video");
    connect();
    const CallPtr caller = a_->call(), callee = b_->call();
    ASSERT_TRUE(caller->selfShowing());
    const rtc::TrackPtr device = caller->localStream()->tracks(c.kind).front();
    device->stop();
    EXPECT_EQ(a_->said, QStringList{c.said});
    EXPECT_EQ(caller->cam(), !video);
    EXPECT_EQ(caller->mic(), video);
    EXPECT_EQ(caller->selfShowing(), !video);
    for (const rtc::SenderPtr& sender : caller->peer()->senders()) EXPECT_NE(sender->track(), device);
    EXPECT_TRUE(waitUntil([&] { return callee->remoteCam() == !video && callee->remoteMic() == video; },
                          test::kWaitDeadline));
    EXPECT_FALSE(caller->ended());
    // The control brings a new device into the call's slot; the other side hears of it.
    video ? caller->toggleCam() : caller->toggleMic();
    ASSERT_TRUE(waitUntil([&] { return caller->cam() && caller->mic(); }, test::kWaitDeadline));
    EXPECT_TRUE(caller->selfShowing());
    EXPECT_TRUE(waitUntil([&] { return callee->remoteCam() && callee->remoteMic(); }, test::kWaitDeadline));
    EXPECT_EQ(a_->said.size(), 1);
    hangUpBoth();
  }
}

TEST_F(CallsTest, LinkFailureBeforeItWasUpEndsWithTheNoRouteText) {
  ring();
  b_->call()->accept();
  ASSERT_TRUE(waitUntil([&] { return b_->call()->answered(); }, test::kWaitDeadline));
  const CallPtr callee = b_->call();
  callee->_linkDown(false);
  EXPECT_FALSE(callee->ended());
  callee->_linkDown(true);
  EXPECT_EQ(callee->status(), "Call ended");
  EXPECT_EQ(b_->said, QStringList{CallSession::noRouteText()});
  ASSERT_TRUE(waitUntil([&] { return posts(baraka(), "call_end").size() == 1; }, test::kWaitDeadline));
  // The caller hears of the end before its link came up.
  tick(*a_);
  EXPECT_EQ(a_->call()->status(), "No answer");
}

// The caller's route restart comes from a new connection with fresh ICE servers (a connection keeps
// its ICE credentials through a re-offer); the callee answers it from a new connection of its own, and
// the call's media and state channel move over.
TEST_F(CallsTest, ADropThatHealsRestartsTheRouteAndOneThatLastsEndsTheCall) {
  ring("video");
  connect();
  const CallPtr caller = a_->call(), callee = b_->call();
  const std::shared_ptr<rtc::FakePeer> peer = rtc_->peers().front();
  const rtc::PeerPtr calleePeer = callee->peer();
  const Json turn = Json::array({Json{{"urls", "turn:127.0.0.1:3478"}, {"username", "u"}, {"credential", "c"}}});
  server_.withWorld([&](dev::World& world) { dev::callsOf(world).iceServers = turn; });
  peer->setConnectionState(rtc::ConnectionState::Disconnected);
  EXPECT_EQ(caller->status(), "Reconnecting...");
  EXPECT_EQ(callee->status(), "Reconnecting...");
  a_->clock->advance(2999);
  EXPECT_EQ(peer->offersMade(), 1);
  // 3 s after the drop the caller offers a new route; the callee answers it from its poll.
  a_->clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return record(*caller->callId()).relayed.size() == 2; }, test::kWaitDeadline));
  EXPECT_EQ(peer->connectionState(), rtc::ConnectionState::Closed);
  EXPECT_EQ(peer->offersMade(), 1);
  const auto renewed = std::dynamic_pointer_cast<rtc::FakePeer>(caller->peer());
  ASSERT_TRUE(renewed && renewed != peer);
  EXPECT_TRUE(renewed->lastOfferRestartedIce());
  EXPECT_EQ(renewed->configuration()["iceServers"], turn);  // given once, as the connection is made
  EXPECT_EQ(caller->localStream()->tracks().size(), 2u);
  for (const rtc::TrackPtr& track : caller->localStream()->tracks()) {
    bool sent = false;
    for (const rtc::SenderPtr& sender : renewed->senders()) sent |= sender->track() == track;
    EXPECT_TRUE(sent);
  }
  tick(*b_);
  ASSERT_TRUE(waitUntil([&] { return record(*caller->callId()).relayed.size() == 3; }, test::kWaitDeadline));
  EXPECT_NE(callee->peer(), calleePeer);
  EXPECT_EQ(calleePeer->connectionState(), rtc::ConnectionState::Closed);
  tick(*a_);
  ASSERT_TRUE(waitUntil([&] { return !caller->reconnecting() && !callee->reconnecting(); }, test::kWaitDeadline));
  EXPECT_EQ(caller->status(), "Reconnecting...");  // the clock comes back at its next tick
  a_->clock->advance(1000);
  EXPECT_EQ(caller->status(), "00:05");  // counted from the first link up
  // The new state channel carries the state both ways.
  caller->toggleMic();
  EXPECT_TRUE(waitUntil([&] { return !callee->remoteMic(); }, test::kWaitDeadline));

  // A drop that lasts 25 s ends the call.
  renewed->setConnectionState(rtc::ConnectionState::Disconnected);
  b_->clock->advance(CallSession::kReconnectLimitMs);
  EXPECT_EQ(callee->status(), "Call ended");
  EXPECT_EQ(b_->said, QStringList{"The call dropped: the connection was lost."});
}

// A restart whose answer is late (a busy network, a slow machine): the next restart offers the same new
// connection again rather than a third one, so that the answer to either offer fits it.
TEST_F(CallsTest, ARestartWhoseAnswerIsLateOffersItsNewConnectionAgain) {
  ring("video");
  connect();
  const CallPtr caller = a_->call(), callee = b_->call();
  const std::shared_ptr<rtc::FakePeer> peer = rtc_->peers().front();
  peer->setConnectionState(rtc::ConnectionState::Disconnected);
  a_->clock->advance(3000);
  ASSERT_TRUE(waitUntil([&] { return record(*caller->callId()).relayed.size() == 2; }, test::kWaitDeadline));
  const auto renewed = std::dynamic_pointer_cast<rtc::FakePeer>(caller->peer());
  ASSERT_TRUE(renewed && renewed != peer);
  // The next restart is set, 6 s on; no answer has come by then.
  ASSERT_TRUE(waitUntil([&] { return a_->clock->dueWithin(6000) > a_->clock->dueWithin(5999); }, test::kWaitDeadline));
  a_->clock->advance(6000);
  ASSERT_TRUE(waitUntil([&] { return record(*caller->callId()).relayed.size() == 3; }, test::kWaitDeadline));
  EXPECT_EQ(caller->peer(), renewed);
  EXPECT_EQ(renewed->offersMade(), 2);
  // The callee reads both offers and answers the newest from a new connection of its own.
  tick(*b_);
  ASSERT_TRUE(waitUntil([&] { return record(*caller->callId()).relayed.size() == 4; }, test::kWaitDeadline));
  tick(*a_);
  ASSERT_TRUE(waitUntil([&] { return !caller->reconnecting() && !callee->reconnecting(); }, test::kWaitDeadline));
  EXPECT_EQ(caller->peer(), renewed);
  EXPECT_FALSE(caller->ended() || callee->ended());
}

TEST_F(CallsTest, TheControlsAndTheStateChannel) {
  rtc_->cameras = 0;  // the caller's video call starts without a camera
  ring("video");
  EXPECT_EQ(a_->said.size(), 1u);
  rtc_->cameras = 2;
  connect();
  const CallPtr caller = a_->call(), callee = b_->call();
  EXPECT_TRUE(caller->speaker());  // a video call starts on the loudspeaker
  EXPECT_EQ(rtc_->speakerphone, true);
  ASSERT_TRUE(waitUntil([&] { return !callee->remoteCam(); }, test::kWaitDeadline));

  // Mute and unmute: every audio track goes off, then on; the other side hears of it.
  caller->toggleMic();
  ASSERT_TRUE(waitUntil([&] { return !callee->remoteMic(); }, test::kWaitDeadline));
  for (const rtc::TrackPtr& track : caller->localStream()->audioTracks()) EXPECT_FALSE(track->enabled());
  EXPECT_FALSE(caller->mic());
  caller->toggleMic();
  ASSERT_TRUE(waitUntil([&] { return callee->remoteMic(); }, test::kWaitDeadline));
  EXPECT_TRUE(caller->localStream()->audioTracks().front()->enabled());

  // Camera on: a new track goes into the call's empty video slot, and the own picture shows.
  caller->toggleCam();
  ASSERT_TRUE(waitUntil([&] { return caller->cam() && callee->remoteCam(); }, test::kWaitDeadline));
  EXPECT_TRUE(caller->selfShowing());
  bool inSlot = false;
  for (const rtc::TransceiverPtr& transceiver : caller->peer()->transceivers())
    if (transceiver->kind() == rtc::MediaKind::Video)
      inSlot = transceiver->sender()->track() == caller->localStream()->videoTracks().front();
  EXPECT_TRUE(inSlot);
  caller->switchCamera();
  ASSERT_TRUE(waitUntil([&] { return rtc_->cameraSwitches == 1; }, test::kWaitDeadline));
  rtc_->cameras = 1;
  caller->switchCamera();
  ASSERT_TRUE(waitUntil([&] { return a_->said.size() == 2; }, test::kWaitDeadline));
  EXPECT_EQ(a_->said.last(), "The camera could not start.");
  caller->toggleSpeaker();
  EXPECT_FALSE(caller->speaker());
  ASSERT_TRUE(waitUntil([&] { return rtc_->speakerphone == false; }, test::kWaitDeadline));

  // State messages as the other side may send them: a key is off only when it is exactly false.
  const std::shared_ptr<rtc::FakeChannel> far = rtc_->peers().back()->channels.front();
  struct Case {
    const char* text;
    bool mic, cam;
  };
  const Case cases[] = {{R"({"mic":false})", false, true}, {"{}", true, true}, {R"({"mic":0,"cam":false})", true, false},
                        {"not json", true, false}, {"[false]", true, false}, {R"({"cam":"no"})", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    far->send(QString::fromUtf8(c.text));
    // The fake delivers on the next turn of the loop.
    ASSERT_TRUE(waitUntil([&] { return caller->remoteMic() == c.mic && caller->remoteCam() == c.cam; }, test::kWaitDeadline));
  }
}

TEST_F(CallsTest, TheConnectWatchEndsACallThatNeverConnects) {
  ring();
  b_->call()->accept();
  ASSERT_TRUE(waitUntil([&] { return b_->call()->answered(); }, test::kWaitDeadline));
  b_->clock->advance(CallSession::kConnectWatchMs - 1);
  EXPECT_FALSE(b_->call()->ended());
  b_->clock->advance(1);
  EXPECT_EQ(b_->call()->status(), "Call ended");
  EXPECT_EQ(b_->said, QStringList{CallSession::noRouteText()});
}

TEST_F(CallsTest, TheSwitchboardPlacesOnlyTheCallsItShould) {
  const QString group = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
  const QString channel = conversation("channel", {&amina(), &baraka()}, {&amina(), &baraka()});
  sync(*a_);
  std::vector<std::pair<ThreadPtr, QString>> groupCalls;
  a_->manager.groupCall = [&](ThreadPtr thread, QString kind) { groupCalls.emplace_back(thread, kind); };
  a_->manager.call(amina().core->thread(group), "video");
  a_->manager.call(amina().core->thread(channel), "voice");
  ASSERT_EQ(groupCalls.size(), 1u);
  EXPECT_EQ(groupCalls[0].second, "video");
  EXPECT_EQ(a_->call(), nullptr);
  // A blocked contact: the text, and no call.
  test::wait(amina().core->block(amina().core->thread(chat_), true));
  a_->manager.call(amina().core->thread(chat_), "voice");
  EXPECT_EQ(a_->said, QStringList{"Unblock Baraka to call them"});
  appLanguage().setValue("sw");
  a_->manager.call(amina().core->thread(chat_), "voice");
  EXPECT_EQ(a_->said.last(), "Mwondolee zuio Baraka ili umpigie");
  appLanguage().setValue("en");
  test::wait(amina().core->block(amina().core->thread(chat_), false));
  // A second call while one runs is dropped; detaching hangs the running one up.
  ring();
  const CallPtr first = a_->call();
  a_->manager.call(amina().core->thread(chat_), "video");
  EXPECT_EQ(a_->call(), first);
  a_->manager.detach(amina().core);
  EXPECT_EQ(first->status(), "Call ended");
  ASSERT_TRUE(waitUntil([&] { return posts(amina(), "call_end").size() == 1; }, test::kWaitDeadline));
  EXPECT_NE(posts(amina(), "call_end")[0].body.find("cancelled"), std::string::npos);
  a_->manager.call(amina().core->thread(chat_), "voice");
  EXPECT_EQ(a_->call(), first);  // detached: nothing new
}

TEST_F(CallsTest, PushRingsWhileDetachedKeepTheLastAndRingAfterAttaching) {
  CallManager& manager = b_->manager;
  manager.detach(baraka().core);
  a_->manager.call(amina().core->thread(chat_), "video");
  ASSERT_TRUE(waitUntil([&] { return a_->call()->callId().has_value(); }, test::kWaitDeadline));
  const QString id = *a_->call()->callId();
  manager.ringFromNotification("c-old", "call-old", "voice", "Old", false);
  manager.ringFromNotification(chat_, id, "video", "Amina", false);
  ASSERT_TRUE(manager.queuedRing());
  EXPECT_EQ(manager.queuedRing()->callId, id);
  hook(*b_, baraka().core);
  EXPECT_EQ(b_->call(), nullptr);  // after the next frame
  ASSERT_TRUE(waitUntil([&] { return b_->call() != nullptr; }, test::kWaitDeadline));
  EXPECT_EQ(b_->shown.size(), 1u);
  EXPECT_EQ(b_->call()->callId(), id);
  EXPECT_TRUE(b_->call()->isVideo());
  EXPECT_EQ(b_->call()->status(), "Incoming video call");
  EXPECT_EQ(b_->ringChecks, 1);
  // The same call again, by sync and by push, rings nothing new; a push with the answer flag accepts it.
  sync(*b_);
  EXPECT_EQ(b_->shown.size(), 1u);
  EXPECT_TRUE(b_->call()->offer().has_value());  // adopted from the sync's record
  manager.ringFromNotification(chat_, id, "video", "Amina", true);
  EXPECT_EQ(b_->call()->status(), "Connecting...");
  tick(*a_);
  ASSERT_TRUE(waitUntil([&] { return b_->call()->answered(); }, test::kWaitDeadline));
  tick(*a_);
  ASSERT_TRUE(waitUntil([&] { return a_->call()->connected() && b_->call()->connected(); }, test::kWaitDeadline));
}

TEST_F(CallsTest, APushRingAcceptedBeforeItsOfferAnswersWhenTheRecordArrives) {
  b_->manager.detach(baraka().core);
  a_->manager.call(amina().core->thread(chat_), "voice");
  ASSERT_TRUE(waitUntil([&] { return a_->call()->callId().has_value(); }, test::kWaitDeadline));
  // Baraka's second app: the push ring with the answer flag comes before any sync.
  const QString id = *a_->call()->callId();
  extra_ = std::make_unique<Side>();
  Side& s = *extra_;
  s.person = &baraka();
  const std::shared_ptr<ChatCore> core = newCore(baraka());
  s.manager.webrtc = rtc_;
  s.manager.clock = s.clock;
  s.manager.ringFromNotification(chat_, id, "voice", "Amina", true);  // queued: nothing attached
  hook(s, core);
  ASSERT_TRUE(waitUntil([&] { return s.call() != nullptr; }, test::kWaitDeadline));
  EXPECT_FALSE(s.manager.queuedRing());
  const CallPtr call = s.call();
  EXPECT_EQ(call->thread()->name(), "Amina");  // a chat not loaded yet: the name from the ring
  EXPECT_EQ(call->status(), "Connecting...");
  EXPECT_TRUE(call->answerPending());
  EXPECT_EQ(s.ringChecks, 1);
  // Every third poll without an offer asks for a sync.
  for (int i = 0; i < 3; ++i) tick(s);
  EXPECT_EQ(s.ringChecks, 2);
  // The sync brings the record: it is adopted and answered.
  test::wait(core->load());
  test::wait(core->check());
  ASSERT_TRUE(waitUntil([&] { return call->answered() || call->ended(); }, test::kWaitDeadline));
  EXPECT_EQ(call->thread()->id(), chat_);
  EXPECT_TRUE(call->offer().has_value());
  EXPECT_EQ(s.shown.size(), 1u);
  tick(*a_);
  ASSERT_TRUE(waitUntil([&] { return a_->call()->connected() && call->connected(); }, test::kWaitDeadline));
  core->close();
}

TEST_F(CallsTest, AnsweredOnAnotherDevice) {
  ring();
  // Baraka's second device rings for the same call.
  extra_ = side(baraka(), newCore(baraka()));
  sync(*extra_);
  ASSERT_TRUE(extra_->call());
  connect();
  tick(*extra_);
  EXPECT_EQ(extra_->call()->status(), "Answered on another device");
  EXPECT_TRUE(posts(baraka(), "call_end").empty());
}

TEST_F(CallsTest, TheHostsCallsAndAnswers) {
  // "ringCheck" from the host runs a sync; other methods are answered with nothing.
  CallManager manager;
  manager.hostHandler = true;
  int checks = 0;
  CallHooks hooks;
  hooks.ringCheck = [&] { ++checks; };
  manager.attach(amina().core, std::move(hooks));
  std::vector<MethodAnswer> answers;
  for (const char* method : {"ringCheck", "pip"})
    appMessenger().send(kCryptoChannel, MethodCall{method, {}}, [&](MethodAnswer answer) { answers.push_back(answer); });
  EXPECT_EQ(checks, 1);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].ok());
  EXPECT_TRUE(answers[1].ok());
  manager.detach(amina().core);
  MethodChannel(&appMessenger(), kCryptoChannel).setMethodCallHandler(nullptr);
  // A host that implements none of the call methods: the app goes on.
  Messenger host;
  setHostBridge(&host, nullptr);
  _callWindow(true);
  _callSoundDone();
  callWindowOff();
  setHostBridge(nullptr, nullptr);
}

TEST_F(CallsTest, EachDropAfterAHealedOneGetsItsFullReconnectLimit) {
  ring();
  connect();
  const CallPtr callee = b_->call();
  const std::shared_ptr<rtc::FakePeer> peer = rtc_->peers().front();
  // A drop that heals after 20 s, then a new drop 3 s later: it still has 25 s of its own.
  peer->setConnectionState(rtc::ConnectionState::Disconnected);
  b_->clock->advance(20000);
  peer->setConnectionState(rtc::ConnectionState::Connected);
  EXPECT_FALSE(callee->reconnecting());
  b_->clock->advance(3000);
  peer->setConnectionState(rtc::ConnectionState::Disconnected);
  b_->clock->advance(CallSession::kReconnectLimitMs - 1);
  EXPECT_FALSE(callee->ended());
  EXPECT_EQ(callee->status(), "Reconnecting...");
  b_->clock->advance(1);
  EXPECT_EQ(callee->status(), "Call ended");
  EXPECT_EQ(b_->said, QStringList{"The call dropped: the connection was lost."});
}

// The ring tones of a one-to-one call, on the desktop.
class CallRingTest : public CallsTest {
 protected:
  void SetUp() override {
    setDesktopForTest(true);
    clearTuneCacheForTest();
    CallsTest::SetUp();
  }
  void TearDown() override {
    CallsTest::TearDown();
    setDesktopForTest(false);
    clearTuneCacheForTest();
  }
  // A saved tune on the server, and the profile's record of it on the person's engine.
  void saveTune(Person& person, const QByteArray& bytes, const Json& record) {
    server_.withWorld([&](dev::World& world) {
      dev::accountsOf(world).tunes[person.id.toStdString()] = bytes.toStdString();
      world.userById(person.id.toStdString())->extra["tune"] = record;
    });
    person.core->me()["tune"] = record;
  }
};

TEST_F(CallRingTest, TheCalleeRingsTheCallerHearsTheRingbackAndBothStop) {
  b_->front = false;
  ring("video");
  // The ringback: the generated tone while the callee has no tune for callers.
  ASSERT_TRUE(waitUntil([&] { return a_->call()->ring().playing(); }, test::kWaitDeadline));
  EXPECT_EQ(a_->audio->log->bytes, ringbackWav());
  EXPECT_EQ(a_->audio->log->calls.back(), "bytes:audio/wav:48044:loop");
  // The callee's window is behind: a notification without sound names the contact and the kind.
  ASSERT_TRUE(waitUntil([&] { return b_->call()->ring().playing(); }, test::kWaitDeadline));
  EXPECT_EQ(b_->audio->log->bytes, incomingRingWav());
  const ThreadPtr thread = baraka().core->thread(chat_);
  EXPECT_EQ(b_->alerts, QStringList{thread->name() + "|Video call|" + chat_});
  // Ringing once: a second try changes nothing.
  b_->call()->ringIfOnScreen();
  EXPECT_EQ(b_->audio->log->players, 1);
  EXPECT_EQ(b_->alerts.size(), 1);

  connect();
  EXPECT_FALSE(a_->call()->ring().playing());
  EXPECT_FALSE(b_->call()->ring().playing());
  EXPECT_EQ(a_->audio->player(), nullptr);
  EXPECT_EQ(b_->audio->player(), nullptr);
  hangUpBoth();

  // With the window in front: the ring, no notification. Declining stops it.
  b_->front = true;
  ring("voice");
  ASSERT_TRUE(waitUntil([&] { return b_->call()->ring().playing(); }, test::kWaitDeadline));
  EXPECT_EQ(b_->alerts.size(), 1);
  b_->call()->decline();
  EXPECT_FALSE(b_->call()->ring().playing());
  endAll();
  EXPECT_FALSE(a_->audio->player());
}

TEST_F(CallRingTest, OwnTuneAndCalleesTune) {
  const QByteArray song = "RIFF-own-song", theirs = "RIFF-their-song";
  struct Case {
    Json record;
    bool own;
  };
  const Case cases[] = {
      {Json{{"title", "a"}, {"for_me", false}}, false}, {Json{{"title", "b"}, {"for_me", 0}}, false},
      {Json{{"title", "c"}}, false},                    {Json("not an object"), false},
      {Json{{"title", "d"}, {"for_me", 1}}, true},       {Json{{"title", "e"}, {"for_me", true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dumpJson(c.record).toStdString());
    saveTune(baraka(), song, c.record);
    b_->audio->log->bytes.clear();
    ring();
    ASSERT_TRUE(waitUntil([&] { return b_->call()->ring().playing(); }, test::kWaitDeadline));
    EXPECT_EQ(b_->audio->log->bytes, c.own ? song : incomingRingWav());
    endAll();
  }
  // The same record twice: fetched once. A changed record fetches again.
  const int fetched = server_.count("api", "tune");
  ring();
  ASSERT_TRUE(waitUntil([&] { return b_->call()->ring().playing(); }, test::kWaitDeadline));
  endAll();
  const int ringbacks = 1;  // the caller's ringback asks for the callee's tune
  EXPECT_EQ(server_.count("api", "tune"), fetched + ringbacks);
  saveTune(baraka(), "RIFF-new-song", Json{{"title", "f"}, {"for_me", true}});
  ring();
  ASSERT_TRUE(waitUntil([&] { return b_->call()->ring().playing(); }, test::kWaitDeadline));
  EXPECT_EQ(b_->audio->log->bytes, "RIFF-new-song");
  EXPECT_EQ(server_.count("api", "tune"), fetched + 2 * ringbacks + 1);
  endAll();

  // The callee lets callers hear a tune: the caller's ringback is that tune.
  saveTune(baraka(), theirs, Json{{"title", "g"}, {"for_me", false}, {"for_callers", true}});
  ring();
  ASSERT_TRUE(waitUntil([&] { return a_->call()->ring().playing(); }, test::kWaitDeadline));
  EXPECT_EQ(a_->audio->log->bytes, theirs);
  endAll();
  saveTune(baraka(), theirs, Json{{"title", "h"}, {"for_me", false}, {"for_callers", false}});
  ring();
  ASSERT_TRUE(waitUntil([&] { return a_->call()->ring().playing(); }, test::kWaitDeadline));
  EXPECT_EQ(a_->audio->log->bytes, ringbackWav());
  endAll();
}

TEST_F(CallRingTest, ATuneThatArrivesLatePlaysNothing) {
  saveTune(baraka(), "RIFF-slow-song", Json{{"title", "slow"}, {"for_me", true}});
  server_.control("api", "tune", dev::Control::delayed(std::chrono::milliseconds(400)));
  ring();
  ASSERT_TRUE(b_->call()->ringSound());
  // Accept while the own tune is still on its way; the caller's ringback fetch is slow too.
  const int before = server_.count("api", "tune");
  connect();
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "tune") >= before; }, test::kWaitDeadline));
  test::waitUntil([] { return false; }, std::chrono::milliseconds(600));
  EXPECT_EQ(b_->audio->log->players, 0);
  EXPECT_FALSE(a_->call()->ring().playing());
  EXPECT_FALSE(b_->call()->ring().playing());
}

TEST(CallClockText, MinutesAndSecondsWithoutHours) {
  const std::pair<qint64, const char*> cases[] = {
      {0, "00:00"}, {999, "00:00"}, {65000, "01:05"}, {267000, "04:27"}, {3600000, "60:00"}, {4503000, "75:03"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(CallSession::clockText(ms), text) << ms;
}

}  // namespace
}  // namespace zv
