// From the callee's Accept to both sides connected: two engines on the fake server on loopback, the
// one-second signal polls on the system clock, over the in-memory WebRTC stack and, when it is built,
// over GStreamer on 127.0.0.1 with test sources.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <chrono>
#include <memory>

#include "api.h"
#include "calls/call_manager.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "dev_server.h"
#include "zv/platform/fake_webrtc.h"
#ifdef ZV_HAVE_GST_WEBRTC
#include "zv/platform/linux_plugins.h"
#endif
#include "zv_crypto.h"

namespace {

using namespace zv;

struct Person {
  QString id;
  QByteArray scalar;
  std::shared_ptr<ChatCore> core;
  std::unique_ptr<CallManager> manager;
};

bool runUntil(const std::function<bool()>& done, int boundMs = 10000) {
  QDeadlineTimer deadline(boundMs);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return done();
}

template <class T>
T await(QCoro::Task<T> task) {
  std::optional<T> value;
  task.then([&](T result) { value = std::move(result); });
  runUntil([&] { return value.has_value(); });
  return std::move(*value);
}

void acceptToConnected(benchmark::State& state, std::shared_ptr<WebRtcPlugin> stack) {
  dev::DevServer server;
  if (server.start() <= 0) return state.SkipWithError("no server");
  const QString base = QString::fromStdString(server.baseUrl());
  std::vector<Person> people(2);
  std::vector<ZvIdentity> identities;
  for (int i = 0; i < 2; ++i) {
    identities.push_back(ZvCrypto::generateIdentity());
    people[i].scalar = ZvCrypto::privateScalar(identities[i].privateKey);
    people[i].id = server.withWorld([&](dev::World& world) {
      dev::User& user = world.addUser("+25571200000" + std::to_string(i), i ? "Baraka" : "Neema", "pw");
      user.publicKey = identities[i].publicKey.toStdString();
      return QString::fromStdString(user.id);
    });
    server.addSession("tok-" + people[i].id.toStdString(), people[i].id.toStdString());
    people[i].core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>("tok-" + people[i].id, base), people[i].id,
                                                people[i].scalar);
  }
  const QByteArray key = ZvCrypto::randomBytes(32);
  const QString chat = server.withWorld([&](dev::World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    dev::Conversation& made = chats.addConversation("direct", "", true, {people[0].id.toStdString(), people[1].id.toStdString()});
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
  CallManager& caller = *people[0].manager;
  CallManager& callee = *people[1].manager;
  for (auto _ : state) {
    caller.call(people[0].core->thread(chat), "voice");
    runUntil([&] { return caller.current() && caller.current()->callId(); });
    await(people[1].core->check());
    if (!callee.current()) return state.SkipWithError("no ring");
    QElapsedTimer clock;
    clock.start();
    callee.current()->accept();
    const bool connected = runUntil([&] { return caller.current()->connected() && callee.current()->connected(); });
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (!connected) return state.SkipWithError("no connection");
    caller.current()->hangUp();
    runUntil([&] { return !caller.current() && (!callee.current() || callee.current()->ended()); });
    runUntil([&] { return !callee.current(); });
  }
  for (Person& person : people) {
    person.manager->detach(person.core);
    person.core->close();
  }
  runUntil([] { return false; }, 200);
  server.stop();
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
#endif

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
