#include "chat/drafts.h"

#include <QTimer>
#include <chrono>

#include <qcoro/qcorosignal.h>

#include "base/async.h"
#include "net/json.h"
#include "base/text_cut.h"
#include "account/vault.h"

namespace zv {
namespace {

constexpr qsizetype kMaxDraft = 4000;
// How long a second reader waits for the first read of the run.
constexpr std::chrono::seconds kReadWait{10};
// Where an earlier version kept the drafts of whoever was signed in.
const QString kOldSetting = QStringLiteral("drafts");

struct AccountDrafts {
  QHash<QString, QString> map;
  bool loaded = false;   // the stored drafts were read, or tried, in this run
  bool reading = false;
  bool unsaved = false;  // changed since the last write was started
  quint64 epoch = 0;     // a read started before a sign-out does not fill the next session's drafts
};

QHash<QString, AccountDrafts>& accounts() {
  static QHash<QString, AccountDrafts> map;
  return map;
}

quint64 lastEpoch = 0;

QString& heir() {
  static QString id;
  return id;
}

QString settingOf(const QString& userId) { return QStringLiteral("drafts_") + userId; }

AccountDrafts& accountOf(const QString& userId) {
  auto it = accounts().find(userId);
  if (it == accounts().end()) {
    it = accounts().insert(userId, AccountDrafts{});
    it->epoch = ++lastEpoch;
  }
  return *it;
}

QString textOf(const QHash<QString, QString>& map) {
  Json object = Json::object();
  for (auto it = map.cbegin(); it != map.cend(); ++it) object[it.key().toStdString()] = it.value();
  return QString::fromUtf8(dumpJson(object));
}

QCoro::Task<bool> write(QString setting, QString text) {
  try {
    co_await Vault::saveSetting(setting, text);
    co_return true;
  } catch (...) {
    // A lost draft save is not worth an error: the drafts stay in memory.
    co_return false;
  }
}

// Starts writing the account's whole map when it changed since the last write.
void saveNow(const QString& userId) {
  const auto it = accounts().find(userId);
  if (it == accounts().end() || !it->unsaved) return;
  it->unsaved = false;
  launch(write(settingOf(userId), textOf(it->map)));
}

QTimer& saveTimer() {
  static QTimer* timer = [] {
    auto* t = new QTimer(&DraftSignals::instance());
    t->setSingleShot(true);
    t->setInterval(1000);
    QObject::connect(t, &QTimer::timeout, [] {
      for (const QString& userId : accounts().keys()) saveNow(userId);
    });
    return t;
  }();
  return *timer;
}

// A stored setting's drafts; chats that already have one keep it. Whether any was taken.
bool takeStored(AccountDrafts& account, const std::optional<QString>& stored) {
  const std::optional<Json> value = parseJson(stored.value_or(QStringLiteral("{}")).toUtf8());
  if (!value || !value->is_object()) return false;
  bool took = false;
  for (auto it = value->begin(); it != value->end(); ++it) {
    const std::optional<QString> draft = zv::text(it.value());
    const QString chatId = QString::fromStdString(it.key());
    if (!draft || draft->trimmed().isEmpty() || chatId.isEmpty() || account.map.contains(chatId)) continue;
    account.map.insert(chatId, cutUnits(*draft, kMaxDraft));
    took = true;
    emit DraftSignals::instance().changed(chatId);
  }
  return took;
}

// The inherited drafts go into the account's own setting; only once that is written is the old setting
// emptied, so a refused write loses nothing.
QCoro::Task<> moveOldDrafts(QString userId) {
  const auto it = accounts().find(userId);
  if (it == accounts().end()) co_return;
  it->unsaved = false;
  if (co_await write(settingOf(userId), textOf(it->map))) {
    co_await write(kOldSetting, QStringLiteral("{}"));
  } else if (const auto again = accounts().find(userId); again != accounts().end()) {
    again->unsaved = true;
  }
}

// Waits while another call reads the account's drafts, at most kReadWait.
QCoro::Task<> waitForRead(QString userId) {
  const auto deadline = std::chrono::steady_clock::now() + kReadWait;
  for (;;) {
    const auto it = accounts().find(userId);
    if (it == accounts().end() || !it->reading) co_return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) co_return;
    co_await qCoro(&DraftSignals::instance(), &DraftSignals::loaded, left);
  }
}

}  // namespace

DraftSignals& DraftSignals::instance() {
  static DraftSignals signals_;
  return signals_;
}

const QHash<QString, QString>& chatDrafts(const QString& userId) {
  static const QHash<QString, QString> none;
  const auto it = accounts().constFind(userId);
  return it == accounts().cend() ? none : it->map;
}

bool draftSavePending() { return saveTimer().isActive(); }

void keepDraft(const QString& userId, const QString& chatId, const QString& text) {
  if (userId.isEmpty() || chatId.isEmpty()) return;
  AccountDrafts& account = accountOf(userId);
  const QString draft = text.trimmed().isEmpty() ? QString() : cutUnits(text, kMaxDraft);
  if (draft == account.map.value(chatId)) return;
  if (draft.isEmpty())
    account.map.remove(chatId);
  else
    account.map.insert(chatId, draft);
  account.unsaved = true;
  emit DraftSignals::instance().changed(chatId);
  saveTimer().start();
}

QCoro::Task<> loadDrafts(QString userId) {
  if (userId.isEmpty()) co_return;
  if (accountOf(userId).reading) {
    co_await waitForRead(userId);
    co_return;
  }
  AccountDrafts& account = accountOf(userId);
  if (account.loaded) co_return;
  account.loaded = true;
  account.reading = true;
  const quint64 epoch = account.epoch;
  std::optional<QString> stored;
  bool read = true;
  try {
    stored = co_await Vault::setting(settingOf(userId));
  } catch (...) {
    read = false;
  }
  // Only an account that has never stored drafts of its own inherits the old ones.
  std::optional<QString> old;
  const bool inherits = read && !stored && heir() == userId;
  if (inherits) {
    try {
      old = co_await Vault::setting(kOldSetting);
    } catch (...) {
      old.reset();
    }
  }
  // Signed out (or reset by a test) while reading: the answer belongs to an earlier session.
  const auto it = accounts().find(userId);
  if (it == accounts().end() || it->epoch != epoch) co_return;
  if (read) takeStored(*it, stored);
  if (inherits) heir().clear();
  const bool inherited = old && takeStored(*it, old);
  it->reading = false;
  emit DraftSignals::instance().loaded(userId);
  if (inherited) co_await moveOldDrafts(userId);
}

void forgetDrafts(const QString& userId) {
  saveNow(userId);
  const auto it = accounts().find(userId);
  if (it == accounts().end()) return;
  const bool reading = it->reading;
  accounts().erase(it);
  if (reading) emit DraftSignals::instance().loaded(userId);
}

void inheritOldDrafts(const QString& userId) { heir() = userId; }

void resetDraftsForTest() {
  QStringList reading;
  for (auto it = accounts().cbegin(); it != accounts().cend(); ++it)
    if (it->reading) reading << it.key();
  accounts().clear();
  heir().clear();
  saveTimer().stop();
  for (const QString& userId : reading) emit DraftSignals::instance().loaded(userId);
}

}  // namespace zv
