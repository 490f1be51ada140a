#pragma once
// The opened chat keys of one session, by conversation and key version.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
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

// A chat key this device opened in an earlier run, with the digest of the copy it was opened from (my
// copy's envelope and the public key that wrapped it): it stands in for opening that same copy again,
// the public-key work of a start with many sealed chats. Kept in the secure storage with the session.
struct KeptKey {
  QByteArray digest;
  QByteArray key;
};
using KeptKeys = QHash<QString, KeptKey>;  // "conversation id:version" -> key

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
  // Keys kept from earlier runs: a copy whose digest matches is not opened again, once its wrapper is
  // trusted as for any copy. Read only: the caches of a load's workers share it.
  std::shared_ptr<const KeptKeys> kept;
  // Every key held now, with the digest of the copy it came from: what to keep for the next run.
  KeptKeys keptNow() const;
  // Forgets every key of a conversation, when its key changed.
  void forget(const QString& conversationId);
  void clear();

 private:
  QByteArray unwrap(const ChatThread& thread, bool current, const QString& name, const QString& wrapped, const QString& wrappedBy,
                    const QByteArray& privateScalar);

  QHash<QString, QByteArray> keys_;  // "conversation id:version" -> key
  QHash<QString, QByteArray> digests_;  // the same names -> the digest of the copy each came from
  // Copies that did not open, by name and envelope, with the failure: the same inputs would fail
  // again, so the public-key work is not repeated for every message sealed under them.
  QHash<QString, QString> unopened_;
};

}  // namespace zv
