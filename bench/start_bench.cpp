// A signed-in start against the local server, as the app makes it: from the home shell's creation to
// its chat list loaded and drawn, with 1,000 end-to-end chats beside the same start with 1,000 plain
// chats, in one run, and the two in turn for their ratios (time, and the process's CPU time through the
// settled start). Counters: the longest stall of the UI thread
// from the start through the first poll, the window that asks an account without a recovery code for
// one, and a full poll (a 1 ms timer that measures how late it comes) with the UI thread's CPU time in
// it, and the memory of this signed-in process once each start has settled (the
// most, and after the first). Before the first start the home screen's fonts are made ready, as the
// app does once it has read a saved session.
// With ZV_BENCH_STALLS set, each start also prints its long stalls and what the UI thread did meanwhile
// (named steps, long events), each side-by-side round its CPU times, and each launch its output.
// The server runs as its own process (zv-devserver --demo --chats N --plain-chats N).
// And the launch of the bundled app (./zv bench lays it out: ZV_BENCH_BUNDLE) to its sign-in page drawn,
// beside a bare Qt window launched the same way, in interleaved rounds: time, memory and shared objects
// of each when its first settled frame is out, as the two programs report them (host/start_mark.h).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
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

// The CPU time of this process so far, all its threads, in seconds.
double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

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

// Before the first start of a process: the home screen's fonts made ready, as the app does once it has
// read a saved session. Its longest stall, measured once.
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

// The secure storage of the device an account starts on, kept across its starts as a keyring is between
// runs: a signed-in start reads what the run before it kept (the session, the device memory, the kept
// chat keys). The first start of an account here finds it empty.
std::shared_ptr<zv::test::MemoryStorage> deviceStorage(const QString& userId) {
  static std::map<QString, std::shared_ptr<zv::test::MemoryStorage>> devices;
  std::shared_ptr<zv::test::MemoryStorage>& storage = devices[userId];
  if (!storage) storage = std::make_shared<zv::test::MemoryStorage>();
  return storage;
}

struct Start {
  bool loaded = false;
  double seconds = 0;  // to the first paint of the loaded list
  double stallMs = 0, stallCpuMs = 0;
  double residentMb = 0;  // once the start has settled
  double cpuSeconds = 0;  // of the whole process, from the engine's creation until the start settled
};

// One start: the shell on a window-sized navigator, until its list is loaded and drawn, then through
// the first poll.
Start startOnce(const Server& s, const Account& account) {
  zv::Vault::setStorage(deviceStorage(account.userId));
  zv::appLanguage().setValue(QStringLiteral("en"));
  const double cpuAtStart = processCpuSeconds();
  QByteArray scalar = account.privateKey.isEmpty() ? QByteArray() : zv::ZvCrypto::privateScalar(account.privateKey);
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(account.token, s.base), account.userId,
                                             std::move(scalar));
  auto nav = std::make_unique<zv::Navigator>();
  nav->resize(1366, 860);
  nav->show();
  // The window is on screen and drawn once, as the app's window is before the shell comes.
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
  // Memory once the start has settled: what the freed reply gave back is gone by then. The engine has
  // taken every history it decodes by then.
  runUntil([&] { return !core->decoding(); });
  QElapsedTimer settle;
  settle.start();
  runUntil([&] { return settle.elapsed() >= 300; });
  start.residentMb = residentMb();
  start.cpuSeconds = processCpuSeconds() - cpuAtStart;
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
  std::vector<double> cpu;
  for (auto _ : state) {
    const Start start = startOnce(s, sealed ? s.sealed : s.plain);
    if (!start.loaded) {
      state.SkipWithError("the chat list did not load");
      break;
    }
    state.SetIterationTime(start.seconds);
    cpu.push_back(start.cpuSeconds * 1e3);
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
  state.counters["cpu_ms"] = median(cpu);  // the process's, through the settled start
  if (!cpu.empty()) state.counters["first_cpu_ms"] = cpu.front();  // a first start on this device when it ran first
}
// Arg 0: plain chats; 1: end-to-end chats.
BENCHMARK(BM_StartToChatList)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The two starts side by side: a plain start and a sealed one in turn, so that both meet the machine
// as it is at that moment. Time: the sealed starts; `sealed_over_plain`: their total over the plain
// starts' total; `sealed_cpu_over_plain`: the median CPU time of the sealed starts over the plain ones'
// (the process's, all threads, through the settled start).
void BM_SealedStartOverPlain(benchmark::State& state) {
  Server* ready = readyServer(state);
  if (!ready) return;
  const Server& s = *ready;
  readyFonts();
  double plain = 0, sealed = 0;
  std::vector<double> plainCpu, sealedCpu;
  for (auto _ : state) {
    const Start first = startOnce(s, s.plain);
    const Start second = startOnce(s, s.sealed);
    if (!first.loaded || !second.loaded) {
      state.SkipWithError("the chat list did not load");
      break;
    }
    plain += first.seconds;
    sealed += second.seconds;
    plainCpu.push_back(first.cpuSeconds * 1e3);
    sealedCpu.push_back(second.cpuSeconds * 1e3);
    if (qEnvironmentVariableIsSet("ZV_BENCH_STALLS"))
      std::fprintf(stderr, "round: plain %.0f ms, sealed %.0f ms of CPU\n", plainCpu.back(), sealedCpu.back());
    state.SetIterationTime(second.seconds);
  }
  if (plain > 0) {
    state.counters["plain_ms"] = plain * 1e3 / static_cast<double>(state.iterations());
    state.counters["sealed_over_plain"] = sealed / plain;
    state.counters["plain_cpu_ms"] = median(plainCpu);
    state.counters["sealed_cpu_ms"] = median(sealedCpu);
    state.counters["sealed_cpu_over_plain"] = median(sealedCpu) / median(plainCpu);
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

// ---- launch to the sign-in page, beside a bare Qt window ----

// One launch of a program with the start mark on, until a frame shows a page other than the logo.
struct Launch {
  bool marked = false;
  double ms = 0;  // from the launch to the mark read
  QString page;
  double rssMb = 0;
  int sharedObjects = 0, fontFiles = 0;
  int logoFrames = 0;  // frames out before it that showed the logo
};

constexpr int kLaunchDeadlineMs = 30000;

// A field of a mark line ("name=value"); empty when it has none.
QByteArray markField(const QByteArray& line, const QByteArray& name) {
  for (const QByteArray& part : line.split(' '))
    if (part.startsWith(name + '=')) return part.mid(name.size() + 1);
  return {};
}

Launch launchOnce(const QString& program, const QProcessEnvironment& environment) {
  Launch launch;
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setReadChannel(QProcess::StandardError);
  QElapsedTimer clock;
  clock.start();
  process.start(program, {});
  while (!launch.marked && clock.elapsed() < kLaunchDeadlineMs) {
    if (!process.canReadLine() && !process.waitForReadyRead(20)) {
      if (process.state() == QProcess::NotRunning) break;
      continue;
    }
    while (!launch.marked && process.canReadLine()) {
      const QByteArray line = process.readLine().trimmed();
      if (qEnvironmentVariableIsSet("ZV_BENCH_STALLS")) std::fprintf(stderr, "  %s: %s\n", qPrintable(program), line.constData());
      if (!line.startsWith("zv-start-mark ")) continue;
      const double at = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      const QString page = QString::fromUtf8(markField(line, "page"));
      if (page == QLatin1String("zvStartScreen")) {
        ++launch.logoFrames;
        continue;
      }
      launch.marked = true;
      launch.ms = at;
      launch.page = page;
      launch.rssMb = markField(line, "rss_kb").toDouble() / 1024.0;
      launch.sharedObjects = markField(line, "shared_objects").toInt();
      launch.fontFiles = markField(line, "font_files").toInt();
    }
  }
  process.kill();
  process.waitForFinished(5000);
  return launch;
}

// What both programs start with: marks on, offscreen, no display, a home of their own, the app's server
// on the bench's port, and the session bus the bench runs in: ./zv bench gives it a private one with an
// empty keyring, as a first start on a desktop finds.
QProcessEnvironment launchEnvironment(const QString& home, const Server& s) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(name);
  environment.insert(QStringLiteral("ZELVORAN_START_MARK"), QStringLiteral("1"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
  environment.insert(QStringLiteral("ZV_DEV_PORT"), QString::number(QUrl(s.base).port()));
  return environment;
}

// Launch to the sign-in page drawn, the bundled app beside the bare window, in interleaved rounds (each
// round a launch of both, in turns of order). Time: the app's launches. Counters: the medians of each,
// and the app's over the bare window's: `time_ratio`, `rss_ratio`, `shared_objects_ratio`; the font
// files each holds mapped; `logo_frames`, the most frames any launch showed the logo before its page.
void BM_LaunchToSignIn(benchmark::State& state) {
  Server* ready = readyServer(state);
  if (!ready) return;
  const QString bundle = qEnvironmentVariable("ZV_BENCH_BUNDLE");
  const QString app = bundle + QStringLiteral("/zelvoran");
  if (bundle.isEmpty() || !QFile::exists(app)) {
    state.SkipWithError("no bundle to launch: run it through ./zv bench, which lays it out (ZV_BENCH_BUNDLE)");
    return;
  }
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral("run"));
  QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
  const QProcessEnvironment environment = launchEnvironment(home.path(), *ready);
  const QString bare = QStringLiteral(ZV_BARE_WINDOW_PROGRAM);
  // One round unmeasured: the files of both come into the page cache.
  launchOnce(bare, environment);
  launchOnce(app, environment);
  std::vector<double> appMs, bareMs, appRss, bareRss, appObjects, bareObjects, appFonts, bareFonts;
  int logoFrames = 0, round = 0;
  for (auto _ : state) {
    const bool bareFirst = round++ % 2 == 0;
    Launch a, b;
    if (bareFirst) b = launchOnce(bare, environment);
    a = launchOnce(app, environment);
    if (!bareFirst) b = launchOnce(bare, environment);
    if (!a.marked || !b.marked || a.page != QLatin1String("zvLoginScreen")) {
      state.SkipWithError(qPrintable(QStringLiteral("no sign-in page drawn (app: %1, bare window: %2)")
                                         .arg(a.marked ? a.page : QStringLiteral("no frame"),
                                              b.marked ? QStringLiteral("drawn") : QStringLiteral("no frame"))));
      break;
    }
    state.SetIterationTime(a.ms / 1e3);
    appMs.push_back(a.ms);
    bareMs.push_back(b.ms);
    appRss.push_back(a.rssMb);
    bareRss.push_back(b.rssMb);
    appObjects.push_back(a.sharedObjects);
    bareObjects.push_back(b.sharedObjects);
    appFonts.push_back(a.fontFiles);
    bareFonts.push_back(b.fontFiles);
    logoFrames = std::max(logoFrames, a.logoFrames);
  }
  if (appMs.empty()) return;
  state.counters["app_ms"] = median(appMs);
  state.counters["bare_ms"] = median(bareMs);
  state.counters["time_ratio"] = median(appMs) / median(bareMs);
  state.counters["app_rss_MB"] = median(appRss);
  state.counters["bare_rss_MB"] = median(bareRss);
  state.counters["rss_ratio"] = median(appRss) / median(bareRss);
  state.counters["app_shared_objects"] = median(appObjects);
  state.counters["bare_shared_objects"] = median(bareObjects);
  state.counters["shared_objects_ratio"] = median(appObjects) / median(bareObjects);
  state.counters["app_font_files"] = median(appFonts);
  state.counters["bare_font_files"] = median(bareFonts);
  state.counters["logo_frames"] = logoFrames;
}
BENCHMARK(BM_LaunchToSignIn)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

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
