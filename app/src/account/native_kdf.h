#pragma once
// Password and PIN keys, derived by the host over the "zelvoran/crypto" channel or, when it gives no
// usable answer, on a background worker; and the account keys built on them.
#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

#include "net/json.h"
#include "zv/platform/host_context.h"  // kCryptoChannel

namespace zv {

// How long a host call may take before the app derives the key itself.
inline constexpr std::chrono::milliseconds kHostKeyWait = std::chrono::seconds(30);

struct AccountKeys {
  Json upload;            // {public_key, private_key_wrapped, key_salt}, the body of set_keys
  QByteArray privateKey;  // PKCS#8
};

struct LockedPrivateKey {
  QString wrapped;  // key-wrap envelope
  QString salt;     // base64 of 16 bytes
};

// 32 bytes of PBKDF2-HMAC-SHA-384: the host's answer when it is exactly 32 bytes, else derived on a worker.
QCoro::Task<QByteArray> deriveKey(QString secret, QByteArray salt, int rounds);
QCoro::Task<QByteArray> pinKey(QString pin, QByteArray salt);            // 150000 rounds
QCoro::Task<QByteArray> passwordKey(QString password, QByteArray salt);  // 600000 rounds
QCoro::Task<QByteArray> backupKey(QString password, QByteArray salt);    // as passwordKey

QCoro::Task<AccountKeys> createAccountKeys(QString password);
// `secret` is the account password or a cleaned recovery code. A wrong one throws
// ZvCryptoException(kPasswordNotRight).
QCoro::Task<QByteArray> unlockPrivateKey(QString secret, QString salt, QString wrapped);
QCoro::Task<LockedPrivateKey> lockPrivateKey(QString secret, QByteArray privateKey);
// True when the salt and the key-wrap envelope are well formed, so that only the secret can fail to
// open them; false for material that cannot be read at all.
bool lockedKeyReadable(const QString& salt, const QString& wrapped);

// The device's time-zone name (e.g. "Africa/Dar_es_Salaam"), or none when it is unknown.
std::optional<QString> deviceTimeZone();

// Tests shorten the wait for the host.
void setHostKeyWait(std::chrono::milliseconds wait);

}  // namespace zv
