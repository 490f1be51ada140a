// The chat keys this device keeps between runs: a start with many sealed chats takes each key it opened
// before from the secure storage instead of opening its copy again (one key agreement per chat). A key
// is taken only for the very copy it was opened from, and only once that copy's wrapper is trusted.
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "base/app_time.h"
#include "base/async.h"
#include "base/work_pool.h"
#include "chat_core/chat_core.h"
#include "account/vault.h"
#include "net/json_values.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

namespace {

// A stored text at least this long is read away from the UI thread.
constexpr qsizetype kKeptReadOnWorkerFrom = 16 * 1024;
// How often a stop of the saves looks whether the saves on their way have ended.
constexpr std::chrono::milliseconds kKeptSaveLook{10};

// The stored keys of an account: {"user": id, "keys": {name: [digest, key], ...}}, both in base64. Another
// account's, or entries of the wrong sizes, are left out. Safe on any thread.
KeptKeys readKeptKeys(const QString& stored, const QString& userId) {
  KeptKeys out;
  const std::optional<Json> kept = parseJson(stored.toUtf8());
  if (!kept || !kept->is_object() || text(*kept, "user") != userId) return out;
  const Json* keys = member(*kept, "keys");
  if (!keys || !keys->is_object()) return out;
  out.reserve(static_cast<qsizetype>(keys->size()));
  for (const auto& [name, entry] : keys->items()) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) continue;
    KeptKey key{QByteArray::fromBase64(QByteArray::fromStdString(entry[0].get<std::string>())),
                QByteArray::fromBase64(QByteArray::fromStdString(entry[1].get<std::string>()))};
    if (key.digest.size() != 32 || key.key.size() != ZvCrypto::kKeySize) continue;
    out.insert(QString::fromStdString(name), std::move(key));
  }
  return out;
}

std::shared_ptr<const KeptKeys> readKeptKeysShared(const QString& stored, const QString& userId) {
  return std::make_shared<const KeptKeys>(readKeptKeys(stored, userId));
}

QString dumpKeptKeys(std::shared_ptr<const KeptKeys> keys, const QString& userId) {
  Json entries = Json::object();
  for (auto it = keys->cbegin(); it != keys->cend(); ++it)
    entries[it.key().toStdString()] = Json::array({it->digest.toBase64().toStdString(), it->key.toBase64().toStdString()});
  Json out = Json::object();
  out["user"] = userId.toStdString();
  out["keys"] = std::move(entries);
  return QString::fromUtf8(dumpJson(out));
}

bool sameKeys(const KeptKeys& a, const KeptKeys& b) {
  if (a.size() != b.size()) return false;
  for (auto it = a.cbegin(); it != a.cend(); ++it) {
    const auto other = b.constFind(it.key());
    if (other == b.cend() || other->digest != it->digest || other->key != it->key) return false;
  }
  return true;
}

}  // namespace

QCoro::Task<> ChatCore::_loadKeptKeys() {
  auto self = shared_from_this();
  if (self->keptRead_) co_return;
  self->keptRead_ = true;
  std::optional<QString> stored;
  try {
    stored = co_await Vault::keptKeys();
  } catch (const std::exception&) {
  }
  if (!stored || self->closed_) co_return;
  // A large text is read on a worker. (No co_await inside a conditional: GCC 12 loses the value.)
  std::shared_ptr<const KeptKeys> kept;
  if (stored->size() >= kKeptReadOnWorkerFrom) {
    const QFuture<std::shared_ptr<const KeptKeys>> reading =
        QtConcurrent::run(&workPool(), &readKeptKeysShared, *stored, self->userId_);
    kept = co_await reading;
  } else {
    kept = readKeptKeysShared(*stored, self->userId_);
  }
  if (kept && !kept->isEmpty()) self->keys_.kept = std::move(kept);
}

void ChatCore::_keepKeys() {
  if (!keptRead_ || closed_) return;
  KeptKeys now = keys_.keptNow();
  if (keys_.kept ? sameKeys(*keys_.kept, now) : now.isEmpty()) return;
  keys_.kept = std::make_shared<const KeptKeys>(std::move(now));
  if (keptStopped_)
    keptUnsaved_ = true;
  else
    launch(_saveKeptKeys(keys_.kept));
}

QCoro::Task<> ChatCore::_saveKeptKeys(std::shared_ptr<const KeptKeys> keys) {
  auto self = shared_from_this();
  const QString text = co_await QtConcurrent::run(&workPool(), &dumpKeptKeys, keys, self->userId_);
  // A later change, or the end of the session, makes this one stale.
  if (self->closed_ || self->keys_.kept != keys) co_return;
  if (self->keptStopped_) {
    self->keptUnsaved_ = true;
    co_return;
  }
  ++self->keptSaving_;
  try {
    co_await Vault::saveKeptKeys(text);
    // A sign-out began while this was written: the keyring may have been cleared meanwhile.
    if (self->keptStopped_) {
      self->keptUnsaved_ = true;
      co_await Vault::forgetKeptKeys();
    }
  } catch (const std::exception&) {
    // Opened again at the next start.
  }
  --self->keptSaving_;
}

QCoro::Task<> ChatCore::stopKeepingKeys(std::chrono::milliseconds bound) {
  auto self = shared_from_this();
  self->keptStopped_ = true;
  const qint64 until = appTime().nowMs() + bound.count();
  while (self->keptSaving_ > 0 && appTime().nowMs() < until) co_await appTime().sleep(kKeptSaveLook);
}

void ChatCore::keepKeysAgain() {
  if (!std::exchange(keptStopped_, false) || closed_) return;
  if (std::exchange(keptUnsaved_, false) && keys_.kept) launch(_saveKeptKeys(keys_.kept));
}

}  // namespace zv
