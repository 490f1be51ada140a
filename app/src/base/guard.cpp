/*
 * Writes errors to Qt's critical log under one prefix; logException rethrows the stored exception
 * to reach its message.
 */
#include "base/guard.h"

#include <QtGlobal>
#include <string>

namespace zv {

void logError(std::string_view what) {
  const std::string line = std::string(kErrorPrefix) + std::string(what);
  // Passed through "%s" so that a percent sign in the message is not read as a format.
  qCritical("%s", line.c_str());
}

void logException(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    logError(e.what());
  } catch (...) {
    logError("unknown error");
  }
}

}  // namespace zv
