/*
 * Builds the menu of a chat and carries out the action picked from it, asking for confirmation or
 * input where needed. A pick travels from `chatMenuOf` through `chatActionOf` to `act`, which
 * changes the chat through the engine, directly or by one of the `...One` coroutines. Those let
 * exceptions pass; `chatActionOf` turns the expected ones into a message and then redraws. The
 * engine and the shell's callbacks sit in one `Shared` that each coroutine holds by shared
 * pointer, so a running action can outlast the `ChatActions` object. Dialogs, messages and redraws
 * are skipped once the shell is gone.
 */
#include "ui/home/chat_actions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "net/api.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

namespace {

constexpr ZvIcon kCheckDouble{0xf560};
constexpr ZvIcon kEnvelope{0xf0e0, true};
constexpr ZvIcon kArchiveBox{0xf187};
constexpr ZvIcon kUserPlus{0xf234};
constexpr ZvIcon kBroom{0xf51a};
constexpr ZvIcon kExit = icons::signOut;  // an arrow out of a door

const QString kDirect = QStringLiteral("direct");
const QString kGroup = QStringLiteral("group");
const QString kChannel = QStringLiteral("channel");

bool isDirect(const ChatThread& thread) { return thread.type() == kDirect; }

// The texts of the leave confirmation: title, text and button.
struct LeaveTexts {
  QString title, text, button;
  ZvIcon icon;
};

// The last return serves whatever is neither a group nor a channel of the user's own, so a
// followed channel lands there. The texts differ, but `leaveOne` makes the same engine call for
// all of them.
LeaveTexts leaveTexts(const ChatThread& thread) {
  if (thread.type() == kGroup)
    return {zv::tr("Exit this group?", "Toka kwenye group hili?"),
            zv::tr("You will stop getting its messages.", "Hutapata tena jumbe zake."),
            zv::tr("Exit group", "Toka kwenye group"), kExit};
  if (thread.type() == kChannel && thread.isOwner())
    return {zv::tr("Delete this channel?", "Futa channel hii?"),
            zv::tr("The channel and all its posts will be deleted for everyone.",
                   "Channel na jumbe zake zote zitafutwa kwa wote."),
            zv::tr("Delete channel", "Futa channel"), icons::trash};
  return {zv::tr("Unfollow this channel?", "Acha kufuata channel hii?"),
          zv::tr("You will stop getting its messages.", "Hutapata tena jumbe zake."),
          zv::tr("Unfollow", "Acha kufuata"), kExit};
}

// The menu's head: the chat's avatar and name in one line.
QWidget* menuHead(const ChatCore& core, const ChatThread& thread) {
  auto* head = new QWidget;
  auto* row = flushRow(head, 10);
  const bool many = !isDirect(thread);
  AvatarInfo info;
  info.id = thread.id();
  info.name = thread.name();
  info.address = thread.avatarUrl();
  info.api = core.apiHandle();
  info.size = 32;
  // Groups and channels alike get the square group avatar; only a direct chat has the other form.
  info.square = many;
  info.group = many;
  row->addWidget(new ZvAvatar(std::move(info), head));
  auto* name = new QLabel(thread.name(), head);
  name->setObjectName("zvChatMenuName");
  // The name is typed by users; as plain text, markup in it is shown as written and not
  // interpreted.
  name->setTextFormat(Qt::PlainText);
  name->setFont(zvFont(15, QFont::DemiBold));
  row->addWidget(name, 1);
  return head;
}

}  // namespace

// What the action coroutines share. Its methods may be called after any wait: each one that
// touches the shell checks `shown` first and does nothing when the shell is gone.
struct ChatActions::Shared {
  std::shared_ptr<ChatCore> core;
  ChatActionsContext context;

  bool shown() const { return !context.shell.isNull(); }
  QWidget* screen() const { return context.shell.data(); }
  void say(const QString& text) const {
    if (!shown() || text.isEmpty()) return;
    // The context's own way of showing a message comes first; the general one over the shell is
    // used when none was given.
    if (context.say)
      context.say(text);
    else
      zv::_say(screen(), text);
  }
  void redraw() const {
    if (shown() && context.redraw) context.redraw();
  }
  void closeOpen() const {
    if (shown() && context.clearOpen) context.clearOpen();
  }
  // Closes the open conversation when it is this one.
  void closeIfOpen(const QString& id) const {
    if (shown() && context.openId && context.openId() == id) closeOpen();
  }
};

namespace {

using SharedPtr = std::shared_ptr<ChatActions::Shared>;

// A toggle: a muted chat is unmuted without a question, an unmuted one asks for how long. Only the
// question needs the shell, so unmuting works without it.
QCoro::Task<> muteOne(SharedPtr d, ThreadPtr thread) {
  if (!thread) co_return;
  Json change = Json::object();
  if (thread->muted()) {
    change["mute"] = "off";
    co_await d->core->setChat(thread, change);
    co_return;
  }
  if (!d->shown()) co_return;
  const std::optional<QString> choice = co_await askMuteFor(d->screen());
  // A closed dialog gives no choice, and nothing is sent.
  if (!choice) co_return;
  change["mute"] = *choice;
  co_await d->core->setChat(thread, change);
}

// One dialog for three cases: a group or channel title, the saved name of a contact, and a number
// not saved yet. Only the title, icon and starting text differ.
QCoro::Task<> renameOne(SharedPtr d, ThreadPtr thread) {
  if (!d->shown()) co_return;
  const bool direct = isDirect(*thread);
  ZvIcon icon = icons::pen;
  QString title = zv::tr("Rename", "Badilisha jina");
  ZvPromptOptions options;
  options.initial = thread->name();
  options.max = 60;
  if (direct) {
    const QString saved = thread->savedName();
    if (!saved.isEmpty()) {
      title = zv::tr("Rename contact", "Badilisha jina la contact");
      options.initial = saved;
    } else {
      // Without a saved name the field starts with the name the chat shows now, already set in
      // `options.initial`.
      title = zv::tr("Save number", "Hifadhi namba");
      icon = kUserPlus;
    }
  }
  const std::optional<QString> name =
      co_await zvPrompt(d->screen(), icon, title, zv::tr("Name", "Jina"), options);
  // A group or channel keeps its title when the text is empty; a contact loses its saved name.
  if (!name || (name->isEmpty() && !direct)) co_return;
  co_await d->core->rename(thread, *name);
}

QCoro::Task<> blockOne(SharedPtr d, ThreadPtr thread) {
  // The direction is fixed before the dialog, so the request does what the user was asked about
  // even if the chat changes meanwhile. Unblocking asks nothing.
  const bool blocking = !thread->blocked();
  if (blocking) {
    if (!d->shown()) co_return;
    const bool yes = co_await zvConfirm(
        d->screen(), icons::ban, zv::tr("Block %1?", "Mzuie %1?").arg(thread->name()),
        zv::tr("They will not be able to message or call you.", "Hataweza kukutumia ujumbe wala kukupigia."),
        zv::tr("Block", "Zuia"));
    if (!yes) co_return;
  }
  co_await d->core->block(thread, blocking);
}

QCoro::Task<> clearOne(SharedPtr d, ThreadPtr thread) {
  if (!d->shown()) co_return;
  const bool yes = co_await zvConfirm(
      d->screen(), kBroom, zv::tr("Clear messages?", "Futa jumbe?"),
      zv::tr("The messages in this chat will be removed from your account. Others keep their copies.",
             "Jumbe za chat hii zitaondolewa kwenye akaunti yako. Wengine wanabaki na nakala zao."),
      zv::tr("Clear messages", "Futa jumbe"));
  if (!yes) co_return;
  // The chat itself remains, so unlike deleting or leaving this does not close it.
  co_await d->core->clearChat(thread);
}

QCoro::Task<> deleteOne(SharedPtr d, ThreadPtr thread) {
  if (!d->shown()) co_return;
  const QString name = thread->name();
  const bool yes = co_await zvConfirm(
      d->screen(), icons::trash, zv::tr("Delete this chat?", "Futa chat hii?"),
      zv::tr("It leaves your list. %1 still has their copy. It comes back if they write to you again.",
             "Inaondoka kwenye orodha yako. %1 bado ana nakala yake. Itarudi akikuandikia tena.")
          .arg(name),
      zv::tr("Delete chat", "Futa chat"));
  if (!yes) co_return;
  // The id is taken before the request, so closing the pane does not depend on the chat object
  // afterwards. If the request throws, `closeIfOpen` is not reached and the chat stays open.
  const QString id = thread->id();
  co_await d->core->deleteChat(thread);
  d->closeIfOpen(id);
}

QCoro::Task<> leaveOne(SharedPtr d, ThreadPtr thread) {
  if (!d->shown()) co_return;
  const LeaveTexts texts = leaveTexts(*thread);
  const bool yes = co_await zvConfirm(d->screen(), texts.icon, texts.title, texts.text, texts.button);
  if (!yes) co_return;
  const QString id = thread->id();
  co_await d->core->leave(thread);
  // Reached only when leaving succeeded; after an exception the conversation stays open.
  d->closeIfOpen(id);
}

// Carries out the action; failures pass to the caller.
QCoro::Task<> act(SharedPtr d, ThreadPtr thread, QString action) {
  // Filled only by the branches that change a setting. An action id that matches no branch does
  // nothing and raises no error, so the ids here and in `chatMenuActions` must be kept the same.
  Json change = Json::object();
  if (action == QLatin1String("close")) {
    // Purely local: no request is made.
    d->closeOpen();
  } else if (action == QLatin1String("read")) {
    change["unread"] = false;
    // The setting goes first, and `markRead` is not reached when it throws.
    co_await d->core->setChat(thread, change);
    co_await d->core->markRead(thread);
  } else if (action == QLatin1String("unread")) {
    change["unread"] = true;
    co_await d->core->setChat(thread, change);
  } else if (action == QLatin1String("pin")) {
    // The toggles send the opposite of the chat's current value, read just before the request: a
    // pinned chat sends `pinned: false`.
    change["pinned"] = !thread->pinned();
    co_await d->core->setChat(thread, change);
  } else if (action == QLatin1String("fav")) {
    change["favorite"] = !thread->favorite();
    co_await d->core->setChat(thread, change);
  } else if (action == QLatin1String("archive")) {
    change["archived"] = !thread->archived();
    co_await d->core->setChat(thread, change);
    // The text follows the chat's state after the request, not the value that was sent.
    d->say(thread->archived() ? zv::tr("Archived", "Imehifadhiwa")
                              : zv::tr("Back in your list", "Imerudi kwenye orodha"));
  } else if (action == QLatin1String("mute")) {
    co_await muteOne(d, thread);
  } else if (action == QLatin1String("rename")) {
    co_await renameOne(d, thread);
  } else if (action == QLatin1String("block")) {
    co_await blockOne(d, thread);
  } else if (action == QLatin1String("clear")) {
    co_await clearOne(d, thread);
  } else if (action == QLatin1String("delete")) {
    co_await deleteOne(d, thread);
  } else if (action == QLatin1String("leave")) {
    co_await leaveOne(d, thread);
  }
}

// The redraw at the end runs after success, after a failure that was shown, and even without a
// chat. An exception of another type leaves before it.
QCoro::Task<> chatActionOf(SharedPtr d, ThreadPtr thread, QString action) {
  if (thread) {
    // Server and crypto failures are shown; programming errors go on to the app's guard.
    std::optional<QString> failure;
    // The handlers with their own `message()` stand before the general one, which would otherwise
    // take any exception derived from it. A `std::logic_error` such as `std::invalid_argument`
    // matches none of them and goes on to the caller.
    try {
      co_await act(d, thread, action);
    } catch (const ApiException& e) {
      failure = e.message();
    } catch (const ZvCryptoException& e) {
      failure = e.message();
    } catch (const std::runtime_error& e) {
      failure = QString::fromUtf8(e.what());
    }
    if (failure) d->say(*failure);
  }
  d->redraw();
}

// Runs the step on one chat at a time and goes on after a failure. With five chats of which two
// throw, the other three are still changed, one message names the number 2, and 2 is returned.
QCoro::Task<int> eachChatOf(SharedPtr d, std::vector<ThreadPtr> threads, ChatActions::Step step) {
  int failed = 0;
  for (const ThreadPtr& thread : threads) {
    try {
      // Thrown inside the `try`, so a missing chat or step is counted like a failed request.
      if (!thread || !step) throw std::invalid_argument("no chat or no step");
      co_await step(thread);
    } catch (...) {
      ++failed;
    }
  }
  if (failed > 0)
    d->say(zv::tr("Could not change %1 chats. Try again.", "Imeshindwa kubadilisha chat %1. Jaribu tena.")
               .arg(failed));
  co_return failed;
}

QCoro::Task<> chatMenuOf(SharedPtr d, ThreadPtr thread, std::optional<QPoint> at) {
  if (!thread || !d->shown()) co_return;
  ZvActionsOptions options;
  options.at = at;
  // Made only after the checks above, so no head widget is created without a menu to take it.
  options.header = menuHead(*d->core, *thread);
  const std::optional<QString> chosen =
      co_await showZvActions(d->screen(), ChatActions::chatMenuActions(*thread), options);
  // The menu can stay open for long, so the shell is checked again before acting.
  if (!chosen || !d->shown()) co_return;
  co_await chatActionOf(d, thread, *chosen);
}

}  // namespace

ChatActions::ChatActions(std::shared_ptr<ChatCore> core, ChatActionsContext context)
    : d_(std::make_shared<Shared>(Shared{std::move(core), std::move(context)})) {}

// Not a coroutine itself: it passes on `d_`, so the returned task never uses `this` and may
// outlive the object. The other forwarding methods work the same way.
QCoro::Task<> ChatActions::chatAction(ThreadPtr thread, QString action) {
  return chatActionOf(d_, std::move(thread), std::move(action));
}

// Goes past `chatActionOf`, so a failure is thrown to the caller and no redraw follows.
QCoro::Task<> ChatActions::_mute(ThreadPtr thread) { return muteOne(d_, std::move(thread)); }

QCoro::Task<int> ChatActions::_eachChat(std::vector<ThreadPtr> threads, Step step) {
  return eachChatOf(d_, std::move(threads), std::move(step));
}

void ChatActions::_say(const QString& text) const { d_->say(text); }

QCoro::Task<> ChatActions::showChatMenu(ThreadPtr thread, std::optional<QPoint> at) {
  return chatMenuOf(d_, std::move(thread), at);
}

// The entries depend on the kind of chat and its state. A read group where the user is no admin
// gets unread, pin, fav, archive, mute, clear and leave; a read official direct chat gets only
// unread, fav, mute and clear.
QList<ZvAction> ChatActions::chatMenuActions(const ChatThread& thread) {
  const bool official = thread.official();
  const bool direct = isDirect(thread);
  const bool unread = thread.unread() > 0 || thread.markedUnread();
  // In a direct chat renaming changes the saved contact name, so it needs another person who is
  // not official. Elsewhere it changes the title and is left to admins.
  const bool mayRename = direct ? thread.other() && !official : thread.isAdmin();

  QList<ZvAction> out;
  // One of the two is offered, never both; an unread count or the mark set by hand is enough to
  // count as unread.
  if (unread)
    out.append({"read", kCheckDouble, zv::tr("Mark as read", "Weka kama imesomwa")});
  else
    out.append({"unread", kEnvelope, zv::tr("Mark as unread", "Weka kama haijasomwa")});
  if (!official)
    out.append({"pin", icons::thumbtack,
                thread.pinned() ? zv::tr("Unpin chat", "Ondoa chat juu") : zv::tr("Pin chat", "Bandika chat juu")});
  out.append({"fav", icons::star,
              thread.favorite() ? zv::tr("Remove from favorites", "Ondoa kwenye vipendwa")
                                : zv::tr("Add to favorites", "Ongeza kwenye vipendwa")});
  if (!official)
    out.append({"archive", kArchiveBox,
                thread.archived() ? zv::tr("Unarchive chat", "Rudisha chat kwenye orodha")
                                  : zv::tr("Archive chat", "Hifadhi chat")});
  out.append({"mute", icons::bellSlash,
              thread.muted() ? zv::tr("Unmute notifications", "Washa taarifa")
                             : zv::tr("Mute notifications", "Zima taarifa")});
  if (mayRename) {
    if (!direct)
      out.append({"rename", icons::pen, zv::tr("Rename", "Badilisha jina")});
    else if (!thread.savedName().isEmpty())
      out.append({"rename", icons::pen, zv::tr("Rename contact", "Badilisha jina la contact")});
    else
      out.append({"rename", kUserPlus, zv::tr("Save number", "Hifadhi namba")});
  }
  if (direct && thread.other() && !official)
    out.append({"block", icons::ban, thread.blocked() ? zv::tr("Unblock", "Ondoa zuio") : zv::tr("Block", "Zuia"),
                true});
  out.append({"clear", kBroom, zv::tr("Clear messages", "Futa jumbe"), true});
  if (direct && !official) out.append({"delete", icons::trash, zv::tr("Delete chat", "Futa chat"), true});
  if (thread.type() == kGroup || thread.type() == kChannel) {
    // The menu entry reads like the button of its confirmation.
    const LeaveTexts texts = leaveTexts(thread);
    out.append({"leave", texts.icon, texts.button, true});
  }
  return out;
}

// Asks how long to mute and returns the value for the `mute` setting, or none when the window is
// closed without a choice. Callers must treat none as a cancel.
QCoro::Task<std::optional<QString>> askMuteFor(QWidget* screen) {
  if (!screen) co_return std::nullopt;
  auto* body = new QWidget;
  auto* column = flushColumn(body, 8);
  // The first part is what the caller sends as the setting and must stay as it is in every
  // language; only the label is translated.
  const std::pair<const char*, QString> choices[] = {
      {"8h", zv::tr("8 hours", "Saa 8")}, {"1w", zv::tr("1 week", "Wiki 1")}, {"always", zv::tr("Always", "Daima")}};
  for (const auto& [value, label] : choices) {
    auto* button = new ZvWindowButton(label, nullptr, ZvWindowButton::Kind::Plain, {}, body);
    button->setObjectName("zvMuteChoice");
    button->setProperty("choice", QString::fromLatin1(value));
    // The value is captured as a copy, since the loop variable is gone by the time of the click.
    // Closing the window with it makes it the result awaited below.
    button->setAction([button, value = QString::fromLatin1(value)] { closeZvWindow(button, value); });
    column->addWidget(button);
  }
  const QVariant chosen =
      co_await showZvWindow(screen, trTitle("Mute notifications", "Zima taarifa"), icons::bellSlash, Zv::avatar(0), body);
  // Only the buttons close the window with a string, so another type means that no duration was
  // picked.
  if (chosen.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return chosen.toString();
}

}  // namespace zv
