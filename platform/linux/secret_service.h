#pragma once
// Questions put straight to the Secret Service over D-Bus, without QtKeychain and the libraries it
// loads: whether an entry is there at all, and whether the default collection is locked.
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zv {

// True when the Secret Service says its default collection is locked; false when it says otherwise
// or gives no answer within the bound.
QCoro::Task<bool> secretCollectionLocked();

// Whether the keyring holds an entry under the service and key, in QtKeychain's own layout (the
// attributes "server" and "user"): false only when the Secret Service answers that none exists in any
// collection and the default collection is unlocked. Nothing (std::nullopt) when it cannot tell: no
// session bus, no Secret Service, no answer, or a KDE session, where QtKeychain keeps secrets in KWallet.
QCoro::Task<std::optional<bool>> secretEntryExists(QString service, QString key);

}  // namespace zv
