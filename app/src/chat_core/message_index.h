#pragma once
// Where messages sit in a conversation's list, so that taking in a record does not scan the whole
// history. The list stays the truth: the index rebuilds itself when the list changed behind its back.
// A short list is scanned and keeps no index: with a thousand chats of a few messages each, their
// hashes would cost more memory than the scans cost time.
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "chat_core/models.h"

namespace zv {

class MessageIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr std::size_t kScanUpTo = 32;  // lists this long or shorter are scanned

  // The first message with the id or, when a client id is given, the first waiting message (one
  // without an id) with that client id; npos when none. An empty id matches nothing.
  std::size_t find(const std::vector<ChatMessage>& list, const QString& id,
                   const std::optional<QString>& clientId = std::nullopt);
  // Puts the message in place of the first match (by id or client id), else at the end.
  void place(std::vector<ChatMessage>& list, ChatMessage message);
  // Replaces the first message with the same id; false (and nothing changes) when none is held.
  bool replaceHeld(std::vector<ChatMessage>& list, ChatMessage message);
  void reset();

 private:
  void rebuild(const std::vector<ChatMessage>& list);
  void keepKeys(const ChatMessage& message, std::size_t at);
  std::size_t lookup(const QString& id, const std::optional<QString>& clientId) const;
  void putAt(std::vector<ChatMessage>& list, std::size_t at, ChatMessage message);

  QHash<QString, std::size_t> byId_;
  QHash<QString, std::size_t> byClientId_;
  std::size_t size_ = 0;
  bool stale_ = true;
};

}  // namespace zv
