#pragma once
// The user's chat folders as the home shell sees them: the folder list, the filter keys "f:<id>",
// and the folder chips of the filter row. A stand-in store for now: it loads nothing, so it never
// becomes ready and offers no chips.
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

namespace zv {

class FilterChipZv;

struct ChatFolder {
  QString id;
  QString name;
  QSet<QString> chats;  // conversation ids
};

class FolderChanges : public QObject {
  Q_OBJECT
 signals:
  void changed();
};

class Folders {
 public:
  // Fired when the folders change; the shell redraws on it.
  static FolderChanges& changes();

  // The folders of the signed-in user (the stand-in gives none and stays not ready).
  static QCoro::Task<std::vector<ChatFolder>> load(std::shared_ptr<ChatCore> engine);
  // The folders have been loaded.
  static bool ready();
  static const std::vector<ChatFolder>& list();
  // The folder of an id; null when there is none.
  static const ChatFolder* folder(const QString& id);

  // True when the filter key names a folder ("f:" + id).
  static bool isKey(const QString& key);
  // The key itself, or "all" for the key of a folder that the store does not hold.
  static QString keyOrAll(const QString& key);
  // The chats of the folder for a folder key, else the list unchanged.
  static std::vector<ThreadPtr> filter(std::vector<ThreadPtr> threads, const QString& key);

  // Takes in the folders and tells the listeners (the loader, and tests).
  static void _keep(std::vector<ChatFolder> folders);
  // Forgets the folders (sign-out).
  static void clear();
};

// The folder chips of the filter row: none while the folders are not ready, else one per folder,
// chosen when `current` is its key. A tap on an unchosen chip picks its key; a tap on the chosen one
// picks keyOrAll of the current key (the folder editor comes with the folder tools).
QList<FilterChipZv*> folderChips(QWidget* context, const ChatCore& core, const QString& current,
                                 std::function<void(QString)> onPick);

}  // namespace zv
