// Calls between copies of the app, each in a process of its own (zv_call_peer): the home shell offscreen,
// the host's GStreamer stack on test media over the loopback net, the fake server in this process. What
// each copy shows and the sound buffers and pictures it sends and receives come from its reports.
#include <QProcess>
#include <gtest/gtest.h>

#include "calls/call_session.h"
#include "chat_fixture.h"
#include "net/json.h"
#include "qt_print.h"
#include "test_paths.h"
#include "wait.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// A copy of the app signed in as one person, driven by lines on its input.
class AppCopy {
 public:
  AppCopy(const test::Person& person, const QString& base) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELVORAN_CALL_MEDIA", "test");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
    process_.start(QString::fromUtf8(test::callPeerProgram()), {base, "tok-" + person.id, person.id});
    process_.write(person.scalar.toHex() + "\n");
  }

  ~AppCopy() {
    if (process_.state() == QProcess::NotRunning) return;
    send("quit");
    if (!process_.waitForFinished(90000)) process_.kill();
    process_.waitForFinished(5000);
  }

  void send(const QString& line) { process_.write(line.toUtf8() + "\n"); }
  // The latest report.
  const Json& report() const { return report_; }
  const Json* call() const { return member(report_, "call"); }
  const Json* group() const { return member(report_, "group"); }
  QString callValue(const char* key) const {
    const Json* c = call();
    return c ? text(*c, key).value_or(QString()) : QString();
  }
  bool callIs(const char* flag) const { return call() && isTrue(*call(), flag); }
  qint64 callCount(const char* key) const { return call() ? wholeNumber(*call(), key).value_or(0) : 0; }
  bool running() const { return process_.state() == QProcess::Running; }
  // Waits for the copy to end after "quit": its exit code, -1 when it crashed, -2 when it did not end.
  // A copy checks its memory for leaks as it ends, which on a busy machine takes a while.
  int finish() {
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(90000)) return -2;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

 private:
  void read() {
    buffer_ += process_.readAllStandardOutput();
    for (int at; (at = buffer_.indexOf('\n')) >= 0;) {
      const std::optional<Json> line = parseJson(buffer_.left(at));
      buffer_.remove(0, at + 1);
      if (line && line->is_object() && !line->contains("done")) report_ = *line;
    }
  }

  QProcess process_;
  QByteArray buffer_;
  Json report_ = Json::object();
};

class CallProcessesTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  }

  // Copies of the app for the people, each with its shell loaded.
  std::vector<std::unique_ptr<AppCopy>> start(const std::vector<test::Person*>& people) {
    std::vector<std::unique_ptr<AppCopy>> copies;
    for (test::Person* person : people) copies.push_back(std::make_unique<AppCopy>(*person, base_));
    EXPECT_TRUE(waitUntil([&] {
      return std::all_of(copies.begin(), copies.end(), [](const auto& c) { return isTrue(c->report(), "loaded"); });
    }, test::kScreenBound));
    return copies;
  }

  // Amina calls Baraka; his copy rings with the call screen, he swipes Accept, and both connect.
  void callAndConnect(AppCopy& caller, AppCopy& callee, const QString& kind) {
    caller.send("call " + chat_ + " " + kind);
    ASSERT_TRUE(waitUntil([&] { return callee.callIs("ringing") && callee.callIs("screen"); }, test::kScreenBound))
        << callee.report().dump();
    // The caller hears of the ringing from its next poll.
    EXPECT_TRUE(waitUntil([&] { return caller.callValue("status") == "Ringing..."; }, 30s))
        << caller.report().dump();
    callee.send("accept");
    ASSERT_TRUE(waitUntil([&] { return caller.callIs("connected") && callee.callIs("connected"); }, 30s))
        << caller.report().dump() << "\n" << callee.report().dump();
  }

  // Sound (and pictures) keep coming in at both ends: each count grows by `more` from where it stands.
  static bool flowing(const std::vector<AppCopy*>& copies, const char* key, qint64 more) {
    std::vector<qint64> from;
    for (AppCopy* c : copies) from.push_back(c->callCount(key));
    return waitUntil([&] {
      for (std::size_t i = 0; i < copies.size(); ++i)
        if (copies[i]->callCount(key) < from[i] + more) return false;
      return true;
    }, 30s);
  }

  // Ends the call from the caller's screen: both copies end it.
  static void hangUp(AppCopy& caller, AppCopy& callee) {
    caller.send("end");
    ASSERT_TRUE(waitUntil([&] { return !caller.call() || caller.callIs("ended"); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return !callee.call() || callee.callIs("ended"); }, 30s)) << callee.report().dump();
  }

  // Every copy is told to quit at once; each ends cleanly.
  static void quitAll(const std::vector<AppCopy*>& copies) {
    for (AppCopy* c : copies) c->send("quit");
    for (AppCopy* c : copies) EXPECT_EQ(c->finish(), 0);
  }

  QString chat_;
};

TEST_F(CallProcessesTest, AVoiceCallCarriesSoundBothWays) {
  auto copies = start({&amina(), &baraka()});
  AppCopy& a = *copies[0];
  AppCopy& b = *copies[1];
  ASSERT_NO_FATAL_FAILURE(callAndConnect(a, b, "voice"));
  EXPECT_TRUE(flowing({&a, &b}, "audioIn", 100));
  EXPECT_GT(a.callCount("audioOut"), 0);
  EXPECT_EQ(a.callCount("videoIn") + b.callCount("videoIn"), 0);
  hangUp(a, b);
  quitAll({&a, &b});
}

TEST_F(CallProcessesTest, AVideoCallCarriesSoundAndPicturesBothWays) {
  auto copies = start({&amina(), &baraka()});
  AppCopy& a = *copies[0];
  AppCopy& b = *copies[1];
  ASSERT_NO_FATAL_FAILURE(callAndConnect(a, b, "video"));
  EXPECT_TRUE(flowing({&a, &b}, "videoIn", 20));
  EXPECT_TRUE(flowing({&a, &b}, "audioIn", 100));
  EXPECT_TRUE(waitUntil([&] { return a.callIs("remoteShowing") && b.callIs("remoteShowing"); }, 30s));
  hangUp(a, b);
  quitAll({&a, &b});
}

// The person called moves to another address mid-call, as on a change of network: the old route goes
// quiet both ways, the caller restarts the route from a new connection, the callee answers from a new
// one on its new address, and the call goes on well within the reconnect limit.
TEST_F(CallProcessesTest, AVideoCallHealsWhenOneSideMovesToAnotherAddress) {
  auto copies = start({&amina(), &baraka()});
  AppCopy& a = *copies[0];
  AppCopy& b = *copies[1];
  ASSERT_NO_FATAL_FAILURE(callAndConnect(a, b, "video"));
  ASSERT_TRUE(flowing({&a, &b}, "videoIn", 10));
  b.send("move 127.0.0.2");
  ASSERT_TRUE(waitUntil([&] { return a.callIs("reconnecting") && b.callIs("reconnecting"); }, 30s))
      << a.report().dump() << "\n" << b.report().dump();
  EXPECT_EQ(a.callValue("status"), "Reconnecting...");
  // The reconnect limit is 25 s from the drop: the heal comes well before.
  ASSERT_TRUE(waitUntil([&] { return !a.callIs("reconnecting") && !b.callIs("reconnecting"); },
                        std::chrono::milliseconds(CallSession::kReconnectLimitMs)))
      << a.report().dump() << "\n" << b.report().dump();
  EXPECT_FALSE(a.callIs("ended") || b.callIs("ended"));
  EXPECT_TRUE(flowing({&a, &b}, "videoIn", 20));
  EXPECT_TRUE(flowing({&a, &b}, "audioIn", 100));
  hangUp(a, b);
  quitAll({&a, &b});
}

TEST_F(CallProcessesTest, ThreeMembersHoldAGroupVideoCall) {
  const QString group = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
  auto copies = start({&amina(), &baraka(), &neema()});
  copies[0]->send("group " + group + " video");
  QString callId;
  ASSERT_TRUE(waitUntil([&] {
    const Json* g = copies[0]->group();
    callId = g ? text(*g, "id").value_or(QString()) : QString();
    return !callId.isEmpty();
  }, test::kScreenBound));
  for (int i : {1, 2}) copies[i]->send("group " + group + " video " + callId);
  // Every member: two peers connected, sound and pictures from each.
  const auto meshCarries = [&](qint64 audio, qint64 video) {
    for (const auto& copy : copies) {
      const Json* g = copy->group();
      if (!g || !isTrue(*g, "screen")) return false;
      const Json* peers = member(*g, "peers");
      if (!peers || peers->size() != 2) return false;
      for (const Json& peer : *peers)
        if (text(peer, "state") != QStringLiteral("connected") || wholeNumber(peer, "audioIn").value_or(0) < audio ||
            wholeNumber(peer, "videoIn").value_or(0) < video || !isTrue(peer, "picture"))
          return false;
    }
    return true;
  };
  EXPECT_TRUE(waitUntil([&] { return meshCarries(100, 20); }, 60s))
      << copies[0]->report().dump() << "\n" << copies[1]->report().dump() << "\n" << copies[2]->report().dump();
  for (const auto& copy : copies) copy->send("leave");
  EXPECT_TRUE(waitUntil([&] {
    return std::none_of(copies.begin(), copies.end(), [](const auto& c) { return c->group() != nullptr; });
  }, 30s));
  quitAll({copies[0].get(), copies[1].get(), copies[2].get()});
}

}  // namespace
}  // namespace zv
