#pragma once
// Services of other parts of the app that the home shell calls after each poll. Plain stand-ins for
// now: each answers at once and changes nothing.
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "tools/live_shares.h"
#include "ui/tools_screens/sos_screens.h"

class QWidget;

namespace zv {




}  // namespace zv
