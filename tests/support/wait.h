#pragma once
// Blocking waits on tasks, for tests: the event loop runs until the task ends or a deadline passes.
// (QCoro::waitFor hangs when the task throws.)
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QEventLoop>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace zv::test {

// A wait ends as soon as its task does, so the deadline only bounds a task that never ends; a loaded
// machine can take over ten seconds for a key derivation under the sanitizers.
inline constexpr std::chrono::milliseconds kWaitDeadline{30000};
// The bound of waits for a screen or a state that a busy machine may be slow to reach: generous,
// since the wait ends as soon as the state is reached.
inline constexpr std::chrono::milliseconds kScreenBound{120000};

// The task did not end before the deadline.
struct WaitTimeout : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace detail {
struct WaitState {
  bool done = false;
  std::exception_ptr error;
  QPointer<QEventLoop> loop;
};
void finish(WaitState& state);
void runUntilDone(const std::shared_ptr<WaitState>& state, std::chrono::milliseconds deadline);
}  // namespace detail

// The task's value; its failure is thrown again here.
template <class T>
T wait(QCoro::Task<T> task, std::chrono::milliseconds deadline = kWaitDeadline) {
  auto state = std::make_shared<detail::WaitState>();
  auto value = std::make_shared<std::optional<T>>();
  task.then(
      [state, value](T result) {
        *value = std::move(result);
        detail::finish(*state);
      },
      [state](const std::exception&) {
        state->error = std::current_exception();
        detail::finish(*state);
      });
  detail::runUntilDone(state, deadline);
  if (state->error) std::rethrow_exception(state->error);
  return std::move(**value);
}

inline void wait(QCoro::Task<> task, std::chrono::milliseconds deadline = kWaitDeadline) {
  auto state = std::make_shared<detail::WaitState>();
  task.then([state] { detail::finish(*state); },
            [state](const std::exception&) {
              state->error = std::current_exception();
              detail::finish(*state);
            });
  detail::runUntilDone(state, deadline);
  if (state->error) std::rethrow_exception(state->error);
}

// Runs the event loop until `done` holds or `bound` passes; whether it holds. `done` is checked each
// time the loop has handled what came in, before it sleeps, so the wait ends with the event that
// brings the state rather than on a polling period. `done` must not run an event loop of its own.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = kScreenBound);

// The failure of type E that the task ended with; nullopt when it succeeded. Other failures pass.
template <class E, class T>
std::optional<E> failureOf(QCoro::Task<T> task, std::chrono::milliseconds deadline = kWaitDeadline) {
  try {
    wait(std::move(task), deadline);
  } catch (const E& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace zv::test
