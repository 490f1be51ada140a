// Calls over loopback with live test sources (640 x 480 at 24 frames a second, and sound), two peers in
// this process. Set-up: from making the peers to connected, and to the first decoded picture at the far
// end (targets: under 1 s and 1.5 s), with the process's first call, which also starts GStreamer,
// apart. A running video call: CPU time of the UI thread per second of
// call, both ends together and per end (target: under 2 ms per second for one end).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "zv/platform/linux_plugins.h"
#include "zv/platform/webrtc.h"

namespace {

using namespace zv::rtc;

const RtcMap kConfig = {{"iceServers", RtcMap::array()}, {"sdpSemantics", "unified-plan"}};
const RtcMap kMedia = {{"audio", true},
                       {"video", {{"facingMode", "user"}, {"width", 640}, {"height", 480}, {"frameRate", 24}}}};

// Runs the event loop until `done` holds or the bound passes.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > bound.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

template <class T>
T run(QCoro::Task<T> task) {
  auto value = std::make_shared<std::optional<T>>();
  auto failed = std::make_shared<bool>(false);
  task.then([value](T v) { *value = std::move(v); }, [failed](const std::exception&) { *failed = true; });
  if (!spinUntil([&] { return value->has_value() || *failed; }) || *failed) throw RtcError("a step failed");
  return std::move(**value);
}

void run(QCoro::Task<> task) {
  auto done = std::make_shared<bool>(false);
  auto failed = std::make_shared<bool>(false);
  task.then([done] { *done = true; }, [failed](const std::exception&) { *failed = true; });
  if (!spinUntil([&] { return *done || *failed; }) || *failed) throw RtcError("a step failed");
}

QCoro::Task<SessionDescription> gathered(PeerPtr peer) {
  for (int i = 0; i < 400 && peer->gatheringState() != GatheringState::Complete; ++i)
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
  co_return peer->localDescription().value_or(SessionDescription{});
}

QCoro::Task<> negotiate(PeerPtr offerer, PeerPtr answerer) {
  co_await offerer->setLocalDescription(co_await offerer->createOffer());
  co_await answerer->setRemoteDescription(co_await gathered(offerer));
  co_await answerer->setLocalDescription(co_await answerer->createAnswer());
  co_await offerer->setRemoteDescription(co_await gathered(answerer));
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One call between two ends, each sending sound and picture, each showing the other's picture.
struct Call {
  std::shared_ptr<zv::WebRtcPlugin> stack = zv::makeLinuxWebRtc(zv::WebRtcBackend::Test);
  PeerPtr a, b;
  StreamPtr mediaA, mediaB;
  VideoRenderer atA, atB;

  void start() {
    a = run(stack->createPeerConnection(kConfig));
    b = run(stack->createPeerConnection(kConfig));
    mediaA = run(stack->getUserMedia(kMedia));
    mediaB = run(stack->getUserMedia(kMedia));
    for (const auto& t : mediaA->tracks()) a->addTrack(t, mediaA);
    for (const auto& t : mediaB->tracks()) b->addTrack(t, mediaB);
    QObject::connect(a.get(), &PeerConnection::track, [this](const TrackEvent& e) {
      if (e.track->kind() == MediaKind::Video) atA.setSrcObject(e.streams.front());
    });
    QObject::connect(b.get(), &PeerConnection::track, [this](const TrackEvent& e) {
      if (e.track->kind() == MediaKind::Video) atB.setSrcObject(e.streams.front());
    });
    a->createDataChannel("state");
    run(negotiate(a, b));
  }
  bool connected() const {
    return a->connectionState() == ConnectionState::Connected && b->connectionState() == ConnectionState::Connected;
  }
  ~Call() {
    if (a) a->close();
    if (b) b->close();
    if (mediaA) mediaA->dispose();
    if (mediaB) mediaB->dispose();
  }
};

void BM_CallSetup(benchmark::State& state) {
  double connectedMs = 0, frameMs = 0;
  int calls = 0;
  double coldMs = 0;
  {  // The first call of the process also starts GStreamer (its plugin registry): shown on its own.
    QElapsedTimer clock;
    clock.start();
    Call warm;
    warm.start();
    spinUntil([&] { return warm.connected() && warm.atB.hasPicture(); });
    coldMs = clock.nsecsElapsed() / 1e6;
  }
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    Call call;
    call.start();
    if (!spinUntil([&] { return call.connected(); })) {
      state.SkipWithError("the peers did not connect");
      return;
    }
    const double connected = clock.nsecsElapsed() / 1e6;
    if (!spinUntil([&] { return call.atB.hasPicture(); })) {
      state.SkipWithError("no picture arrived");
      return;
    }
    const double frame = clock.nsecsElapsed() / 1e6;
    state.SetIterationTime(frame / 1e3);
    connectedMs += connected;
    frameMs += frame;
    ++calls;
  }
  state.counters["connected_ms"] = connectedMs / std::max(1, calls);
  state.counters["first_frame_ms"] = frameMs / std::max(1, calls);
  state.counters["first_call_of_process_frame_ms"] = coldMs;
}
BENCHMARK(BM_CallSetup)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VideoCallUiTime(benchmark::State& state) {
  Call call;
  call.start();
  if (!spinUntil([&] { return call.connected() && call.atA.hasPicture() && call.atB.hasPicture(); })) {
    state.SkipWithError("the call did not start");
    return;
  }
  int frames = 0;
  QObject::connect(&call.atB, &VideoRenderer::frameChanged, [&frames] { ++frames; });
  double uiMs = 0, seconds = 0;
  for (auto _ : state) {
    const double cpu0 = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    uiMs += threadCpuMs() - cpu0;
    seconds += clock.nsecsElapsed() / 1e9;
  }
  state.counters["ui_ms_per_s_both_ends"] = uiMs / seconds;
  state.counters["ui_ms_per_s_one_end"] = uiMs / seconds / 2;
  state.counters["pictures_per_s"] = frames / seconds;
}
BENCHMARK(BM_VideoCallUiTime)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
