#pragma once
// Vault: the app's only persistent store, text values under fixed keys in the system keyring.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace zv {

class SecureStoragePlugin;

// A failure of the secure storage; it names the entry, never its value.
class VaultError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The signed-in session kept between runs.
struct VaultSession {
  QString token;
  QString userId;
  QByteArray privateKey;  // PKCS#8
};

class Vault {
 public:
  // The storage every operation uses. Unset, the host's secure-storage plugin is used.
  static void setStorage(std::shared_ptr<SecureStoragePlugin> storage);

  // The session, or nullopt when any of its three entries is missing.
  static QCoro::Task<std::optional<VaultSession>> read();
  static QCoro::Task<> save(QString token, QString userId, QByteArray privateKey);
  // Deletes the session, the push key and the kept chat keys; the language and every setting stay.
  static QCoro::Task<> clear();
  // Settings live under "set_" + name.
  static QCoro::Task<std::optional<QString>> setting(QString name);
  static QCoro::Task<> saveSetting(QString name, QString text);
  static QCoro::Task<std::optional<QString>> language();
  static QCoro::Task<> saveLanguage(QString code);
  static QCoro::Task<std::optional<QString>> pushKey();
  // The chat keys the session keeps between runs (the engine's text); cleared with the session.
  static QCoro::Task<std::optional<QString>> keptKeys();
  static QCoro::Task<> saveKeptKeys(QString text);
  static QCoro::Task<> forgetKeptKeys();
  // True when the storage can write, read back and delete; never fails.
  static QCoro::Task<bool> works();

 private:
  // The one layer over the storage: each call passes straight through; a refusal becomes VaultError.
  struct _Guarded {
    static QCoro::Task<std::optional<QString>> read(QString key);
    static QCoro::Task<> write(QString key, QString text);
    static QCoro::Task<> remove(QString key);
  };
};

}  // namespace zv
