// The conversation header's actions: the chat menu, the info page, the pinned bar's unpin, "Mark as
// solved" for team accounts, and jumping to a message.
#include <QPointer>

#include "net/api.h"
#include "net/json.h"
#include "base/lang.h"
#include "ui/kit/icons.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/thread/thread_header.h"
#include "ui/kit/controls.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_pane.h"

namespace zv {
namespace {

constexpr ZvIcon kMenuWand{0xf0d0};
constexpr ZvIcon kMenuHandHeart{0xf4be};
constexpr ZvIcon kMenuFolderPlus{0xf65e};
constexpr ZvIcon kMenuSolved{0xf058};
constexpr ZvIcon kMenuBroom{0xf51a};
constexpr ZvIcon kMenuArchive{0xf187};

// Takes the core by value, so the coroutine's own frame keeps it alive and the check can finish
// after the pane that asked for it is gone. Every exception ends here, so a failed check after a
// successful "solved" request does not turn that success into an error.
QCoro::Task<> checkQuietly(std::shared_ptr<ChatCore> core) {
  try {
    co_await core->check();
  } catch (...) {
    // The shell's next poll tries again.
  }
}

}  // namespace

// The ids are the link to _menu, which picks its branch by comparing them; an id it does not name
// goes on to onAction_. The appends set the order of the entries. For an ordinary account, a
// non-official direct chat beside the list gives info, search, fav, pin, archive, mute, michango,
// sendmoney, folder, close, clear and delete. An official channel on a page of its own gives just
// info, search, fav, mute and clear.
QList<ZvAction> ThreadPane::chatMenuActions(const ChatCore& core, const ChatThread& thread, bool wide) {
  const QString type = thread.type();
  const bool direct = type == QLatin1String("direct");
  const bool group = type == QLatin1String("group");
  const bool channel = type == QLatin1String("channel");
  const bool official = thread.official();
  QList<ZvAction> out;
  out.append({"info", icons::info,
              direct  ? zv::tr("Contact info", "Taarifa za mtu")
              : group ? zv::tr("Group info", "Taarifa za group")
                      : zv::tr("Channel info", "Taarifa za channel")});
  if (group) out.append({"members", icons::users, zv::tr("Group members", "Wanachama wa group")});
  if (group && core.features().assistant) out.append({"catchup", kMenuWand, zv::tr("What did I miss?", "Nimekosa nini?")});
  out.append({"search", icons::search, zv::tr("Search in chat", "Tafuta kwenye chat")});
  out.append({"fav", icons::star,
              thread.favorite() ? zv::tr("Remove from favorites", "Ondoa kwenye vipendwa")
                                : zv::tr("Add to favorites", "Ongeza kwenye vipendwa")});
  if (!official)
    out.append({"pin", icons::thumbtack,
                thread.pinned() ? zv::tr("Unpin chat", "Ondoa chat juu") : zv::tr("Pin chat", "Bandika chat juu")});
  if (!official)
    out.append({"archive", kMenuArchive,
                thread.archived() ? zv::tr("Unarchive chat", "Rudisha chat kwenye orodha")
                                  : zv::tr("Archive chat", "Hifadhi chat")});
  // An unmuted chat keeps "muted_until" as null until the next load.
  out.append({"mute", icons::bellSlash,
              thread.muted() ? zv::tr("Unmute notifications", "Washa taarifa")
                                                : zv::tr("Mute notifications", "Zima taarifa")});
  if (!channel && !official) out.append({"michango", kMenuHandHeart, zv::tr("Michango and requests", "Michango na maombi")});
  if (direct && !official) out.append({"sendmoney", ZvIcon{0xf4c0}, zv::tr("Send money", "Tuma pesa")});
  if (!channel) out.append({"folder", kMenuFolderPlus, zv::tr("Add to folder", "Weka kwenye folda")});
  // The flag comes from my own account, not from the thread, so the entry depends on who is signed
  // in. A thread without "team_state" compares unequal to "solved" and offers "Mark as solved".
  if (isTrue(core.me(), "official") && direct)
    out.append({"solved", kMenuSolved,
                text(thread.data(), "team_state") == QStringLiteral("solved") ? zv::tr("Open again", "Fungua tena")
                                                                              : zv::tr("Mark as solved", "Weka imetatuliwa")});
  if (wide) out.append({"close", icons::xmark, zv::tr("Close chat", "Funga chat")});
  out.append({"clear", kMenuBroom, zv::tr("Clear messages", "Futa jumbe"), true});
  if (direct && !official) out.append({"delete", icons::trash, zv::tr("Delete chat", "Futa chat"), true});
  return out;
}

QCoro::Task<> ThreadPane::_menu() {
  // The pane may be deleted or given another thread while the menu is open. The guard turns null
  // on deletion, and the local core and thread mean that the neighbour pages and the shell's
  // action get the conversation the menu was built for.
  QPointer<ThreadPane> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  // Opens under the "More options" button.
  ZvActionsOptions options;
  // The point is the button's bottom right corner in screen coordinates. With the button hidden,
  // options.at keeps its default.
  if (const QWidget* more = header_->moreButton(); more && more->isVisible())
    options.at = more->mapToGlobal(QPoint(more->width(), more->height()));
  const std::optional<QString> chosen = co_await showZvActions(this, chatMenuActions(*core, *thread, !paged_), options);
  if (!chosen || !self) co_return;
  const QString& id = *chosen;
  NeighbourArgs args;
  args.core = core;
  args.thread = thread;
  // Both ids lead to the same page. _openInfo fills its own arguments, so `args` goes unused on
  // this branch.
  if (id == QLatin1String("info") || id == QLatin1String("members")) {
    co_await self->_openInfo();
  } else if (id == QLatin1String("catchup")) {
    co_await openNeighbour(self, neighbour::catchUp, std::move(args));
  } else if (id == QLatin1String("search")) {
    // An empty result means no message was picked. The list tries the jump first; when it returns
    // false, _jumpTo takes over and can tell the user that the row is not built.
    const QVariant found = co_await openNeighbour(self, neighbour::searchInChat, std::move(args));
    // A found message may lie far up the list: the list scrolls to any message it holds.
    if (self && !found.toString().isEmpty() && !self->list_->jumpTo(found.toString())) self->_jumpTo(found.toString());
  } else if (id == QLatin1String("michango")) {
    co_await openNeighbour(self, neighbour::michangoList, std::move(args));
  } else if (id == QLatin1String("sendmoney")) {
    co_await openNeighbour(self, neighbour::sendMoney, std::move(args));
  } else if (id == QLatin1String("folder")) {
    co_await openNeighbour(self, neighbour::pickFolders, std::move(args));
  } else if (id == QLatin1String("solved")) {
    co_await self->_solved();
  } else {
    // Favourite, pin, archive, mute, close, clear and delete belong to the shell, with their questions.
    if (const auto onAction = self->onAction_) co_await onAction(thread, id);
    // The shell's action may have removed this pane while it ran. `onAction` is a copy, so the
    // function outlives the pane, but the redraw needs the guard.
    if (self) self->_redraw();
  }
}

QCoro::Task<> ThreadPane::_openInfo() {
  QPointer<ThreadPane> self(this);
  NeighbourArgs args;
  args.core = core_;
  args.thread = thread_;
  args.onAction = onAction_;
  const QVariant chosen = co_await openNeighbour(this, neighbour::contactInfo, std::move(args));
  if (!self) co_return;
  // The user chose to message someone from the page.
  if (const QString id = chosen.toString(); !id.isEmpty()) {
    // Calls a copy of the callback, because opening another chat can delete this pane and its
    // onOpenChat_ in the middle of the call. The guard is then tested again before the redraw.
    if (const auto open = self->onOpenChat_) open(id);
  }
  if (self) self->_redraw();
}

QCoro::Task<> ThreadPane::_unpin() {
  QPointer<ThreadPane> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  // std::nullopt in place of a message id asks for no pinned message. An empty text means success;
  // the redraw follows either way, so the bar shows what the thread now holds.
  const QString failure = co_await _failureMessage(core->pinMessage(thread_, std::nullopt));
  if (!self) co_return;
  if (!failure.isEmpty()) self->_say(failure);
  self->_redraw();
}

QCoro::Task<> ThreadPane::_solved() {
  QPointer<ThreadPane> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  // The request flips the present state: "solved" sends false and is later stored as "answered",
  // while any other value, or none, sends true and is stored as "solved".
  const bool solve = text(thread->data(), "team_state") != QStringLiteral("solved");
  Json request = Json::object();
  request["conv"] = thread->id();
  request["solved"] = solve;
  QString failure;
  try {
    co_await core->api().post(QStringLiteral("team_solved"), std::move(request));
  } catch (const ApiException& error) {
    failure = error.message();
  }
  if (!self) co_return;
  if (!failure.isEmpty()) {
    self->_say(failure);
    co_return;
  }
  // Edits a copy of the record and puts it back whole, so the menu's label changes without waiting
  // for the check below. `thread` was taken before the request, so the change lands on the right
  // conversation even if the pane has moved to another.
  Json record = thread->data();
  record["team_state"] = solve ? "solved" : "answered";
  thread->setData(std::move(record));
  self->_say(solve ? zv::tr("Chat marked as solved", "Chat imewekwa imetatuliwa")
                   : zv::tr("Chat opened again", "Chat imefunguliwa tena"));
  co_await checkQuietly(core);
  if (self) self->_redraw();
}

void ThreadPane::_jumpTo(const QString& messageId) {
  // A message still waiting in the outbox has no id yet: there is nothing to jump to.
  if (messageId.isEmpty()) return;
  // Only a built row can be scrolled to. For any other id the hint appears and the list stays
  // where it is.
  if (!list_->isBuilt(messageId)) {
    _say(zv::tr("The original message is further up. Scroll to find it.",
                "Ujumbe wa awali uko juu zaidi. Sogeza kuutafuta."));
    return;
  }
  list_->jumpTo(messageId);
}

}  // namespace zv
