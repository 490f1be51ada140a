// Secrets in the system keyring through QtKeychain. The keyring module holds it; the host loads that
// module when a secret is first written, or read and found there.
#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

#include "secret_service.h"
#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

// Secrets in the Secret Service keyring; QtKeychain's plain-file fallback stays off.
class LinuxSecureStorage final : public SecureStoragePlugin {
 public:
  explicit LinuxSecureStorage(QString service) : service_(std::move(service)) {}

  // Only a missing entry reads as none. Any other failure (no keyring, access refused) throws, and so
  // does a locked keyring, which the Secret Service reports as a missing entry: a keyring that cannot
  // be read is not an empty one.
  QCoro::Task<std::optional<QString>> read(QString key) override {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    prepare(job, key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError) co_return job->textData();
    if (error != QKeychain::EntryNotFound)
      throw std::runtime_error("the keyring could not read " + key.toStdString() + ": " +
                               job->errorString().toStdString());
    if (co_await secretCollectionLocked())
      throw std::runtime_error("the keyring is locked; " + key.toStdString() + " cannot be read");
    co_return std::nullopt;
  }

  QCoro::Task<bool> write(QString key, QString value) override {
    auto* job = new QKeychain::WritePasswordJob(service_);
    prepare(job, key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError;
  }

  QCoro::Task<bool> remove(QString key) override {
    auto* job = new QKeychain::DeletePasswordJob(service_);
    prepare(job, key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
  }

 private:
  static void prepare(QKeychain::Job* job, const QString& key) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
  }

  QString service_;
};

}  // namespace

std::shared_ptr<SecureStoragePlugin> makeLinuxSecureStorage(const QString& service) {
  return std::make_shared<LinuxSecureStorage>(service);
}

}  // namespace zv
