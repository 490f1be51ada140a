#pragma once
// A clock for tests of the calls: time moves only when the test says so, and the timers that fall due
// fire then, in order.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "calls/call_clock.h"

namespace zv::test {

class ManualCallClock final : public CallClock {
 public:
  qint64 now = 1'765'000'000'000;

  qint64 nowMs() const override { return now; }

  CallTimerPtr start(int ms, bool repeat, std::function<void()> fire) override {
    auto entry = std::make_shared<Entry>();
    entry->due = now + std::max(0, ms);
    entry->period = std::max(1, ms);
    entry->repeat = repeat;
    entry->fire = std::move(fire);
    entry->order = ++made_;
    entries_.push_back(entry);
    return entry;
  }

  // Moves the clock on by `ms`, firing every timer that falls due on the way.
  void advance(qint64 ms) {
    const qint64 target = now + ms;
    for (;;) {
      std::shared_ptr<Entry> next;
      for (const std::weak_ptr<Entry>& weak : entries_) {
        const std::shared_ptr<Entry> entry = weak.lock();
        if (!entry || !entry->live || entry->due > target) continue;
        if (!next || entry->due < next->due || (entry->due == next->due && entry->order < next->order)) next = entry;
      }
      if (!next) break;
      now = std::max(now, next->due);
      if (next->repeat)
        next->due += next->period;
      else
        next->live = false;
      const std::function<void()> fire = next->fire;  // the call may drop the timer
      fire();
    }
    now = target;
    std::erase_if(entries_, [](const std::weak_ptr<Entry>& weak) {
      const std::shared_ptr<Entry> entry = weak.lock();
      return !entry || !entry->live;
    });
  }

  // Live timers that fall due within `ms` from now.
  int dueWithin(qint64 ms) const {
    int count = 0;
    for (const std::weak_ptr<Entry>& weak : entries_)
      if (const std::shared_ptr<Entry> entry = weak.lock(); entry && entry->live && entry->due <= now + ms) ++count;
    return count;
  }

 private:
  struct Entry final : CallTimer {
    qint64 due = 0;
    qint64 period = 1;
    bool repeat = false;
    bool live = true;
    long long order = 0;
    std::function<void()> fire;
    void cancel() override { live = false; }
    bool active() const override { return live; }
  };
  std::vector<std::weak_ptr<Entry>> entries_;
  long long made_ = 0;
};

}  // namespace zv::test
