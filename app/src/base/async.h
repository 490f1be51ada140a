#pragma once
// Starting asynchronous work that nobody awaits.
#include <exception>
#include <utility>

#include <qcoro/qcorotask.h>

#include "base/guard.h"

namespace zv {

namespace detail {
template <class T>
QCoro::Task<> runLogged(QCoro::Task<T> task) {
  try {
    co_await task;
  } catch (...) {
    logException(std::current_exception());
  }
}
}  // namespace detail

// Starts (or keeps running) a task whose result nobody awaits. A failure is logged with
// "Zelvoran error: " and goes no further; it never reaches the event loop.
template <class T>
void launch(QCoro::Task<T> task) {
  detail::runLogged(std::move(task));
}

}  // namespace zv
