/*
 * Builds the home screen and keeps it in step with the chat core: a list of chats, a conversation
 * pane, and a rail or a bottom navigation to switch tabs. User actions and polls change state_ or
 * the core; _redraw then draws badges, title, avatars and pane from them, while the column's sync
 * and chatsChanged look after the rows. _load fills the list once, and after it _tick polls and
 * hands the changed ids to _afterPoll. There is at most one conversation pane, which moves between
 * the stacked pane area and a ThreadPage as the window crosses the narrow width. Coroutines that
 * go on using the shell after a wait hold a QPointer to it and test that first, because the shell
 * may be destroyed meanwhile.
 */
#include "ui/home/home_shell.h"
#include "ui/home/first_run.h"
#include "ui/money/topup_screen.h"
#include "ui/money/my_qr_screen.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include "net/api.h"
#include "base/async.h"
#include "chat/desktop_alerts.h"
#include "chat/drafts.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "chat/previews.h"
#include "account/scam_shield.h"
#include "base/step_clock.h"
#include "chat/chat_list.h"
#include "ui/kit/assets.h"
#include "ui/calls/call_frame.h"
#include "ui/account/scan_screens.h"
#include "ui/settings/staff/admin_screens.h"
#include "ui/kit/controls.h"
#include "ui/kit/windows.h"
#include "ui/home/chat_actions.h"
#include "ui/home/chat_list_column.h"
#include "chat_core/chat_core.h"
#include "tools/folders.h"
#include "tools/live_shares.h"
#include "ui/tools/sos_screens.h"
#include "ui/kit/screen_parts.h"
#include "ui/home/home_layout.h"
#include "ui/home/me_pane.h"
#include "ui/kit/paint_strips.h"
#include "ui/kit/layouts.h"
#include "ui/home/people/new_chat.h"
#include "ui/home/people/channel_screens.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

constexpr int kRailWidth = 76;
constexpr int kSidebarWidth = 360;
// A group call rings only while its age is below this: one started 44 seconds ago still rings, one
// started 45 seconds ago is passed over by _ringable.
constexpr int kRingSeconds = 45;
// The most turns openChatById waits for the first load, each hooks.loadWait long. With a wait of
// 100 ms that would be 4 seconds at the longest.
constexpr int kLoadWaits = 40;
constexpr std::chrono::milliseconds kFirstRunAfter{40};

enum class Edge { None, Right, Top };

// A plain panel with a hairline on one edge.
class Panel : public QWidget {
 public:
  Panel(Edge edge, QWidget* parent = nullptr) : QWidget(parent), edge_(edge) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // it paints every pixel: what lies under it is not painted first
  }
  void setEdge(Edge edge) {
    edge_ = edge;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintInStrips(p, rect(), [&] {
      // The fill comes first because the hairline lies on the same pixels. On the 76 wide rail the
      // right hairline is the column x = 75.
      p.fillRect(rect(), Zv::panel());
      if (edge_ == Edge::Right) p.fillRect(QRect(width() - 1, 0, 1, height()), Zv::border());
      if (edge_ == Edge::Top) p.fillRect(QRect(0, 0, width(), 1), Zv::border());
    });
  }

 private:
  Edge edge_;
};

// The rail's account button: the avatar inside a gold ring.
class AccountButton : public ZvPressable {
 public:
  AccountButton(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setObjectName("zvRailAccount");
    setFixedSize(50, 50);
    avatar_ = new ZvAvatar(AvatarInfo{}, this);
    // The avatar covers most of the button, so it lets mouse events through; otherwise a click on
    // it would not reach the button's action.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An offset of 5 in a button of 50 leaves 40 for the avatar, with an even margin around it for
    // the ring.
    avatar_->move(5, 5);
  }
  ZvAvatar* avatar() const { return avatar_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Zv::gold(), 2));
    p.setBrush(stateWash(!isLight()));
    // The pen is 2 wide and centred on the outline. Moving the ellipse in by 1 keeps the outer
    // half of the stroke inside the widget, so the ring is not cut at the edges.
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }

 private:
  ZvAvatar* avatar_;
};

// The open conversation as a page of its own (narrow layout): it holds the shell's one pane of that chat
// while it is shown, and hands the pane back when the window widens.
class ThreadPage : public ZvPage {
 public:
  ThreadPage() {
    setObjectName("zvThreadPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
  }
  // Adding the pane to the layout makes this page its parent, so from here on it is destroyed with
  // the page unless _paneBeside moves it out first. The explicit show is needed because leaving
  // the stacked widget hides the pane.
  void hold(QWidget* pane) {
    layout()->addWidget(pane);
    pane->show();
  }
  void rebuild() override {
    // The held pane is not a page of the navigator itself, so the call is passed on from here. A
    // pane that is a plain widget and no ZvPage is skipped.
    for (auto* pane : findChildren<ZvPage*>(QString(), Qt::FindDirectChildrenOnly)) pane->rebuild();
    ZvPage::rebuild();
  }
};

// Scales the logo in device pixels and then sets the ratio, so it measures 28 high in layout units
// and stays sharp. At a ratio of 1.5 the pixmap is 42 pixels high and is laid out as 28. An image
// that did not load gives an empty pixmap.
QPixmap logoPixmap(qreal ratio) {
  const QPixmap pixmap = QPixmap::fromImage(assetImage(zvLogo()));
  if (pixmap.isNull()) return {};
  QPixmap scaled = pixmap.scaledToHeight(qRound(28 * ratio), Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(ratio);
  return scaled;
}

}  // namespace

// _build must come before _arrange, which shows, hides and resizes the widgets made there. The
// first load is put off to the event loop, so nothing from the chat core's load arrives while the
// constructor is still connecting signals and setting callbacks.
HomeShell::HomeShell(SetLanguage setLanguage, std::shared_ptr<ChatCore> core, SignOut signOut, QByteArray privateKey,
                     QWidget* parent)
    : ZvPage(parent),
      setLanguage_(std::move(setLanguage)),
      core_(std::move(core)),
      signOut_(std::move(signOut)),
      privateKey_(std::move(privateKey)),
      changes_(new _Changes(this)) {
  setObjectName("zvHomeShell");
  {
    steps::Timed timed("build shell");
    _build();
  }
  {
    steps::Timed timed("arrange shell");
    _arrange();
  }
  // A message sent from a pane updates its row at once through this signal, without waiting for
  // the next poll.
  connect(changes_, &_Changes::sent, this, [this](const QString& id) {
    if (!shown()) return;
    column_->chatsChanged({id});
    column_->sync();
    _redraw();
  });
  QPointer<HomeShell> shell(this);
  // The actions reach the shell's open chat and its redraw through these callbacks. They hold a
  // guarded pointer, so an action that ends after the shell is gone reads an empty id and changes
  // nothing.
  ChatActionsContext context;
  context.shell = this;
  context.redraw = [shell] {
    if (shell) shell->_redraw();
  };
  context.openId = [shell] { return shell ? shell->state_._openId : QString(); };
  context.clearOpen = [shell] {
    if (shell) shell->state_._openId.clear();
  };
  actions_ = std::make_unique<ChatActions>(core_, std::move(context));
  // Start: lifecycle, drafts, trust list, calls, notifications, then the first load.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, &HomeShell::_lifecycle);
  QPointer<HomeShell> self(this);
  launch(_loadDrafts());
  launch(loadShieldTrust());
  returnToCall() = [self](CallPtr call) {
    if (self && self->shown() && call && !call->ended()) self->_showCall(call);
  };
  _attachCalls();
  // Histories decoded after the list showed: their rows (and the open pane) are drawn again.
  core_->onHistories = [self](const QSet<QString>& ids) {
    // Until _loaded is set there is nothing to update here, because _load fills the whole list
    // itself.
    if (self && self->shown() && self->state_._loaded) launch(self->_afterHistories(ids));
  };
  // A load decodes first the chats the list has room for.
  core_->chatsInSight = [self]() -> std::size_t {
    return self && self->column_ ? static_cast<std::size_t>(self->column_->rowsInSight()) : 0;
  };
  if (kDesktop())
    DesktopAlerts::init([self](const QString& id) {
      if (self && self->shown() && !id.isEmpty()) launch(self->openChatById(id));
    });
  // The first load starts once the caller has set the shell up (tests set their clocks first).
  QTimer::singleShot(0, this, [this] { launch(_load()); });
}

// The application object outlives the shell, so its signal is cut before the members go. The timer
// is stopped and the call hooks are detached for the same reason: none of them may reach a shell
// that is being taken down.
HomeShell::~HomeShell() {
  disconnect(qApp, nullptr, this, nullptr);
  if (timer_) timer_->stop();
  calls().detach(core_);
  ZvCrypto::wipe(privateKey_);
}

// The hooks are handed to the shared calls() object and may be run when the shell is hidden or
// gone, so they test the guarded pointer before they touch it.
void HomeShell::_attachCalls() {
  QPointer<HomeShell> self(this);
  CallHooks hooks;
  hooks.historyChanged = [self] {
    if (!self || !self->shown()) return;
    self->column_->sync();
    self->_redraw();
  };
  hooks.callClosed = [self] {
    // The minimised call is cleared before the test of the shell, since that value does not belong
    // to the shell and must not keep a closed call.
    minimizedCall().setValue(nullptr);
    if (!self) return;
    // The route is taken out of callRoute_ before it is finished, so code that runs during the
    // closing no longer finds it there. A page that has already left its navigator is not finished
    // again.
    QPointer<ZvPage> route = std::exchange(self->callRoute_, nullptr);
    if (route && self->shown() && Navigator::of(route)) route->finish();
  };
  hooks.ringCheck = [self] {
    // A ring check is an ordinary poll made early: _tick leads to _afterPoll, which starts
    // _groupRing. If a poll is already under way, _tick returns and that poll does the work.
    if (self && self->state_._loaded) launch(self->_tick());
  };
  hooks.say = [self](const QString& text) {
    if (self && self->shown()) _say(self, text);
  };
  hooks.showCall = [self](CallPtr call) {
    if (self) self->_showCall(std::move(call));
  };
  calls().attach(core_, std::move(hooks));
  calls().groupCall = [self](ThreadPtr thread, QString kind) {
    if (!self || !self->shown() || !thread) return;
    // A call already active in the group is joined by its id, and its own kind wins over the one
    // asked for. Only when there is none is the screen opened without an id and with the wanted
    // kind.
    if (const std::optional<Json> active = groupCallOf(*self->core_, *thread))
      launch(openGroupCall(self, self->core_, thread, valueText(*active, "id"),
                           valueText(*active, "kind").value_or(kind)));
    else
      launch(openGroupCall(self, self->core_, thread, std::nullopt, kind));
  };
}

// ---- building and arranging ----

void HomeShell::_build() {
  QPointer<HomeShell> self(this);
  auto tap = [self](const QString& key) {
    return [self, key] {
      if (self) self->_setTab(key);
    };
  };

  // The rail: app icon, the four tabs, the account avatar.
  rail_ = new Panel(Edge::Right, this);
  rail_->setObjectName("zvRail");
  rail_->setFixedWidth(kRailWidth);
  auto* railColumn = new QVBoxLayout(rail_);
  railColumn->setContentsMargins(0, 16, 0, 16);
  railColumn->setSpacing(6);
  railColumn->addWidget(new LogoTile(44, rail_), 0, Qt::AlignHCenter);
  railColumn->addSpacing(14);
  for (const QString& key : homeTabs()) {
    // The account button at the foot of the rail takes the place of this tab, so railTabs_ has one
    // entry fewer than navTabs_ and the two must not be indexed alike.
    if (key == QLatin1String("me")) continue;
    auto* button = new RailTab(key, tap(key), rail_);
    railTabs_ << button;
    railColumn->addWidget(button, 0, Qt::AlignHCenter);
  }
  railColumn->addStretch();
  auto* account = new AccountButton([self] {
    if (self) self->_showMe();
  }, rail_);
  account_ = account;
  railAvatar_ = account->avatar();
  railColumn->addWidget(account, 0, Qt::AlignHCenter);

  // The list column: the header row, then the list with everything above it.
  sidebar_ = new Panel(Edge::Right, this);
  sidebar_->setObjectName("zvSidebar");
  auto* sideColumn = flushColumn(sidebar_);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 14, 10, 8);
  logo_ = new QLabel(sidebar_);
  logo_->setObjectName("zvLogo");
  title_ = new TabTitle(sidebar_);
  header->addWidget(logo_);
  header->addWidget(title_);
  header->addStretch();
  header->addWidget(_headActions());
  sideColumn->addLayout(header);
  // The column is given state_ only here. Later changes to the tab, the search or the open chat
  // are followed by a sync() without arguments, so a change to state_ that concerns the list needs
  // that call.
  column_ = new ChatListColumn(core_, state_, sidebar_);
  sideColumn->addWidget(column_, 1);
  _buildExtras();
  connect(column_, &ChatListColumn::chatTapped, this, [this](const QString& id) {
    // The row carries only an id, which is looked up again at the tap. If the chat has gone from
    // the core since the row was drawn, nothing opens.
    if (ThreadPtr thread = core_->thread(id)) _openThread(thread);
  });
  connect(column_, &ChatListColumn::tryAgain, this, [this] { launch(_load()); });
  connect(column_, &ChatListColumn::startScreen, this, [this](const QString& which) {
    if (which == QLatin1String("channels")) launch(_start(new DiscoverChannelsScreen(core_)));
  });
  connect(column_, &ChatListColumn::chatMenuRequested, this,
          [this](const QString& id, const QPoint& at) { launch(_chatMenu(id, at)); });
  connect(column_, &ChatListColumn::stateChanged, this, &HomeShell::_redraw);
  connect(column_, &ChatListColumn::selectAction, this, [this](const QString& action) { launch(_selectAction(action)); });

  // The pane area: the welcome pane or the open conversation.
  paneArea_ = new QStackedWidget(this);
  paneArea_->setObjectName("zvPaneArea");
  paneArea_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // never holds the window wide
  welcome_ = new WelcomePane(paneArea_);
  paneArea_->addWidget(welcome_);

  // The bottom navigation.
  bottomNav_ = new Panel(Edge::Top, this);
  bottomNav_->setObjectName("zvBottomNav");
  auto* navRow = new QHBoxLayout(bottomNav_);
  navRow->setContentsMargins(4, 2, 4, 4);
  navRow->setSpacing(0);
  for (const QString& key : homeTabs()) {
    auto* button = new NavTab(key, tap(key), bottomNav_);
    navTabs_ << button;
    navRow->addWidget(button, 1);
  }

  row_ = new QHBoxLayout;
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  row_->addWidget(rail_);
  row_->addWidget(sidebar_);
  row_->addWidget(paneArea_, 1);
  auto* outer = flushColumn(this);
  outer->addLayout(row_, 1);
  outer->addWidget(bottomNav_);
  // This must stay last: rebuild writes to the account button, the logo, the welcome pane and the
  // column, and its _redraw also needs both sets of tabs.
  rebuild();
}

// Opens a screen that may end with a chat, then shows that chat under the tab of its type. A
// screen closed without a chat gives a result that is no ThreadPtr, or a null one, and the shell
// stays as it was.
QCoro::Task<> HomeShell::_start(ZvPage* screen) {
  QPointer<HomeShell> self(this);
  const QVariant result = co_await openSubScreen(this, screen);
  if (!self || !self->shown() || !result.canConvert<ThreadPtr>()) co_return;
  const ThreadPtr thread = result.value<ThreadPtr>();
  if (!thread) co_return;
  const QString type = thread->type();
  // _setTab also empties the search, so an old search text does not carry over to the tab where
  // the new chat has to appear.
  self->_setTab(type == QLatin1String("group")     ? QStringLiteral("groups")
                : type == QLatin1String("channel") ? QStringLiteral("channels")
                                                   : QStringLiteral("chats"));
  // A chat the screen made or joined shows in the list at once.
  self->column_->chatsChanged({thread->id()});
  self->column_->sync();
  self->_redraw();
  self->_openThread(thread);
}

QCoro::Task<> HomeShell::_newChat() { co_await _start(new NewChatScreen(core_)); }

// Measures the window and not the shell, so the answer also holds while a page covers the shell. A
// width of exactly kNarrowMax still counts as narrow.
bool HomeShell::_phone() const { return window()->width() <= kNarrowMax; }

void HomeShell::resizeEvent(QResizeEvent* event) {
  ZvPage::resizeEvent(event);
  _arrange();
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event) {
  // Only the page that holds the pane now counts. One that has handed its pane back is no longer
  // threadPage_, so its last resizes are ignored. The event itself always goes on to its receiver.
  if (event->type() == QEvent::Resize && watched == threadPage_.data()) _arrange();
  return ZvPage::eventFilter(watched, event);
}

void HomeShell::_arrange() {
  const bool phone = _phone();
  // Resizes come in long runs, so the work below is done only when the window crosses from one
  // layout to the other.
  if (arrangedPhone_ == phone) return;
  arrangedPhone_ = phone;
  rail_->setVisible(!phone);
  paneArea_->setVisible(!phone);
  bottomNav_->setVisible(phone);
  if (phone) {
    // setFixedWidth in the wide branch sets both the minimum and the maximum, so both have to be
    // lifted before the list can fill a narrow window.
    sidebar_->setMinimumWidth(0);
    sidebar_->setMaximumWidth(QWIDGETSIZE_MAX);
  } else {
    sidebar_->setFixedWidth(kSidebarWidth);
  }
  static_cast<Panel*>(sidebar_)->setEdge(phone ? Edge::None : Edge::Right);
  row_->setStretchFactor(sidebar_, phone ? 1 : 0);
  _placeMe();
  // The open conversation keeps its one pane: beside the list when wide, a page of its own when narrow.
  if (!phone && paneInPage_) {
    _paneBeside();
  } else if (phone && !paneInPage_ && pane_ && !state_._openId.isEmpty()) {
    // The pane becomes a page only if the shell is the top screen, since pushing it now would
    // cover whatever the user has open above. In that case the pane stays in the hidden pane area,
    // and _openThread can use it again.
    Navigator* nav = Navigator::of(this);
    if (nav && nav->top() == this) {
      // _openId names the chat beside the list. Once the pane is in a page, paneId_ and
      // threadPageId_ name the chat instead.
      state_._openId.clear();
      _pushPane();
      column_->sync();
    }
  }
  _redraw();
}

void HomeShell::_paneBeside() {
  auto* page = qobject_cast<ZvPage*>(threadPage_.data());
  paneInPage_ = false;
  threadPage_ = nullptr;  // the page no longer holds the pane: its closing leaves the pane alone
  if (pane_) {
    // The pane has to leave the page and get paneArea_ as its parent before the page finishes. If
    // it were still the page's child, it would be destroyed along with it.
    if (page) page->layout()->removeWidget(pane_);
    if (paneArea_->indexOf(pane_) < 0) paneArea_->addWidget(pane_);
    paneArea_->setCurrentWidget(pane_);
    if (paneSetPaged_) paneSetPaged_(false);
    // Restoring the id matters for the next _redraw: with an empty _openId, _syncPane would drop
    // the pane that was just moved and show the welcome pane.
    state_._openId = paneId_;
  }
  threadPageId_.clear();
  if (page && !page->isFinished()) page->finish();
  column_->sync();
}

// Moves the existing pane into a new page and opens it. The caller must have made the pane and its
// paneId_ first; without a pane or a navigator nothing changes.
void HomeShell::_pushPane() {
  Navigator* nav = Navigator::of(this);
  if (!nav || !pane_) return;
  auto* page = new ThreadPage;
  paneArea_->removeWidget(pane_);
  paneArea_->setCurrentWidget(welcome_);
  page->hold(pane_);
  if (paneSetPaged_) paneSetPaged_(true);
  paneInPage_ = true;
  threadPage_ = page;
  threadPageId_ = paneId_;
  const QString id = paneId_;
  QPointer<ThreadPage> guard(page);
  // Closed by its back button (or by a chat action), the page takes the pane with it; the list then
  // shows the chat's new read state.
  connect(page, &ZvPage::finished, this, [this, guard, id] {
    // This holds only if the page closed while it still had the pane. After _paneBeside the flag
    // is false and the members describe a pane that lives on, so they must not be cleared. The
    // pane is not deleted here, because it is the page's child.
    if (paneInPage_ && threadPage_.data() == guard.data()) {
      paneInPage_ = false;
      pane_ = nullptr;
      paneId_.clear();
      paneSetThread_ = nullptr;
      paneSetPaged_ = nullptr;
      paneThread_.reset();
      threadPageId_.clear();
    }
    if (!shown()) return;
    column_->chatsChanged({id});
    _redraw();
  });
  page->installEventFilter(this);  // the shell hears of resizes while the page covers it
  nav->open(page);
}

// The Me pane is the body of the "me" tab only in the narrow layout; it is made when shown.
void HomeShell::_placeMe() {
  const bool meBody = _phone() && state_._tab == QLatin1String("me");
  if (meBody && !me_) {
    QPointer<HomeShell> self(this);
    me_ = new _MePane(setLanguage_, [self] {
      if (self && self->shown()) self->_redraw();
    }, core_, signOut_, false, this, privateKey_);
    row_->insertWidget(row_->indexOf(sidebar_) + 1, me_, 1);
    me_->show();
  } else if (!meBody && me_) {
    // me_ is cleared first, so a _redraw during the removal does not touch the pane. deleteLater
    // is used because the change may have been started by the pane's own code, which has to return
    // before the object goes.
    _MePane* gone = std::exchange(me_, nullptr);
    gone->hide();
    gone->setParent(nullptr);
    gone->deleteLater();
  }
  sidebar_->setVisible(!meBody);
}

// Sets again what _redraw leaves alone, such as the background, the account tip and the logo for
// the present pixel ratio, and ends with the list and a full redraw. A pane held in a page gets
// the call through ThreadPage::rebuild instead.
void HomeShell::rebuild() {
  fillWith(this, Zv::bg());
  account_->setToolTip(zv::tr("Account", "Akaunti"));
  logo_->setPixmap(logoPixmap(devicePixelRatioF()));
  welcome_->rebuild();
  // The pane beside the list is no page of the navigator: it is rebuilt from here.
  if (auto* pane = qobject_cast<ZvPage*>(pane_.data()); pane && !paneInPage_) pane->rebuild();
  column_->sync();
  _redraw();
}

// Brings everything around the rows in line with state_ and the core, and may be called as often
// as needed. It does not refresh the rows: a change that shows there also needs sync or
// chatsChanged on the column.
void HomeShell::_redraw() {
  const bool phone = _phone();
  // One pass over the chats for every badge.
  const QHash<QString, int> unread = unreadChatsByType(*core_);
  // A type without an entry in the hash gives 0, so its tab gets no unread count.
  const auto unreadOf = [&unread](const QString& tab) { return unread.value(typeOfTab(tab)); };
  for (RailTab* tab : railTabs_) tab->setState(tab->key() == state_._tab, unreadOf(tab->key()));
  for (NavTab* tab : navTabs_) tab->setState(tab->key() == state_._tab, unreadOf(tab->key()), tabLabel(tab->key()));
  const Json& me = core_->me();
  const QString name = text(me, "name").value_or(QString());
  const std::optional<QString> picture = text(me, "avatar_url");
  keepAvatar(railAvatar_, AvatarInfo{core_->userId(), name, picture, core_->apiHandle(), 40});
  // This relies on "me" being last in homeTabs(): only that button has an avatar, and the other
  // tabs return null from avatar().
  keepAvatar(navTabs_.last()->avatar(), AvatarInfo{core_->userId(), name, picture, core_->apiHandle(), 24});
  title_->setTab(state_._tab, unreadOf(state_._tab));
  _syncHead();
  logo_->setVisible(phone);
  title_->setVisible(!phone);
  _syncPane();
  _redrawExtras();
  if (me_) me_->redraw();
}

int HomeShell::_unreadOf(const QString& tab) const { return unreadChatsOf(*core_, tab); }

void HomeShell::_setTab(const QString& key) {
  if (key == QLatin1String("me") && !_phone()) {
    // Returns before state_ is changed: in the wide layout the account opens as a window, and the
    // list keeps its tab and search.
    _showMe();
    return;
  }
  state_._tab = key;
  state_._search.clear();
  _placeMe();
  column_->sync();
  _redraw();
}

void HomeShell::_showMe() {
  QPointer<HomeShell> self(this);
  // The callback needs the pane, but the pane is only made with the callback in hand. The shared
  // pointer is captured empty and filled after the construction; its inner QPointer turns null
  // once the pane is destroyed.
  auto pane = std::make_shared<QPointer<_MePane>>();
  auto* content = new _MePane(setLanguage_, [self, pane] {
    if (self && self->shown()) self->_redraw();
    if (*pane) (*pane)->redraw();
  }, core_, signOut_, true, nullptr, privateKey_);
  *pane = content;
  content->setProperty("zvWindowWidth", 420);
  launch(showZvWindow(this, trTitle("Account", "Akaunti"), icons::user, Zv::brand(), content));
}

// ---- the conversation pane ----

void HomeShell::_syncPane() {
  if (paneInPage_) {
    // The open chat is a page of its own; after a reload its pane gets the engine's object.
    if (const ThreadPtr paged = core_->thread(paneId_)) _keepPane(paged);
    return;
  }
  // An id whose chat is no longer in the core gives null as well, so a chat that was deleted or
  // left falls back to the welcome pane here.
  const ThreadPtr open = state_._openId.isEmpty() ? nullptr : core_->thread(state_._openId);
  if (!open) {
    _dropPane();
    paneArea_->setCurrentWidget(welcome_);
    return;
  }
  if (!_keepPane(open)) _makePane(open);
  // _makePane only creates the widget. It is put in place here for the wide layout and by
  // _pushPane for the narrow one.
  if (paneArea_->indexOf(pane_) < 0) paneArea_->addWidget(pane_);
  paneArea_->setCurrentWidget(pane_);
}

// Returns true if the present pane already shows this chat, and false if the caller has to make a
// new one. The id decides, not the object, because a reload can bring a new object for the same
// conversation.
bool HomeShell::_keepPane(const ThreadPtr& open) {
  if (!pane_ || paneId_ != open->id()) return false;
  // The same conversation keeps its pane; after a reload it gets the engine's object.
  if (paneThread_.lock() != open && paneSetThread_) paneSetThread_(open);
  paneThread_ = open;
  return true;
}

void HomeShell::_makePane(const ThreadPtr& open) {
  _dropPane();
  QPointer<HomeShell> self(this);
  PaneArgs args;
  args.core = core_;
  args.thread = open;
  args.changes = changes_;
  args.back = [self] {
    // In the wide layout threadPage_ is null, so going back does nothing there.
    if (self && self->threadPage_) static_cast<ZvPage*>(self->threadPage_.data())->finish();
  };
  args.chatAction = [self](ThreadPtr thread, QString action) {
    return _paneAction(self, std::move(thread), std::move(action));
  };
  args.openChat = [self](QString id) {
    if (!self) return;
    if (self->threadPage_) static_cast<ZvPage*>(self->threadPage_.data())->finish();
    launch(self->openChatById(std::move(id)));
  };
  MadePane made;
  QWidget* widget = buildGuarded([&] {
    made = makePane(std::move(args));
    return made.widget;
  });
  // If the widget that came back is not the one the maker built, its setThread and setPaged must
  // not be kept, since they belong to another widget. The callers test both functions before use
  // for this reason.
  const bool real = widget == made.widget;
  pane_ = widget;
  paneId_ = open->id();
  paneThread_ = open;
  paneSetThread_ = real ? made.setThread : nullptr;
  paneSetPaged_ = real ? made.setPaged : nullptr;
  if (paneSetPaged_) paneSetPaged_(false);
}

// A pane in a page is dropped by finishing the page, and the finished handler from _pushPane then
// clears the members. Only a pane beside the list is removed and cleared directly here.
void HomeShell::_dropPane() {
  if (paneInPage_) {
    if (threadPage_) static_cast<ZvPage*>(threadPage_.data())->finish();
    return;
  }
  if (QWidget* old = pane_.data()) {
    paneArea_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  pane_ = nullptr;
  paneId_.clear();
  paneSetThread_ = nullptr;
  paneSetPaged_ = nullptr;
  paneThread_.reset();
}

void HomeShell::_openThread(ThreadPtr thread) {
  if (!thread) return;
  if (!_phone()) {
    // Setting the id is enough in the wide layout: _redraw calls _syncPane, which keeps the pane
    // or makes one.
    state_._openId = thread->id();
    column_->sync();
    _redraw();
    return;
  }
  if (!Navigator::of(this)) return;
  // One pane per open chat: another chat's page closes first.
  if (paneInPage_ && paneId_ != thread->id()) _dropPane();
  if (paneInPage_) return;  // already shown
  state_._openId.clear();
  // A pane left in the hidden pane area when the window became narrow is used again if it shows
  // this chat.
  if (!_keepPane(thread)) _makePane(thread);
  _pushPane();
  _redraw();
}

QCoro::Task<> HomeShell::_paneAction(QPointer<HomeShell> self, ThreadPtr thread, QString action) {
  if (!self || !thread) co_return;
  std::shared_ptr<ChatCore> core = self->core_;
  // When the chat is gone after this, the wide layout has already dropped its pane through _redraw
  // and _syncPane. _syncPane leaves a page alone, so the narrow layout needs the test that
  // follows.
  co_await self->chatAction(thread, action);
  // A chat that was deleted or left closes its page.
  if (self && !core->thread(thread->id()) && self->paneInPage_ && self->paneId_ == thread->id()) self->_dropPane();
}

QCoro::Task<> HomeShell::chatAction(ThreadPtr thread, QString action) {
  QPointer<HomeShell> self(this);
  // The id is read before the thread is moved into the action; afterwards the pointer can no
  // longer be relied on.
  const QString id = thread ? thread->id() : QString();
  co_await actions_->chatAction(std::move(thread), std::move(action));
  if (self && !id.isEmpty()) self->_afterChatChange(id);
}

QCoro::Task<> HomeShell::_chatMenu(QString id, QPoint at) {
  QPointer<HomeShell> self(this);
  ThreadPtr thread = core_->thread(id);
  if (!thread) co_return;
  // A null point, which is (0, 0), stands for no position and is passed on as an empty optional.
  co_await actions_->showChatMenu(thread, at.isNull() ? std::nullopt : std::optional<QPoint>(at));
  if (self) self->_afterChatChange(id);
}

void HomeShell::_afterChatChange(const QString& id) {
  column_->chatsChanged({id});
  column_->sync();
  _redraw();
}

// Finds the chat in steps, going on only while it is not found: wait for the first load, look in
// the core, poll once, then ask the core to reopen it. If that fails too, nothing opens.
QCoro::Task<> HomeShell::openChatById(QString id) {
  QPointer<HomeShell> self(this);
  // Copied because hooks belongs to the shell, which can be destroyed during one of the sleeps.
  // The loop tests self before it reads _loaded, and when the turns run out the search goes on
  // without the load.
  const std::chrono::milliseconds wait = hooks.loadWait;
  for (int i = 0; i < kLoadWaits && self && !self->state_._loaded; ++i) co_await QCoro::sleepFor(wait);
  if (!self || !self->shown()) co_return;
  std::shared_ptr<ChatCore> core = self->core_;
  ThreadPtr thread = core->thread(id);
  if (!thread) {
    co_await self->_tick();
    if (!self || !self->shown()) co_return;
    thread = core->thread(id);
  }
  if (!thread) {
    try {
      thread = co_await core->reopen(id);
    } catch (...) {
      thread = nullptr;  // any failure counts as not found
    }
  }
  if (!thread || !self || !self->shown()) co_return;
  self->state_._tab = tabOfType(thread->type());
  self->_placeMe();
  self->column_->sync();
  self->_redraw();
  self->_openThread(thread);
}

// ---- loading and polling ----

QCoro::Task<> HomeShell::_load() {
  // loading_ keeps a second load, such as one from the try again button, from running beside the
  // first. After a success _loaded blocks all later ones; after a failure both are false and a new
  // try can start.
  if (loading_ || state_._loaded) co_return;
  loading_ = true;
  QPointer<HomeShell> self(this);
  std::shared_ptr<ChatCore> core = core_;
  std::optional<ApiException> problem;
  try {
    co_await core->load();
  } catch (const ApiException& e) {
    problem = e;
  } catch (...) {
    if (self) self->loading_ = false;
    throw;
  }
  if (!self) co_return;
  if (!problem) {
    // The list is filled in a turn of its own, after the reply was taken in: a frame comes in between.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) co_return;
  }
  self->loading_ = false;
  if (problem) {
    self->_problem(*problem);
    co_return;
  }
  if (!self->shown() || core->closed()) co_return;
  // The badges, statuses and announcement come first, so that the list does not move once drawn; the
  // list fills in a turn of its own after them. The first poll counts as begun from here.
  {
    steps::Timed timed("redraw shell");
    self->_redraw();
  }
  // While this is set _tick returns at once, so neither a ring check nor a return to the app can
  // poll while the list is being filled. Each way out below has to clear it, or polling would stop
  // for good.
  self->state_._polling = true;
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!self) co_return;
  if (!self->shown() || core->closed()) {
    self->state_._polling = false;
    co_return;
  }
  self->state_._loaded = true;
  self->state_._problemText.clear();
  {
    steps::Timed timed("fill list");
    self->column_->sync();  // the list fills itself once loaded
  }
  // The first poll starts in a turn of its own, after the list is drawn.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!self) co_return;
  // Cleared just before the first _tick, which would otherwise take the flag for a running poll
  // and do nothing.
  self->state_._polling = false;
  if (!self->shown() || core->closed()) co_return;
  self->_startTimer();
  co_await self->_tick();
  if (!self || !self->shown()) co_return;
  if (!self->foldersHeard_) {
    self->foldersHeard_ = true;
    connect(&Folders::changes(), &FolderChanges::changed, self.data(), &HomeShell::_foldersChanged);
  }
  launch(self->_loadFolders());
  // The first-run questions build their window once the poll's changes are drawn: a paint still due
  // when a window opens would be made in the same turn.
  QTimer::singleShot(kFirstRunAfter, self.data(), [shell = self.data()] {
    // The bare pointer is enough here: the shell is also the timer's context object, so Qt drops
    // the call if the shell is destroyed first.
    if (shell->shown()) launch(shell->_firstRun());
  });
}

QCoro::Task<> HomeShell::_loadDrafts() {
  QPointer<HomeShell> self(this);
  co_await loadDrafts(core_->userId());
  if (self && self->shown()) self->column_->sync();
}

QCoro::Task<> HomeShell::_loadFolders() {
  QPointer<HomeShell> self(this);
  std::shared_ptr<ChatCore> core = core_;
  bool loaded = true;
  try {
    co_await Folders::load(core);
  } catch (...) {
    loaded = false;  // the list simply shows no folders
  }
  if (loaded && self) self->_foldersChanged();
}

void HomeShell::_startTimer() {
  if (!timer_) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { launch(_tick()); });
  }
  // Starting a timer that already runs begins its interval anew, so calling this again never leads
  // to two timers.
  timer_->start(hooks.pollEvery);
}

HomeShell::Snapshot HomeShell::_unreadSnapshot(const ChatCore& core) {
  Snapshot snapshot;
  for (const ThreadPtr& thread : core.conversations()) snapshot.insert(thread->id(), thread->unread());
  return snapshot;
}

QCoro::Task<> HomeShell::_tick() {
  // Polls never overlap. The timer, ring checks, a return to the app and openChatById all come
  // through here, and a call during a running poll is dropped, not queued.
  if (state_._polling) co_return;
  state_._polling = true;
  QPointer<HomeShell> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const Hooks hooks = this->hooks;  // notifications go out even when the shell closes meanwhile
  std::optional<Snapshot> before;
  // Taken before the check, since the check changes the unread counts in place and _announce needs
  // the old ones to see which rose.
  if (kDesktop() && state_._loaded) before = _unreadSnapshot(*core);
  // Polls 10, 20, 30 and so on are full checks. Calls dropped by the test above do not count.
  const bool full = ++state_._ticks % 10 == 0;
  QSet<QString> changed;
  std::optional<ApiException> problem;
  try {
    changed = co_await core->check(full);
  } catch (const ApiException& e) {
    problem = e;
  } catch (...) {
    if (self) self->state_._polling = false;
    throw;
  }
  if (problem) {
    if (self) {
      self->state_._polling = false;
      self->_problem(*problem);
    }
    co_return;
  }
  if (before) {
    steps::Timed timed("announce");
    _announce(*core, *before, hooks);
  }
  if (!self) co_return;
  // The rows and badges follow in a turn of their own: taking in a large poll is frame enough.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!self) co_return;
  if (self->shown()) self->_afterPoll(changed);
  // Cleared last, so that no second poll begins in the turn between the reply and the drawing of
  // its rows.
  self->state_._polling = false;
}

void HomeShell::_afterPoll(const QSet<QString>& changed) {
  steps::Timed timed("after poll");
  // Remembered before the text is cleared: the list is synced in full only if it was showing a
  // problem that now has to go.
  const bool hadProblem = !state_._problemText.isEmpty();
  state_._problemText.clear();
  if (hadProblem) column_->sync();
  // The open chat's row also shows what the pane changed since (its read mark).
  QSet<QString> rows = changed;
  if (!state_._openId.isEmpty()) rows.insert(state_._openId);
  if (!threadPageId_.isEmpty()) rows.insert(threadPageId_);
  column_->chatsChanged(rows);
  _redraw();
  emit changes_->changed();
  // These three are started and not awaited. _groupRing, for one, waits for the user's answer, and
  // awaiting it would hold _polling and stop the polls for that long.
  launch(LiveShares::tick(core_));
  launch(_sosCheck());
  launch(_groupRing());
}

QCoro::Task<> HomeShell::_afterHistories(QSet<QString> ids) {
  QPointer<HomeShell> self(this);
  {
    steps::Timed timed("rows after histories");
    column_->chatsChanged(ids);
  }
  // The rest of the shell in a turn of its own, after the rows are drawn.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!self || !self->shown()) co_return;
  {
    steps::Timed timed("redraw after histories");
    self->_redraw();
  }
  steps::Timed timed("panes after histories");
  emit self->changes_->changed();
}

void HomeShell::_problem(const ApiException& error) {
  // A reply that asks for a new sign-in ends the session, even if the shell is not shown. Other
  // problems are shown as text in the list until a poll succeeds.
  if (error.signIn()) {
    if (signOut_) launch(signOut_());
    return;
  }
  if (!shown()) return;
  state_._problemText = error.message();
  column_->sync();
}

void HomeShell::_announce(const ChatCore& core, const Snapshot& before, const Hooks& hooks) {
  if (hooks.inFront ? hooks.inFront() : windowInFront()) return;
  bool sound = true;
  for (const ThreadPtr& thread : core.conversations()) {
    const QString id = thread->id();
    // Only a rise counts: from 2 to 3 is announced, 3 to 3 or 3 to 0 is not. A chat missing from
    // the snapshot counts as 0 before, so a new chat with one unread message is announced.
    if (before.value(id, 0) >= thread->unread()) continue;
    if (thread->muted() || thread->archived() || thread->type() == QLatin1String("channel")) continue;
    const ChatMessage* last = thread->messages.empty() ? nullptr : &thread->messages.back();
    // The last message can be the user's own even though the count rose, as after a reply from
    // another device. Its text would be the wrong one to show, so the general wording is used.
    QString body = !last || last->senderId == core.userId() ? zv::tr("New message", "Ujumbe mpya") : listPreviewOf(*last);
    if (thread->type() == QLatin1String("group") && last && !last->senderName.value_or(QString()).isEmpty())
      body = *last->senderName + QStringLiteral(": ") + body;
    if (hooks.alert)
      hooks.alert(thread->name(), body, id, sound);
    else
      DesktopAlerts::show(thread->name(), body, id, sound);
    // Only the first alert of a poll sounds, however many chats have news.
    sound = false;
  }
}

// Returns the first call that may ring now together with its chat. It must be recent, not joined
// or started by this user, not rung before, and in a known chat that is not muted; no other call
// may be going on.
std::optional<std::pair<Json, ThreadPtr>> HomeShell::_ringable(const ChatCore& core, const QDateTime& now) {
  for (const Json& call : core.groupCalls()) {
    const QString id = valueText(call, "id").value_or(QString());
    const QDateTime started = QDateTime::fromString(valueText(call, "started_at").value_or(QString()), Qt::ISODateWithMs);
    // Without a readable start time the age cannot be told, so such a call never rings.
    if (!started.isValid()) continue;
    if (started.secsTo(now) >= kRingSeconds) continue;
    if (isTrue(call, "in_call") || valueText(call, "started_by") == core.userId()) continue;
    if (GroupCall::rung().contains(id) || GroupCall::running() || calls().current()) continue;
    const ThreadPtr thread = core.thread(valueText(call, "conversation_id").value_or(QString()));
    if (!thread || thread->muted()) continue;
    return std::make_pair(call, thread);
  }
  return std::nullopt;
}

QCoro::Task<> HomeShell::_groupRing() {
  QPointer<HomeShell> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const std::optional<std::pair<Json, ThreadPtr>> due = _ringable(*core, hooks.now());
  if (!due) co_return;
  const auto& [call, thread] = *due;
  const QString id = valueText(call, "id").value_or(QString());
  // Marked before the ring screen opens, because polls go on while it waits and would find the
  // same call again. The mark also stays if the shell cannot show the ring, so a call is offered
  // at most once.
  GroupCall::rung().insert(id);
  Navigator* nav = Navigator::of(this);
  if (!shown() || !nav) co_return;
  const QVariant join = co_await nav->push(new GroupCallRingScreen(core, thread, call));
  if (!join.toBool() || !self || !self->shown()) co_return;
  co_await openGroupCall(self, core, thread, id, valueText(call, "kind").value_or(QString()));
}

QCoro::Task<> HomeShell::_sosCheck() {
  QPointer<HomeShell> self(this);
  const std::optional<SosAlert> alert = co_await SosWatch::due(core_);
  if (!alert || !self || !self->shown()) co_return;
  const ThreadPtr chosen = co_await SosWatch::show(self, alert->thread);
  if (!chosen || !self || !self->shown()) co_return;
  self->state_._tab = QStringLiteral("chats");
  self->_placeMe();
  self->column_->sync();
  self->_redraw();
  self->_openThread(chosen);
}

void HomeShell::_showCall(CallPtr call) {
  Navigator* nav = Navigator::of(this);
  if (!nav || !call) return;
  auto* page = new CallScreen(std::move(call), core_->apiHandle(), true);
  // Remembered so that the callClosed hook can finish this page when the call ends.
  callRoute_ = page;
  nav->open(page);
}

void HomeShell::_foldersChanged() {
  if (shown()) column_->sync();
}

void HomeShell::_lifecycle(Qt::ApplicationState appState) {
  const bool resumed = appState == Qt::ApplicationActive;
  if (!kDesktop()) {
    // Off the desktop each change of state stops the timer, and only a return to the foreground
    // starts it again, with a poll at once. On the desktop it keeps running in the background,
    // which the alerts depend on.
    if (timer_) timer_->stop();
    if (resumed && state_._loaded) {
      calls().resumed();
      launch(_tick());
      _startTimer();
    }
    return;
  }
  if (resumed && state_._loaded) {
    calls().resumed();
    launch(_tick());
  }
}

QCoro::Task<> HomeShell::_firstRun() {
  if (!firstRunQuestions() || calls().current()) co_return;
  QPointer<HomeShell> self(this);
  std::shared_ptr<ChatCore> core = core_;
  if (text(core->me(), "first_name").value_or(QString()).trimmed().isEmpty()) {
    ZvPromptOptions options;
    options.max = 60;
    const std::optional<QString> answer =
        co_await zvPrompt(this, icons::user, trTitle("What is your name?", "Jina lako ni nani?"),
                          zv::tr("Your name", "Jina lako"), options);
    if (!self || !self->shown()) co_return;
    // A cancelled or blank answer saves nothing, but the recovery code step below still follows.
    if (answer && !answer->trimmed().isEmpty()) {
      const auto [first, last] = splitName(*answer);
      Json body = Json::object();
      body["first_name"] = first;
      body["last_name"] = last;
      body["about"] = text(core->me(), "about").value_or(QString());
      // The error text is kept until the shell has been tested again, since showing it needs a
      // shell that is still there.
      std::optional<QString> failure;
      try {
        const Json reply = co_await core->api().post(QStringLiteral("profile"), std::move(body));
        if (const Json* me = member(reply, "me"); me && me->is_object()) core->setMe(*me);
      } catch (const ApiException& error) {
        failure = error.message();
      }
      if (!self || !self->shown()) co_return;
      if (failure)
        _say(self.data(), *failure);
      else
        self->_redraw();
    }
  }
  if (!self || !self->shown()) co_return;
  // Without a private key on this device there is nothing to lock.
  if (recoveryCodeMade(core->me()) || self->privateKey_.isEmpty()) co_return;
  co_await offerRecoveryCode(self.data(), core, self->privateKey_);
  if (self && self->shown()) self->_redraw();
}

}  // namespace zv
