#include "drafts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "async.h"
#include "vault.h"

namespace zv {
namespace {

constexpr int kMaxDraft = 4000;

QHash<QString, QString>& drafts() {
  static QHash<QString, QString> map;
  return map;
}

bool loadedOnce = false;

QCoro::Task<> saveDrafts() {
  QJsonObject object;
  for (auto it = drafts().cbegin(); it != drafts().cend(); ++it) object.insert(it.key(), it.value());
  const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
  try {
    co_await Vault::saveSetting(QStringLiteral("drafts"), text);
  } catch (...) {
    // A lost draft save is not worth an error: the drafts stay in memory.
  }
}

QTimer& saveTimer() {
  static QTimer* timer = [] {
    auto* t = new QTimer(&DraftSignals::instance());
    t->setSingleShot(true);
    t->setInterval(1000);
    QObject::connect(t, &QTimer::timeout, [] { launch(saveDrafts()); });
    return t;
  }();
  return *timer;
}

}  // namespace

DraftSignals& DraftSignals::instance() {
  static DraftSignals signals_;
  return signals_;
}

const QHash<QString, QString>& chatDrafts() { return drafts(); }

void keepDraft(const QString& chatId, const QString& text) {
  if (chatId.isEmpty()) return;
  const QString before = drafts().value(chatId);
  if (text.trimmed().isEmpty()) {
    drafts().remove(chatId);
  } else {
    drafts().insert(chatId, text.left(kMaxDraft));
  }
  if (drafts().value(chatId) != before) emit DraftSignals::instance().changed(chatId);
  saveTimer().start();
}

QCoro::Task<> loadDrafts() {
  if (loadedOnce) co_return;
  loadedOnce = true;
  std::optional<QString> stored;
  try {
    stored = co_await Vault::setting(QStringLiteral("drafts"));
  } catch (...) {
    co_return;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(stored.value_or(QStringLiteral("{}")).toUtf8());
  if (!doc.isObject()) co_return;
  const QJsonObject object = doc.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.value().isString()) continue;
    const QString text = it.value().toString();
    if (text.trimmed().isEmpty() || drafts().contains(it.key())) continue;
    drafts().insert(it.key(), text.left(kMaxDraft));
    emit DraftSignals::instance().changed(it.key());
  }
}

void resetDraftsForTest() {
  drafts().clear();
  loadedOnce = false;
  saveTimer().stop();
}

}  // namespace zv
