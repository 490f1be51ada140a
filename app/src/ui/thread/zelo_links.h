#pragma once
// Links tapped in chats: the app's own links open inside the app (pay codes and computer sign-in codes
// here), every other link in the browser.
#include <QString>
#include <QUrl>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QWidget;

namespace zv {

// Opens one of the app's own links and answers whether it dealt with it; a screen it opens is waited for.
// A pay code pushes PayUserScreen, a sign-in token ApproveComputerScreen; shop links and links of other
// hosts are not handled here.
QCoro::Task<bool> openZeloLink(QWidget* context, std::shared_ptr<ChatCore> core, QUrl link);
// A tapped link: the app's own first, else the browser; "This link could not be opened." when that fails.
QCoro::Task<> openLink(QWidget* context, std::shared_ptr<ChatCore> core, QString link);

}  // namespace zv
