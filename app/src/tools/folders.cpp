/*
 * Holds the chat folders of one user in a process-wide store and answers the lookups and chat-list
 * filtering that build on it. Loading fills the store from the tool data, unless it is already
 * ready for the same user. Changes wait for the server's reply, edit the store, copy it back into
 * the tool data and then bump the change counter, whose signal sends listeners back to read the
 * store. Lookups by key go through the folder id, so a key for a deleted folder finds nothing.
 */
#include "tools/folders.h"

#include <algorithm>

#include "net/api.h"
#include "net/json_values.h"
#include "tools/tools.h"

namespace zv {
namespace {

const QString kFolderPrefix = QStringLiteral("f:");

// The user id is stored beside the folders so that load can tell when they belong to another
// account and must be fetched again.
struct FolderStore {
  std::vector<FolderPtr> list;
  bool ready = false;
  QString userId;
};

FolderStore& folderStore() {
  static FolderStore folders;
  return folders;
}

// Ids arrive as texts or numbers.
QString idText(const Json& value) { return valueText(value).value_or(QString()); }

Json folderJson(const ChatFolder& folder) {
  Json chats = Json::array();
  for (const QString& chat : folder.chats) chats.push_back(chat.toStdString());
  return Json{{"id", folder.id.toStdString()}, {"name", folder.name.toStdString()}, {"chats", std::move(chats)}};
}

// The tool data shows the same folders as the store, then the listeners hear of it.
void recordChange() {
  Json folders = Json::array();
  for (const FolderPtr& folder : folderStore().list) folders.push_back(folderJson(*folder));
  Tools::data()["folders"] = std::move(folders);
  Folders::changes().bump();
}

}  // namespace

void FolderChanges::bump() {
  // The count goes up before the signal, so a listener that reads value() sees the new number.
  ++value_;
  emit changed();
}

FolderChanges& Folders::changes() {
  static auto* changes = new FolderChanges;  // lives as long as the app
  return *changes;
}

void Folders::_take(const Json& boot, const QString& userId) {
  std::vector<FolderPtr> folders;
  const auto listed = boot.is_object() ? boot.find("folders") : boot.end();
  if (listed != boot.end() && listed->is_array()) {
    for (const Json& entry : *listed) {
      if (!entry.is_object()) continue;
      auto folder = std::make_shared<ChatFolder>();
      folder->id = entry.contains("id") ? idText(entry["id"]) : QString();
      folder->name = entry.contains("name") ? idText(entry["name"]) : QString();
      const auto chats = entry.find("chats");
      if (chats != entry.end() && chats->is_array())
        for (const Json& chat : *chats) folder->chats << idText(chat);
      // A chat the server lists twice stays twice in chats but is once in the set.
      folder->chatSet = QSet<QString>(folder->chats.begin(), folder->chats.end());
      folders.push_back(std::move(folder));
    }
  }
  // Every take builds new folder objects. A pointer handed out earlier stays valid, but it no
  // longer follows the store. List, ready flag and user are all set before the bump, since
  // listeners read them during it.
  folderStore().list = std::move(folders);
  folderStore().ready = Tools::isReady(boot);
  folderStore().userId = userId;
  changes().bump();
}

QCoro::Task<std::vector<FolderPtr>> Folders::load(std::shared_ptr<ChatCore> core, bool fresh) {
  const bool sameUser = folderStore().userId == core->userId();
  // Copies: GCC 12 may move from what a co_return names.
  if (!fresh && folderStore().ready && sameUser) {
    std::vector<FolderPtr> kept = folderStore().list;
    co_return kept;
  }
  const Json boot = co_await Tools::boot(core, fresh || !sameUser);
  _take(boot, core->userId());
  std::vector<FolderPtr> taken = folderStore().list;
  co_return taken;
}

QCoro::Task<FolderPtr> Folders::save(std::shared_ptr<ChatCore> core, std::optional<QString> id, QString name) {
  Json body = Json::object();
  body["id"] = id.value_or(QString()).toStdString();
  body["name"] = name.toStdString();
  const Json reply = co_await core->api().post(QStringLiteral("tool_folder_save"), std::move(body));
  // The lookup comes after the reply, so it sees folders loaded or removed during the wait.
  FolderPtr folder = id ? byId(*id) : nullptr;
  if (!folder) {
    folder = std::make_shared<ChatFolder>();
    // A new folder takes its id from the reply, even when the caller passed an id that the store
    // lacks.
    folder->id = reply.is_object() && reply.contains("id") ? idText(reply["id"]) : QString();
    folder->name = name;
    std::vector<FolderPtr> grown = folderStore().list;
    grown.push_back(folder);
    folderStore().list = std::move(grown);
  } else {
    // Renaming edits the shared object, so everyone holding its pointer sees the new name.
    folder->name = name;
  }
  recordChange();
  co_return folder;
}

QCoro::Task<> Folders::remove(std::shared_ptr<ChatCore> core, QString id) {
  Json body = Json::object();
  body["id"] = id.toStdString();
  co_await core->api().post(QStringLiteral("tool_folder_delete"), std::move(body));
  std::vector<FolderPtr> kept;
  for (const FolderPtr& folder : folderStore().list)
    if (folder->id != id) kept.push_back(folder);
  folderStore().list = std::move(kept);
  recordChange();
}

QCoro::Task<> Folders::setChat(std::shared_ptr<ChatCore> core, QString id, QString conversationId, bool in) {
  const FolderPtr folder = byId(id);
  // An unknown folder ends here too. Otherwise the request goes out just when the set and the wish
  // differ: adding a chat that is absent, or taking out one that is present.
  if (!folder || folder->chatSet.contains(conversationId) == in) co_return;
  Json body = Json::object();
  body["id"] = id.toStdString();
  body["conv"] = conversationId.toStdString();
  body["in"] = in;
  co_await core->api().post(QStringLiteral("tool_folder_chat"), std::move(body));
  QStringList chats;
  // The chat is left out first and then appended if wanted, so it ends up in the list at most
  // once. With a, b, c, taking out b gives a, c, and adding d gives a, c, d. The set must change
  // along with the list, because lookups and the check above read the set.
  for (const QString& chat : folder->chats)
    if (chat != conversationId) chats << chat;
  if (in) chats << conversationId;
  folder->chats = std::move(chats);
  if (in)
    folder->chatSet.insert(conversationId);
  else
    folder->chatSet.remove(conversationId);
  recordChange();
}

bool Folders::ready() { return folderStore().ready; }

const std::vector<FolderPtr>& Folders::list() { return folderStore().list; }

FolderPtr Folders::byId(const QString& id) {
  const auto& folders = folderStore().list;
  const auto found = std::find_if(folders.begin(), folders.end(), [&](const FolderPtr& f) { return f->id == id; });
  return found == folders.end() ? nullptr : *found;
}

QString Folders::keyOf(const ChatFolder& folder) { return kFolderPrefix + folder.id; }

bool Folders::isKey(const QString& key) { return key.startsWith(kFolderPrefix); }

FolderPtr Folders::byKey(const QString& key) { return isKey(key) ? byId(key.mid(kFolderPrefix.size())) : nullptr; }

QString Folders::keyOrAll(const QString& key) {
  // With no folder 9 in the store, "f:9" becomes "all", so a remembered filter does not stay on a
  // deleted folder.
  if (!isKey(key)) return key;
  return byKey(key) ? key : QStringLiteral("all");
}

QSet<QString> Folders::chatIdsIn(const QString& id) {
  const FolderPtr folder = byId(id);
  return folder ? folder->chatSet : QSet<QString>();
}

std::vector<ThreadPtr> Folders::filter(std::vector<ThreadPtr> threads, const QString& key) {
  if (!isKey(key)) return threads;
  const FolderPtr folder = byKey(key);
  // A folder key that matches no folder gives an empty list here, not the full one. Pass the key
  // through keyOrAll first where the fallback is wanted.
  const QSet<QString> ids = folder ? folder->chatSet : QSet<QString>();
  std::erase_if(threads, [&](const ThreadPtr& thread) { return !ids.contains(thread->id()); });
  return threads;
}

void Folders::clear() {
  // This also empties the user id and the ready flag, so the next load cannot answer from the
  // store.
  folderStore() = FolderStore{};
  changes().bump();
}

}  // namespace zv
