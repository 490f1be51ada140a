#pragma once
// What this device remembers of the account's chats: the conversations it saw end-to-end and the public
// keys it saw for each person. A plain value, so that a load can note its reply in a copy on a worker.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "net/json.h"

namespace zv {

struct SeenMemory {
  QSet<QString> e2e;                 // conversations seen end-to-end
  QHash<QString, QStringList> keys;  // user id -> public keys seen, oldest first
  QHash<QString, QString> changed;   // user id -> name, for people whose key changed: told later
  quint64 version = 0;               // counts the changes, so that a copy can tell whether this moved on

  // Notes a conversation seen end-to-end; true when the memory changed.
  bool noteSealed(const QString& id, bool sealed);
  // Notes a person's public key; nobody's for `me`, and nothing for an empty id or key. True when the
  // memory changed; a changed key is kept in `changed`, under the name their record (`person`, when
  // known) gives.
  bool noteKey(const QString& me, const QString& id, const QString& key, const Json* person);
  // Takes the people whose key changed, to be told.
  QHash<QString, QString> takeChanged();
};

}  // namespace zv
