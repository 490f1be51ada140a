/*
 * Builds the two buttons at the head of the chat list and runs what they start. The quick button
 * begins a new chat or, on the calls tab, a new call; the other opens the main menu, whose string
 * result _menuPick turns into a screen or route. These flows are coroutines on the shell, which
 * may be destroyed while they wait, so they test a QPointer before touching it again. Routes that
 * give back a chat end in _openThread, after switching tab where the caller asks for it.
 */
#include "ui/home/home_shell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/home/chat_list_column.h"
#include "ui/home/main_menu.h"
#include "net/api.h"
#include "base/async.h"
#include "base/lang.h"
#include "ui/account/scan_screens.h"
#include "ui/settings/staff/admin_screens.h"
#include "ui/home/people/new_chat.h"
#include "ui/money/topup_screen.h"
#include "ui/tools/folder_screens.h"
#include "ui/home/people/channel_screens.h"
#include "ui/home/people/find_friends.h"
#include "ui/shop/daftari_ledger.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kMainMenuDots{0xf142};

}  // namespace

// ---- the shell's header and menu ----

QWidget* HomeShell::_headActions() {
  // The click handlers outlive this call, so they hold a QPointer, which turns null once the shell
  // is destroyed, instead of a bare pointer.
  QPointer<HomeShell> self(this);
  auto* actions = new QWidget(sidebar_);
  auto* row = flushRow(actions, 2);
  headQuick_ = new ToolButton(icons::penToSquare, QString(), [self] {
    if (!self) return;
    // The tab is read at the click, not when the button is built, so one button serves both
    // actions.
    if (self->state_._tab == QLatin1String("calls"))
      self->_newCall();
    else
      launch(self->_newChat());
  }, 17, std::nullopt, actions);
  headQuick_->setObjectName("zvHeadQuick");
  row->addWidget(headQuick_);
  headMenu_ = new ToolButton(kMainMenuDots, QString(), [self] {
    if (self) launch(self->_openMenu());
  }, 17, std::nullopt, actions);
  headMenu_->setObjectName("zvHeadMenu");
  row->addWidget(headMenu_);
  // Both buttons start without any text. This call fills in tooltips and accessible names, and
  // must come after both exist because it writes to both.
  _syncHead();
  return actions;
}

void HomeShell::_syncHead() {
  // Testing one button covers both, since _headActions creates the pair before it first calls
  // this.
  if (!headQuick_) return;
  const bool calls = state_._tab == QLatin1String("calls");
  const QString label = calls ? zv::tr("New call", "Simu mpya") : zv::tr("New chat", "Chat mpya");
  static_cast<ToolButton*>(headQuick_)->setIcon(calls ? icons::phone : icons::penToSquare);
  headQuick_->setToolTip(label);
  headQuick_->setAccessibleName(label);
  headMenu_->setToolTip(zv::tr("More options", "Chaguo zaidi"));
  headMenu_->setAccessibleName(headMenu_->toolTip());
}

QCoro::Task<> HomeShell::_openMenu() {
  QPointer<HomeShell> self(this);
  QWidget* window = this->window();
  if (!window || !headMenu_) co_return;
  auto* menu = new MainMenu(mainMenuEntries(menuFlagsOf(*core_, state_._tab)));
  // Below the button, its right edge under the button's right edge.
  const QPoint corner = headMenu_->mapTo(window, QPoint(headMenu_->width(), headMenu_->height() + 4));
  // Subtracting the menu's width lines up the right edges. Where the button sits too far left for
  // that, the difference drops below 8 and the menu starts at 8 instead.
  const QPoint at(qMax(8, corner.x() - kMainMenuWidth), corner.y());
  const QVariant chosen = co_await ZvLayer::show(this, menu, ZvLayer::Place::At, at);
  // The shell may have gone or been hidden while the menu was open, so self is tested before use.
  // A result that is not a string counts as no choice.
  if (!self || !self->shown() || chosen.typeId() != QMetaType::QString) co_return;
  co_await self->_menuPick(chosen.toString());
}

// Opens a named route and then the chat it gives back, if any. The name is taken by value because
// the coroutine's frame must own it across the wait.
QCoro::Task<> HomeShell::_neighbourRoute(QString name, bool ownTab) {
  QPointer<HomeShell> self(this);
  NeighbourArgs args;
  args.core = core_;
  const QVariant result = co_await openNeighbour(this, name, std::move(args));
  if (!self || !self->shown()) co_return;
  ThreadPtr thread;
  if (result.canConvert<ThreadPtr>()) thread = result.value<ThreadPtr>();
  // A route may answer with a chat itself or with its id as a string. An id the core does not know
  // leaves thread null, and nothing is opened.
  if (!thread && result.typeId() == QMetaType::QString) thread = self->core_->thread(result.toString());
  if (!thread) co_return;
  if (ownTab) {
    // The tab is set first so that the placing, syncing and redrawing below already work with the
    // new value.
    self->state_._tab = tabOfType(thread->type());
    self->_placeMe();
    self->column_->sync();
    self->_redraw();
  }
  self->_openThread(thread);
}

QCoro::Task<> HomeShell::_jumuiya() { co_await _neighbourRoute(neighbour::openJumuiya, true); }

// Passing false leaves the selected tab as it is when the returned chat opens.
QCoro::Task<> HomeShell::_dharura() { co_await _neighbourRoute(neighbour::openDharura, false); }

QCoro::Task<> HomeShell::_menuPick(QString value) {
  QPointer<HomeShell> self(this);
  // This copy lives in the coroutine's frame and keeps the core alive while a screen is awaited,
  // even if the shell is destroyed meanwhile.
  std::shared_ptr<ChatCore> core = core_;
  if (value == QLatin1String("group")) {
    co_await _start(new NewGroupScreen(core));
  } else if (value == QLatin1String("channel")) {
    co_await _createChannel();
  } else if (value == QLatin1String("friends")) {
    co_await _start(new FindFriendsScreen(core));
  } else if (value == QLatin1String("discover")) {
    co_await _start(new DiscoverChannelsScreen(core));
  } else if (value == QLatin1String("jumuiya")) {
    co_await _jumuiya();
  } else if (value == QLatin1String("broadcasts")) {
    co_await _neighbourRoute(neighbour::openBroadcasts, true);
  } else if (value == QLatin1String("folders")) {
    co_await _start(new FoldersScreen(core));
  } else if (value == QLatin1String("reminders")) {
    co_await _neighbourRoute(neighbour::reminders, true);
  } else if (value == QLatin1String("dharura")) {
    co_await _dharura();
  } else if (value == QLatin1String("football")) {
    // The feature is tested at the moment of the pick. When it is off, the pick ends without
    // opening anything; the wallet and admin entries below work the same way.
    if (core->features().football) co_await _neighbourRoute(neighbour::football, true);
  } else if (value == QLatin1String("memories")) {
    co_await _neighbourRoute(neighbour::memories, true);
  } else if (value == QLatin1String("mtaa")) {
    co_await _neighbourRoute(neighbour::mtaa, true);
  } else if (value == QLatin1String("nearby")) {
    co_await _neighbourRoute(neighbour::nearby, true);
  } else if (value == QLatin1String("daftari")) {
    co_await openDaftariScreen(this, core);
  } else if (value == QLatin1String("select")) {
    if (state_._tab != QLatin1String("calls")) _startSelection();
  } else if (value == QLatin1String("wallet")) {
    if (walletOn(*core)) co_await _neighbourRoute(neighbour::wallet, true);
  } else if (value == QLatin1String("scan")) {
    if (walletOn(*core)) co_await openScanToPay(this, core);
  } else if (value == QLatin1String("myqr")) {
    if (walletOn(*core)) co_await _neighbourRoute(neighbour::myQr, true);
  } else if (value == QLatin1String("topup")) {
    if (walletOn(*core)) co_await _start(new TopUpScreen(core, 0));
  } else if (value == QLatin1String("admin")) {
    if (isAdmin(*core)) co_await _start(new AdminScreen(core));
  }
}

QCoro::Task<> HomeShell::_createChannel() {
  QPointer<HomeShell> self(this);
  std::shared_ptr<ChatCore> core = core_;
  auto* form = new CreateChannelForm(core);
  const QVariant made = co_await showZvWindow(this, trTitle("Create Channel", "Unda Channel"), kMainBullhorn, Zv::brand(), form);
  // The form reports success in two ways: a non-empty string is the new channel's id, and true
  // means it was made without a known id. An empty string, false or any other result ends the flow
  // below.
  const bool named = made.typeId() == QMetaType::QString && !made.toString().isEmpty();
  const bool unnamed = made.typeId() == QMetaType::Bool && made.toBool();
  if ((!named && !unnamed) || !self || !self->shown()) co_return;
  const QString id = named ? made.toString() : QString();
  // The channel exists now: a failing check or load is said, and the chat is still looked for.
  std::exception_ptr failure;
  try {
    co_await core->check();
    // Unnamed, it cannot be looked for by id: the whole list is read again.
    if (!core->closed() && (!named || !core->thread(id))) co_await core->load();
  } catch (...) {
    // Kept for later because the shell may have gone during the waits: self has to be tested
    // before _say can use it.
    failure = std::current_exception();
  }
  if (!self || !self->shown()) co_return;
  if (failure) _say(self.data(), failure);
  if (named) {
    co_await self->openChatById(id);
    co_return;
  }
  // Without its id the new channel is shown where it is listed.
  self->_setTab(QStringLiteral("channels"));
}

void HomeShell::_newCall() {
  QPointer<HomeShell> self(this);
  // The callback runs after this method has returned, so it tests the shell again and ignores a
  // null thread.
  auto* body = new NewCallBody(*core_, [self](ThreadPtr thread, QString kind) {
    if (self && self->shown() && thread) calls().call(std::move(thread), kind);
  });
  launch(showZvWindow(this, trTitle("New call", "Simu mpya"), icons::phone, Zv::brand(), body));
}

}  // namespace zv
