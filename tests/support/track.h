#pragma once
// Starts a task without waiting and records its value when it ends, for tests that drive widgets.
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zv::test {

template <class T>
std::shared_ptr<std::optional<T>> track(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  task.then([out](T value) { *out = std::move(value); });
  return out;
}

}  // namespace zv::test
