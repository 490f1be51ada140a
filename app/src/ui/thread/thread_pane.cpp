/*
 * Builds the column of an open conversation and carries events between its widgets, the chat core
 * and the shell. The child widgets report taps through signals and callbacks; the pane starts the
 * matching coroutine, which changes the thread through the core and then refreshes the widgets
 * from it. A poll arrives as changed() and takes the same refresh path, with seen_ deciding
 * whether the read mark must be posted again. Coroutines can outlive the pane, so they hold the
 * core and thread by shared pointer and test a QPointer after each wait before touching a widget.
 */
#include "ui/thread/thread_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "base/lang.h"
#include "ui/account/shield.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/windows.h"
#include "zv_crypto/zv_crypto.h"
#include "ui/kit/pane_hook.h"
#include "ui/thread/text/app_links.h"
#include "ui/thread/media/media_cards.h"
#include "ui/thread/thread_attach.h"
#include "ui/thread/cards/message_cards.h"
#include "ui/thread/stickers/expression_cards.h"
#include "ui/thread/composer.h"
#include "calls/call_manager.h"
#include "ui/thread/message_list.h"
#include "ui/calls/group_call_screen.h"
#include "ui/thread/pinned_bar.h"
#include "ui/thread/thread_header.h"
#include "ui/tools/live_location.h"
#include "ui/kit/tokens.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

// Started and left to run, so no caller could handle a failure. The parameters are copies, which
// lets the request finish after the pane closes or changes thread.
QCoro::Task<> readQuietly(std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  try {
    co_await core->markRead(thread);
  } catch (...) {
    // Best effort: the next poll with a new message tries again.
  }
}

// One person's reaction in the who-reacted window; only my own row can be tapped.
class ReactorRow : public QWidget {
 public:
  ReactorRow(const AvatarInfo& avatar, const QString& name, const QString& emoji, bool mine, QWidget* parent)
      : QWidget(parent), emoji_(emoji), mine_(mine) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addWidget(new ZvAvatar(avatar, this));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* title = new QLabel(name, this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(zvFont(14, QFont::DemiBold));
    lines->addWidget(title);
    if (mine) {
      auto* hint = new QLabel(zv::tr("Tap to remove", "Gusa kuiondoa"), this);
      hint->setFont(zvFont(12));
      hint->setStyleSheet(QStringLiteral("color: %1").arg(Zv::dim().name()));
      lines->addWidget(hint);
      setCursor(Qt::PointingHandCursor);
    }
    row->addLayout(lines, 1);
    auto* mark = new QLabel(emoji, this);
    mark->setTextFormat(Qt::PlainText);
    mark->setFont(zvFont(22));
    row->addWidget(mark);
  }

 protected:
  // A release outside the row does nothing, so a press can be cancelled by dragging away. Inside
  // it, the emoji becomes the window's result, which _whoReacted passes to _react.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (mine_ && rect().contains(event->position().toPoint())) closeZvWindow(this, emoji_);
  }

 private:
  QString emoji_;
  bool mine_;
};

}  // namespace

ThreadPane::ThreadPane(std::shared_ptr<ChatCore> core, ThreadPtr thread, QObject* changes,
                       std::function<void()> onBack, std::function<QCoro::Task<>(ThreadPtr, QString)> onAction,
                       std::function<void(QString)> onOpenChat, QWidget* parent)
    : ZvPage(parent),
      core_(std::move(core)),
      thread_(std::move(thread)),
      changes_(changes),
      onBack_(std::move(onBack)),
      onAction_(std::move(onAction)),
      onOpenChat_(std::move(onOpenChat)) {
  setObjectName("zvThreadPane");
  useMediaBodies();
  useMessageCards();
  useExpressionCards();
  useLiveCards();
  // Messages already loaded count as seen, so the first poll does not post a second read mark; the
  // one for them goes out at the end of the constructor.
  seen_ = static_cast<qsizetype>(thread_->messages.size());
  paged_ = static_cast<bool>(onBack_);
  // The notifier is held as a plain QObject, so the connection is made by signal name and checked
  // only at run time. Renaming changed() or _changed() would still compile but stop the updates.
  if (changes_) connect(changes_, SIGNAL(changed()), this, SLOT(_changed()));

  auto* column = flushColumn(this);
  header_ = new ThreadHeader(core_, onBack_, this);
  column->addWidget(header_);
  // The bars under the header, in order; those of other features take no room until they are filled.
  for (const char* name : {"shop", "group_call", "live", "scheduled", "pinned", "shield"}) {
    // "pinned" and "shield" get widgets of their own at their place in the column. The other four
    // names become empty slots, and only these can be found through barSlot().
    if (QLatin1String(name) == QLatin1String("pinned")) {
      pinned_ = new PinnedBar(this);
      column->addWidget(pinned_);
      continue;
    }
    if (QLatin1String(name) == QLatin1String("shield")) {
      // The scam shield's bar shows only over a direct chat that is new to the user.
      shield_ = new ShieldBar(core_, thread_, [this] { _redraw(); }, this);
      column->addWidget(shield_);
      continue;
    }
    auto* slot = new QWidget(this);
    slot->setObjectName(QStringLiteral("zvBarSlot_") + QLatin1String(name));
    // Gives the slot its layout, which the code below uses when it adds the group call and live
    // bars.
    flushColumn(slot);
    slot->hide();
    barSlots_ << slot;
    column->addWidget(slot);
  }
  groupCallBar_ = new GroupCallBar(core_, thread_, this);
  if (QWidget* slot = barSlot(QStringLiteral("group_call"))) slot->layout()->addWidget(groupCallBar_);
  _groupCallBar();
  if (QWidget* slot = barSlot(QStringLiteral("live"))) {
    // The bar hides itself while no own share runs; the empty slot then takes no room.
    slot->layout()->addWidget(new LiveBar(core_, slot));
    slot->show();
  }
  list_ = new MessageListView(core_, thread_, this);
  list_->setChanges(changes_);
  column->addWidget(list_, 1);
  composer_ = new Composer(core_, thread_, this);
  column->addWidget(composer_);

  // The sent message (or the waiting one, offline) shows at once, not at the next poll.
  composer_->onSent = [this] {
    // My own message is counted at once, so the next poll does not take it for a new one. The
    // redraw must come before the scroll, or the list would scroll to the end without the new row.
    seen_ = static_cast<qsizetype>(thread_->messages.size());
    _redraw();
    list_->scrollToBottom();
    // The notifier may be gone or be of another type; the cast then gives null and the sent signal
    // is skipped.
    if (auto* changes = qobject_cast<_Changes*>(changes_.data())) emit changes->sent(thread_->id());
  };
  connect(list_, &MessageListView::linkTapped, this, [this](const QString& link) { launch(openLink(this, core_, link)); });
  // The hooks are how ThreadAttach reaches the pane. They need the composer and the slots to exist
  // already, so this step comes after both.
  AttachHooks hooks;
  hooks.pane = this;
  hooks.composer = composer_;
  hooks.barSlot = [this](const QString& name) { return barSlot(name); };
  hooks.busy = [this](std::function<QCoro::Task<>()> work) { return _busy(std::move(work)); };
  hooks.say = [this](const QString& text) { _say(text); };
  hooks.sayFailure = [this](std::exception_ptr failure) { _say(std::move(failure)); };
  hooks.redraw = [this] { _redraw(); };
  attach_ = new ThreadAttach(core_, thread_, std::move(hooks), this);
  composer_->onSticker = [this](QString id) { launch(attach_->sendSticker(std::move(id))); };
  composer_->onPictureSticker = [this](QByteArray png) { launch(attach_->sendPictureSticker(std::move(png))); };
  connect(list_, &MessageListView::chatOpenRequested, this, [this](const QString& id) {
    if (onOpenChat_) onOpenChat_(id);
  });
  connect(list_, &MessageListView::replyRequested, this, &ThreadPane::_startReply);
  connect(list_, &MessageListView::replyQuoteTapped, this, &ThreadPane::_jumpTo);
  connect(list_, &MessageListView::messageMenuRequested, this,
          [this](const ChatMessage& message, const QPoint& at) { launch(_messageMenu(message, at)); });
  connect(header_, &ThreadHeader::infoRequested, this, [this] { launch(_openInfo()); });
  connect(header_, &ThreadHeader::menuRequested, this, [this] { launch(_menu()); });
  connect(header_, &ThreadHeader::callRequested, this, [this](const QString& kind) { calls().call(thread_, kind); });
  connect(pinned_, &PinnedBar::tapped, this, &ThreadPane::_jumpTo);
  connect(pinned_, &PinnedBar::unpinRequested, this, [this] { launch(_unpin()); });
  connect(list_, &MessageListView::reactionTapped, this, &ThreadPane::_chipTap);
  connect(list_, &MessageListView::reactRequested, this,
          [this](const ChatMessage& message, const QString& emoji) { launch(_react(message, emoji)); });

  // The first fill comes last, when the widgets and connections are in place. The view counts are
  // forced here, since opening a channel should not wait for the usual interval.
  header_->refresh(*thread_);
  pinned_->refresh(*thread_);
  _read();
  _views(true);
}

ThreadPane::~ThreadPane() = default;

QWidget* ThreadPane::barSlot(const QString& name) const {
  for (QWidget* slot : barSlots_)
    if (slot->objectName() == QStringLiteral("zvBarSlot_") + name) return slot;
  return nullptr;
}

void ThreadPane::setThread(ThreadPtr thread) {
  // Compares objects, not ids: a new object for the same conversation also restarts the pane,
  // because the widgets must not go on reading the old one.
  if (!thread || thread == thread_) return;
  thread_ = std::move(thread);
  // Set before the widgets switch, so the old conversation's count is never compared with the new
  // one's messages.
  seen_ = static_cast<qsizetype>(thread_->messages.size());
  list_->setThread(thread_);
  shield_->setThread(thread_);
  groupCallBar_->setThread(thread_);
  _groupCallBar();
  composer_->setThread(thread_);
  attach_->refresh(thread_);
  header_->refresh(*thread_);
  pinned_->refresh(*thread_);
  _read();
  _views(true);
}

void ThreadPane::_groupCallBar() {
  groupCallBar_->refresh();
  // isHidden() reads the bar's own flag. isVisible() would also be false whenever the slot around
  // it is hidden, so a slot once hidden could never show again.
  if (QWidget* slot = barSlot(QStringLiteral("group_call"))) slot->setVisible(!groupCallBar_->isHidden());
}

void ThreadPane::setPaged(bool paged) {
  // Without a back action the pane is never paged, whatever the caller asks, so its menu keeps
  // "Close chat".
  paged_ = paged && onBack_;
  header_->setBackShown(paged);
}

void ThreadPane::rebuild() {
  header_->rebuild();
  pinned_->rebuild();
  composer_->rebuild();
  _redraw();
}

void ThreadPane::_changed() {
  // A pane that is not shown (left beside a narrowed layout, or covered) reads nothing.
  if (!isVisibleTo(window())) return;
  _redraw();
  const auto count = static_cast<qsizetype>(thread_->messages.size());
  // Tests for a difference, not growth, since clearing can lower the count. With seen_ at 40, a
  // poll that brings 42 messages stores 42 and posts the read mark; one that leaves 40 only
  // redraws.
  if (count != seen_) {
    seen_ = count;
    _read();
  }
  _views();
}

void ThreadPane::showEvent(QShowEvent* event) {
  ZvPage::showEvent(event);
  if (static_cast<qsizetype>(thread_->messages.size()) != seen_) _changed();
}

// Reads the thread again for each widget but leaves seen_ alone and posts nothing, so it can be
// called after any change without marking messages as read.
void ThreadPane::_redraw() {
  header_->refresh(*thread_);
  pinned_->refresh(*thread_);
  shield_->refresh();
  _groupCallBar();
  list_->refresh();
  composer_->refresh();
  attach_->refresh(thread_);
  update();
}

// `work` is taken by value so that the function and its captures live in this coroutine's frame
// until it ends. Failures are reported here and not passed on, so the caller cannot tell success
// from failure.
QCoro::Task<> ThreadPane::_busy(std::function<QCoro::Task<>()> work) {
  QPointer<ThreadPane> self(this);
  composer_->setBusy(true);
  composer_->closePanels();
  bool ok = false;
  std::exception_ptr failure;
  try {
    co_await work();
    ok = true;
  } catch (...) {
    // Kept for later, because the pane may have gone during the wait and the guard must be tested
    // before anything is shown.
    failure = std::current_exception();
  }
  if (!self) co_return;
  // Messages the work added are my own, so they are counted as seen. The busy flag is then cleared
  // on both paths; otherwise a failure would leave the composer busy.
  if (ok)
    self->seen_ = static_cast<qsizetype>(self->thread_->messages.size());
  else
    self->_say(failure);
  self->composer_->setBusy(false);
}

void ThreadPane::_say(const QString& text) { zv::_say(this, text); }

void ThreadPane::_say(std::exception_ptr failure) { zv::_say(this, failure); }

void ThreadPane::_read() { launch(readQuietly(core_, thread_)); }

void ThreadPane::_views(bool force) {
  if (thread_->type() != QLatin1String("channel")) return;
  launch(_loadViews(force));
}

QCoro::Task<> ThreadPane::_loadViews(bool force) {
  QPointer<ThreadPane> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  bool counted = false;
  try {
    counted = co_await core->loadViews(thread, force);
  } catch (...) {
    // Best effort: the next 20 s window asks again.
  }
  // Compares ids here, so a fresh object for the same conversation still gets its redraw, while a
  // pane that has moved to another chat does not.
  if (!counted || !self || self->thread_->id() != thread->id()) co_return;
  self->_redraw();
}

void ThreadPane::_startReply(const ChatMessage& message) { composer_->startReply(message); }

// The message and emoji are copies, because the references handed over by a signal may be gone
// after the first wait.
QCoro::Task<> ThreadPane::_react(ChatMessage message, QString emoji) {
  // A message still in the outbox has no server id: nothing to react to.
  if (message.id.isEmpty()) co_return;
  QPointer<ThreadPane> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  QString failure;
  try {
    // My reaction shows at once; the server's answer follows.
    QCoro::Task<> posting = core->react(thread, message, emoji);
    // A QCoro task starts running when it is called, so the core has already done its work up to
    // the first wait. Refreshing between the call and the wait is what shows the reaction early.
    if (self) self->list_->refresh();
    co_await std::move(posting);
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (const ZvCryptoException& error) {
    failure = error.message();
  }
  if (!self) co_return;
  if (!failure.isEmpty()) self->_say(failure);
  // Runs after success and failure alike, so the row ends up showing what the thread holds and not
  // the early guess.
  self->list_->refresh();
}

void ThreadPane::_chipTap(const ChatMessage& message, const QString& emoji) {
  const QString type = thread_->type();
  // Where the window opens, a tap on a chip changes nothing by itself; my reaction is removed
  // through my own row. A channel member who is not an admin gets the direct toggle.
  if (type == QLatin1String("group") || (type == QLatin1String("channel") && thread_->isAdmin()))
    launch(_whoReacted(message));
  else
    launch(_react(message, emoji));
}

QCoro::Task<> ThreadPane::_whoReacted(ChatMessage message) {
  QPointer<ThreadPane> self(this);
  const QString myId = core_->userId();
  const std::vector<Reactor> reactors = thread_->reactorsOn(message.id, myId);
  if (reactors.empty()) co_return;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  std::vector<ReactionCount> counts = thread_->reactionsOn(message.id, myId);
  // The highest count comes first, and the stable sort keeps equal counts in their given order:
  // counts of 2, 5 and 2 become 5, then the first 2, then the second.
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
  QStringList summary;
  for (const ReactionCount& count : counts) summary << count.emoji + QLatin1Char(' ') + QString::number(count.count);
  auto* chips = new QLabel(summary.join(QStringLiteral("   ")), body);
  chips->setTextFormat(Qt::PlainText);
  chips->setWordWrap(true);
  chips->setFont(zvFont(15));
  column->addWidget(chips);
  for (const Reactor& reactor : reactors) {
    const bool mine = reactor.userId == myId;
    QString name = mine ? zv::tr("You", "Wewe") : thread_->nameOf(reactor.userId);
    if (name.isEmpty()) name = zv::tr("Someone", "Mtu fulani");
    // My row is titled "You", but its avatar takes the initials from my account name. An unknown
    // person is titled "Someone" and gets "?".
    const QString initials = mine ? text(core_->me(), "name").value_or(QString()) : thread_->nameOf(reactor.userId);
    AvatarInfo avatar{reactor.userId, initials.isEmpty() ? QStringLiteral("?") : initials, std::nullopt, core_->apiHandle(), 34};
    column->addWidget(new ReactorRow(avatar, name, reactor.emoji, mine, body));
  }
  const QVariant chosen = co_await showZvWindow(this, trTitle("Reactions", "Hisia"), icons::faceSmile, Zv::avatar(0), body);
  // Closing the window without tapping my row gives an empty result, and nothing is changed.
  if (!self || chosen.toString().isEmpty()) co_return;
  co_await self->_react(message, chosen.toString());
}

void useThreadPane() {
  setPaneFactory([](PaneArgs args) {
    auto* pane = new ThreadPane(args.core, args.thread, args.changes, args.back, args.chatAction, args.openChat);
    // Both callbacks hold the pane through a guarded pointer, so the shell may keep and call them
    // after the pane is deleted; they then do nothing.
    QPointer<ThreadPane> kept(pane);
    return MadePane{pane,
                    [kept](ThreadPtr thread) {
                      if (kept) kept->setThread(std::move(thread));
                    },
                    [kept](bool paged) {
                      if (kept) kept->setPaged(paged);
                    }};
  });
}

}  // namespace zv
