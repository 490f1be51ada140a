// Taking in what the server sends: conversation records, message records and side records.
#include <algorithm>

#include "chat_core/bootstrap.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "base/work_pool.h"

namespace zv {

namespace {

const QString kDirect = QStringLiteral("direct");
const QString kGroup = QStringLiteral("group");

// A record without a usable `key_version` reads as version 0, so two records that both lack one
// count as the same version.
qint64 versionOf(const Json& record) { return cutWhole(record, "key_version").value_or(0); }

// My copy of the current key and its version are unchanged.
bool sameKey(const Json& before, const Json& now) {
  // A copy that appears or disappears counts as a change, and so does a new version around an
  // equal copy: the same `wrapped_key` going from version 3 to 4 gives false.
  const Json* was = member(before, "wrapped_key");
  const Json* is = member(now, "wrapped_key");
  const bool sameCopy = (!was && !is) || (was && is && *was == *is);
  return sameCopy && versionOf(before) == versionOf(now);
}

bool needsKey(const Json& person) { return person.is_object() && isTrue(person, "needs_key"); }

}  // namespace

// Without my own wrapped copy there is no key to pass on, so nothing is asked. The rekey mark is
// tested before `e2e`, so a marked group asks for work even when its record is not flagged
// end-to-end. This is only a first filter: `_sharesOf` and `rekeyGroups` check the record again
// before anything is sent.
bool asksKeyWork(const Json& record) {
  if (!hasValue(record, "wrapped_key")) return false;
  const std::optional<QString> type = text(record, "type");
  if (type == kGroup && isTrue(record, "needs_rekey")) return true;
  if (!isTrue(record, "e2e")) return false;
  if (type == kDirect) {
    const Json* other = member(record, "other");
    return other && needsKey(*other);
  }
  const Json* members = member(record, "members");
  return members && members->is_array() && std::any_of(members->begin(), members->end(), needsKey);
}

namespace {

// Records with a text `id` into the map; gives the ids taken in. The list's values are moved in, so a
// large record is not copied.
QStringList keepRecords(QHash<QString, Json>& records, Json&& list, bool merge) {
  QStringList ids;
  if (!list.is_array()) return ids;
  for (Json& entry : list) {
    const std::optional<QString> id = entry.is_object() ? text(entry, "id") : std::nullopt;
    if (!id) continue;
    const auto held = records.find(*id);
    if (merge && held != records.end()) {
      // Merging goes field by field: a field missing from the new entry keeps its held value,
      // where the other branch replaces the whole record.
      for (auto field = entry.begin(); field != entry.end(); ++field) (*held)[field.key()] = std::move(field.value());
    } else {
      records.insert(*id, std::move(entry));
    }
    ids.push_back(*id);
  }
  return ids;
}

QStringList keepRecords(QHash<QString, Json>& records, const Json& list, bool merge) {
  // The copy leaves the caller's list intact, since the overload called here moves the values out.
  return keepRecords(records, Json(list), merge);
}

}  // namespace

// The list is taken as complete: a held conversation it does not name is dropped, so an empty
// array drops them all, while a value that is not an array changes nothing. Returns the ids added,
// changed or dropped.
QSet<QString> ChatCore::_chats(Json list, const std::vector<PolledChat>* polled) {
  QSet<QString> touched;
  if (!list.is_array()) return touched;
  // `polled` is matched to the list by position, so with a different length it is ignored and each
  // record is read here instead.
  if (polled && polled->size() != list.size()) polled = nullptr;
  QSet<QString> listed;
  bool remembered = false;
  std::size_t index = 0;
  for (Json& record : list) {
    // The index moves on before any `continue`, or a skipped record would shift all later matches.
    const PolledChat* read = polled ? &(*polled)[index++] : nullptr;
    const std::optional<QString> id = read ? read->id : record.is_object() ? text(record, "id") : std::nullopt;
    if (!id) continue;
    listed.insert(*id);
    const bool asks = read ? read->asks : asksKeyWork(record);
    auto slot = slots_.find(*id);
    if (slot == slots_.end()) {
      remembered = _remember(*_revive(*id, std::move(record))) || remembered;
      slots_[*id].keyWork = asks;
      touched.insert(*id);
      continue;
    }
    // Set before the equality test, so the flag is refreshed for unchanged records too.
    slot->keyWork = asks;
    ChatThread& thread = *slot->thread;
    // The comparison made earlier holds only while the thread still has the very data it was made
    // with; otherwise the records are compared here.
    const bool comparedThere = read && read->comparedWith && thread.sharedData() == read->comparedWith;
    if (comparedThere ? read->same : thread.data() == record) continue;
    // Must come before `setData`, which replaces the old record this compares with.
    if (!sameKey(thread.data(), record)) keys_.forget(*id);
    thread.setData(std::move(record));
    // `_remember` stands first so that it runs even when `remembered` is already true.
    remembered = _remember(thread) || remembered;
    touched.insert(*id);
  }
  // What is left of a long list (the records equal to those held) is freed on a worker: freeing a
  // thousand records would hold up the UI thread for milliseconds.
  if (list.size() >= kFreeAwayFrom) freeOnWorker(std::move(list));
  if (remembered) _memoryChanged();
  // `listed` is a set, so an id sent twice counts once and cannot hide a dropped conversation.
  if (listed.size() == static_cast<qsizetype>(order_.size())) return touched;
  std::erase_if(order_, [&](const ThreadPtr& thread) {
    const QString id = thread->id();
    if (listed.contains(id)) return false;
    slots_.remove(id);
    keys_.forget(id);
    _retire(thread);
    touched.insert(id);
    return true;
  });
  return touched;
}

QSet<QString> ChatCore::_ingest(const Json& list, bool moveCursor) {
  QSet<QString> touched;
  if (!list.is_array()) return touched;
  for (const Json& record : list) {
    if (!record.is_object()) continue;
    // The cursor moves before the conversation is looked up, so a record for an unknown one still
    // advances it. It ends on the last id in list order, not the greatest.
    if (moveCursor)
      if (std::optional<QString> id = valueText(record, "id")) after_ = std::move(*id);
    const std::optional<QString> conversationId = valueText(record, "conversation_id");
    const auto slot = conversationId ? slots_.find(*conversationId) : slots_.end();
    if (slot == slots_.end()) continue;
    touched.insert(*conversationId);
    _storedByServer(record);
    if (std::optional<ChatMessage> message = _decode(*slot->thread, record))
      slot->index.place(slot->thread->messages, std::move(*message));
  }
  return touched;
}

QStringList ChatCore::keepMichango(const Json& list) { return keepRecords(michango_, list, true); }

QStringList ChatCore::keepMichango(Json&& list) { return keepRecords(michango_, std::move(list), true); }

QStringList ChatCore::keepOrders(const Json& list) { return keepRecords(orders_, list, false); }

QStringList ChatCore::keepOrders(Json&& list) { return keepRecords(orders_, std::move(list), false); }

QStringList ChatCore::keepDebts(const Json& list) { return keepRecords(debts_, list, false); }

QStringList ChatCore::keepDebts(Json&& list) { return keepRecords(debts_, std::move(list), false); }

}  // namespace zv
