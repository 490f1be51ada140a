/*
 * Supplies steady time, wall time and sleeps, from the real clock or from a replacement given to
 * setAppTime. ManualTime keeps suspended coroutines in a list with their wake-up times, and
 * advance() resumes them on the calling thread, one at a time.
 */
#include "base/app_time.h"

#include <QElapsedTimer>
#include <algorithm>

#include <qcoro/qcorotimer.h>

namespace zv {
namespace {

AppTime*& setTime() {
  static AppTime* time = nullptr;
  return time;
}

}  // namespace

qint64 AppTime::nowMs() const {
  // Started by the first call, so the count runs from then.
  static const QElapsedTimer started = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  return started.elapsed();
}

QDateTime AppTime::wallNow() const { return QDateTime::currentDateTime(); }

QCoro::Task<> AppTime::sleep(std::chrono::milliseconds wait) {
  if (wait.count() > 0) co_await QCoro::sleepFor(wait);
}

AppTime& appTime() {
  static AppTime real;
  AppTime* set = setTime();
  return set ? *set : real;
}

void setAppTime(AppTime* time) { setTime() = time; }

struct ManualTime::Awaiter {
  ManualTime* time;
  qint64 at;
  bool await_ready() const noexcept { return at <= time->now_; }
  void await_suspend(std::coroutine_handle<> handle) { time->sleepers_.push_back({at, handle}); }
  void await_resume() const noexcept {}
};

ManualTime::ManualTime(QDateTime wall) : wall_(std::move(wall)) {}

ManualTime::~ManualTime() {
  // Only a clock that is still the set one is taken out; another set since stays.
  if (setTime() == this) setTime() = nullptr;
  // Woken loops read a time that stands still; those that sleep again are dropped with this clock.
  std::vector<Sleeper> left = std::move(sleepers_);
  sleepers_.clear();
  for (const Sleeper& sleeper : left) sleeper.handle.resume();
  sleepers_.clear();
}

QCoro::Task<> ManualTime::sleep(std::chrono::milliseconds wait) { co_await Awaiter{this, now_ + wait.count()}; }

void ManualTime::advance(std::chrono::milliseconds by) {
  const qint64 target = now_ + std::max<qint64>(0, by.count());
  for (;;) {
    auto next = std::min_element(sleepers_.begin(), sleepers_.end(),
                                 [](const Sleeper& a, const Sleeper& b) { return a.at < b.at; });
    if (next == sleepers_.end() || next->at > target) break;
    // Copied and erased before the resume, because the woken coroutine may sleep again and push
    // into the same vector, which can invalidate the iterator.
    const Sleeper due = *next;
    sleepers_.erase(next);
    // Each sleeper runs at its own time: advancing by 100 from 0, a loop that sleeps 30 wakes at
    // 30, 60 and 90, and now_ then ends at 100.
    now_ = std::max(now_, due.at);
    due.handle.resume();
  }
  now_ = target;
}

}  // namespace zv
