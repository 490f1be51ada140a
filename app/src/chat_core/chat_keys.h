#pragma once
// The opened chat keys of one session, by conversation and key version.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>

namespace zv {

class ChatThread;

// The two failures of fetching a chat key, English in both languages.
inline constexpr char kKeyWaiting[] = "This chat is waiting for its key from another member.";
inline constexpr char kNoKeyCopy[] = "No copy of this key";

class ChatKeys {
 public:
  ChatKeys() = default;
  ChatKeys(const ChatKeys&) = delete;
  ChatKeys& operator=(const ChatKeys&) = delete;
  ~ChatKeys();

  // The 32-byte chat key of a conversation and version: from the cache, else unwrapped from my copy in
  // the conversation record with my private scalar and kept. ZvCryptoException when there is none.
  QByteArray key(const ChatThread& thread, int version, const QByteArray& privateScalar);
  bool holds(const QString& conversationId, int version) const;
  // Whether a copy of a conversation's key may be opened: `current` for the current version, and the
  // public key that wrapped it. A copy wrapped by someone else could be a key that others know. Unset,
  // every wrapper is taken.
  std::function<bool(const ChatThread& thread, bool current, const QString& wrappedBy)> trusts;
  // Forgets every key of a conversation, when its key changed.
  void forget(const QString& conversationId);
  void clear();

 private:
  QByteArray unwrap(const ChatThread& thread, bool current, const QString& name, const QString& wrapped, const QString& wrappedBy,
                    const QByteArray& privateScalar);

  QHash<QString, QByteArray> keys_;  // "conversation id:version" -> key
  // Copies that did not open, by name and envelope, with the failure: the same inputs would fail
  // again, so the public-key work is not repeated for every message sealed under them.
  QHash<QString, QString> unopened_;
};

}  // namespace zv
