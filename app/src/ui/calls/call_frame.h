#pragma once
// The call views as the rest of the app reaches them: the call-return frame with the hook its "Tap to
// return" bar runs, the 1:1 call screen and the group-call views.
#include "calls/call_manager.h"
#include "ui/calls/call_return_frame.h"
#include "ui/calls/call_screen.h"
#include "ui/calls/group_call_screen.h"
