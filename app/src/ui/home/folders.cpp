/*
 * Holds the chat folders in one store shared by the whole process and turns filter keys of the
 * form "f:<id>" into the chats of a folder. The store is an optional list, so "not loaded" and
 * "loaded, but no folders" stay different states. _keep and clear replace its content and then
 * signal the change, while the lookups, the filter and the chips read whatever it holds at that
 * moment.
 */
#include "ui/home/folders.h"

#include <algorithm>
#include <optional>

#include "ui/controls.h"

namespace zv {
namespace {

const QString kFolderPrefix = QStringLiteral("f:");

// nullopt until the folders have been loaded.
std::optional<std::vector<ChatFolder>>& store() {
  static std::optional<std::vector<ChatFolder>> folders;
  return folders;
}

}  // namespace

FolderChanges& Folders::changes() {
  static auto* changes = new FolderChanges;  // lives as long as the app
  return *changes;
}

QCoro::Task<std::vector<ChatFolder>> Folders::load(std::shared_ptr<ChatCore> engine) {
  // The folder tools will read the folders from the tool data of the engine's account.
  Q_UNUSED(engine);
  // The caller gets a copy of the current list; the store is not touched, so ready() answers as
  // before.
  co_return list();
}

bool Folders::ready() { return store().has_value(); }

const std::vector<ChatFolder>& Folders::list() {
  static const std::vector<ChatFolder> none;
  // The static empty list gives a valid reference while nothing is loaded. Otherwise the reference
  // points into the store, so do not hold it across _keep or clear.
  return store() ? *store() : none;
}

const ChatFolder* Folders::folder(const QString& id) {
  const auto& folders = list();
  const auto found = std::find_if(folders.begin(), folders.end(), [&](const ChatFolder& f) { return f.id == id; });
  // Points into the stored vector and is invalid after the next _keep or clear.
  return found == folders.end() ? nullptr : &*found;
}

bool Folders::isKey(const QString& key) { return key.startsWith(kFolderPrefix); }

QString Folders::keyOrAll(const QString& key) {
  if (!isKey(key)) return key;
  // With no folder "7" in the store, "f:7" becomes "all"; a key such as "groups" has already been
  // returned as it is.
  return folder(key.mid(kFolderPrefix.size())) ? key : QStringLiteral("all");
}

std::vector<ThreadPtr> Folders::filter(std::vector<ThreadPtr> threads, const QString& key) {
  if (!isKey(key)) return threads;
  const ChatFolder* chosen = folder(key.mid(kFolderPrefix.size()));
  // An unknown folder id removes every chat instead of showing them all. The chats that stay keep
  // their order.
  std::erase_if(threads, [&](const ThreadPtr& thread) { return !chosen || !chosen->chats.contains(thread->id()); });
  return threads;
}

void Folders::_keep(std::vector<ChatFolder> folders) {
  // Stored before the signal, so that directly connected listeners already read the new list.
  store() = std::move(folders);
  emit changes().changed();
}

void Folders::clear() {
  // Reset rather than emptied, so that ready() turns false again.
  store().reset();
  emit changes().changed();
}

QList<FilterChipZv*> folderChips(QWidget* context, const ChatCore& core, const QString& current,
                                 std::function<void(QString)> onPick) {
  Q_UNUSED(core);
  QList<FilterChipZv*> chips;
  if (!Folders::ready()) return chips;
  for (const ChatFolder& folder : Folders::list()) {
    const QString key = kFolderPrefix + folder.id;
    const bool chosen = current == key;
    // Key, state and current filter are copied in when the chip is built, so the chips must be
    // built anew when the filter changes.
    chips << new FilterChipZv(folder.name, chosen, [onPick, key, chosen, current] {
      // For the chosen chip keyOrAll looks at the store at tap time: the same key while the folder
      // exists, "all" once it has gone.
      if (onPick) onPick(chosen ? Folders::keyOrAll(current) : key);
    }, context);
  }
  return chips;
}

}  // namespace zv
