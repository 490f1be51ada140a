#pragma once
// Stand-in for the event screen until it is built: a page that names the screen, shows the event's
// title and offers "Save as an invitation card".
#include <memory>

#include <qcoro/qcorotask.h>

#include <QString>

class QWidget;

namespace zv {

class ChatCore;

// Opens the event screen of an id over `context` and waits until it closes.
QCoro::Task<> openEventScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString id, bool ticket = false);

}  // namespace zv
