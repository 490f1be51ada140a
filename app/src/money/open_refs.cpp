#include "money/open_refs.h"

#include <QHash>

#include <coroutine>
#include <exception>
#include <vector>

#include "account/vault.h"
#include "base/app_time.h"
#include "base/async.h"
#include "base/guard.h"
#include "money/amounts.h"
#include "net/json.h"

namespace zv {
namespace {

// How long a kept reference names an open attempt; an older one is dropped and the payment is new.
constexpr qint64 kOpenRefLifeMs = 24LL * 60 * 60 * 1000;

struct Kept {
  QString ref;
  qint64 at = 0;  // when it was made, in milliseconds since the epoch
};

// Coroutines waiting for a write on its way to end.
class Waiters {
 public:
  auto wait() {
    struct Awaiter {
      Waiters* waiters;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> handle) { waiters->handles_.push_back(handle); }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }
  void wakeAll() {
    std::vector<std::coroutine_handle<>> handles;
    handles.swap(handles_);
    for (std::coroutine_handle<> handle : handles) handle.resume();
  }

 private:
  std::vector<std::coroutine_handle<>> handles_;
};

struct AccountRefs {
  bool read = false;     // the stored entry was read: writes may replace it
  bool reading = false;  // a read is on its way
  QHash<QByteArray, Kept> refs;
  quint64 changes = 0;  // counts the changes made in memory
  quint64 saved = 0;    // the changes the stored entry holds
  bool writing = false;
  Waiters waiters;  // of the read or the write on its way
};

// Every account's references, for this run. Held by pointer: a waiter resumes into it after its wait.
QHash<QString, std::shared_ptr<AccountRefs>>& accounts() {
  static QHash<QString, std::shared_ptr<AccountRefs>> all;
  return all;
}

std::shared_ptr<AccountRefs> refsOf(const QString& account) {
  std::shared_ptr<AccountRefs>& refs = accounts()[account];
  if (!refs) refs = std::make_shared<AccountRefs>();
  return refs;
}

QString entryName(const QString& account) { return QStringLiteral("money_refs_") + account; }

qint64 nowMs() { return appTime().wallNow().toMSecsSinceEpoch(); }

// Either way: a wall clock set back after the reference was made (a time sync, a user correcting it)
// leaves it usable.
bool young(const Kept& kept, qint64 now) { return qAbs(now - kept.at) < kOpenRefLifeMs; }

// The stored text: {key in hex: {ref, at}}. Members that are not whole are skipped, and so are
// references a day old.
QHash<QByteArray, Kept> parseEntry(const QString& text, qint64 now) {
  QHash<QByteArray, Kept> out;
  const std::optional<Json> parsed = parseJson(text.toUtf8());
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [hex, value] : parsed->items()) {
    const QByteArray key = QByteArray::fromHex(QByteArray::fromStdString(hex));
    const std::optional<QString> ref = zv::text(value, "ref");
    const std::optional<qint64> at = wholeNumber(value, "at");
    if (key.isEmpty() || !ref || ref->isEmpty() || !at) continue;
    const Kept kept{*ref, *at};
    if (young(kept, now)) out.insert(key, kept);
  }
  return out;
}

// The entry to store, without the references a day old.
QString dumpEntry(const QHash<QByteArray, Kept>& refs, qint64 now) {
  Json entry = Json::object();
  for (auto it = refs.constBegin(); it != refs.constEnd(); ++it)
    if (young(*it, now)) entry[it.key().toHex().toStdString()] = Json{{"ref", it->ref.toStdString()}, {"at", it->at}};
  return QString::fromUtf8(dumpJson(entry));
}

}  // namespace

QCoro::Task<> readOpenRefs(QString account) {
  const std::shared_ptr<AccountRefs> refs = refsOf(account);
  while (refs->reading) co_await refs->waiters.wait();
  if (refs->read) co_return;
  refs->reading = true;
  std::optional<QString> stored;
  bool readable = true;
  try {
    stored = co_await Vault::setting(entryName(account));
  } catch (const std::exception&) {
    // No storage, or a locked one: this run keeps its references in memory.
    readable = false;
  }
  refs->reading = false;
  if (readable) {
    refs->read = true;
    // What this run kept before the read (an attempt opened while it could not read) stays.
    const QHash<QByteArray, Kept> kept = stored ? parseEntry(*stored, nowMs()) : QHash<QByteArray, Kept>();
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it)
      if (!refs->refs.contains(it.key())) refs->refs.insert(it.key(), *it);
  }
  refs->waiters.wakeAll();
}

OpenRef openRefFor(const QString& account, const QByteArray& key, const QByteArray& formerKey) {
  const std::shared_ptr<AccountRefs> refs = refsOf(account);
  const qint64 now = nowMs();
  if (const auto found = refs->refs.constFind(key); found != refs->refs.constEnd()) {
    if (young(*found, now)) return {found->ref, true};
  }
  if (const auto former = refs->refs.constFind(formerKey); former != refs->refs.constEnd() && young(*former, now)) {
    // Kept under the key's former form: it goes on under the key.
    const Kept kept = *former;
    refs->refs.remove(formerKey);
    refs->refs.insert(key, kept);
    ++refs->changes;
    return {kept.ref, true};
  }
  Kept made{clientRef(), now};
  refs->refs.insert(key, made);
  ++refs->changes;
  return {made.ref, false};
}

QCoro::Task<> saveOpenRefs(QString account) {
  const std::shared_ptr<AccountRefs> refs = refsOf(account);
  const quint64 wanted = refs->changes;
  // One write at a time, each of the whole entry as it is when it starts: a later change waits for the
  // write on its way, then writes again.
  while (refs->read && refs->saved < wanted) {
    if (refs->writing) {
      co_await refs->waiters.wait();
      continue;
    }
    refs->writing = true;
    const quint64 changes = refs->changes;
    try {
      co_await Vault::saveSetting(entryName(account), dumpEntry(refs->refs, nowMs()));
    } catch (...) {
      logException(std::current_exception());
    }
    // A refusal is not tried again: the references stay in memory for this run.
    refs->saved = changes;
    refs->writing = false;
    refs->waiters.wakeAll();
  }
}

void dropOpenRef(const QString& account, const QByteArray& key) {
  const std::shared_ptr<AccountRefs> refs = refsOf(account);
  if (!refs->refs.remove(key)) return;
  ++refs->changes;
  launch(saveOpenRefs(account));
}

void forgetOpenRefsOfThisRun() {
  for (const std::shared_ptr<AccountRefs>& refs : accounts()) refs->waiters.wakeAll();
  accounts().clear();
}

}  // namespace zv
