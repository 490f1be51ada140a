#pragma once
// The opened chat keys of one session, by conversation and key version.
#include <QByteArray>
#include <QHash>
#include <QString>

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

  // Takes in what another cache opened (on a worker) and empties it; keys held here stay.
  void absorb(ChatKeys& other);

  // The 32-byte chat key of a conversation and version: from the cache, else unwrapped from my copy in
  // the conversation record with my private scalar and kept. ZvCryptoException when there is none.
  QByteArray key(const ChatThread& thread, int version, const QByteArray& privateScalar);
  bool holds(const QString& conversationId, int version) const;
  // Forgets every key of a conversation, when its key changed.
  void forget(const QString& conversationId);
  void clear();

 private:
  QByteArray unwrap(const QString& name, const QString& wrapped, const QString& wrappedBy,
                    const QByteArray& privateScalar);

  QHash<QString, QByteArray> keys_;  // "conversation id:version" -> key
  // Copies that did not open, by name and envelope, with the failure: the same inputs would fail
  // again, so the public-key work is not repeated for every message sealed under them.
  QHash<QString, QString> unopened_;
};

}  // namespace zv
