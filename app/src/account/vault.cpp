/*
 * Keeps the session, the settings and the chat keys as text entries in a secure-storage plugin.
 * The public operations choose a fixed entry name, or build one for a setting, and go through
 * _Guarded, which looks up the storage for each call and turns a refusal into VaultError. A
 * session spans three entries, so reading it gives all three or nothing. The private key is bytes,
 * so it travels as base64 text.
 */
#include "account/vault.h"

#include "net/host_bridge.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

// Null until setStorage fills it; setting null again brings the host's plugin back.
std::shared_ptr<SecureStoragePlugin>& chosenStorage() {
  static std::shared_ptr<SecureStoragePlugin> storage;
  return storage;
}

// A storage that was set wins over the host's plugin. Throws when there is neither, so callers
// need no null check.
std::shared_ptr<SecureStoragePlugin> storage() {
  std::shared_ptr<SecureStoragePlugin> chosen = chosenStorage();
  if (!chosen) chosen = hostPlugin<SecureStoragePlugin>();
  if (!chosen) throw VaultError("no secure storage is available");
  return chosen;
}

// The prefix keeps a setting called "token", stored as "set_token", apart from the session's own
// entry.
QString settingKey(const QString& name) { return QStringLiteral("set_") + name; }

}  // namespace

void Vault::setStorage(std::shared_ptr<SecureStoragePlugin> storage) { chosenStorage() = std::move(storage); }

QCoro::Task<std::optional<QString>> Vault::_Guarded::read(QString key) {
  // Held in the coroutine's frame, this pointer keeps the storage alive across the await even if
  // setStorage replaces it meanwhile.
  const auto store = storage();
  // A keyring that cannot be read (locked, absent, refusing) fails; only a missing entry is none.
  std::optional<QString> value;
  bool failed = false;
  try {
    value = co_await store->read(key);
  } catch (const std::exception&) {
    // Only noted here and thrown below as a new error, so the caller sees the entry's name and not
    // the plugin's own message.
    failed = true;
  }
  if (failed) throw VaultError("the secure storage could not read " + key.toStdString());
  co_return value;
}

QCoro::Task<> Vault::_Guarded::write(QString key, QString text) {
  const auto store = storage();
  if (!co_await store->write(key, text)) throw VaultError("the secure storage refused to write " + key.toStdString());
}

QCoro::Task<> Vault::_Guarded::remove(QString key) {
  const auto store = storage();
  if (!co_await store->remove(key)) throw VaultError("the secure storage refused to delete " + key.toStdString());
}

QCoro::Task<std::optional<VaultSession>> Vault::read() {
  // Without a token there is no session, whatever else is kept: a first start reads one entry.
  const std::optional<QString> token = co_await _Guarded::read(QStringLiteral("token"));
  if (!token) co_return std::nullopt;
  const std::optional<QString> user = co_await _Guarded::read(QStringLiteral("user"));
  const std::optional<QString> key = co_await _Guarded::read(QStringLiteral("key"));
  if (!token || !user || !key) co_return std::nullopt;
  // Standard base64 with its padding, nothing else.
  auto decoded = QByteArray::fromBase64Encoding(key->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // The decoder accepts text without padding, hence the length check: "QQ" decodes to one byte but
  // has length 2 and is refused, while "QQ==" passes.
  if (!decoded || key->size() % 4 != 0) throw VaultError("the stored private key is not valid base64");
  co_return VaultSession{*token, *user, *decoded};
}

QCoro::Task<> Vault::save(QString token, QString userId, QByteArray privateKey) {
  co_await _Guarded::write(QStringLiteral("token"), token);
  co_await _Guarded::write(QStringLiteral("user"), userId);
  co_await _Guarded::write(QStringLiteral("key"), QString::fromLatin1(privateKey.toBase64()));
}

// The token goes first, so if a later removal throws, read() already finds no session.
QCoro::Task<> Vault::clear() {
  for (const char* key : {"token", "user", "key", "push_key", "chat_keys"})
    co_await _Guarded::remove(QString::fromLatin1(key));
}

QCoro::Task<std::optional<QString>> Vault::setting(QString name) { return _Guarded::read(settingKey(name)); }

QCoro::Task<> Vault::saveSetting(QString name, QString text) { return _Guarded::write(settingKey(name), text); }

QCoro::Task<std::optional<QString>> Vault::language() { return _Guarded::read(QStringLiteral("lang")); }

QCoro::Task<> Vault::saveLanguage(QString code) { return _Guarded::write(QStringLiteral("lang"), code); }

QCoro::Task<std::optional<QString>> Vault::pushKey() { return _Guarded::read(QStringLiteral("push_key")); }

QCoro::Task<std::optional<QString>> Vault::keptKeys() { return _Guarded::read(QStringLiteral("chat_keys")); }

QCoro::Task<> Vault::saveKeptKeys(QString text) { return _Guarded::write(QStringLiteral("chat_keys"), text); }

QCoro::Task<> Vault::forgetKeptKeys() { return _Guarded::remove(QStringLiteral("chat_keys")); }

// An exception in any of the three steps, even for having no storage at all, ends as false. An
// entry that reads back as none also compares unequal to "1".
QCoro::Task<bool> Vault::works() {
  try {
    const QString probe = QStringLiteral("probe");
    co_await _Guarded::write(probe, QStringLiteral("1"));
    const std::optional<QString> back = co_await _Guarded::read(probe);
    co_await _Guarded::remove(probe);
    co_return back == QStringLiteral("1");
  } catch (const std::exception&) {
    co_return false;
  }
}

}  // namespace zv
