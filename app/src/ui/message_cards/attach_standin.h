#pragma once
// The composer's attach button until the full attach menu comes: a game, a poll, a contact or (in
// groups) an announcement.
#include <QPointer>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QWidget;

namespace zv {

// Offers the choices over `pane`; `sent` runs after something was sent while the pane still shows.
QCoro::Task<> attachStandIn(QWidget* pane, std::shared_ptr<ChatCore> core, ThreadPtr thread, std::function<void()> sent);

}  // namespace zv
