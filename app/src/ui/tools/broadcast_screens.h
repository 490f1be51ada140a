#pragma once
// What the user sees of broadcast lists: the lists, the list editor and the send screen.
#include <QLabel>
#include <QPointer>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "tools/broadcast_lists.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/tools/tool_lists.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace zv {

class ErrorLine;

// The direct chats a list may draw its people from: no officials, one chat per person, newest first.
std::vector<ThreadPtr> _directChats(const ChatCore& core);

// Opens the broadcast lists over the context; completes when they close.
QCoro::Task<> openBroadcasts(QWidget* context, std::shared_ptr<ChatCore> core);
// Registers the lists under their neighbour name (the main menu's entry).
void useBroadcasts();

class BroadcastListsScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit BroadcastListsScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  bool loading() const { return load_.loading; }
  const QString& error() const { return load_.error; }
  void rebuild() override;
  QCoro::Task<> _open(ZvPage* screen);

 private:
  QCoro::Task<> _load();
  void fillLists(QVBoxLayout* rows, QWidget* content);
  std::shared_ptr<ChatCore> core_;
  ToolLoad load_;
  ToolListBody* body_ = nullptr;
  QLabel* title_ = nullptr;
};

class BroadcastListEditScreen : public ZvPage {
  Q_OBJECT
 public:
  BroadcastListEditScreen(std::shared_ptr<ChatCore> core, std::optional<BroadcastList> list, QWidget* parent = nullptr);
  const QStringList& picked() const { return _picked; }
  bool busy() const { return busy_; }
  QString errorText() const;
  QLineEdit* nameField() const { return _name; }
  QLineEdit* searchField() const { return search_; }
  // The person's tick box; null when they are not offered.
  QCheckBox* tickOf(const QString& userId) const;
  // The user ids of the rows the search shows, in order.
  QStringList shownPeople() const;
  QString countText() const;
  void toggle(const QString& userId);
  QCoro::Task<> _save();
  QCoro::Task<> _delete();

 private:
  void setBusy(bool busy);
  // A save or a delete that failed: the form is free again and says why.
  void failed(const QString& failure);
  void refresh();
  std::shared_ptr<ChatCore> core_;
  std::optional<BroadcastList> list_;
  QLineEdit* _name = nullptr;
  std::vector<ThreadPtr> _people;
  QStringList _picked;
  bool busy_ = false;
  QLineEdit* search_ = nullptr;
  QLabel* count_ = nullptr;
  struct PersonRow {
    QString userId;
    QString haystack;
    QWidget* row = nullptr;
    QCheckBox* tick = nullptr;
  };
  std::vector<PersonRow> rows_;
  ErrorLine* error_ = nullptr;
  BrandButton* save_ = nullptr;
};

class BroadcastSendScreen : public ZvPage {
  Q_OBJECT
 public:
  static constexpr int kTextMax = 2000;
  BroadcastSendScreen(std::shared_ptr<ChatCore> core, BroadcastList list, QWidget* parent = nullptr);
  QPlainTextEdit* messageField() const { return text_; }
  bool busy() const { return busy_; }
  QString errorText() const;
  QString progressText() const { return progress_->text(); }
  QCoro::Task<> _send();
  // The back action: ignored while busy.
  void back();

 private:
  void setBusy(bool busy);
  void setProgress(const QString& text);
  std::shared_ptr<ChatCore> core_;
  BroadcastList list_;
  bool busy_ = false;
  QPlainTextEdit* text_ = nullptr;
  QLabel* counter_ = nullptr;
  QLabel* progress_ = nullptr;
  ErrorLine* error_ = nullptr;
  BrandButton* send_ = nullptr;
  QWidget* backButton_ = nullptr;
};

}  // namespace zv
