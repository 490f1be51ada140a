#pragma once
// Opening the Daftari ledger and the screen of one debt: each leads to the other.
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

class QWidget;

namespace zv {

class ChatCore;

// The ledger over `context`; waits until it closes.
QCoro::Task<> openDaftariScreen(QWidget* context, std::shared_ptr<ChatCore> core);
// Opens the screen of a debt over `context` and waits until it closes.
QCoro::Task<> openDebtScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString id);

}  // namespace zv
