// What this device remembers of the account's chats between runs: the conversations it saw end-to-end
// and the public keys it saw for each person. The server's records can change both; the device does
// not take such a change silently.
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>

#include "base/async.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/step_clock.h"
#include "account/vault.h"
#include "base/work_pool.h"

namespace zv {

namespace {

constexpr qsizetype kKeysPerPerson = 16;   // older keys beyond these are forgotten
constexpr qsizetype kPeopleKept = 20000;   // people beyond these are not remembered

const QString kDroppedTag = QStringLiteral("e2e_off");

QString memorySetting(const QString& userId) { return QStringLiteral("sealed_") + userId; }

// A stored memory at least this long is read away from the UI thread.
constexpr qsizetype kMemoryReadOnWorkerFrom = 16 * 1024;

// The stored memory as read: the end-to-end conversation ids, and each person's keys (oldest first, no
// more than kept per person, people with none left out). Safe on any thread.
struct StoredMemory {
  QStringList e2e;
  std::vector<std::pair<QString, QStringList>> keys;
};

// The memory as stored: ids and people in order, each person's keys oldest first.
QString dumpMemory(const QSet<QString>& e2eSeen, const QHash<QString, QStringList>& keysSeen) {
  QStringList ids = e2eSeen.values();
  ids.sort();
  Json e2e = Json::array();
  for (const QString& id : ids) e2e.push_back(id);
  QStringList people = keysSeen.keys();
  people.sort();
  Json keys = Json::object();
  for (const QString& person : people) {
    Json list = Json::array();
    for (const QString& key : keysSeen.value(person)) list.push_back(key);
    keys[person.toStdString()] = std::move(list);
  }
  Json memory = Json::object();
  memory["e2e"] = std::move(e2e);
  memory["keys"] = std::move(keys);
  return QString::fromUtf8(dumpJson(memory));
}

// One worker for the dumps of every engine: they end in the order they were asked for.
QThreadPool& memoryPool() {
  static QThreadPool pool;
  static const bool sized = [] {
    pool.setMaxThreadCount(1);
    return true;
  }();
  (void)sized;
  return pool;
}

StoredMemory readStoredMemory(const QString& stored) {
  StoredMemory out;
  const std::optional<Json> memory = parseJson(stored.toUtf8());
  if (!memory || !memory->is_object()) return out;
  if (const Json* ids = member(*memory, "e2e"); ids && ids->is_array())
    for (const Json& id : *ids)
      if (id.is_string()) out.e2e.append(QString::fromStdString(id.get<std::string>()));
  if (const Json* keys = member(*memory, "keys"); keys && keys->is_object()) {
    for (const auto& [id, list] : keys->items()) {
      if (!list.is_array()) continue;
      if (static_cast<qsizetype>(out.keys.size()) >= kPeopleKept) break;
      QStringList kept;
      for (const Json& key : list)
        if (key.is_string() && kept.size() < kKeysPerPerson) kept.append(QString::fromStdString(key.get<std::string>()));
      if (!kept.isEmpty()) out.keys.emplace_back(QString::fromStdString(id), std::move(kept));
    }
  }
  return out;
}

bool holdsPerson(const ChatThread& thread, const QString& userId) {
  const std::vector<const Json*> people = peopleOf(thread);
  return std::any_of(people.begin(), people.end(),
                     [&](const Json* person) { return valueText(*person, "id") == userId; });
}

}  // namespace

bool SeenMemory::noteSealed(const QString& id, bool sealed) {
  if (!sealed || e2e.contains(id)) return false;
  e2e.insert(id);
  ++version;
  return true;
}

bool SeenMemory::noteKey(const QString& me, const QString& id, const QString& key, const Json* person) {
  if (id.isEmpty() || id == me || key.isEmpty()) return false;
  // Read first: a memory shared with a copy is only copied when it changes.
  const auto seen = keys.constFind(id);
  if (seen == keys.cend()) {
    if (keys.size() >= kPeopleKept) return false;
    keys.insert(id, QStringList{key});
    ++version;
    return true;
  }
  if (seen->last() == key) return false;
  QStringList& held = keys[id];
  held.removeAll(key);
  held.append(key);
  while (held.size() > kKeysPerPerson) held.removeFirst();
  changed.insert(id, person ? personName(*person) : QString());
  ++version;
  return true;
}


QHash<QString, QString> SeenMemory::takeChanged() {
  if (changed.isEmpty()) return {};
  ++version;
  return std::exchange(changed, {});
}

void ChatCore::_markKept(ChatThread& thread) const { thread.e2eKept = seen_.e2e.contains(thread.id()); }

bool ChatCore::_remember(ChatThread& thread) {
  const QString id = thread.id();
  bool changed = seen_.noteSealed(id, thread.e2e());
  thread.e2eKept = seen_.e2e.contains(id);
  for (const Json* person : peopleOf(thread)) changed = _rememberKey(*person) || changed;
  return changed;
}

bool ChatCore::_rememberKey(const Json& person) {
  const std::optional<QString> id = valueText(person, "id");
  return id && seen_.noteKey(userId_, *id, text(person, "public_key").value_or(QString()), &person);
}

bool WrapperTrust::operator()(const ChatThread& thread, bool current, const QString& wrappedBy) const {
  if (wrappedBy.isEmpty()) return false;
  if (wrappedBy == myKey || wrappedBy == publicKey) return true;
  for (const Json* person : peopleOf(thread)) {
    const QString id = valueText(*person, "id").value_or(QString());
    if (text(*person, "public_key") == wrappedBy || keysSeen.value(id).contains(wrappedBy)) return true;
  }
  // An older key may have come from someone who has left since.
  if (!current)
    return std::any_of(keysSeen.cbegin(), keysSeen.cend(), [&](const QStringList& keys) { return keys.contains(wrappedBy); });
  return false;
}

WrapperTrust ChatCore::_wrapperTrust(const QString& publicKey) const { return {myKey_, publicKey, seen_.keys}; }

bool ChatCore::_trustsWrapper(const ChatThread& thread, bool current, const QString& wrappedBy) const {
  return _wrapperTrust(publicKey())(thread, current, wrappedBy);
}

bool ChatCore::_notice(ChatThread& thread, const QString& tag, const QString& line) {
  const bool told = std::any_of(thread.messages.begin(), thread.messages.end(), [&](const ChatMessage& message) {
    return message.id.isEmpty() && message.kind == u"system" && valueText(message.data, "local") == tag;
  });
  if (told) return false;
  ChatMessage notice;
  notice.conversationId = thread.id();
  notice.kind = QStringLiteral("system");
  notice.text = line;
  notice.time = clock();
  notice.data = Json{{"local", tag}};
  thread.messages.push_back(std::move(notice));
  _listChanged(thread);
  return true;
}

QSet<QString> ChatCore::_tellNotices() {
  QSet<QString> told;
  for (const ThreadPtr& thread : order_)
    if (thread->e2eDropped() &&
        _notice(*thread, kDroppedTag,
              zv::tr("This chat was end-to-end encrypted, and the server now says it is not. Your messages here "
                     "stay encrypted; messages that come without encryption are marked.",
                     "Chat hii ilikuwa na end-to-end encryption, na sasa seva inasema haina. Ujumbe wako hapa "
                     "unabaki na encryption; ujumbe unaokuja bila encryption unawekewa alama.")))
      told.insert(thread->id());
  const QHash<QString, QString> keyChanged = seen_.takeChanged();
  for (auto changed = keyChanged.cbegin(); changed != keyChanged.cend(); ++changed) {
    const QString name = changed.value().isEmpty() ? zv::tr("A member", "Mwanachama") : changed.value();
    const QString tag =
        QStringLiteral("key:") + changed.key() + QLatin1Char(':') + seen_.keys.value(changed.key()).last();
    for (const ThreadPtr& thread : order_)
      if (holdsPerson(*thread, changed.key()) &&
          _notice(*thread, tag, zv::tr("%1's security code changed.", "Security code ya %1 imebadilika.").arg(name)))
        told.insert(thread->id());
  }
  return told;
}

void ChatCore::_memoryChanged() {
  if (!memoryLoaded_ || memoryReading_) {
    memoryDirty_ = true;
    return;
  }
  launch(_saveDeviceMemory());
}

QCoro::Task<> ChatCore::_loadDeviceMemory() {
  auto self = shared_from_this();
  if (self->memoryLoaded_) co_return;
  self->memoryLoaded_ = true;
  self->memoryReading_ = true;
  std::optional<QString> stored;
  try {
    stored = co_await Vault::setting(memorySetting(self->userId_));
  } catch (const std::exception&) {
  }
  // A large memory (many chats and people) is read on a worker.
  StoredMemory memory;
  if (stored && stored->size() >= kMemoryReadOnWorkerFrom)
    memory = co_await QtConcurrent::run(&workPool(), &readStoredMemory, *stored);
  else if (stored)
    memory = readStoredMemory(*stored);
  self->memoryReading_ = false;
  steps::Timed timed("take device memory");
  SeenMemory& seen = self->seen_;
  for (const QString& id : memory.e2e) seen.e2e.insert(id);
  for (auto& [id, kept] : memory.keys) {
    if (seen.keys.size() >= kPeopleKept) break;
    // Keys seen in this run before the memory was read are the newer ones.
    for (const QString& newer : seen.keys.value(id)) {
      kept.removeAll(newer);
      kept.append(newer);
    }
    while (kept.size() > kKeysPerPerson) kept.removeFirst();
    seen.keys.insert(id, kept);
  }
  ++seen.version;
  for (const ThreadPtr& thread : self->order_) self->_markKept(*thread);
  if (self->memoryDirty_) {
    self->memoryDirty_ = false;
    co_await self->_saveDeviceMemory();
  }
}

QCoro::Task<> ChatCore::_saveDeviceMemory() {
  auto self = shared_from_this();
  if (!self->memoryLoaded_ || self->memoryReading_) {
    self->memoryDirty_ = true;
    co_return;
  }
  // The text is made on a worker from a copy of the memory as it is now; the dumps run one after
  // another, so that the saves keep their order.
  const QString text = co_await QtConcurrent::run(&memoryPool(), &dumpMemory, self->seen_.e2e, self->seen_.keys);
  try {
    co_await Vault::saveSetting(memorySetting(self->userId_), text);
  } catch (const std::exception&) {
    // Kept in memory for this run; the next change tries again.
  }
}

}  // namespace zv
