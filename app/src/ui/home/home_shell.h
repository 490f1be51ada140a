#pragma once
// The main window of a signed-in user: the poll loop of that sign-in, the two layouts (rail, list and
// conversation pane when wide; one column with a bottom navigation when narrow) and the opening of
// conversations.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "calls/call_manager.h"
#include "chat_core/chat_core.h"
#include "ui/account/account_parts.h"
#include "ui/kit/frame.h"
#include "ui/kit/neighbours.h"
#include "ui/home/home_state.h"

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QTimer;

namespace zv {

class ApiException;
class ChatActions;
class ChatListColumn;
class NavTab;
class RailTab;
class TabTitle;
class WelcomePane;
class ZvAvatar;
class _MePane;
class AnnouncementBar;
class StatusRow;

class HomeShell : public ZvPage {
  Q_OBJECT
 public:
  using SignOut = std::function<QCoro::Task<>()>;
  using Snapshot = QHash<QString, qint64>;  // conversation id -> unread count

  // What tests replace: the clocks, whether the window is in front, and the notification call.
  struct Hooks {
    std::chrono::milliseconds pollEvery{3000};
    std::chrono::milliseconds loadWait{250};  // openChatById looks again for the first load this often
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    std::function<bool()> inFront;  // windowInFront when empty
    // title, body, payload (the chat id), sound; DesktopAlerts::show when empty
    std::function<void(QString, QString, QString, bool)> alert;
  };

  HomeShell(SetLanguage setLanguage, std::shared_ptr<ChatCore> core, SignOut signOut, QByteArray privateKey,
            QWidget* parent = nullptr);
  ~HomeShell() override;

  ChatCore& core() const { return *core_; }
  bool loaded() const { return state_._loaded; }
  HomeShellState& state() { return state_; }
  _Changes* changes() const { return changes_; }
  Hooks hooks;

  // Parts, for tests.
  QTimer* pollTimer() const { return timer_; }
  ChatListColumn* column() const { return column_; }
  QWidget* pane() const { return pane_; }  // the conversation beside the list, or null
  WelcomePane* welcome() const { return welcome_; }
  QStackedWidget* paneArea() const { return paneArea_; }
  TabTitle* title() const { return title_; }
  QWidget* rail() const { return rail_; }
  QWidget* bottomNav() const { return bottomNav_; }
  _MePane* mePane() const { return me_; }
  StatusRow* stories() const { return stories_; }
  AnnouncementBar* announceBar() const { return announceBar_; }

  // The status viewer of a person (user id, name to show) and the status composer; the shell redraws
  // after they close.
  QCoro::Task<> _openStatus(QString userId, QString name);
  QCoro::Task<> _addStatus();

  void rebuild() override;

  // Opens a conversation by id: waits for the first load, polls once and asks the server to show the
  // chat again when the id is unknown; an id that stays unknown opens nothing.
  QCoro::Task<> openChatById(QString id);
  // Shows a conversation: beside the list when wide, as a pushed page when narrow.
  void _openThread(ThreadPtr thread);
  // The one handler of chat actions: the action, then its row, the pane and the badges redrawn.
  QCoro::Task<> chatAction(ThreadPtr thread, QString action);
  // The chat menu of a conversation at a screen point (the middle of the window when null).
  QCoro::Task<> _chatMenu(QString id, QPoint at);
  void _afterChatChange(const QString& id);
  // Bulk selection: turned on with nothing chosen; the chosen chats the engine still knows, in list
  // order; and the bar's actions "archive", "mute" and "delete", which end the selection when they have
  // run to their end.
  void _startSelection();
  std::vector<ThreadPtr> _chosen() const;
  QCoro::Task<> _selectAction(QString action);
  // The new-chat screen through _start.
  QCoro::Task<> _newChat();
  // Opens a sub-screen (a window when wide, else a page); a conversation it closes with is opened on
  // its tab.
  QCoro::Task<> _start(ZvPage* screen);

  // The window is 768 wide or less.
  bool _phone() const;
  void _setTab(const QString& key);
  // The Me pane as a dialog (wide layout).
  void _showMe();
  int _unreadOf(const QString& tab) const;

  // The first load; "Try again" runs it again.
  QCoro::Task<> _load();
  void _startTimer();
  // One poll. A tick that comes while one runs is dropped.
  QCoro::Task<> _tick();
  void _problem(const ApiException& error);
  QCoro::Task<> _afterHistories(QSet<QString> ids);
  // Notifications for the chats whose unread count grew since the snapshot, unless the window is in front.
  static void _announce(const ChatCore& core, const Snapshot& before, const Hooks& hooks);
  static Snapshot _unreadSnapshot(const ChatCore& core);
  // The group call to ring for now, if any: the first fresh one, by someone else, in a known unmuted chat.
  static std::optional<std::pair<Json, ThreadPtr>> _ringable(const ChatCore& core, const QDateTime& now);
  QCoro::Task<> _groupRing();
  QCoro::Task<> _sosCheck();
  void _showCall(CallPtr call);
  void _foldersChanged();
  void _lifecycle(Qt::ApplicationState appState);
  QCoro::Task<> _firstRun();
  // The main menu: opened below its button; a chosen value is carried out by _menuPick.
  QCoro::Task<> _openMenu();
  QCoro::Task<> _menuPick(QString value);
  // The create-channel window and, after a creation, the new channel opened on its tab.
  QCoro::Task<> _createChannel();
  // The new-call window (not awaited).
  void _newCall();
  // The community and emergency routes: a conversation they give back is opened.
  QCoro::Task<> _jumuiya();
  QCoro::Task<> _dharura();
  // The private key the shell was given, for the recovery code.
  const QByteArray& _privateKey() const { return privateKey_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool shown() const { return !isFinished(); }
  void _build();
  // The status row and the announcement bar in the column's slots; drawn again with the shell.
  void _buildExtras();
  void _redrawExtras();
  QWidget* _headActions();
  void _syncHead();
  // Opens a neighbouring screen by name; a conversation it gives back is opened (on its tab when ownTab).
  QCoro::Task<> _neighbourRoute(QString name, bool ownTab);
  void _attachCalls();
  // Places the parts for the width: wide or narrow. Nothing is made anew.
  void _arrange();
  void _placeMe();
  // Badges, title, header, the conversation pane and the Me pane from the state and the engine.
  void _redraw();
  void _syncPane();
  // The pane of the open chat stays when it is of this chat; then it gets the engine's current object.
  bool _keepPane(const ThreadPtr& open);
  void _makePane(const ThreadPtr& open);
  // Closes the open chat's pane (and its page when narrow).
  void _dropPane();
  // Moves the pane into a page of its own (narrow), or from its page back beside the list (wide).
  void _pushPane();
  void _paneBeside();
  void _afterPoll(const QSet<QString>& changed);
  QCoro::Task<> _loadDrafts();
  QCoro::Task<> _loadFolders();
  static QCoro::Task<> _paneAction(QPointer<HomeShell> self, ThreadPtr thread, QString action);
  static QCoro::Task<bool> _bulkArchive(QPointer<HomeShell> self, std::vector<ThreadPtr> chosen);
  static QCoro::Task<bool> _bulkMute(QPointer<HomeShell> self, std::vector<ThreadPtr> chosen);
  static QCoro::Task<bool> _bulkDelete(QPointer<HomeShell> self, std::vector<ThreadPtr> chosen);

  SetLanguage setLanguage_;
  std::shared_ptr<ChatCore> core_;
  SignOut signOut_;
  QByteArray privateKey_;
  HomeShellState state_;
  _Changes* changes_;
  QTimer* timer_ = nullptr;
  bool loading_ = false;
  bool foldersHeard_ = false;
  std::optional<bool> arrangedPhone_;
  QPointer<ZvPage> callRoute_;
  QPointer<QWidget> threadPage_;  // the conversation pushed as a page (narrow layout)
  QString threadPageId_;

  QHBoxLayout* row_ = nullptr;
  QWidget* rail_ = nullptr;
  QList<RailTab*> railTabs_;
  ZvAvatar* railAvatar_ = nullptr;
  QWidget* sidebar_ = nullptr;
  QLabel* logo_ = nullptr;
  QWidget* headQuick_ = nullptr;
  QWidget* headMenu_ = nullptr;
  QWidget* account_ = nullptr;
  TabTitle* title_ = nullptr;
  ChatListColumn* column_ = nullptr;
  std::unique_ptr<ChatActions> actions_;
  QStackedWidget* paneArea_ = nullptr;
  WelcomePane* welcome_ = nullptr;
  QPointer<QWidget> pane_;
  QString paneId_;
  std::function<void(ThreadPtr)> paneSetThread_;
  std::function<void(bool)> paneSetPaged_;
  bool paneInPage_ = false;  // the pane lives in the page threadPage_ (narrow layout)
  std::weak_ptr<ChatThread> paneThread_;
  QWidget* bottomNav_ = nullptr;
  QList<NavTab*> navTabs_;
  _MePane* me_ = nullptr;
  StatusRow* stories_ = nullptr;
  AnnouncementBar* announceBar_ = nullptr;
};

}  // namespace zv

