// From the callee's Accept to both sides connected: two engines on the fake server on loopback, the
// one-second signal polls on the system clock, over the in-memory WebRTC stack and, when it is built,
// over GStreamer on 127.0.0.1 with test sources. Then a two-minute video call over GStreamer: whether the
// process's resident memory stays flat (within 5 MB) once the call has settled.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <memory>

#include "net/api.h"
#include "calls/call_manager.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "dev_server.h"
#include "zv/platform/fake_webrtc.h"
#ifdef ZV_HAVE_GST_WEBRTC
#include "zv/platform/linux_plugins.h"
#endif
#include "zv_crypto/zv_crypto.h"

namespace {

using namespace zv;

// One side of the call. Members are destroyed in reverse order, so the manager goes before the
// core it was attached to; `scalar` is the 48-byte private scalar taken from the person's
// identity.
struct Person {
  QString id;
  QByteArray scalar;
  std::shared_ptr<ChatCore> core;
  std::unique_ptr<CallManager> manager;
};

// Turns this thread's event loop until `done` holds or `boundMs` has passed. The condition is
// tested once more at the end, so one that became true in the last turn still counts. With a
// `done` that is always false it serves as a pause during which events are still handled.
bool runUntil(const std::function<bool()>& done, int boundMs = 10000) {
  QDeadlineTimer deadline(boundMs);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return done();
}

// Lets plain code take a task's result: the callback stores it while the loop is turned here, on
// the same thread. `T` cannot be void, since it is held in an optional.
template <class T>
T await(QCoro::Task<T> task) {
  std::optional<T> value;
  task.then([&](T result) { value = std::move(result); });
  runUntil([&] { return value.has_value(); });
  return std::move(*value);
}

// Two people with a direct chat on an in-process fake server, each with a call switchboard over `stack`.
struct TwoPeople {
  // Declared first and so destroyed last, after the people whose cores talk to it.
  dev::DevServer server;
  // An int does not convert to a Person, so the braces give the size: two default people with null
  // core and manager.
  std::vector<Person> people{2};
  QString chat;
  // Stays false when the server did not start. The managers are null then, so test it before
  // calling `caller()` or `callee()`.
  bool ready = false;

  explicit TwoPeople(const std::shared_ptr<WebRtcPlugin>& stack) {
    if (server.start() <= 0) return;
    const QString base = QString::fromStdString(server.baseUrl());
    std::vector<ZvIdentity> identities;
    for (int i = 0; i < 2; ++i) {
      identities.push_back(ZvCrypto::generateIdentity());
      people[i].scalar = ZvCrypto::privateScalar(identities[i].privateKey);
      people[i].id = server.withWorld([&](dev::World& world) {
        dev::User& user = world.addUser("+25571200000" + std::to_string(i), i ? "Baraka" : "Neema", "pw");
        user.publicKey = identities[i].publicKey.toStdString();
        return QString::fromStdString(user.id);
      });
      // The token must be the same text that the person's ZeloApi is given below.
      server.addSession("tok-" + people[i].id.toStdString(), people[i].id.toStdString());
      people[i].core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>("tok-" + people[i].id, base),
                                                  people[i].id, people[i].scalar);
    }
    const QByteArray key = ZvCrypto::randomBytes(32);
    chat = server.withWorld([&](dev::World& world) {
      dev::ChatWorld& chats = dev::chatsOf(world);
      dev::Conversation& made =
          chats.addConversation("direct", "", true, {people[0].id.toStdString(), people[1].id.toStdString()});
      // One chat key is wrapped for each person, both times with person 0's scalar. That is why
      // identity 0's public key goes with both envelopes, even the one person 0 wrapped for
      // themselves.
      for (int i = 0; i < 2; ++i)
        chats.giveKey(made, people[i].id.toStdString(), 1,
                      {ZvCrypto::wrapChatKey(key, people[0].scalar, identities[i].publicKey).toStdString(),
                       identities[0].publicKey.toStdString()});
      return QString::fromStdString(made.id);
    });
    for (Person& person : people) {
      bool loaded = false;
      person.core->load().then([&] { loaded = true; });
      runUntil([&] { return loaded; });
      person.manager = std::make_unique<CallManager>();
      person.manager->webrtc = stack;
      person.manager->attach(person.core, CallHooks{});
    }
    ready = true;
  }

  ~TwoPeople() {
    for (Person& person : people) {
      // Null when the constructor returned early because the server did not start.
      if (!person.manager) continue;
      person.manager->detach(person.core);
      person.core->close();
    }
    // A 200 ms pause with the server still running, so that work left to the event loop by
    // `detach` and `close` has time to run.
    runUntil([] { return false; }, 200);
    server.stop();
  }

  CallManager& caller() { return *people[0].manager; }
  CallManager& callee() { return *people[1].manager; }

  // The caller rings, the callee accepts; true once both sides are connected.
  bool connect(const QString& kind) {
    caller().call(people[0].core->thread(chat), kind);
    // The call gets its id some turns after `call` returns; the callee is asked to check only once
    // it is there.
    runUntil([&] { return caller().current() && caller().current()->callId(); });
    await(people[1].core->check());
    if (!callee().current()) return false;
    callee().current()->accept();
    return runUntil([&] { return caller().current()->connected() && callee().current()->connected(); });
  }

  // Waits until neither side has a current call. The next round needs this: a call left over from
  // the last one would satisfy its waits for a call id and for a ring at once.
  void hangUp() {
    if (caller().current()) caller().current()->hangUp();
    runUntil([&] { return !caller().current() && (!callee().current() || callee().current()->ended()); });
    runUntil([&] { return !callee().current(); });
  }
};

// Both people share the one stack, and the world is built once for all iterations. Only the
// stretch from `accept` to both sides connected is timed; ringing before it and hanging up after
// it stay outside the clock.
void acceptToConnected(benchmark::State& state, std::shared_ptr<WebRtcPlugin> stack) {
  TwoPeople two(stack);
  if (!two.ready) return state.SkipWithError("no server");
  for (auto _ : state) {
    two.caller().call(two.people[0].core->thread(two.chat), "voice");
    runUntil([&] { return two.caller().current() && two.caller().current()->callId(); });
    await(two.people[1].core->check());
    if (!two.callee().current()) return state.SkipWithError("no ring");
    QElapsedTimer clock;
    clock.start();
    two.callee().current()->accept();
    const bool connected =
        runUntil([&] { return two.caller().current()->connected() && two.callee().current()->connected(); });
    // Manual time is given in seconds: 1,250,000,000 ns is reported as 1.25 s.
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (!connected) return state.SkipWithError("no connection");
    two.hangUp();
  }
}
void BM_AcceptToConnected_InMemory(benchmark::State& state) {
  acceptToConnected(state, std::make_shared<rtc::FakeWebRtc>());
}
BENCHMARK(BM_AcceptToConnected_InMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

#ifdef ZV_HAVE_GST_WEBRTC
void BM_AcceptToConnected_GStreamer(benchmark::State& state) {
  acceptToConnected(state, makeLinuxWebRtc(WebRtcBackend::Test));
}
BENCHMARK(BM_AcceptToConnected_GStreamer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The resident memory of this process in MB.
double residentMb() {
  // The line gives kilobytes: "VmRSS: 204800 kB" is cut to "204800" and becomes 200.0. A result of
  // 0 means that the file did not open or had no such line.
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return 0;
}

// A two-minute video call over GStreamer on loopback, both pictures shown: the resident memory once the
// call has settled (20 s in) and at the end should not differ by more than 5 MB. Sampled every 10 s.
void BM_VideoCallMemory_GStreamer(benchmark::State& state) {
  constexpr int kCallSeconds = 120;
  constexpr int kSettleSeconds = 20;
  constexpr double kFlatMb = 5.0;
  TwoPeople two(makeLinuxWebRtc(WebRtcBackend::Test));
  if (!two.ready) return state.SkipWithError("no server");
  for (auto _ : state) {
    if (!two.connect("video")) return state.SkipWithError("no connection");
    const double atConnect = residentMb();
    QElapsedTimer clock;
    clock.start();
    std::vector<double> samples;
    for (int second = 10; second <= kCallSeconds; second += 10) {
      // Waits for what is left until the mark, counted from the start, so delays do not add up:
      // with 20,015 ms gone, the wait for the 30 s mark is 9,985 ms.
      runUntil([] { return false; }, int(second * 1000 - clock.elapsed()));
      samples.push_back(residentMb());
    }
    const CallPtr caller = two.caller().current(), callee = two.callee().current();
    // Must be read before hanging up, which ends the call.
    const bool showing = caller && callee && caller->remoteShowing() && callee->remoteShowing() && !caller->ended();
    two.hangUp();
    if (!showing) return state.SkipWithError("the call did not last with both pictures");
    // Samples are 10 s apart and start at 10 s, so 20 / 10 - 1 = 1 picks the second of the twelve.
    // The settling time has to be a multiple of 10 within the call's length.
    const double settled = samples[kSettleSeconds / 10 - 1];
    const double atEnd = samples.back();
    const double growth = atEnd - settled;
    state.counters["rss_connected_MB"] = atConnect;
    state.counters["rss_20s_MB"] = settled;
    state.counters["rss_end_MB"] = atEnd;
    state.counters["growth_MB"] = growth;
    // The bound holds in both directions: a change of -6 MB gives 0 just as +6 MB does.
    state.counters["flat"] = std::abs(growth) <= kFlatMb ? 1 : 0;
    QString line = QStringLiteral("video call memory (MB), every 10 s:");
    for (double mb : samples) line += QStringLiteral(" %1").arg(mb, 0, 'f', 1);
    // Printed ahead of the check below, so the samples can be read even when the run ends as an
    // error.
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fprintf(stderr, "video call memory: %.1f MB at 20 s, %.1f MB at %d s: %+.1f MB, %s within %.0f MB\n", settled,
                 atEnd, kCallSeconds, growth, std::abs(growth) <= kFlatMb ? "flat" : "NOT flat", kFlatMb);
    if (std::abs(growth) > kFlatMb) return state.SkipWithError("memory grew during the call");
  }
}
BENCHMARK(BM_VideoCallMemory_GStreamer)->Unit(benchmark::kSecond)->Iterations(1);
#endif

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before the benchmarks run, because they turn its event loop themselves;
  // `app.exec()` is not called.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
