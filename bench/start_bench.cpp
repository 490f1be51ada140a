// A signed-in start against the local server, as the app makes it: from the home shell's creation to
// its chat list loaded and drawn, with 1,000 end-to-end chats beside the same start with 1,000 plain
// chats, in one run, and the two in turn for their ratio. Counters: the longest stall of the UI thread
// from the start through the first poll, the window that asks an account without a recovery code for
// one, and a full poll (a 1 ms timer that measures how late it comes) with the UI thread's CPU time in
// it, and the memory of this signed-in process once each start has settled (the
// most, and after the first). Before the first start the home screen's fonts are made ready, as the
// app does while its start screen waits.
// With ZV_BENCH_STALLS set, each start also prints its long stalls and what the UI thread did meanwhile
// (named steps, long events).
// The server runs as its own process (zv-devserver --demo --chats N --plain-chats N).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/bootstrap.h"
#include "chat_core/chat_core.h"
#include "base/lang.h"
#include "memory_storage.h"  // secure storage in memory: the start reads drafts and settings
#include "ui/kit/frame.h"
#include "ui/home/home_shell.h"
#include "ui/home/home_text.h"
#include "ui/kit/windows.h"
#include "account/vault.h"
#include "zv/platform/plugins.h"
#include "base/step_clock.h"
#include "zv_crypto/zv_crypto.h"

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

// What the UI thread did, for the breakdown: named steps of the app, the bench's own steps and the
// events that took long, each with its end (ms from the watch's start), wall and CPU time.
struct Span {
  QString name;
  double endMs, wallMs, cpuMs;
};
std::vector<Span>& spans() {
  static std::vector<Span> list;
  return list;
}
QElapsedTimer& spanClock() {
  static QElapsedTimer clock;
  return clock;
}
void noteSpan(const QString& name, long long wallNs, long long cpuNs) {
  if (!spanClock().isValid()) return;
  spans().push_back({name, static_cast<double>(spanClock().nsecsElapsed()) / 1e6, static_cast<double>(wallNs) / 1e6,
                     static_cast<double>(cpuNs) / 1e6});
}
void noteStep(const char* name, long long wallNs, long long cpuNs) { noteSpan(QString::fromLatin1(name), wallNs, cpuNs); }

// The application: every event the UI thread handles from its loop that takes 2 ms or more is noted,
// with its receiver's class and name and the event's type, and so is every widget's own painting of
// 1 ms or more inside it (marked ">"). A bench can also hear of each paint.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  std::function<void()> afterPaint;  // called after each widget's paint
  bool notify(QObject* receiver, QEvent* event) override {
    // Workers' events come here too: only the UI thread's are timed.
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    const bool outer = depth_ == 0;
    const bool paint = event->type() == QEvent::Paint;
    const bool timed = spanClock().isValid() && (outer || paint);
    // What names it is kept before, as the event may delete its receiver, and written out only when
    // the event was slow: the bench's own work stays out of what it measures.
    const int type = static_cast<int>(event->type());
    const char* className = timed ? receiver->metaObject()->className() : nullptr;
    const QString objectName = timed ? receiver->objectName() : QString();
    ++depth_;
    const long long cpu = timed ? zv::steps::threadCpuNs() : 0;
    QElapsedTimer wall;
    wall.start();
    const bool done = QApplication::notify(receiver, event);
    const long long took = wall.nsecsElapsed();
    --depth_;
    if (timed && took >= (outer ? 2000000 : 1000000)) {
      const QString what = QStringLiteral("%1event %2 to %3%4")
                               .arg(outer ? QString() : QStringLiteral("> "))
                               .arg(type)
                               .arg(QString::fromLatin1(className),
                                    objectName.isEmpty() ? QString() : QLatin1Char(' ') + objectName);
      noteSpan(what, took, zv::steps::threadCpuNs() - cpu);
    }
    if (paint && afterPaint) afterPaint();
    return done;
  }

 private:
  int depth_ = 0;
};
TimedApplication* timedApp() { return static_cast<TimedApplication*>(qApp); }

// The UI thread's longest stall: a 1 ms timer notes how long it waited between two of its ticks, and
// how much of that the UI thread spent on the CPU (what a busy machine does not inflate).
class StallWatch {
 public:
  StallWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      const long long cpu = zv::steps::threadCpuNs();
      longest_ = std::max(longest_, now - last_);
      longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
      if (now - last_ > 8000000) long_.push_back({last_ / 1000000, (now - last_) / 1000000, (cpu - lastCpu_) / 1000000});
      last_ = now;
      lastCpu_ = cpu;
    });
    clock_.start();
    lastCpu_ = zv::steps::threadCpuNs();
    spans().clear();
    spanClock() = clock_;
    zv::steps::setSink(&noteStep);
    timer_.start();
  }
  ~StallWatch() {
    zv::steps::setSink(nullptr);
    spanClock().invalidate();
  }
  double longestMs() const { return static_cast<double>(longest_) / 1e6; }
  double longestCpuMs() const { return static_cast<double>(longestCpu_) / 1e6; }
  qint64 nowMs() const { return clock_.elapsed(); }
  // With ZV_BENCH_STALLS set: every stall over 8 ms as "at+wall(cpu)" in ms from the start, then the
  // steps and events of 2 ms or more as "end: name wall(cpu)".
  void report(const char* what) const {
    if (!qEnvironmentVariableIsSet("ZV_BENCH_STALLS")) return;
    std::fprintf(stderr, "%s:", what);
    for (const Stall& stall : long_) std::fprintf(stderr, " %lld+%lld(%lld)", stall.at, stall.wall, stall.cpu);
    std::fprintf(stderr, "\n");
    for (const Span& span : spans())
      if (span.wallMs >= 1)
        std::fprintf(stderr, "  %7.1f: %s %.1f(%.1f)\n", span.endMs, qPrintable(span.name), span.wallMs, span.cpuMs);
  }

 private:
  struct Stall {
    qint64 at, wall, cpu;
  };
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  long long lastCpu_ = 0;
  long long longestCpu_ = 0;
  std::vector<Stall> long_;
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

// The local server with its demo accounts signed in; null (the bench skipped) when it is not ready.
Server* readyServer(benchmark::State& state) {
  Server& s = server();
  if (s.ready) return &s;
  state.SkipWithError("the local server did not start or the demo accounts did not sign in");
  return nullptr;
}

// Before the first start of a process: the home screen's fonts made ready, as the app's start screen
// does while it waits for the settings and the server. Its longest stall, measured once.
double readyFonts() {
  static const double stall = [] {
    zv::appLanguage().setValue(QStringLiteral("en"));
    StallWatch watch;
    bool ready = false;
    zv::readyHomeFonts([&ready] { ready = true; });
    runUntil([&] { return ready; });
    watch.report("stalls while the fonts are made ready");
    return watch.longestMs();
  }();
  return stall;
}

struct Start {
  bool loaded = false;
  double seconds = 0;  // to the first paint of the loaded list
  double stallMs = 0, stallCpuMs = 0;
  double residentMb = 0;  // once the start has settled
};

// One start: the shell on a window-sized navigator, until its list is loaded and drawn, then through
// the first poll.
Start startOnce(const Server& s, const Account& account) {
  zv::Vault::setStorage(std::make_shared<zv::test::MemoryStorage>());
  zv::appLanguage().setValue(QStringLiteral("en"));
  QByteArray scalar = account.privateKey.isEmpty() ? QByteArray() : zv::ZvCrypto::privateScalar(account.privateKey);
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(account.token, s.base), account.userId,
                                             std::move(scalar));
  auto nav = std::make_unique<zv::Navigator>();
  nav->resize(1366, 860);
  nav->show();
  // The window is on screen and drawn once, as the app's window is by its start screen.
  bool drawnOnce = false;
  timedApp()->afterPaint = [&] { drawnOnce = true; };
  runUntil([&] { return drawnOnce; }, 2000);
  timedApp()->afterPaint = nullptr;
  QCoreApplication::processEvents();
  StallWatch watch;
  QElapsedTimer clock;
  clock.start();
  zv::HomeShell* shell = nullptr;
  {
    zv::steps::Timed step("new shell");
    shell = new zv::HomeShell([](const QString&) {}, core, []() -> QCoro::Task<> { co_return; }, account.privateKey);
  }
  shell->hooks.pollEvery = std::chrono::hours(1);
  // As the app does, the shell is shown in the loop's next turn.
  QTimer nextTurn;
  nextTurn.setSingleShot(true);
  nextTurn.start(0);
  runUntil([&] { return !nextTurn.isActive(); });
  {
    zv::steps::Timed step("show shell");
    nav->replaceAll(shell);
  }
  QPointer<zv::HomeShell> guard(shell);
  // The list is drawn by the first paint after it loaded.
  Start start;
  timedApp()->afterPaint = [&] {
    if (start.seconds == 0 && guard && guard->loaded()) start.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  };
  const bool drawn = runUntil([&] { return !guard || start.seconds > 0; });
  timedApp()->afterPaint = nullptr;
  const qint64 shownAt = watch.nowMs();
  // The first poll follows at once: the UI thread stays free through it too.
  runUntil([&] { return !guard || !guard->state()._polling; });
  const qint64 polledAt = watch.nowMs();
  // An account without a recovery code is asked for one next, in a window over the list.
  QElapsedTimer asked;
  asked.start();
  runUntil([&] { return asked.elapsed() >= 150 || nav->findChild<QWidget*>("zvConfirmCancel"); });
  runUntil([&] { return asked.elapsed() >= 150; });
  // Every tenth poll is a full one: every chat's record comes again.
  if (guard) {
    guard->state()._ticks = 9;
    zv::launch(guard->_tick());
    runUntil([&] { return !guard || !guard->state()._polling; });
  }
  watch.report(qPrintable(QStringLiteral("stalls (list at %1 ms, poll done at %2 ms, full poll done at %3 ms)")
                              .arg(shownAt)
                              .arg(polledAt)
                              .arg(watch.nowMs())));
  start.loaded = drawn && guard && core->conversations().size() >= static_cast<std::size_t>(kChats);
  start.stallMs = watch.longestMs();
  start.stallCpuMs = watch.longestCpuMs();
  // Memory once the start has settled: what the freed reply gave back is gone by then.
  QElapsedTimer settle;
  settle.start();
  runUntil([&] { return settle.elapsed() >= 300; });
  start.residentMb = residentMb();
  core->close();
  nav.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  return start;
}

void BM_StartToChatList(benchmark::State& state) {
  Server* ready = readyServer(state);
  if (!ready) return;
  const Server& s = *ready;
  state.counters["fonts_ready_stall_ms"] = readyFonts();
  const bool sealed = state.range(0) == 1;
  double longestStall = 0, longestCpu = 0, firstStall = -1, memory = 0, firstMemory = -1;
  for (auto _ : state) {
    const Start start = startOnce(s, sealed ? s.sealed : s.plain);
    if (!start.loaded) {
      state.SkipWithError("the chat list did not load");
      break;
    }
    state.SetIterationTime(start.seconds);
    longestStall = std::max(longestStall, start.stallMs);
    if (firstStall < 0) firstStall = start.stallMs;
    longestCpu = std::max(longestCpu, start.stallCpuMs);
    if (firstMemory < 0) firstMemory = start.residentMb;
    memory = std::max(memory, start.residentMb);
  }
  state.counters["longest_stall_ms"] = longestStall;
  state.counters["longest_stall_cpu_ms"] = longestCpu;
  state.counters["first_start_stall_ms"] = firstStall;  // the start that finds nothing made before it
  state.counters["rss_MB"] = memory;  // the most after any of the starts, each leaving some behind
  state.counters["first_rss_MB"] = firstMemory;
}
// Arg 0: plain chats; 1: end-to-end chats.
BENCHMARK(BM_StartToChatList)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The two starts side by side: a plain start and a sealed one in turn, so that both meet the machine
// as it is at that moment. Time: the sealed starts; `sealed_over_plain`: their total over the plain
// starts' total.
void BM_SealedStartOverPlain(benchmark::State& state) {
  Server* ready = readyServer(state);
  if (!ready) return;
  const Server& s = *ready;
  readyFonts();
  double plain = 0, sealed = 0;
  for (auto _ : state) {
    const Start first = startOnce(s, s.plain);
    const Start second = startOnce(s, s.sealed);
    if (!first.loaded || !second.loaded) {
      state.SkipWithError("the chat list did not load");
      break;
    }
    plain += first.seconds;
    sealed += second.seconds;
    state.SetIterationTime(second.seconds);
  }
  if (plain > 0) {
    state.counters["plain_ms"] = plain * 1e3 / static_cast<double>(state.iterations());
    state.counters["sealed_over_plain"] = sealed / plain;
  }
}
BENCHMARK(BM_SealedStartOverPlain)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// The signed-in window drawn whole again, its list loaded: what each full paint of a start costs once
// the window's fonts and pictures are warm; then the same with a window open over it, as the first
// start of an account without a recovery code shows.
void BM_RepaintSignedIn(benchmark::State& state) {
  Server* ready = readyServer(state);
  if (!ready) return;
  const Server& s = *ready;
  readyFonts();
  zv::Vault::setStorage(std::make_shared<zv::test::MemoryStorage>());
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(s.plain.token, s.base), s.plain.userId,
                                             QByteArray());
  auto nav = std::make_unique<zv::Navigator>();
  nav->resize(1366, 860);
  nav->show();
  auto* shell = new zv::HomeShell([](const QString&) {}, core, []() -> QCoro::Task<> { co_return; }, QByteArray());
  shell->hooks.pollEvery = std::chrono::hours(1);
  nav->replaceAll(shell);
  QPointer<zv::HomeShell> guard(shell);
  if (runUntil([&] { return !guard || (guard->loaded() && !guard->state()._polling); }) && guard) {
    if (state.range(0) == 1) {
      zv::launch(zv::zvConfirm(shell, zv::icons::user, zv::ZvWindowTitle("Protect your messages"),
                               QStringLiteral("A recovery code lets you keep your old messages if you ever forget your "
                                              "password. Zelvoran cannot see this code and cannot send it to you again."),
                               QStringLiteral("Make my recovery code"), false));
      runUntil([&] { return nav->findChild<QWidget*>("zvConfirmCancel") != nullptr; });
      // Its first frame is out: what follows is any later repaint of the window with it open.
      QElapsedTimer shown;
      shown.start();
      runUntil([&] { return shown.elapsed() >= 50; });
    }
    QImage into(nav->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) nav->render(&into);
  } else {
    state.SkipWithError("the chat list did not load");
  }
  core->close();
  nav.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}
// Arg 0: the window alone; 1: with a window (a question and two buttons) open over it.
BENCHMARK(BM_RepaintSignedIn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  zv::boundHeldMemory();  // as the app does
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
