/*
 * Turns a password or PIN into a key and uses password keys to wrap and unwrap the account's
 * private key. Derivations go through deriveKey, which first awaits askHost and, when that gives
 * nothing, runs the same PBKDF2 on a worker; both paths must agree, or a key wrapped on one would
 * not open on the other. createAccountKeys builds on lockPrivateKey, and unlockPrivateKey reverses
 * it using the salt stored beside the envelope.
 */
#include "account/native_kdf.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <qcoro/qcorofuture.h>

#include <atomic>
#include <memory>

#include "net/host_bridge.h"
#include "zv_crypto/zv_crypto.h"
#include "zv_crypto/common.h"
#include "zv_crypto/worker.h"

namespace zv {
namespace {

constexpr int kSaltSize = 16;
// Read when askHost starts its timer, so a change through setHostKeyWait touches later calls, not
// one already waiting.
std::chrono::milliseconds g_hostWait = kHostKeyWait;

// The one outcome of a host call: the host's usable key, or nothing once the host fails or the wait ends.
class HostOutcome {
 public:
  HostOutcome() { promise_.start(); }
  QFuture<std::optional<QByteArray>> future() { return promise_.future(); }
  void give(std::optional<QByteArray> key) {
    // The host's answer and the timeout can both arrive. The first to flip the flag decides; a key
    // that comes after the timeout is dropped.
    if (given_.exchange(true)) return;
    promise_.addResult(std::move(key));
    promise_.finish();
  }

 private:
  QPromise<std::optional<QByteArray>> promise_;
  std::atomic_bool given_ = false;
};

ChannelBytes channelBytes(const QByteArray& bytes) { return ChannelBytes(bytes.cbegin(), bytes.cend()); }

// Overwrites a byte value in place and leaves other kinds alone. OPENSSL_cleanse is used because a
// plain memset of memory about to be freed may be optimised away.
void wipeBytes(ChannelValue& value) {
  if (auto* bytes = std::get_if<ChannelBytes>(static_cast<ChannelVariant*>(&value)))
    OPENSSL_cleanse(bytes->data(), bytes->size());
}

// The map holds its own copies of the password and salt, which is why the caller must run wipeCall
// on it afterwards.
MethodCall derivationCall(const QByteArray& password, const QByteArray& salt, int rounds) {
  return {"pbkdf2Sha384", ChannelMap{{"password", channelBytes(password)},
                                     {"salt", channelBytes(salt)},
                                     {"rounds", std::int32_t{rounds}},
                                     {"length", std::int32_t{ZvCrypto::kKeySize}}}};
}

void wipeCall(MethodCall& call) {
  if (auto* arguments = std::get_if<ChannelMap>(static_cast<ChannelVariant*>(&call.arguments))) {
    for (auto& entry : *arguments) wipeBytes(entry.second);
  }
}

// Only a success with exactly a key's length of bytes is a key.
std::optional<QByteArray> usableKey(MethodAnswer& answer) {
  // `bytes` points into the answer, so the key has to be copied out before the wipe. An answer of
  // 31 or 33 bytes gives nothing, but is wiped all the same.
  const auto* bytes = answer.value.as<ChannelBytes>();
  std::optional<QByteArray> key;
  if (answer.ok() && bytes && bytes->size() == ZvCrypto::kKeySize)
    key = QByteArray(reinterpret_cast<const char*>(bytes->data()), ZvCrypto::kKeySize);
  wipeBytes(answer.value);
  return key;
}

// The key from the host, or nothing when there is no host or no usable answer within the wait.
QCoro::Task<std::optional<QByteArray>> askHost(QString secret, QByteArray salt, int rounds) {
  Messenger* messenger = hostMessenger();
  if (!messenger) co_return std::nullopt;
  // Shared with both callbacks, because the host may still answer after the timeout has ended this
  // coroutine.
  auto outcome = std::make_shared<HostOutcome>();
  // Lives in the coroutine's frame, so it stops once an outcome is returned. It needs the calling
  // thread's event loop to fire.
  QTimer wait;
  wait.setSingleShot(true);
  QObject::connect(&wait, &QTimer::timeout, [outcome] { outcome->give(std::nullopt); });
  wait.start(g_hostWait);
  {
    // The block ends before the await, so this password copy and the call do not stay in the frame
    // for the whole wait.
    crypto::Secret password(secret.toUtf8());
    MethodCall call = derivationCall(password.bytes(), salt, rounds);
    try {
      messenger->send(kCryptoChannel, call, [outcome](MethodAnswer answer) {
        try {
          outcome->give(usableKey(answer));
        } catch (...) {
          outcome->give(std::nullopt);
        }
      });
    } catch (...) {
      // A send that throws settles the outcome at once: the await below returns without waiting
      // for the timer, and wipeCall still runs.
      outcome->give(std::nullopt);
    }
    wipeCall(call);
  }
  co_return co_await outcome->future();
}

}  // namespace

QCoro::Task<QByteArray> deriveKey(QString secret, QByteArray salt, int rounds) {
  // Without a host this returns nothing immediately. With a silent one, the worker starts only
  // after the full wait, 30 seconds by default.
  std::optional<QByteArray> hostKey = co_await askHost(secret, salt, rounds);
  if (hostKey) co_return std::move(*hostKey);
  const auto derived = startOnWorker(&ZvCrypto::pbkdf2Sha384, secret, salt, rounds);
  co_return outcomeValue(co_await derived);
}

QCoro::Task<QByteArray> pinKey(QString pin, QByteArray salt) {
  co_return co_await deriveKey(pin, salt, ZvCrypto::kPinRounds);
}

QCoro::Task<QByteArray> passwordKey(QString password, QByteArray salt) {
  co_return co_await deriveKey(password, salt, ZvCrypto::kPasswordRounds);
}

QCoro::Task<QByteArray> backupKey(QString password, QByteArray salt) { co_return co_await passwordKey(password, salt); }

QCoro::Task<AccountKeys> createAccountKeys(QString password) {
  ZvIdentity identity = ZvCrypto::generateIdentity();
  const LockedPrivateKey locked = co_await lockPrivateKey(password, identity.privateKey);
  Json upload;
  upload["public_key"] = identity.publicKey.toStdString();
  upload["private_key_wrapped"] = locked.wrapped.toStdString();
  upload["key_salt"] = locked.salt.toStdString();
  // The raw private key leaves only in the second member; `upload` carries just its wrapped form.
  co_return AccountKeys{std::move(upload), std::move(identity.privateKey)};
}

QCoro::Task<QByteArray> unlockPrivateKey(QString secret, QString salt, QString wrapped) {
  const auto saltBytes = crypto::fromBase64(salt.toStdString());
  // An undecodable salt is reported like a wrong password, before any slow derivation starts.
  if (!saltBytes) crypto::fail(kPasswordNotRight);
  const crypto::Secret key(co_await passwordKey(secret, *saltBytes));
  co_return ZvCrypto::openWrappedKey(key.bytes(), wrapped);
}

QCoro::Task<LockedPrivateKey> lockPrivateKey(QString secret, QByteArray privateKey) {
  // A fresh salt each time gives the same password a different key, so the salt must be kept with
  // the envelope. Its 16 bytes become 24 base64 characters.
  const QByteArray salt = ZvCrypto::randomBytes(kSaltSize);
  const crypto::Secret key(co_await passwordKey(secret, salt));
  co_return LockedPrivateKey{ZvCrypto::lockWithKey(key.bytes(), privateKey), QString::fromLatin1(salt.toBase64())};
}

// Checks shape only and derives no key, so it is quick and cannot tell whether a secret is right.
bool lockedKeyReadable(const QString& salt, const QString& wrapped) {
  const auto saltBytes = crypto::fromBase64(salt.toStdString());
  if (!saltBytes || saltBytes->isEmpty()) return false;
  const auto envelope = crypto::parseObject(wrapped.toUtf8());
  if (!envelope) return false;
  const std::string* iv = crypto::textMember(*envelope, "iv");
  const std::string* sealed = crypto::textMember(*envelope, "ct");
  if (!iv || !sealed) return false;
  const auto ivBytes = crypto::fromBase64(*iv);
  const auto sealedBytes = crypto::fromBase64(*sealed);
  // The sealed bytes include the tag, so a `ct` of exactly kTagSize bytes would hold an empty key
  // and is refused.
  return ivBytes && sealedBytes && ivBytes->size() == ZvCrypto::kIvSize && sealedBytes->size() > ZvCrypto::kTagSize;
}

std::optional<QString> deviceTimeZone() {
  // The desktop build asks no zone of the system: the language follows the saved choice and the
  // desktop's own language.
  return std::nullopt;
}

void setHostKeyWait(std::chrono::milliseconds wait) { g_hostWait = wait; }

}  // namespace zv
