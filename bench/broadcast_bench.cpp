// A broadcast to a list of 100 people against the in-process fake server: each has an end-to-end direct
// chat with the sender and has written there. Measures the whole send from the screen (the start request,
// the engine check and 100 sealed sends one after the other) and the longest stretch the UI thread was
// held between two turns of its event loop.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <ctime>
#include <memory>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "dev_server.h"
#include "tool_actions.h"
#include "tools/broadcast_lists.h"
#include "ui/kit/fonts.h"
#include "ui/tools/broadcast_screens.h"
#include "zv_crypto/zv_crypto.h"

namespace {

using zv::Json;

constexpr int kBroadcastPeople = 100;

struct BroadcastWorld {
  zv::dev::DevServer server;
  std::shared_ptr<zv::ChatCore> core;
  zv::BroadcastList list;
  bool ready = false;
};

double broadcastThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest turn of the event loop: by the clock, and by the thread's own processor time (on a busy
// machine the clock also counts the time the thread waited for a core).
struct Turns {
  double wallMs = 0;
  double cpuMs = 0;
  void add(const Turns& other) {
    wallMs = std::max(wallMs, other.wallMs);
    cpuMs = std::max(cpuMs, other.cpuMs);
  }
};

// Runs the event loop until done() or 20 s.
template <class Done>
Turns turnUntil(Done done) {
  QDeadlineTimer deadline(20000);
  QElapsedTimer turn;
  Turns longest;
  while (!done() && !deadline.hasExpired()) {
    const double cpu = broadcastThreadCpuMs();
    turn.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    longest.add({double(turn.nsecsElapsed()) / 1e6, broadcastThreadCpuMs() - cpu});
  }
  return longest;
}

BroadcastWorld& broadcastWorld() {
  static BroadcastWorld* made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    auto* w = new BroadcastWorld;
    w->server.start();
    const zv::ZvIdentity identity = zv::ZvCrypto::generateIdentity();
    const QByteArray scalar = zv::ZvCrypto::privateScalar(identity.privateKey);
    std::string me;
    Json users = Json::array();
    w->server.withWorld([&](zv::dev::World& world) {
      zv::dev::User& user = world.addUser("+255712000001", "Neema", "pw");
      user.publicKey = identity.publicKey.toStdString();
      me = user.id;
      zv::dev::ChatWorld& chats = zv::dev::chatsOf(world);
      for (int i = 0; i < kBroadcastPeople; ++i) {
        const std::string other = world.addUser("+2557130" + std::to_string(10000 + i), "Mteja " + std::to_string(i), "pw").id;
        const QByteArray key = zv::ZvCrypto::randomBytes(32);
        zv::dev::Conversation& chat = chats.addConversation("direct", "", true, {me, other});
        chats.giveKey(chat, me, 1,
                      {zv::ZvCrypto::wrapChatKey(key, scalar, identity.publicKey).toStdString(),
                       identity.publicKey.toStdString()});
        const QString body = zv::ZvCrypto::encryptMessage(key, QString::fromStdString(chat.id), QString::fromStdString(other),
                                                          Json{{"t", "text"}, {"text", "Habari"}}, 1);
        chats.addMessage(chat, other, "encrypted", body.toStdString());
        users.push_back(other);
        w->list.users << QString::fromStdString(other);
      }
      zv::dev::ToolWorld& tools = zv::dev::toolsOf(world);
      tools.users[me].lists.push_back(Json{{"id", 1}, {"name", "Wateja"}, {"users", users}});
    });
    w->list.id = QStringLiteral("1");
    w->list.name = QStringLiteral("Wateja");
    w->server.addSession("tok", me);
    w->core = std::make_shared<zv::ChatCore>(
        std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QString::fromStdString(w->server.baseUrl())),
        QString::fromStdString(me), scalar);
    auto loaded = std::make_shared<int>(0);
    w->core->load().then([loaded] { *loaded = 1; }, [loaded](const std::exception&) { *loaded = 2; });
    turnUntil([loaded] { return *loaded != 0; });
    w->ready = *loaded == 1 && w->core->conversations().size() == kBroadcastPeople;
    return w;
  }();
  return *made;
}

void BM_BroadcastTo100(benchmark::State& state) {
  BroadcastWorld& w = broadcastWorld();
  if (!w.ready) return state.SkipWithError("the world could not be set up");
  Turns longest;
  int sends = 0;
  for (auto _ : state) {
    auto* screen = new zv::BroadcastSendScreen(w.core, w.list);
    screen->resize(460, 560);
    screen->show();
    screen->messageField()->setPlainText(QStringLiteral("Bei mpya za wiki hii zimefika dukani."));
    auto done = std::make_shared<bool>(false);
    QObject::connect(screen, &zv::ZvPage::finished, [done] { *done = true; });
    const std::size_t before = w.server.requests().size();
    zv::launch(screen->_send());
    longest.add(turnUntil([done] { return *done; }));
    if (!*done) return state.SkipWithError("the broadcast did not end");
    state.PauseTiming();
    const std::vector<zv::dev::Request> requests = w.server.requests();
    for (std::size_t i = before; i < requests.size(); ++i) sends += requests[i].action == "send";
    delete screen;
    state.ResumeTiming();
  }
  state.counters["sends_per_run"] = double(sends) / double(state.iterations());
  state.counters["longest_turn_ms"] = longest.wallMs;
  state.counters["longest_turn_cpu_ms"] = longest.cpuMs;
}
BENCHMARK(BM_BroadcastTo100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
