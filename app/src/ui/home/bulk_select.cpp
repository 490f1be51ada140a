// Bulk selection in the chat list: the chosen chats and the bar's actions on them, one chat after the
// other, with failures counted and reported together.
#include <algorithm>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/home/chat_actions.h"
#include "ui/home/chat_list_column.h"
#include "ui/home/home_shell.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

// The parameters are taken by value, so the coroutine's own frame keeps the engine, the change and
// the chat alive while it waits. The step lambdas below only call this and return its task.
QCoro::Task<> bulkSetChat(std::shared_ptr<ChatCore> core, Json change, ThreadPtr thread) {
  co_await core->setChat(thread, change);
}

QCoro::Task<> bulkDeleteChat(std::shared_ptr<ChatCore> core, ThreadPtr thread) { co_await core->deleteChat(thread); }

// Keeps the order of `chats` and dereferences each pointer unchecked, so a null entry is not
// allowed; `_chosen` adds none. `keep` is a plain function pointer, so only lambdas without
// captures fit.
std::vector<ThreadPtr> bulkWhere(const std::vector<ThreadPtr>& chats, bool (*keep)(const ChatThread&)) {
  std::vector<ThreadPtr> out;
  std::copy_if(chats.begin(), chats.end(), std::back_inserter(out), [keep](const ThreadPtr& t) { return keep(*t); });
  return out;
}

}  // namespace

// Selection mode is on when the optional holds a set, even an empty one. Starting it again while
// it is on keeps the chats already chosen.
void HomeShell::_startSelection() {
  if (!state_._selection) state_._selection = QSet<QString>();
  column_->sync();
  _redraw();
}

// Turns the selected ids back into chats by walking the engine's lists. An id whose chat is in
// neither list any more simply drops out.
std::vector<ThreadPtr> HomeShell::_chosen() const {
  std::vector<ThreadPtr> out;
  if (!state_._selection || state_._selection->isEmpty()) return out;
  // In the order of the list: the chats first, then the archived ones.
  for (const bool archived : {false, true})
    for (const ThreadPtr& thread : archived ? core_->archived() : core_->list())
      if (thread && state_._selection->contains(thread->id())) out.push_back(thread);
  return out;
}

// The shell can be destroyed during a wait, so after the first `co_await` it is reached only
// through `self`.
QCoro::Task<> HomeShell::_selectAction(QString action) {
  QPointer<HomeShell> self(this);
  std::vector<ThreadPtr> chosen = _chosen();
  if (chosen.empty()) co_return;
  // The ids are collected before the action runs, because afterwards a deleted chat can no longer
  // be looked up in the lists.
  QSet<QString> ids;
  for (const ThreadPtr& thread : chosen) ids.insert(thread->id());
  // Stays false for an unknown action, a cancelled dialog or a selection with nothing to act on.
  // The selection is then kept, so the user can try something else with it.
  bool ran = false;
  if (action == u"archive")
    ran = co_await _bulkArchive(self, chosen);
  else if (action == u"mute")
    ran = co_await _bulkMute(self, chosen);
  else if (action == u"delete")
    ran = co_await _bulkDelete(self, chosen);
  if (!self || !self->shown()) co_return;
  if (ran) self->state_._selection.reset();
  self->column_->chatsChanged(ids);
  self->column_->sync();
  self->_redraw();
}

// Official chats are left out, and true means the requests were sent, not that each succeeded.
// With one archived and one listed chat, `all_of` is false, so both are sent `archived: true`;
// with two archived chats both are sent `archived: false`.
QCoro::Task<bool> HomeShell::_bulkArchive(QPointer<HomeShell> self, std::vector<ThreadPtr> chosen) {
  if (!self) co_return false;
  const std::vector<ThreadPtr> targets = bulkWhere(chosen, [](const ChatThread& t) { return !t.official(); });
  if (targets.empty()) co_return false;
  // A mixed selection is archived; one of archived chats only is brought back.
  const bool archive = !std::all_of(targets.begin(), targets.end(), [](const ThreadPtr& t) { return t->archived(); });
  Json change = Json::object();
  change["archived"] = archive;
  const std::shared_ptr<ChatCore> core = self->core_;
  ChatActions::Step step = [core, change](ThreadPtr thread) { return bulkSetChat(core, change, std::move(thread)); };
  // `_eachChat` reports the failures itself, so the message of success is only for a run without
  // one.
  const int failed = co_await self->actions_->_eachChat(targets, step);
  if (self && failed == 0)
    self->actions_->_say(archive ? zv::tr("Chats archived", "Chat zimehifadhiwa")
                                 : zv::tr("Chats moved back to your list", "Chat zimerudi kwenye orodha yako"));
  co_return true;
}

// Unmutes when each chosen chat is muted; otherwise asks once for a duration and uses it for the
// unmuted ones. The chats must not be empty, as `all_of` is true for none; `_selectAction` returns
// before that.
QCoro::Task<bool> HomeShell::_bulkMute(QPointer<HomeShell> self, std::vector<ThreadPtr> chosen) {
  if (!self) co_return false;
  const std::shared_ptr<ChatCore> core = self->core_;
  const bool allMuted = std::all_of(chosen.begin(), chosen.end(), [](const ThreadPtr& t) { return t->muted(); });
  Json change = Json::object();
  if (allMuted) {
    change["mute"] = "off";
    ChatActions::Step step = [core, change](ThreadPtr thread) { return bulkSetChat(core, change, std::move(thread)); };
    const int failed = co_await self->actions_->_eachChat(chosen, step);
    if (self && failed == 0) self->actions_->_say(zv::tr("Notifications on", "Taarifa zimewashwa"));
    co_return true;
  }
  const std::optional<QString> choice = co_await askMuteFor(self.data());
  if (!self || !choice) co_return false;
  change["mute"] = *choice;
  // Filtered after the dialog, so the mute state of that moment counts. Chats already muted keep
  // the duration they have: of three chats with one muted, two are changed.
  const std::vector<ThreadPtr> targets = bulkWhere(chosen, [](const ChatThread& t) { return !t.muted(); });
  ChatActions::Step step = [core, change](ThreadPtr thread) { return bulkSetChat(core, change, std::move(thread)); };
  co_await self->actions_->_eachChat(targets, step);
  co_return true;
}

// Only direct chats that are not official are deleted; groups and channels in the selection are
// passed over.
QCoro::Task<bool> HomeShell::_bulkDelete(QPointer<HomeShell> self, std::vector<ThreadPtr> chosen) {
  if (!self) co_return false;
  const std::vector<ThreadPtr> targets =
      bulkWhere(chosen, [](const ChatThread& t) { return t.type() == u"direct" && !t.official(); });
  if (targets.empty()) {
    self->actions_->_say(zv::tr("The chat with the Zelvoran Team stays in your list. You can clear its messages.",
                                "Chat na Zelvoran Team inabaki kwenye orodha yako. Unaweza kufuta jumbe zake."));
    co_return false;
  }
  // Counts the chats that will be deleted, not those selected: five selected with two groups among
  // them asks about 3.
  const QString n = QString::number(targets.size());
  const ZvWindowTitle title = targets.size() == 1 ? trTitle("Delete this chat?", "Futa chat hii?")
                                                  : trTitle("Delete " + n + " chats?", "Futa chat " + n + "?");
  const bool yes = co_await zvConfirm(
      self.data(), icons::trash, title,
      zv::tr("These chats leave your list and their messages are removed for you. The other people still have "
             "their copies. A chat comes back if someone writes to you again.",
             "Chat hizi zitaondoka kwenye orodha yako na jumbe zake zitafutwa kwako. Wengine bado wana nakala zao. "
             "Chat itarudi mtu akikuandikia tena."),
      zv::tr("Delete", "Futa"));
  if (!self || !yes) co_return false;
  const std::shared_ptr<ChatCore> core = self->core_;
  ChatActions::Step step = [core](ThreadPtr thread) { return bulkDeleteChat(core, std::move(thread)); };
  co_await self->actions_->_eachChat(targets, step);
  if (!self) co_return true;
  // A deleted chat that was open closes its pane.
  for (const ThreadPtr& thread : targets) {
    const QString id = thread->id();
    // A chat the engine still knows was not removed, for instance because its step failed, so its
    // pane stays open.
    if (core->thread(id)) continue;
    if (self->state_._openId == id) self->state_._openId.clear();
    if (self->paneInPage_ && self->paneId_ == id) self->_dropPane();
  }
  co_return true;
}

}  // namespace zv
