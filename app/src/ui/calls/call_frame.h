#pragma once
// The call views as the rest of the app reaches them: the call-return frame, the 1:1 call screen and the
// group-call views, and the hook the "Tap to return" bar runs.
#include <functional>

#include "calls/call_manager.h"
#include "ui/calls/call_return_frame.h"
#include "ui/calls/call_screen.h"
#include "ui/calls/group_call_screen.h"

namespace zv {

// What the "Tap to return" bar runs with the minimised call; the home shell installs it.
std::function<void(CallPtr)>& returnToCall();

}  // namespace zv
