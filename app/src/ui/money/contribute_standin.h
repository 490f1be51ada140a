#pragma once
// Stand-in for the contribution screen until it is built: a page that names the screen and the
// Michango it is for.
#include <memory>

#include <qcoro/qcorotask.h>

#include <QString>

class QWidget;

namespace zv {

class ChatCore;

// Opens the screen where the user pays or pledges into the Michango (held in ChatCore::michango).
QCoro::Task<> openContributeScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString michangoId);

}  // namespace zv
