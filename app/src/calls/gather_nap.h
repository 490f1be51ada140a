#pragma once
// An awaitable pause while a peer gathers its network candidates: it ends when the call clock has moved
// `ms` on or the peer's gathering state has changed, whichever comes first. The coroutine goes on in a
// later turn of the event loop, never inside the peer's signal.
#include <QObject>
#include <QTimer>
#include <coroutine>
#include <memory>

#include "calls/call_clock.h"
#include "zv/platform/webrtc.h"

namespace zv {

struct GatherNap {
  struct State {
    std::coroutine_handle<> handle;
    bool woken = false;
    CallTimerPtr timer;
    QMetaObject::Connection connection;
  };
  CallClock* clock;
  rtc::PeerConnection* peer;
  int ms;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    auto state = std::make_shared<State>();
    state->handle = handle;
    auto wake = [weak = std::weak_ptr<State>(state)] {
      const std::shared_ptr<State> held = weak.lock();
      if (!held || held->woken) return;
      held->woken = true;
      QObject::disconnect(held->connection);
      if (held->timer) held->timer->cancel();
      QTimer::singleShot(0, [held] {
        held->timer.reset();
        held->handle.resume();
      });
    };
    state->connection = QObject::connect(peer, &rtc::PeerConnection::gatheringStateChanged, wake);
    // The timer's function keeps the state until it fires or is dropped.
    state->timer = clock->start(ms, false, [state, wake] { wake(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace zv
