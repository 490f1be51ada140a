#pragma once
// The app's clock and waits, replaceable as a whole so that tests can drive time by hand. Loops that
// poll or debounce read now() and await sleep() from here, never the system clock or a timer directly.
#include <QDateTime>
#include <chrono>
#include <coroutine>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zv {

class AppTime {
 public:
  virtual ~AppTime() = default;
  // Milliseconds on a steady clock: only differences mean something.
  virtual qint64 nowMs() const;
  // The wall-clock time, for labels.
  virtual QDateTime wallNow() const;
  // Resumes after `wait` (at once for waits of 0 or less).
  virtual QCoro::Task<> sleep(std::chrono::milliseconds wait);
};

// The app's time; the real one unless a test set its own.
AppTime& appTime();
// Sets the app's time (null: the real one again). The caller keeps it alive while it is set.
void setAppTime(AppTime* time);

// Time that moves only when told: sleepers wake in order of their wake-up time as advance() passes it.
// Sleepers still waiting when it is destroyed are woken, so that no loop stays suspended for ever.
class ManualTime : public AppTime {
 public:
  explicit ManualTime(QDateTime wall = QDateTime::currentDateTime());
  ~ManualTime() override;
  qint64 nowMs() const override { return now_; }
  QDateTime wallNow() const override { return wall_.addMSecs(now_); }
  QCoro::Task<> sleep(std::chrono::milliseconds wait) override;
  // Moves time on, waking each sleeper whose time has come (and those they start in turn).
  void advance(std::chrono::milliseconds by);
  // Sets the wall clock on or back (a time sync, a user correcting it); the time sleepers wait by stays.
  void stepWall(std::chrono::milliseconds by) { wall_ = wall_.addMSecs(by.count()); }
  // How many sleepers wait.
  std::size_t sleepers() const { return sleepers_.size(); }

 private:
  struct Sleeper {
    qint64 at;
    std::coroutine_handle<> handle;
  };
  struct Awaiter;
  QDateTime wall_;
  qint64 now_ = 0;
  std::vector<Sleeper> sleepers_;
};

}  // namespace zv
