#pragma once
// Services of other parts of the app that the home shell calls after each poll. Plain stand-ins for
// now: each answers at once and changes nothing.
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "tools/live_shares.h"

class QWidget;

namespace zv {


// An unseen incoming emergency alert.
struct SosAlert {
  ThreadPtr thread;
  ChatMessage message;
};

struct SosWatch {
  // The first unseen incoming alert, marked seen; none while an alert screen is open.
  static QCoro::Task<std::optional<SosAlert>> due(std::shared_ptr<ChatCore> core);
  // Shows the alert screen; gives the conversation the user chose to open, or none.
  static QCoro::Task<ThreadPtr> show(QWidget* context, ThreadPtr thread);
};

}  // namespace zv
