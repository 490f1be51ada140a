#pragma once
// Stand-ins for the ledger screens that are not built yet: the ledger list (DaftariScreen), the
// payment form of a debt (DebtPayScreen) and the form for a new debt (DebtNewScreen). Each is a page
// that names its screen and closes with nothing.
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "json.h"

class QWidget;

namespace zv {

// The ledger list over `context`; waits until it closes.
QCoro::Task<> openDaftariScreen(QWidget* context, std::shared_ptr<ChatCore> core);
// The payment form of a debt (cash: the seller records money received); true after a saved payment.
QCoro::Task<bool> openDebtPayScreen(QWidget* context, std::shared_ptr<ChatCore> core, Json debt, bool cash);
// The form that writes a debt for the other person of a direct chat; true after it was sent.
QCoro::Task<bool> openDebtNewScreen(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread);

}  // namespace zv
