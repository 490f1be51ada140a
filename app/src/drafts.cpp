#include "drafts.h"

#include <QTimer>
#include <chrono>

#include <qcoro/qcorosignal.h>

#include "async.h"
#include "json.h"
#include "text_cut.h"
#include "vault.h"

namespace zv {
namespace {

constexpr qsizetype kMaxDraft = 4000;
// How long a second reader waits for the first read of the run.
constexpr std::chrono::seconds kReadWait{10};

QHash<QString, QString>& drafts() {
  static QHash<QString, QString> map;
  return map;
}

bool loadedOnce = false;
bool reading = false;
int run = 0;  // moves on with every test reset

QCoro::Task<> saveDrafts() {
  Json object = Json::object();
  for (auto it = drafts().cbegin(); it != drafts().cend(); ++it) object[it.key().toStdString()] = it.value();
  const QString text = QString::fromUtf8(dumpJson(object));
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

// The stored setting's drafts; chats that already have one keep it.
void takeStored(const std::optional<QString>& stored) {
  const std::optional<Json> value = parseJson(stored.value_or(QStringLiteral("{}")).toUtf8());
  if (!value || !value->is_object()) return;
  for (auto it = value->begin(); it != value->end(); ++it) {
    const std::optional<QString> draft = zv::text(it.value());
    const QString chatId = QString::fromStdString(it.key());
    if (!draft || draft->trimmed().isEmpty() || chatId.isEmpty() || drafts().contains(chatId)) continue;
    drafts().insert(chatId, cutUnits(*draft, kMaxDraft));
    emit DraftSignals::instance().changed(chatId);
  }
}

}  // namespace

DraftSignals& DraftSignals::instance() {
  static DraftSignals signals_;
  return signals_;
}

const QHash<QString, QString>& chatDrafts() { return drafts(); }

bool draftSavePending() { return saveTimer().isActive(); }

void keepDraft(const QString& chatId, const QString& text) {
  if (chatId.isEmpty()) return;
  const QString draft = text.trimmed().isEmpty() ? QString() : cutUnits(text, kMaxDraft);
  if (draft == drafts().value(chatId)) return;
  if (draft.isEmpty())
    drafts().remove(chatId);
  else
    drafts().insert(chatId, draft);
  emit DraftSignals::instance().changed(chatId);
  saveTimer().start();
}

QCoro::Task<> loadDrafts() {
  if (reading) {
    co_await qCoro(&DraftSignals::instance(), &DraftSignals::loaded, kReadWait);
    co_return;
  }
  if (loadedOnce) co_return;
  loadedOnce = true;
  reading = true;
  const int myRun = run;
  std::optional<QString> stored;
  bool read = true;
  try {
    stored = co_await Vault::setting(QStringLiteral("drafts"));
  } catch (...) {
    read = false;
  }
  // Reset by a test while reading: the answer belongs to an earlier run.
  if (myRun != run) co_return;
  if (read) takeStored(stored);
  reading = false;
  emit DraftSignals::instance().loaded();
}

void resetDraftsForTest() {
  drafts().clear();
  loadedOnce = false;
  ++run;
  if (reading) {
    reading = false;
    emit DraftSignals::instance().loaded();
  }
  saveTimer().stop();
}

}  // namespace zv
