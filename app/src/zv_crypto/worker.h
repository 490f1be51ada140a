#pragma once
// Runs a computation on a worker of the app's pool; its value, or its exception, comes back through the future.
// The work gets copies of plain values, never QObjects.
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/work_pool.h"

namespace zv {

template <class T>
struct WorkerOutcome {
  std::optional<T> value;
  std::exception_ptr error;
};

// A plain function rather than a coroutine taking a closure: GCC 12 may destroy a closure handed to
// a coroutine twice. Await the future, then take the value with outcomeValue.
template <class F, class... Args, class T = std::invoke_result_t<F&, Args&...>>
QFuture<WorkerOutcome<T>> startOnWorker(F fn, Args... args) {
  return QtConcurrent::run(&workPool(), [fn, args...]() mutable {
    WorkerOutcome<T> outcome;
    try {
      outcome.value.emplace(fn(args...));
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
}

// The worker's value; its exception is thrown again here.
template <class T>
T outcomeValue(WorkerOutcome<T> outcome) {
  if (outcome.error) std::rethrow_exception(outcome.error);
  return std::move(*outcome.value);
}

}  // namespace zv
