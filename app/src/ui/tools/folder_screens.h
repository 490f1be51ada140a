#pragma once
// What the user sees of chat folders: the folders screen, the folder editor, the "Add to folder" window
// and the folder chips of the chat list; and the small pieces every chat-tool screen shares.
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "tools/folders.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/screen_parts.h"
#include "ui/tools/tool_lists.h"

class QLineEdit;
class QListView;
class QVBoxLayout;

namespace zv {

// The folder editor for a folder, or for a new one with withChat ticked; true after a save or a delete.
QCoro::Task<bool> openFolderEdit(QWidget* context, std::shared_ptr<ChatCore> core, FolderPtr folder,
                                 ThreadPtr withChat = nullptr);
// The "Add to folder" window of one conversation.
QCoro::Task<> pickFolders(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread);
// Registers the "Add to folder" window as the neighbour screen pickFolders.
void useFolderScreens();
// The folder chips of the chat list's filter row, then the add chip; none while the store is not ready.
QList<QWidget*> folderChips(QWidget* context, std::shared_ptr<ChatCore> core, QString current,
                            std::function<void(QString)> onPick);
// The menu behind the add chip: a new folder, or the broadcast lists.
QCoro::Task<> openFilterAdd(QWidget* context, std::shared_ptr<ChatCore> core);

class FoldersScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit FoldersScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  bool loading() const { return load_.loading; }
  const QString& error() const { return load_.error; }
  void rebuild() override;

 private:
  QCoro::Task<> _load();
  void fillFolders(QVBoxLayout* rows, QWidget* list);
  std::shared_ptr<ChatCore> core_;
  ToolLoad load_;
  ToolListBody* body_ = nullptr;
  QLabel* title_ = nullptr;
};

class _ChatPickList;

class FolderEditScreen : public ZvPage {
  Q_OBJECT
 public:
  FolderEditScreen(std::shared_ptr<ChatCore> core, FolderPtr folder, ThreadPtr withChat, QWidget* parent = nullptr);
  const QSet<QString>& picked() const { return picked_; }
  bool busy() const { return busy_; }
  QString errorText() const { return error_->text(); }
  // Ticks or unticks a conversation, as a tap on its row does.
  void toggle(const QString& conversationId);
  QLineEdit* nameField() const { return name_; }
  QLineEdit* searchField() const { return search_; }
  _ChatPickList* chatList() const { return list_; }
  // How many chats the choice shows under the current search.
  int shownChatCount() const;
  QCoro::Task<> _save();
  QCoro::Task<> _delete();
  void rebuild() override;

 private:
  void setBusy(bool busy);
  // A save or a delete that failed: the form is free again and says why.
  void failed(const QString& failure);
  void countPicked();
  bool shownHere() const;
  std::shared_ptr<ChatCore> core_;
  FolderPtr folder_;
  ThreadPtr withChat_;
  QSet<QString> was_;
  QSet<QString> picked_;
  bool busy_ = false;
  QLineEdit* name_ = nullptr;
  QLineEdit* search_ = nullptr;
  _ChatPickList* list_ = nullptr;
  CountBadge* count_ = nullptr;
  ErrorLine* error_ = nullptr;
  BrandButton* save_ = nullptr;
  QWidget* danger_ = nullptr;
};

}  // namespace zv
