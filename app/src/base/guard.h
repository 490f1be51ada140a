#pragma once
// The app's last line against unhandled errors: log them with one prefix and go on.
#include <exception>
#include <string_view>
#include <utility>

namespace zv {

inline constexpr std::string_view kErrorPrefix = "Zelvoran error: ";

// Writes "Zelvoran error: <what>" to the log.
void logError(std::string_view what);
void logException(std::exception_ptr error);

// Runs f; any exception is logged and reported as false.
template <class F>
bool guarded(F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (...) {
    logException(std::current_exception());
    return false;
  }
}

}  // namespace zv
