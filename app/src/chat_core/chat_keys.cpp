/*
 * Finds the key of a conversation and version, cheapest source first: the session cache, then a
 * key kept from an earlier run, and only then the public-key unwrapping of the copy in the
 * conversation record. The trust test runs before the last two, so a kept key gets no shortcut
 * past it. Keys, their digests and the failed attempts are all filed under names that begin with
 * the conversation id and version, which lets one prefix drop a conversation from the three
 * tables. Keys are wiped before their entries go.
 */
#include "chat_core/chat_keys.h"

#include <QCryptographicHash>

#include "chat_core/models.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

namespace {

// For example, conversation "c7" at version 3 gives "c7:3". The prefix search in forget depends on
// the id coming first and the colon following it.
QString nameOf(const QString& conversationId, int version) {
  return conversationId + QLatin1Char(':') + QString::number(version);
}

QString keyText(const Json& object, std::string_view key) { return text(object, key).value_or(QString()); }

// What names one copy of a key: its name, its envelope and the public key that wrapped it.
QByteArray copyDigest(const QString& name, const QString& wrapped, const QString& wrappedBy) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const QString* part : {&name, &wrapped, &wrappedBy}) {
    hash.addData(part->toUtf8());
    // The separator marks where each part ends, so moving characters from one part to the next
    // changes the digest.
    hash.addData(QByteArrayView("\n"));
  }
  return hash.result();
}

// My copy of an older key of the conversation; null when there is none.
const Json* oldCopy(const Json& record, int version) {
  const Json* list = member(record, "old_keys");
  if (!list || !list->is_array()) return nullptr;
  for (const Json& copy : *list) {
    // The first entry with the version wins if the list holds duplicates; entries that are not
    // objects are passed over.
    if (copy.is_object() && cutWhole(copy, "version") == version) return &copy;
  }
  return nullptr;
}

}  // namespace

ChatKeys::~ChatKeys() { clear(); }

void ChatKeys::absorb(ChatKeys& other) {
  for (auto it = other.keys_.begin(); it != other.keys_.end(); ++it)
    if (!keys_.contains(it.key())) {
      keys_.insert(it.key(), it.value());
      // A key without a digest brings an empty one along, and keptNow later leaves that key out.
      digests_.insert(it.key(), other.digests_.value(it.key()));
    }
  for (auto it = other.unopened_.cbegin(); it != other.unopened_.cend(); ++it)
    if (!unopened_.contains(it.key())) unopened_.insert(it.key(), it.value());
  // Has to come last, since it wipes and empties the tables the loops above read.
  other.clear();
}

QByteArray ChatKeys::key(const ChatThread& thread, int version, const QByteArray& privateScalar) {
  const QString name = nameOf(thread.id(), version);
  // A hit returns without reading the record or asking `trusts` again, so a key stays in use until
  // forget or clear removes it.
  if (const auto kept = keys_.constFind(name); kept != keys_.cend()) return *kept;
  const Json& record = thread.data();
  // The current version's envelope lies at the top level of the record, older ones in its
  // "old_keys" list. With current version 4, a request for 4 reads the record itself and one for 2
  // searches the list.
  if (version == thread.keyVersion()) {
    if (!hasValue(record, "wrapped_key") || !hasValue(record, "wrapped_by_key"))
      throw ZvCryptoException(QString::fromLatin1(kKeyWaiting));
    return unwrap(thread, true, name, keyText(record, "wrapped_key"), keyText(record, "wrapped_by_key"), privateScalar);
  }
  const Json* copy = oldCopy(record, version);
  if (!copy) throw ZvCryptoException(QString::fromLatin1(kNoKeyCopy));
  return unwrap(thread, false, name, keyText(*copy, "wrapped_key"), keyText(*copy, "wrapped_by_key"), privateScalar);
}

QByteArray ChatKeys::unwrap(const ChatThread& thread, bool current, const QString& name, const QString& wrapped,
                            const QString& wrappedBy, const QByteArray& privateScalar) {
  // A refusal is not entered in unopened_, so the same copy can still open later, once `trusts`
  // accepts its wrapper.
  if (trusts && !trusts(thread, current, wrappedBy)) {
    const bool swahili = textsInSwahili ? *textsInSwahili : isSwahili();
    throw ZvCryptoException(swahili ? QStringLiteral("Key ya chat hii imetumwa na mtu ambaye hayumo kwenye chat.")
                                    : QStringLiteral("This chat's key was shared by someone who is not in the chat."));
  }
  // The envelope and wrapper are part of the attempt, so a fresh copy of the same version is tried
  // even after an earlier one failed.
  const QString attempt = name + QLatin1Char('\n') + wrapped + QLatin1Char('\n') + wrappedBy;
  if (const auto failed = unopened_.constFind(attempt); failed != unopened_.cend()) throw ZvCryptoException(*failed);
  const QByteArray digest = copyDigest(name, wrapped, wrappedBy);
  if (kept) {
    const auto held = kept->constFind(name);
    // The digest ties the kept key to this exact copy; a rewrapped copy differs and takes the full
    // path below. A key of the wrong length is passed over too.
    if (held != kept->cend() && held->digest == digest && held->key.size() == ZvCrypto::kKeySize) {
      keys_.insert(name, held->key);
      digests_.insert(name, digest);
      return held->key;
    }
  }
  try {
    QByteArray key = ZvCrypto::unwrapChatKey(wrapped, privateScalar, wrappedBy);
    keys_.insert(name, key);
    digests_.insert(name, digest);
    return key;
  } catch (const ZvCryptoException& e) {
    unopened_.insert(attempt, QString::fromUtf8(e.what()));  // the text as thrown, not as shown
    throw;
  }
}

KeptKeys ChatKeys::keptNow() const {
  KeptKeys out;
  out.reserve(keys_.size());
  for (auto it = keys_.cbegin(); it != keys_.cend(); ++it) {
    const QByteArray digest = digests_.value(it.key());
    if (!digest.isEmpty()) out.insert(it.key(), KeptKey{digest, it.value()});
  }
  return out;
}

bool ChatKeys::holds(const QString& conversationId, int version) const {
  return keys_.contains(nameOf(conversationId, version));
}

void ChatKeys::forget(const QString& conversationId) {
  // The colon keeps other ids out: forgetting "c1" matches "c1:2" but not "c12:2".
  const QString prefix = conversationId + QLatin1Char(':');
  for (auto it = keys_.begin(); it != keys_.end();) {
    if (it.key().startsWith(prefix)) {
      ZvCrypto::wipe(*it);
      // Uses the iterator's key, so it must run before the erase that invalidates it.
      digests_.remove(it.key());
      it = keys_.erase(it);
    } else {
      ++it;
    }
  }
  unopened_.removeIf([&](const auto& attempt) { return attempt.key().startsWith(prefix); });
}

void ChatKeys::clear() {
  for (QByteArray& key : keys_) ZvCrypto::wipe(key);
  keys_.clear();
  digests_.clear();
  unopened_.clear();
}

}  // namespace zv
