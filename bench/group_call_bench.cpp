// A group video call of five members in one process over GStreamer on 127.0.0.1 with test sources:
// from the first member's start to every pair connected, with the engine's polls on the system clock.
// The counters give the slowest round and the video senders' caps, which the budget sets from the
// connected peers.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "dev_server.h"
#include "calls/group_call.h"
#include "zv/platform/linux_plugins.h"
#include "zv_crypto/zv_crypto.h"

namespace {

using namespace zv;

// Five members make ten pairs, so each call has four peers when the mesh is complete.
constexpr int kMembers = 5;

// Runs the event loop until done() holds or the bound passes, then asks once more, so a condition
// met at the last moment still counts. The bound is checked between rounds of events, so a slow
// handler can overrun it. A condition that is always false turns this into a plain wait.
bool runUntil(const std::function<bool()>& done, int boundMs = 15000) {
  QDeadlineTimer deadline(boundMs);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  return done();
}

// One member's identity, chat engine and media stack, kept for the whole benchmark; only the call
// is made anew and dropped each round.
struct Member {
  QString id;
  ZvIdentity identity;
  QByteArray scalar;
  std::shared_ptr<ChatCore> core;
  std::shared_ptr<WebRtcPlugin> stack;
  GroupCallPtr call;
};

int connectedPeers(const GroupCall& call) {
  int n = 0;
  for (const auto& [id, peer] : call.peers()) n += peer->state == QLatin1String("connected");
  return n;
}

void BM_GroupCallFiveOnLoopback(benchmark::State& state) {
  // Declared before the members, so it is destroyed after them on every early return too.
  dev::DevServer server;
  if (server.start() <= 0) return state.SkipWithError("no server");
  const QString base = QString::fromStdString(server.baseUrl());
  std::vector<Member> members(kMembers);
  for (int i = 0; i < kMembers; ++i) {
    Member& m = members[i];
    m.identity = ZvCrypto::generateIdentity();
    m.scalar = ZvCrypto::privateScalar(m.identity.privateKey);
    m.id = server.withWorld([&](dev::World& world) {
      dev::User& user = world.addUser("+25571200010" + std::to_string(i), "Member " + std::to_string(i), "pw");
      user.publicKey = m.identity.publicKey.toStdString();
      return QString::fromStdString(user.id);
    });
    // The token must be the same text that the member's ZeloApi gets on the next line, since it
    // ties the requests to this user.
    server.addSession("tok-" + m.id.toStdString(), m.id.toStdString());
    m.core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>("tok-" + m.id, base), m.id, m.scalar);
    m.stack = makeLinuxWebRtc(WebRtcBackend::Test);
  }
  // One chat key for the whole group. It is wrapped for each member with the first member's
  // private scalar and that member's public key, and the first member's public key is stored
  // beside it.
  const QByteArray key = ZvCrypto::randomBytes(32);
  const QString group = server.withWorld([&](dev::World& world) {
    std::vector<std::string> ids;
    for (const Member& m : members) ids.push_back(m.id.toStdString());
    dev::ChatWorld& chats = dev::chatsOf(world);
    dev::Conversation& made = chats.addConversation("group", "Familia", true, ids);
    for (const Member& m : members)
      chats.giveKey(made, m.id.toStdString(), 1,
                    {ZvCrypto::wrapChatKey(key, members[0].scalar, m.identity.publicKey).toStdString(),
                     members[0].identity.publicKey.toStdString()});
    return QString::fromStdString(made.id);
  });
  // The cores load after the group exists on the server, so that the thread looked up in the timed
  // loop is one they have fetched.
  for (Member& m : members) {
    bool loaded = false;
    m.core->load().then([&] { loaded = true; });
    runUntil([&] { return loaded; });
  }
  int lowest = 0, highest = 0;
  double slowestMs = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    // Empty for the first member, who therefore starts without a call id. Each later member is
    // given the id held by the one before and joins the same call.
    std::optional<QString> callId;
    for (Member& m : members) {
      m.call = GroupCall::make(m.core, m.core->thread(group), "video", nullptr, m.stack, systemCallClock());
      m.call->start(callId);
      // The wait stops on either an id or an ended call, so ended() is tested again to tell the
      // two apart.
      if (!runUntil([&] { return m.call->callId() || m.call->ended(); }) || m.call->ended())
        return state.SkipWithError("a member could not join");
      callId = m.call->callId();
    }
    const bool mesh = runUntil([&] {
      for (const Member& m : members)
        if (connectedPeers(*m.call) != kMembers - 1) return false;
      return true;
    });
    // With manual time only this value is counted: joining and connecting, but not the hanging up
    // and waiting below.
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    slowestMs = std::max(slowestMs, double(clock.nsecsElapsed()) / 1e6);
    if (!mesh) return state.SkipWithError("the mesh did not connect");
    // Both limits restart each round, so the cap counters describe the last round, while
    // slowest_ms covers them all. The lower one starts above any expected cap.
    lowest = 1 << 30;
    highest = 0;
    for (const Member& m : members)
      for (const auto& [id, peer] : m.call->peers())
        for (const auto& sender : peer->connection->senders())
          if (sender->track() && sender->track()->kind() == rtc::MediaKind::Video && !sender->parameters().encodings.empty()) {
            // A sender without a cap counts as 0, so a minimum of 0 means at least one was
            // unlimited.
            const int cap = sender->parameters().encodings.front().maxBitrate.value_or(0);
            lowest = std::min(lowest, cap);
            highest = std::max(highest, cap);
          }
    // All calls end first, then events run for 300 ms so the endings can be carried out before the
    // call objects are released.
    for (Member& m : members) m.call->end();
    runUntil([] { return false; }, 300);
    for (Member& m : members) m.call.reset();
  }
  state.counters["slowest_ms"] = slowestMs;
  state.counters["sender_cap_min_bps"] = lowest;
  state.counters["sender_cap_max_bps"] = highest;
  for (Member& m : members) m.core->close();
  runUntil([] { return false; }, 200);
  server.stop();
}
BENCHMARK(BM_GroupCallFiveOnLoopback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The benchmarks pump Qt events, so the application object has to exist before they run.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
