/*
 * Holds the returnToCall() hook, empty until a caller assigns it.
 */
#include "ui/calls/call_frame.h"

namespace zv {

std::function<void(CallPtr)>& returnToCall() {
  static std::function<void(CallPtr)> hook;
  return hook;
}

}  // namespace zv
