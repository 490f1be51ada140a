#pragma once
// Named steps of the UI thread, timed for benchmarks. Off unless a benchmark sets a sink: then each
// step tells its name, its wall time and the thread's CPU time it took, in nanoseconds.
#include <QElapsedTimer>

#include <atomic>
#include <ctime>

namespace zv::steps {

using Sink = void (*)(const char* name, long long wallNs, long long cpuNs);

inline std::atomic<Sink>& sinkSlot() {
  static std::atomic<Sink> slot{nullptr};
  return slot;
}
inline void setSink(Sink sink) { sinkSlot().store(sink, std::memory_order_relaxed); }

inline long long threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Times the enclosing scope as one step (a string literal: it is kept by the sink).
class Timed {
 public:
  explicit Timed(const char* name) : sink_(sinkSlot().load(std::memory_order_relaxed)), name_(name) {
    if (!sink_) return;
    cpu_ = threadCpuNs();
    wall_.start();
  }
  ~Timed() {
    if (sink_) sink_(name_, wall_.nsecsElapsed(), threadCpuNs() - cpu_);
  }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  Sink sink_;
  const char* name_;
  QElapsedTimer wall_;
  long long cpu_ = 0;
};

}  // namespace zv::steps
