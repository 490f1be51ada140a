#pragma once
// The chat list column of the home shell, under the shell's header row: the search box, the selection
// bar, the filter chips, then the loading view or the list of the current tab (archived row, archived
// view, find-channels row, empty texts, chat rows). It reads and sets the shell's state; the shell
// calls sync() on every redraw and chatsChanged() after every poll or local change of chats.
#include <QDate>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>

#include "chat_core/chat_core.h"
#include "ui/home/home_state.h"

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace zv {

class CallsView;
class ChatListView;
class FilterChipZv;
class TextLink;
class ToolButton;

class ChatListColumn : public QWidget {
  Q_OBJECT
 public:
  ChatListColumn(std::shared_ptr<ChatCore> core, HomeShellState& state, QWidget* parent = nullptr);
  // Redraws from the state: tab, filter, search, archived, loaded/problem, open id, selection. Rows
  // whose content did not change are left alone.
  void sync();
  // After a poll or a local change: only these rows change, in place.
  void chatsChanged(const QSet<QString>& ids);
  ChatListView* listView() const;
  // How many chat rows the list area has room for (with one cut off at its foot); 0 before it is laid out.
  int rowsInSight() const;
  // The call history, shown in place of the list on the calls tab; made when the tab first shows.
  CallsView* callsView() const { return calls_; }

  // Slots for the announcement bar and the status row; empty, they take no room.
  QWidget* announcementSlot() const { return announcementSlot_; }
  QWidget* statusSlot() const { return statusSlot_; }
  // The list area shows the loading view, the list, or the empty text.
  enum class Showing { Loading, List, Empty };
  Showing showing() const;

 signals:
  void chatTapped(const QString& id);
  // A right click gives the pointer's position; a long press gives a null point (no position).
  void chatMenuRequested(const QString& id, const QPoint& globalPos);
  void tryAgain();      // the loading view's "Try again"
  void stateChanged();  // the column changed search, filter, archived or selection in the state
  void startScreen(const QString& which);  // "channels" from the find-channels row
  // A bulk action of the selection bar: "archive", "mute" or "delete" (only with chats chosen).
  void selectAction(const QString& action);

 private:
  QWidget* makeSearchBox();
  QWidget* makeSelectionBar();
  QWidget* makeLoadingView();
  QWidget* makeEmptyView();
  bool phone() const;
  void syncSearch();
  void syncSelectionBar();
  void syncChips();
  void syncLoading();
  // The list of the tab as the state asks for it; gives whether it changed the state.
  bool syncList();
  void setFilter(const QString& key);
  void toggle(const QString& id);
  void flipArchived();

  std::shared_ptr<ChatCore> core_;
  HomeShellState& state_;
  QWidget* announcementSlot_;
  QWidget* searchBox_;
  QLineEdit* search_;
  QWidget* selectionBar_;
  QLabel* selectedCount_;
  ToolButton* cancelSelection_;
  QList<ToolButton*> bulkButtons_;  // archive, mute, delete
  QWidget* chips_;
  FilterChipZv* all_;
  FilterChipZv* unread_;
  FilterChipZv* favorites_;
  QList<QWidget*> folderChips_;
  QString folderChipsFor_;  // tab, key and folders the folder chips were made for
  int foldersVersion_ = 0;
  QWidget* statusSlot_;
  QStackedWidget* body_;
  QWidget* loading_;
  QWidget* spinner_;
  QLabel* problem_;
  TextLink* tryAgain_;
  ChatListView* list_;
  QWidget* empty_;
  QWidget* emptyFindChannels_;
  QLabel* emptyText_;
  QDate rowsDay_;
  bool listLoaded_ = false;  // the rows were made after the first load
  CallsView* calls_ = nullptr;
  bool callsShown_ = false;
  bool syncCalls(const QSet<QString>& chats);
};

}  // namespace zv
