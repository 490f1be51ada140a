#include "ui/thread/thread_pane.h"

#include <QPainter>
#include <QVBoxLayout>

#include "async.h"
#include "ui/home/pane_hook.h"
#include "ui/thread/composer.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_header.h"
#include "ui/tokens.h"

namespace zv {
namespace {

QCoro::Task<> readQuietly(std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  try {
    co_await core->markRead(thread);
  } catch (...) {
    // Best effort: the next poll with a new message tries again.
  }
}

}  // namespace

ThreadPane::ThreadPane(std::shared_ptr<ChatCore> core, ThreadPtr thread, QObject* changes,
                       std::function<void()> onBack, std::function<void(ThreadPtr, QString)> onAction,
                       std::function<void(QString)> onOpenChat, QWidget* parent)
    : ZvPage(parent),
      core_(std::move(core)),
      thread_(std::move(thread)),
      changes_(changes),
      onBack_(std::move(onBack)),
      onAction_(std::move(onAction)),
      onOpenChat_(std::move(onOpenChat)) {
  setObjectName("zvThreadPane");
  seen_ = static_cast<qsizetype>(thread_->messages.size());
  if (changes_) connect(changes_, SIGNAL(changed()), this, SLOT(_changed()));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new ThreadHeader(core_, onBack_, this);
  column->addWidget(header_);
  // The bars of other features (group call, live location, scheduled, pinned, safety) join here.
  list_ = new MessageListView(core_, thread_, this);
  column->addWidget(list_, 1);
  composer_ = new Composer(core_, thread_, this);
  column->addWidget(composer_);

  composer_->onSent = [this] { seen_ = static_cast<qsizetype>(thread_->messages.size()); };
  connect(list_, &MessageListView::replyRequested, this, &ThreadPane::_startReply);
  connect(list_, &MessageListView::replyQuoteTapped, this, [this](const QString& id) { list_->jumpTo(id); });

  header_->refresh(*thread_);
  _read();
  _views(true);
}

ThreadPane::~ThreadPane() = default;

void ThreadPane::setThread(ThreadPtr thread) {
  if (!thread || thread == thread_) return;
  thread_ = std::move(thread);
  seen_ = static_cast<qsizetype>(thread_->messages.size());
  list_->setThread(thread_);
  composer_->setThread(thread_);
  header_->refresh(*thread_);
  _read();
  _views(true);
}

void ThreadPane::rebuild() {
  header_->rebuild();
  composer_->rebuild();
  _redraw();
}

void ThreadPane::_changed() {
  _redraw();
  const auto count = static_cast<qsizetype>(thread_->messages.size());
  if (count != seen_) {
    seen_ = count;
    _read();
  }
  _views();
}

void ThreadPane::_redraw() {
  header_->refresh(*thread_);
  list_->refresh();
  composer_->refresh();
  update();
}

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
    failure = std::current_exception();
  }
  if (!self) co_return;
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
  if (!counted || !self || self->thread_->id() != thread->id()) co_return;
  self->_redraw();
}

void ThreadPane::_startReply(const ChatMessage& message) { composer_->startReply(message); }

void useThreadPane() {
  setPaneFactory([](PaneArgs args) {
    auto* pane = new ThreadPane(args.core, args.thread, args.changes, args.back, args.chatAction, args.openChat);
    QPointer<ThreadPane> kept(pane);
    return MadePane{pane, [kept](ThreadPtr thread) {
                      if (kept) kept->setThread(std::move(thread));
                    }};
  });
}

}  // namespace zv
