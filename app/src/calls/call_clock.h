#pragma once
// Time as the calls see it: the current moment and timers. The app uses Qt's clock and timers; tests
// hand the switchboard a clock they move by hand.
#include <QtGlobal>
#include <functional>
#include <memory>

namespace zv {

// A started timer; it stops when cancelled or when the last handle goes.
class CallTimer {
 public:
  virtual ~CallTimer() = default;
  virtual void cancel() = 0;
  virtual bool active() const = 0;
};
using CallTimerPtr = std::shared_ptr<CallTimer>;

class CallClock {
 public:
  virtual ~CallClock() = default;
  // Milliseconds since 1970.
  virtual qint64 nowMs() const = 0;
  // Runs `fire` once after `ms`, or every `ms` when `repeat`.
  virtual CallTimerPtr start(int ms, bool repeat, std::function<void()> fire) = 0;
};
using CallClockPtr = std::shared_ptr<CallClock>;

// The system clock with Qt timers.
CallClockPtr systemCallClock();

}  // namespace zv
