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

// Asks at once whether the keyring holds any entry under the service: for a short while after,
// secretEntryExists answers "not there" from that one question when the service holds none, instead of
// a question per key (a first start reads a dozen). Where it holds some, each key is asked as before.
// UI thread only.
void askSecretsAhead(const QString& service);
// Drops that answer: an entry was written or removed meanwhile.
void forgetSecretsAhead();

}  // namespace zv
