/*
 * Implements the call clock on Qt: each start() wraps a QTimer in a shared handle whose destructor
 * stops it. The starting thread needs a running event loop, both for firing and for the deferred
 * deletion.
 */
#include "calls/call_clock.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace zv {

namespace {

class QtCallTimer final : public CallTimer {
 public:
  QtCallTimer(int ms, bool repeat, std::function<void()> fire) : timer_(new QTimer) {
    timer_->setSingleShot(!repeat);
    QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fire));
    timer_->start(ms);
  }
  ~QtCallTimer() override {
    // The timer may be the one firing right now: it goes on the next turn of the loop.
    if (timer_) {
      // Deletion is deferred, so without stop() the timer could fire again before it goes.
      timer_->stop();
      timer_->deleteLater();
    }
  }
  void cancel() override {
    if (timer_) timer_->stop();
  }
  // A single-shot timer counts as inactive once it has fired.
  bool active() const override { return timer_ && timer_->isActive(); }

 private:
  QPointer<QTimer> timer_;
};

class SystemCallClock final : public CallClock {
 public:
  qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
  CallTimerPtr start(int ms, bool repeat, std::function<void()> fire) override {
    return std::make_shared<QtCallTimer>(ms, repeat, std::move(fire));
  }
};

}  // namespace

CallClockPtr systemCallClock() {
  static const CallClockPtr clock = std::make_shared<SystemCallClock>();
  return clock;
}

}  // namespace zv
