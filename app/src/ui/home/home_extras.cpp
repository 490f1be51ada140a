// The home shell's status row and announcement bar, and the status screens they open.
#include <QLayout>
#include <QPointer>

#include "base/async.h"
#include "ui/home/announcement_bar.h"
#include "ui/home/chat_list_column.h"
#include "ui/home/home_shell.h"
#include "ui/home/status_row.h"
#include "ui/kit/neighbours.h"

namespace zv {

// Needs column_ with layouts already set on both slots, since the widgets are added to those
// layouts. The callbacks hold a guarded pointer because they may run after the shell is destroyed.
void HomeShell::_buildExtras() {
  QPointer<HomeShell> self(this);
  announceBar_ = new AnnouncementBar(core_, state_, [self] {
    if (self && self->shown()) self->column_->sync();
  }, column_->announcementSlot());
  column_->announcementSlot()->layout()->addWidget(announceBar_);
  stories_ = new StatusRow(
      core_,
      [self](QString userId, QString name) {
        // The callback is a plain function, so launch starts the coroutine without waiting for it.
        if (self) launch(self->_openStatus(std::move(userId), std::move(name)));
      },
      [self] {
        if (self) launch(self->_addStatus());
      },
      column_->statusSlot());
  column_->statusSlot()->layout()->addWidget(stories_);
}

void HomeShell::_redrawExtras() {
  // Either widget may be null here and is then skipped.
  if (stories_) stories_->refresh();
  if (announceBar_) announceBar_->refresh();
}

QCoro::Task<> HomeShell::_openStatus(QString userId, QString name) {
  // The shell can be destroyed while the viewer is open, so after the wait it is reached through
  // this pointer alone.
  QPointer<HomeShell> self(this);
  NeighbourArgs args;
  args.core = core_;
  args.extra.insert(QStringLiteral("user_id"), userId);
  args.extra.insert(QStringLiteral("name"), name);
  co_await openNeighbour(this, neighbour::statusViewer, std::move(args));
  // Items seen meanwhile turn their rings grey.
  if (self && self->shown()) self->_redraw();
}

QCoro::Task<> HomeShell::_addStatus() {
  QPointer<HomeShell> self(this);
  NeighbourArgs args;
  args.core = core_;
  const QVariant posted = co_await openNeighbour(this, neighbour::addStatus, std::move(args));
  // Redraws only for a result that reads as true; an empty QVariant reads as false.
  if (self && self->shown() && posted.toBool()) self->_redraw();
}

}  // namespace zv
