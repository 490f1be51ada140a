#pragma once
// Opening a link tapped in a message: the app's own links (shops, products, pay codes, computer sign-in
// codes) open their screens; every other link opens in the browser.
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"

class QWidget;

namespace zv {

class Navigator;

// Completes a "www." link, then: the app's own link is dealt with inside the app; any other web, mailto
// or tel link goes to the system (the browser, the mail or phone program); any other scheme only says
// "This link cannot be opened here.". A link without a scheme, or a web link without a host, does
// nothing. When the system cannot open it, "This link could not be opened." shows while the context is
// still shown.
QCoro::Task<> openLink(QWidget* context, std::shared_ptr<ChatCore> core, QString link);

// Whether the link was the app's own and was dealt with (a screen opened and closed again, or a
// failure shown, or a shop or product that is not there). False for any other link. A failed look-up
// shows its message in the short bar.
QCoro::Task<bool> openZeloLink(QWidget* context, std::shared_ptr<ChatCore> core, QUrl link);

// Registers the opener of scanned shop links (neighbour::scannedShopLink).
void useAppLinks();

// The trimmed text is a shop page, a shop or a product link of the app's own site (the host test of
// `_ours`, with the server of `core` when given). No server call.
bool isZeloShopLink(const QString& text, const ChatCore* core = nullptr);

// The link's host (lower case, without a leading "www.") is the site's host or the server's.
bool _ours(const QUrl& link, const ChatCore* core);

// Looks a shop up (GET shop_contact with `query`): its owner's id; none when there is no such shop or
// it is the reader's own (then the business screen was shown on `navigator` and closed again).
QCoro::Task<std::optional<QString>> _shopFrom(std::shared_ptr<ChatCore> core, Json query, QPointer<Navigator> navigator);

}  // namespace zv
