#pragma once
// The opened chat keys of one session, by conversation and key version.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zv {

class ChatThread;

// The two failures of fetching a chat key, English in both languages.
inline constexpr char kKeyWaiting[] = "This chat is waiting for its key from another member.";
inline constexpr char kNoKeyCopy[] = "No copy of this key";

// Whether a copy of a conversation's key wrapped by a public key may be opened, from plain copies of
// what this device knows (my keys, and the public keys seen for each person): the current key only
// from a member (or me), an older one from anyone known. A plain value, so workers may use it.
struct WrapperTrust {
  QString myKey;      // from my private scalar
  QString publicKey;  // my public key as the server lists it
  QHash<QString, QStringList> keysSeen;  // user id -> public keys seen, oldest first
  bool operator()(const ChatThread& thread, bool current, const QString& wrappedBy) const;
};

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
  // Whether a copy of a conversation's key may be opened: `current` for the current version, and the
  // public key that wrapped it. A copy wrapped by someone else could be a key that others know. Unset,
  // every wrapper is taken.
  std::function<bool(const ChatThread& thread, bool current, const QString& wrappedBy)> trusts;
  // The language of its failures; unset, the app's at the time (a cache used on a worker sets it).
  std::optional<bool> textsInSwahili;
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
