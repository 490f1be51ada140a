/*
 * Runs timed waits as coroutines on the app's clock: a loop that checks its payment, sleeps and
 * asks again, and a delay that every poke restarts. A sleep is not interrupted; after waking, both
 * look again whether their owner is still there before they act.
 */
#include "money/follow.h"

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"

namespace zv {

QCoro::Task<FollowEnd> followPayment(std::shared_ptr<PaymentFollow> payment, std::chrono::milliseconds every) {
  const qint64 start = appTime().nowMs();
  while (payment->open()) {
    if (!payment->waiting()) co_return FollowEnd::Settled;
    if (appTime().nowMs() - start >= payment->limit().count()) co_return FollowEnd::Late;
    co_await appTime().sleep(every);
    if (!payment->open()) break;
    try {
      co_await payment->ask();
    } catch (const ApiException&) {
      // The next round asks again.
    }
  }
  co_return FollowEnd::Closed;
}

Debounce::Debounce(std::chrono::milliseconds delay, QObject* guard, std::function<void()> action)
    : delay_(delay), guard_(guard), action_(std::move(action)), alive_(std::make_shared<Debounce*>(this)) {}

void Debounce::poke() { launch(_later(alive_, guard_, ++generation_, delay_)); }

QCoro::Task<> Debounce::_later(std::shared_ptr<Debounce*> self, QPointer<QObject> guard, unsigned generation,
                               std::chrono::milliseconds delay) {
  // With only a weak reference held during the sleep, lock() fails once alive_ is gone.
  std::weak_ptr<Debounce*> weak = self;
  self.reset();
  co_await appTime().sleep(delay);
  const std::shared_ptr<Debounce*> alive = weak.lock();
  if (!alive || !guard) co_return;
  Debounce* debounce = *alive;
  // After two quick pokes the first wait wakes with 1 against 2 and does nothing.
  if (debounce->generation_ == generation && debounce->action_) debounce->action_();
}

}  // namespace zv
