#pragma once
// The signed-in user's chat folders: taken from the tool data, every change sent to the server first and
// then mirrored here, and the chat-list filter keys ("f:" + folder id) that name a folder.
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

namespace zv {

// One folder. A record stays the same object while it is in the store: renames and member changes
// edit it in place.
struct ChatFolder {
  QString id;
  QString name;
  QStringList chats;  // conversation ids, in server order; ones added here go at the end
  QSet<QString> chatSet;  // the same ids, for lookups; kept equal to chats by the store
};
using FolderPtr = std::shared_ptr<ChatFolder>;

// Counts the store's changes; every change adds one and tells the listeners, which read the store.
class FolderChanges : public QObject {
  Q_OBJECT
 public:
  int value() const { return value_; }
  void bump();

 signals:
  void changed();

 private:
  int value_ = 0;
};

class Folders {
 public:
  static FolderChanges& changes();

  // The folders: the store as it is when it is ready for this user and nothing fresh is asked for, else
  // taken from the tool data (fetched again when fresh, or for another user).
  static QCoro::Task<std::vector<FolderPtr>> load(std::shared_ptr<ChatCore> core, bool fresh = false);
  // Renames the folder of the id, or makes a new one when there is no id or the store lacks it.
  static QCoro::Task<FolderPtr> save(std::shared_ptr<ChatCore> core, std::optional<QString> id, QString name);
  // Deletes the folder; the chats stay.
  static QCoro::Task<> remove(std::shared_ptr<ChatCore> core, QString id);
  // Puts a chat into a folder or takes it out; sends nothing when the membership would not change.
  static QCoro::Task<> setChat(std::shared_ptr<ChatCore> core, QString id, QString conversationId, bool in);

  // The tool data said ready when the store was last filled.
  static bool ready();
  static const std::vector<FolderPtr>& list();
  static FolderPtr byId(const QString& id);
  static QString keyOf(const ChatFolder& folder);
  static bool isKey(const QString& key);
  static FolderPtr byKey(const QString& key);
  // "all" for the key of a folder the store lacks; any other key as it is.
  static QString keyOrAll(const QString& key);
  static QSet<QString> chatIdsIn(const QString& id);
  // The chats of a folder key's folder, in the given order; for other keys the list as it is.
  static std::vector<ThreadPtr> filter(std::vector<ThreadPtr> threads, const QString& key);

  // Takes the folders of a boot map for a user: entries that are no maps are skipped, ids and chats
  // become texts, a missing name "".
  static void _take(const Json& boot, const QString& userId);
  // Forgets the folders (sign-out), so the next account never sees these names.
  static void clear();
};

}  // namespace zv
