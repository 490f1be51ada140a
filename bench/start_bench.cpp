// A signed-in start against the local server, as the app makes it: from the home shell's creation to
// its chat list loaded and drawn, with 1,000 end-to-end chats beside the same start with 1,000 plain
// chats, in one run. Counters: the longest stall of the UI thread from the start through the first
// poll (a 1 ms timer that measures how late it comes), and the memory of this signed-in process once
// the start has settled.
// The server runs as its own process (zv-devserver --demo --chats N --plain-chats N).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "api.h"
#include "async.h"
#include "chat_core/chat_core.h"
#include "lang.h"
#include "memory_storage.h"  // secure storage in memory: the start reads drafts and settings
#include "ui/frame.h"
#include "ui/home/home_shell.h"
#include "vault.h"
#include "zv/platform/plugins.h"
#include "zv_crypto.h"

namespace {

using zv::Json;

constexpr int kChats = 1000;


// Runs the event loop until the task ends; its value, or nothing on failure or after the deadline.
template <class T>
std::optional<T> await(QCoro::Task<T> task, int deadlineMs = 60000) {
  auto state = std::make_shared<std::pair<bool, std::optional<T>>>();
  QEventLoop loop;
  task.then([state, &loop](T value) {
    state->first = true;
    state->second = std::move(value);
    loop.quit();
  }, [state, &loop](const std::exception& e) {
    std::fprintf(stderr, "zv_bench_start: %s\n", e.what());
    state->first = true;
    loop.quit();
  });
  if (!state->first) {
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return state->second;
}

// Runs the event loop until the condition holds or the deadline passes.
bool runUntil(const std::function<bool()>& done, int deadlineMs = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > deadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// The UI thread's longest stall: a 1 ms timer notes how long it waited between two of its ticks.
class StallWatch {
 public:
  StallWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      if (now - last_ > 16000000) long_.emplace_back(last_ / 1000000, (now - last_) / 1000000);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  double longestMs() const { return static_cast<double>(longest_) / 1e6; }
  qint64 nowMs() const { return clock_.elapsed(); }
  // With ZV_BENCH_STALLS set: every stall over 16 ms, as "at+length" in ms from the start.
  void report(const char* what) const {
    if (!qEnvironmentVariableIsSet("ZV_BENCH_STALLS")) return;
    std::fprintf(stderr, "%s:", what);
    for (const auto& [at, length] : long_) std::fprintf(stderr, " %lld+%lld", at, length);
    std::fprintf(stderr, "\n");
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  std::vector<std::pair<qint64, qint64>> long_;
};

// The resident memory of this process in MB.
double residentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return 0;
}

struct Account {
  QString token, userId;
  QByteArray privateKey;  // PKCS#8; empty without account keys
};

struct Server {
  QProcess* process = nullptr;  // a child of the application, which ends it when it goes
  QString base;
  Account sealed, plain;
  bool ready = false;
};

std::optional<Account> signIn(const QString& base, const char* phone, const char* password) {
  auto api = std::make_shared<zv::ZeloApi>(std::nullopt, base);
  std::optional<Json> reply = await(api->auth(QStringLiteral("login"), Json{{"phone", phone}, {"password", password}}));
  if (!reply) return std::nullopt;
  Account account;
  account.token = zv::text(*reply, "token").value_or(QString());
  account.userId = zv::text(*reply, "user_id").value_or(QString());
  if (const Json* keys = zv::member(*reply, "keys")) {
    const QByteArray salt = QByteArray::fromBase64(zv::text(*keys, "key_salt").value_or(QString()).toLatin1());
    const QByteArray key = zv::ZvCrypto::passwordKey(QString::fromLatin1(password), salt);
    account.privateKey = zv::ZvCrypto::openWrappedKey(key, zv::text(*keys, "private_key_wrapped").value_or(QString()));
  }
  return account;
}

Server& server() {
  static Server made = [] {
    Server s;
    QByteArray said;
    const int port = 20000 + QRandomGenerator::global()->bounded(20000);
    s.base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    s.process = new QProcess(qApp);
    s.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    s.process->start(QStringLiteral(ZV_DEVSERVER_PROGRAM),
                     {"--port", QString::number(port), "--demo", "--chats", QString::number(kChats), "--plain-chats",
                      QString::number(kChats)});
    s.process->waitForStarted(10000);
    const bool listening = runUntil([&] {
      said += s.process->readAllStandardOutput();
      return s.process->state() != QProcess::Running || said.contains("listening");
    }, 120000) && s.process->state() == QProcess::Running;
    if (!listening) return s;
    const auto sealed = signIn(s.base, "0712 000 001", "neema-demo-1");
    const auto plain = signIn(s.base, "0712 000 002", "baraka-demo-2");
    if (sealed && plain && !sealed->privateKey.isEmpty()) {
      s.sealed = *sealed;
      s.plain = *plain;
      s.ready = true;
    }
    return s;
  }();
  return made;
}

// One start: the shell on a window-sized navigator, until its list is loaded and drawn.
void BM_StartToChatList(benchmark::State& state) {
  Server& s = server();
  if (!s.ready) {
    state.SkipWithError("the local server did not start or the demo accounts did not sign in");
    return;
  }
  const bool sealed = state.range(0) == 1;
  const Account& account = sealed ? s.sealed : s.plain;
  zv::Vault::setStorage(std::make_shared<zv::test::MemoryStorage>());
  zv::appLanguage().setValue(QStringLiteral("en"));
  double longestStall = 0, memory = 0;
  for (auto _ : state) {
    QByteArray scalar = account.privateKey.isEmpty() ? QByteArray() : zv::ZvCrypto::privateScalar(account.privateKey);
    auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(account.token, s.base), account.userId,
                                               std::move(scalar));
    auto nav = std::make_unique<zv::Navigator>();
    nav->resize(1366, 860);
    nav->show();
    QCoreApplication::processEvents();
    StallWatch watch;
    QElapsedTimer clock;
    clock.start();
    auto* shell = new zv::HomeShell([](const QString&) {}, core, []() -> QCoro::Task<> { co_return; }, account.privateKey);
    shell->hooks.pollEvery = std::chrono::hours(1);
    nav->replaceAll(shell);
    QPointer<zv::HomeShell> guard(shell);
    const bool loaded = runUntil([&] { return !guard || guard->loaded(); });
    if (loaded && guard) nav->repaint();  // the list drawn
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const qint64 shownAt = watch.nowMs();
    // The first poll follows at once: the UI thread stays free through it too.
    runUntil([&] { return !guard || !guard->state()._polling; });
    watch.report(qPrintable(QStringLiteral("stalls (list at %1 ms, poll done at %2 ms)").arg(shownAt).arg(watch.nowMs())));
    if (!loaded || !guard || core->conversations().size() < static_cast<std::size_t>(kChats)) {
      state.SkipWithError("the chat list did not load");
      break;
    }
    state.SetIterationTime(elapsed);
    longestStall = std::max(longestStall, watch.longestMs());
    // Memory once the start has settled: what the freed reply gave back is gone by then.
    QElapsedTimer settle;
    settle.start();
    runUntil([&] { return settle.elapsed() >= 300; });
    memory = std::max(memory, residentMb());
    core->close();
    nav.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  state.counters["longest_stall_ms"] = longestStall;
  state.counters["rss_MB"] = memory;
}
// Arg 0: plain chats; 1: end-to-end chats.
BENCHMARK(BM_StartToChatList)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The floor of the measure: the longest stall of an event loop that does nothing for a second, on this
// machine under its present load.
void BM_IdleEventLoopStall(benchmark::State& state) {
  double longestStall = 0;
  for (auto _ : state) {
    StallWatch watch;
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= 1000; });
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    longestStall = std::max(longestStall, watch.longestMs());
  }
  state.counters["longest_stall_ms"] = longestStall;
}
BENCHMARK(BM_IdleEventLoopStall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
