#include "chat_core/message_index.h"

#include <algorithm>

namespace zv {

namespace {

// Keeps the first position of a key.
void keepFirst(QHash<QString, std::size_t>& index, const QString& key, std::size_t at) {
  if (!index.contains(key)) index.insert(key, at);
}

// True when both ids are server numbers and a comes after b.
bool laterId(const QString& a, const QString& b) {
  bool aNumber = false, bNumber = false;
  const qlonglong x = a.toLongLong(&aNumber), y = b.toLongLong(&bNumber);
  return aNumber && bNumber && x > y;
}

}  // namespace

// A waiting message has no id yet: only its client id names it. Client ids name nothing else, so a
// stored message of another sender never takes the place of a message with the same client id.
void MessageIndex::keepKeys(const ChatMessage& message, std::size_t at) {
  if (!message.id.isEmpty())
    keepFirst(byId_, message.id, at);
  else if (message.clientId)
    keepFirst(byClientId_, *message.clientId, at);
}

void MessageIndex::reset() {
  byId_.clear();
  byClientId_.clear();
  size_ = 0;
  stale_ = true;
}

void MessageIndex::rebuild(const std::vector<ChatMessage>& list) {
  byId_.clear();
  byClientId_.clear();
  byId_.reserve(static_cast<qsizetype>(list.size()));
  for (std::size_t at = 0; at < list.size(); ++at) keepKeys(list[at], at);
  size_ = list.size();
  stale_ = false;
}

std::size_t MessageIndex::lookup(const QString& id, const std::optional<QString>& clientId) const {
  std::size_t found = id.isEmpty() ? npos : byId_.value(id, npos);
  if (clientId) found = std::min(found, byClientId_.value(*clientId, npos));
  return found;
}

std::size_t MessageIndex::find(const std::vector<ChatMessage>& list, const QString& id,
                               const std::optional<QString>& clientId) {
  const auto matches = [&](std::size_t at) {
    const ChatMessage& held = list[at];
    return held.id.isEmpty() ? clientId && held.clientId == clientId : held.id == id;
  };
  if (list.size() <= kScanUpTo) {
    reset();  // a list that shrank lets its hashes go
    for (std::size_t at = 0; at < list.size(); ++at)
      if (matches(at)) return at;
    return npos;
  }
  if (stale_ || size_ != list.size()) rebuild(list);
  std::size_t found = lookup(id, clientId);
  if (found != npos && !matches(found)) {
    // The list was changed in place by someone else.
    rebuild(list);
    found = lookup(id, clientId);
  }
  return found;
}

void MessageIndex::putAt(std::vector<ChatMessage>& list, std::size_t at, ChatMessage message) {
  ChatMessage& held = list[at];
  // Other positions may now be the first of the old or new keys: the next lookup rebuilds.
  if (held.id != message.id || held.clientId != message.clientId) stale_ = true;
  held = std::move(message);
}

void MessageIndex::place(std::vector<ChatMessage>& list, ChatMessage message) {
  const std::size_t at = find(list, message.id, message.clientId);
  if (at != npos) return putAt(list, at, std::move(message));
  // A message that reaches us after a later one of ours (sent meanwhile) goes back to its place.
  std::size_t slot = list.size();
  while (slot > 0 && laterId(list[slot - 1].id, message.id)) --slot;
  if (slot < list.size()) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(slot), std::move(message));
    stale_ = true;
    return;
  }
  if (!stale_) keepKeys(message, list.size());  // else the next lookup of a long list rebuilds
  list.push_back(std::move(message));
  size_ = list.size();
}

bool MessageIndex::replaceHeld(std::vector<ChatMessage>& list, ChatMessage message) {
  const std::size_t at = find(list, message.id);
  if (at == npos) return false;
  putAt(list, at, std::move(message));
  return true;
}

}  // namespace zv
