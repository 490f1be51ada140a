#pragma once
// Following a payment on the server until it settles, and waiting for typing to rest before asking for
// a quote. Both run on the app's time (app_time.h), so tests drive them by hand.
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zv {

// One payment being followed. The owner (a screen) answers the questions; the loop owns no state.
class PaymentFollow {
 public:
  virtual ~PaymentFollow() = default;
  // Whoever follows is still there (the screen is open).
  virtual bool open() const = 0;
  // The payment still waits for an answer.
  virtual bool waiting() const = 0;
  // The longest time to follow, from the start; may change as the payment moves on.
  virtual std::chrono::milliseconds limit() const = 0;
  // Asks the server once and takes the answer in. An ApiException is ignored by the loop.
  virtual QCoro::Task<> ask() = 0;
};

enum class FollowEnd {
  Settled,  // the payment stopped waiting
  Late,     // the time ran out while it still waited
  Closed,   // the owner went away
};

inline constexpr std::chrono::milliseconds kFollowEvery{4000};

// While open and waiting and the time from the start is under the limit: wait `every`, then (still
// open) ask. The check comes before each wait, so the last question can start up to `every` after the
// limit. Other failures than ApiException pass on.
QCoro::Task<FollowEnd> followPayment(std::shared_ptr<PaymentFollow> payment,
                                     std::chrono::milliseconds every = kFollowEvery);

// Runs an action once the calls to poke() have rested for `delay`; a later poke restarts the wait.
// The action runs only while the guard object lives.
class Debounce {
 public:
  Debounce(std::chrono::milliseconds delay, QObject* guard, std::function<void()> action);
  void poke();
  // Drops a pending run.
  void cancel() { ++generation_; }

 private:
  static QCoro::Task<> _later(std::shared_ptr<Debounce*> self, QPointer<QObject> guard, unsigned generation,
                              std::chrono::milliseconds delay);
  std::chrono::milliseconds delay_;
  QPointer<QObject> guard_;
  std::function<void()> action_;
  unsigned generation_ = 0;
  std::shared_ptr<Debounce*> alive_;
};

}  // namespace zv
