// The menu of one message and the actions behind it: react, reply, copy, forward, keep a picture
// sticker, edit, info, remind, translate, pin, delete; and the smaller menu of a message in the outbox.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "net/api.h"
#include "base/dates.h"
#include "net/json.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "status/my_stickers.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/layouts.h"
#include "ui/thread/composer.h"
#include "ui/thread/thread_pane.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

// Builds the menu of a message and carries out what is chosen from it. _messageMenu sends messages
// still waiting or failed to _waitingMenu and shows messageMenuActions for the rest; the id that
// comes back is matched as a string in _messageAction, so an id added to a list needs a branch
// there or in _waitingMenu. The actions are coroutines of the pane, which may be destroyed while
// one is suspended, so they hold a QPointer to it and test that before using the pane again.
// Failures that are caught end as short words through _say.
constexpr int kForwardMost = 5;
constexpr ZvIcon kMessageBell{0xf0f3, true};
constexpr ZvIcon kMessageLanguage{0xf1ab};
constexpr ZvIcon kMessageRotate{0xf2f9};
constexpr ZvIcon kMessageSticky{0xf249, true};

// Gates reply, remind, translate, pin and the reactions. A "system" message would pass this test,
// but messageMenuActions has returned before asking.
bool isOpen(const ChatMessage& m) { return m.kind != QLatin1String("deleted") && m.kind != QLatin1String("locked"); }

// Looks up the message id first, then the user id within its reactions. A null string comes back
// both when nobody reacted and when only others did.
QString myReaction(const ChatThread& thread, const ChatMessage& m, const QString& me) {
  const auto found = thread.reactions.constFind(m.id);
  if (found == thread.reactions.cend()) return {};
  const QString* mine = found->find(me);
  return mine ? *mine : QString();
}

// The names of an info list; anything but a list reads as nobody.
QStringList namesOf(const Json& reply, std::string_view key) {
  QStringList out;
  const Json* list = member(reply, key);
  if (!list || !list->is_array()) return out;
  // Each entry adds exactly one string, even an empty one for an object without a name, so the
  // count in the heading equals the number of entries in the reply.
  for (const Json& entry : *list) {
    if (entry.is_object())
      out << text(entry, "name").value_or(QString());
    else if (const std::optional<QString> shown = valueText(entry))
      out << *shown;
    else
      out << QString::fromUtf8(dumpJson(entry));
  }
  return out;
}

QLabel* infoLabel(const QString& words, QWidget* parent, qreal size = 14, QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel(words, parent);
  // Names come from the reply. As plain text, a name holding something like <b> is shown as
  // written instead of being read by Qt as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(zvFont(size, weight));
  return label;
}

// A heading with the count, then one indented name per line, or "Nobody".
void addInfoGroup(QVBoxLayout* column, QWidget* body, const QString& title, const QStringList& names) {
  auto* heading = infoLabel(QStringLiteral("%1 (%2)").arg(title).arg(names.size()), body, 14, QFont::Bold);
  heading->setObjectName("zvInfoHeading");
  column->addWidget(heading);
  // The heading counts names and not shown, so an empty list reads "(0)" above a single "Nobody".
  const QStringList shown = names.isEmpty() ? QStringList{zv::tr("Nobody", "Hakuna")} : names;
  for (const QString& name : shown) {
    auto* line = infoLabel(name, body);
    line->setObjectName("zvInfoName");
    line->setContentsMargins(16, 0, 0, 0);
    column->addWidget(line);
  }
  column->addSpacing(8);
}

}  // namespace

// Accepts two shapes of reply, told apart by whether "delivered" is a list. With {"delivered": [],
// "pending": ["A"]} the result is newer, delivered is empty and waiting holds A. Without
// "delivered" the same reply counts as the older shape, "pending" is not looked at and waiting is
// read from the key "waiting".
MessageInfoText readMessageInfo(const Json& reply) {
  MessageInfoText out;
  const Json* delivered = member(reply, "delivered");
  out.newer = delivered && delivered->is_array();
  out.read = namesOf(reply, "read");
  if (out.newer) out.delivered = namesOf(reply, "delivered");
  out.waiting = namesOf(reply, out.newer ? "pending" : "waiting");
  // A missing or unreadable time leaves sentAt unset, and _info then omits the line. A good one is
  // turned into local time here, so _info can format it directly.
  if (const std::optional<QString> sent = text(reply, "sent_at"))
    if (const std::optional<QDateTime> at = parseIso(*sent); at && at->isValid()) out.sentAt = at->toLocalTime();
  return out;
}

// Works out which entries fit the message, in the order they are shown. A system message gets
// none; every other message gets at least Delete, so even a deleted or locked one has a menu.
MenuEntries ThreadPane::messageMenuActions(const ChatCore& core, const ChatThread& thread, const ChatMessage& m) {
  MenuEntries out;
  if (m.kind == QLatin1String("system")) return out;
  const bool mine = m.senderId == core.userId();
  const bool open = isOpen(m);
  const bool channel = thread.type() == QLatin1String("channel");
  QList<ZvAction>& a = out.actions;
  if (open) a.append({"reply", icons::reply, zv::tr("Reply", "Jibu")});
  // An image qualifies through its text, so a picture without any has nothing to copy.
  if ((m.kind == QLatin1String("text") || m.kind == QLatin1String("image")) && !m.text.isEmpty())
    a.append({"copy", icons::copy, QStringLiteral("Copy")});
  if (ChatCore::canForward(m)) a.append({"forward", icons::share, zv::tr("Forward", "Sambaza")});
  if (m.kind == QLatin1String("sticker") && m.media)
    a.append({"keepsticker", kMessageSticky, zv::tr("Save to my stickers", "Hifadhi kwenye sticker zangu")});
  if (core.canEdit(m)) a.append({"edit", icons::pen, QStringLiteral("Edit")});
  // Asks about the deleted kind alone instead of using isOpen, so a locked message of mine still
  // offers its info.
  if (mine && !channel && m.kind != QLatin1String("deleted")) a.append({"info", icons::info, zv::tr("Info", "Taarifa")});
  if (open && !m.id.isEmpty()) a.append({"remind", kMessageBell, zv::tr("Remind me", "Nikumbushe")});
  // The text is trimmed first, so a message of nothing but spaces gets no Translate entry.
  if (core.features().assistant && !channel && !m.text.trimmed().isEmpty() && open)
    a.append({"translate", kMessageLanguage, zv::tr("Translate", "Tafsiri")});
  // Only one of the two is offered. While another message is pinned, this one still shows Pin.
  if (thread.canPin() && open) {
    if (thread.pinnedMessage() == m.id)
      a.append({"unpin", icons::thumbtack, zv::tr("Unpin", "Ondoa kubandika")});
    else
      a.append({"pin", icons::thumbtack, zv::tr("Pin", "Bandika")});
  }
  a.append({"delete", icons::trash, zv::tr("Delete", "Futa"), true});
  // An open message without a reaction of mine gets a null string here; for a deleted or locked
  // one the field keeps its initial value.
  if (open) out.reactionsMine = myReaction(thread, m, core.userId());
  return out;
}

// The last entry reads Delete but carries the id "cancel", because it leads to cancelWaiting and
// not to the question asked by _askDelete. Retry appears for a failed message only, not for one
// still waiting its turn.
QList<ZvAction> ThreadPane::waitingMenuActions(const ChatCore& core, const ChatMessage& m) {
  QList<ZvAction> out;
  if (core.isFailed(m)) out.append({"retry", kMessageRotate, zv::tr("Try again", "Jaribu tena")});
  if (m.kind == QLatin1String("text") && !m.text.isEmpty()) out.append({"copy", icons::copy, QStringLiteral("Copy")});
  out.append({"cancel", icons::trash, zv::tr("Delete", "Futa"), true});
  return out;
}

// The message is taken by value, as in the other coroutines here, so that the coroutine owns its
// copy while suspended; a reference could outlive what the caller passed.
QCoro::Task<> ThreadPane::_messageMenu(ChatMessage message, QPoint at) {
  if (message.kind == QLatin1String("system")) co_return;
  QPointer<ThreadPane> self(this);
  // This comes before the ordinary menu because the outbox entries use ids of their own, "retry"
  // and "cancel", which _messageAction does not know.
  if (core_->isWaiting(message) || core_->isFailed(message)) {
    co_await _waitingMenu(std::move(message), at);
    co_return;
  }
  const MenuEntries entries = messageMenuActions(*core_, *thread_, message);
  ZvActionsOptions options;
  // Qt calls a point null when both coordinates are 0. A long press arrives that way, and
  // options.at is then left unset.
  if (!at.isNull()) options.at = at;
  options.reactionsMine = entries.reactionsMine;
  const std::optional<QString> chosen = co_await showZvActions(this, entries.actions, options);
  // No choice means the menu was closed without picking an entry; a null self means the pane went
  // away while it was open.
  if (!chosen || !self) co_return;
  co_await self->_messageAction(std::move(message), *chosen);
}

QCoro::Task<> ThreadPane::_messageAction(ChatMessage message, QString chosen) {
  QPointer<ThreadPane> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  NeighbourArgs args;
  args.core = core;
  args.thread = thread;
  args.message = message;
  QString failure;
  // Only these two exception types turn into words for the user; any other passes through the task
  // to whoever awaits it. A throw from openMedia in _keepSticker also lands here, since that
  // method guards only the storing step.
  try {
    if (chosen.startsWith(QLatin1String("react:"))) {
      // The prefix "react:" is 6 characters long, so what follows it is the emoji itself.
      co_await _react(message, chosen.mid(6));
    } else if (chosen == QLatin1String("reply")) {
      _startReply(message);
    } else if (chosen == QLatin1String("copy")) {
      QGuiApplication::clipboard()->setText(message.text);
      _say(zv::tr("Copied", "Imekopiwa"));
    } else if (chosen == QLatin1String("forward")) {
      co_await _forward(message);
    } else if (chosen == QLatin1String("translate")) {
      co_await openNeighbour(this, neighbour::translateMessage, std::move(args));
    } else if (chosen == QLatin1String("keepsticker")) {
      co_await _keepSticker(message);
    } else if (chosen == QLatin1String("edit")) {
      composer_->startEdit(message);
    } else if (chosen == QLatin1String("info")) {
      co_await _info(message);
    } else if (chosen == QLatin1String("remind")) {
      co_await openNeighbour(this, neighbour::askRemind, std::move(args));
    } else if (chosen == QLatin1String("pin") || chosen == QLatin1String("unpin")) {
      // Pin and unpin share one call: the message pins it, an empty optional takes the pin away.
      std::optional<ChatMessage> pinned;
      if (chosen == QLatin1String("pin")) pinned = message;
      co_await core->pinMessage(thread, std::move(pinned));
      if (self) self->_redraw();
    } else if (chosen == QLatin1String("delete")) {
      co_await _askDelete(message);
    }
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (const ZvCryptoException& error) {
    failure = error.message();
  }
  // The catch blocks only note the words, so a single test of self covers both before the pane is
  // used.
  if (self && !failure.isEmpty()) self->_say(failure);
}

QCoro::Task<> ThreadPane::_waitingMenu(ChatMessage message, QPoint at) {
  QPointer<ThreadPane> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  // Held from before the menu opens, so cancelWaiting gets the conversation the menu was opened
  // for, even if thread_ holds another by then.
  const ThreadPtr thread = thread_;
  const bool failed = core->isFailed(message);
  auto* head = infoLabel(failed ? zv::tr("Not sent", "Haukutumwa") : zv::tr("Waiting to go", "Unasubiri kutumwa"),
                          nullptr, 14, QFont::Bold);
  head->setObjectName("zvWaitingHead");
  head->setContentsMargins(16, 10, 16, 6);
  ZvActionsOptions options;
  if (!at.isNull()) options.at = at;
  options.header = head;
  const std::optional<QString> chosen = co_await showZvActions(this, waitingMenuActions(*core, message), options);
  if (!chosen || !self) co_return;
  if (*chosen == QLatin1String("copy")) {
    QGuiApplication::clipboard()->setText(message.text);
    self->_say(zv::tr("Copied", "Imekopiwa"));
  } else if (*chosen == QLatin1String("retry")) {
    co_await core->retryWaiting(message);
    // The outcome is learned by asking isFailed again after the retry. Success says nothing and
    // shows only through the redraw below.
    if (self && core->isFailed(message)) self->_say(zv::tr("It still could not be sent.", "Bado haukuweza kutumwa."));
  } else if (*chosen == QLatin1String("cancel")) {
    co_await core->cancelWaiting(thread, message);
  }
  if (self) self->_redraw();
}

QCoro::Task<> ThreadPane::_keepSticker(ChatMessage message) {
  QPointer<ThreadPane> self(this);
  // The menu offers this entry only with media present, but the next step dereferences it, so it
  // is tested here as well.
  if (!message.media) co_return;
  const QByteArray png = co_await core_->openMedia(thread_, *message.media);
  bool stored = true;
  try {
    co_await MyStickers::add(png);
  } catch (const std::runtime_error&) {
    stored = false;
  }
  if (!self) co_return;
  self->_say(stored ? zv::tr("Saved to my stickers", "Imehifadhiwa kwenye sticker zangu")
                    : zv::tr("This sticker could not be saved.", "Sticker hii haikuweza kuhifadhiwa."));
}

QCoro::Task<> ThreadPane::_askDelete(ChatMessage message) {
  QPointer<ThreadPane> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  // Asked once, before the window opens, so the explanation and the buttons agree with each other.
  const bool everyoneOffered = core->canDeleteForEveryone(message);
  auto* body = new QWidget;
  auto* column = flushColumn(body, 8);
  auto* words = infoLabel(
      everyoneOffered
          ? zv::tr("Delete for everyone removes it from this chat for all members. Delete for me only removes it "
                   "from your account.",
                   "Futa kwa wote inauondoa kwenye chat hii kwa wanachama wote. Futa kwangu inauondoa kwenye akaunti "
                   "yako tu.")
          : zv::tr("It will be removed from your account. Others in the chat still have it.",
                   "Utaondolewa kwenye akaunti yako. Wengine kwenye chat bado wanao."),
      body);
  words->setObjectName("zvDeleteText");
  column->addWidget(words);
  column->addSpacing(6);
  const auto addButton = [&](const QString& label, ZvWindowButton::Kind kind, const char* name, const QVariant& result) {
    auto* button = new ZvWindowButton(label, nullptr, kind, {}, body);
    button->setObjectName(name);
    // The button and its result are captured by value because the handler runs later, when
    // addButton's parameters are gone.
    button->setAction([button, result] { closeZvWindow(button, result); });
    column->addWidget(button);
  };
  if (everyoneOffered)
    addButton(zv::tr("Delete for everyone", "Futa kwa wote"), ZvWindowButton::Kind::Danger, "zvDeleteEveryone",
              QStringLiteral("everyone"));
  addButton(zv::tr("Delete for me", "Futa kwangu"), ZvWindowButton::Kind::Plain, "zvDeleteMe", QStringLiteral("me"));
  // The empty QVariant becomes an empty string below and matches neither "everyone" nor "me", so
  // cancelling deletes nothing.
  addButton(zv::tr("Cancel", "Ghairi"), ZvWindowButton::Kind::Plain, "zvDeleteCancel", QVariant());
  const QVariant chosen =
      co_await showZvWindow(this, trTitle("Delete message?", "Futa ujumbe?"), icons::trash, Zv::avatar(1), body);
  if (!self) co_return;
  const QString how = chosen.toString();
  if (how != QLatin1String("everyone") && how != QLatin1String("me")) co_return;
  // _failureMessage awaits the deletion and gives back the words of a failure, or an empty string
  // when it went through.
  const QString failure = co_await _failureMessage(core->deleteMessage(thread, message, how == QLatin1String("everyone")));
  if (!self) co_return;
  if (!failure.isEmpty()) {
    // The message is still there, and so is an edit or reply of it.
    self->_say(failure);
    co_return;
  }
  Composer* composer = self->composer_;
  // The test for an empty id matters: without it, a message with no id would match a target that
  // has none either.
  const auto targets = [&](const std::optional<ChatMessage>& target) {
    return target && !message.id.isEmpty() && target->id == message.id;
  };
  // An edit of it ends with its text; a reply to it keeps what was typed, now as a message of its own.
  if (targets(composer->replyTarget()) || targets(composer->editTarget())) composer->cancelTarget();
  self->_redraw();
}

QCoro::Task<> ThreadPane::_forward(ChatMessage message) {
  QPointer<ThreadPane> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  auto* body = new QWidget;
  auto* column = flushColumn(body, 6);
  auto* count = infoLabel(QString(), body, 13);
  count->setObjectName("zvForwardCount");
  column->addWidget(count);
  // The ticked chats in the order they were ticked.
  auto ticked = std::make_shared<QStringList>();
  // The tick boxes, the Send button and this lambda share one list through the shared_ptr, which
  // keeps it alive as long as a handler holds it.
  const auto showCount = [count, ticked] {
    const QString n = QString::number(ticked->size());
    // The 5 is written out in both languages, so a change of kForwardMost has to be made here too.
    count->setText(zv::tr(QStringLiteral("Choose up to 5. ") + n + QStringLiteral(" selected"),
                          QStringLiteral("Chagua hadi 5. Umechagua ") + n));
  };
  showCount();
  const QFont rowFont = zvFont(14);
  for (const ThreadPtr& candidate : core->list()) {
    // Leaves out chats that cannot be posted to, have no key or are blocked. The open chat is not
    // singled out, so it can appear as a target.
    if (!candidate->canPost() || !candidate->hasKey() || candidate->blocked()) continue;
    QString name = candidate->name();
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The label may be shortened to fit 360 pixels, measured in the same font the box gets, and
    // names can repeat. The chat is therefore identified by the chatId property and not by its
    // text.
    auto* box = new QCheckBox(QFontMetrics(rowFont).elidedText(name, Qt::ElideRight, 360), body);
    box->setObjectName("zvForwardChat");
    box->setProperty("chatId", candidate->id());
    box->setFont(rowFont);
    box->setMinimumHeight(34);
    QObject::connect(box, &QCheckBox::toggled, body, [box, ticked, showCount](bool on) {
      const QString id = box->property("chatId").toString();
      // With five ids held, a sixth tick finds size 5 and is undone, leaving the list and the
      // count alone. Unticking one brings the size to 4, and the next tick is accepted.
      if (on && ticked->size() >= kForwardMost) {
        // At most five: the sixth tick does not take.
        const QSignalBlocker quiet(box);
        // The signal blocker keeps this call from emitting toggled and entering the handler a
        // second time.
        box->setChecked(false);
        return;
      }
      if (on)
        ticked->append(id);
      else
        ticked->removeAll(id);
      showCount();
    });
    column->addWidget(box);
  }
  column->addSpacing(6);
  auto* send = new ZvWindowButton(zv::tr("Send", "Tuma"), nullptr, ZvWindowButton::Kind::Primary, {}, body);
  send->setObjectName("zvForwardSend");
  // The list is copied when Send is pressed, in the order of ticking, which is also the order of
  // the targets. With nothing ticked it is empty and the forward ends quietly below.
  send->setAction([send, ticked] { closeZvWindow(send, QVariant(*ticked)); });
  auto* cancel = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), nullptr, ZvWindowButton::Kind::Plain, {}, body);
  cancel->setObjectName("zvForwardCancel");
  cancel->setAction([cancel] { closeZvWindow(cancel); });
  column->addWidget(send);
  column->addWidget(cancel);
  const QVariant chosen = co_await showZvWindow(this, trTitle("Forward to", "Sambaza kwa"), icons::share, Zv::avatar(2), body);
  if (!self) co_return;
  std::vector<ThreadPtr> targets;
  // Each id is looked up afresh after the window closes, and one that no longer leads to a chat is
  // dropped.
  for (const QString& id : chosen.toStringList())
    if (ThreadPtr target = core->thread(id)) targets.push_back(std::move(target));
  if (targets.empty()) co_return;
  const QString failure = co_await _failureMessage(core->forward(thread, message, targets));
  if (!self) co_return;
  if (!failure.isEmpty()) {
    // The chats before the failing one have it; the failure is what the user learns.
    self->_say(failure);
    co_return;
  }
  self->seen_ = static_cast<qsizetype>(self->thread_->messages.size());
  const QString n = QString::number(targets.size());
  if (targets.size() == 1)
    self->_say(zv::tr(QStringLiteral("Sent to ") + targets.front()->name(), QStringLiteral("Imetumwa kwa ") + targets.front()->name()));
  else
    self->_say(zv::tr(QStringLiteral("Sent to ") + n + QStringLiteral(" chats"), QStringLiteral("Imetumwa kwenye chat ") + n));
  self->_redraw();
}

QCoro::Task<> ThreadPane::_info(ChatMessage message) {
  QPointer<ThreadPane> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  Json reply;
  QString failure;
  // An ApiException is reported here and no window opens; a ZvCryptoException would go on to
  // _messageAction.
  try {
    reply = co_await core->messageInfo(message);
  } catch (const ApiException& error) {
    failure = error.message();
  }
  if (!self) co_return;
  if (!failure.isEmpty()) {
    self->_say(failure);
    co_return;
  }
  const MessageInfoText info = readMessageInfo(reply);
  auto* body = new QWidget;
  body->setObjectName("zvMessageInfo");
  auto* column = flushColumn(body, 4);
  if (info.sentAt) {
    auto* sent = infoLabel(zv::tr("Sent", "Imetumwa") + QStringLiteral(": ") + dayLabel(*info.sentAt) +
                                QStringLiteral(", ") + clock(*info.sentAt),
                            body);
    sent->setObjectName("zvInfoSent");
    column->addWidget(sent);
    column->addSpacing(8);
  }
  addInfoGroup(column, body, zv::tr("Read by", "Umesomwa na"), info.read);
  if (info.newer) addInfoGroup(column, body, zv::tr("Delivered to", "Umefika kwa"), info.delivered);
  // The newer shape hides this group when it is empty. The older one always shows it, so a message
  // everyone has read says "Not read yet (0)" and "Nobody".
  if (!info.waiting.isEmpty() || !info.newer)
    addInfoGroup(column, body,
                 info.newer ? zv::tr("Not delivered yet", "Bado haujawafikia") : zv::tr("Not read yet", "Bado hawajasoma"),
                 info.waiting);
  // The note follows the shape of the reply: the older one has no delivered group, so people
  // without read receipts can only appear among those who have not read it.
  auto* note = infoLabel(
      info.newer ? zv::tr("People who turned read receipts off show as delivered.",
                          "Waliozima taarifa za kusoma wanaonekana kama umewafikia tu.")
                 : zv::tr("People who turned read receipts off show as not read.",
                          "Waliozima taarifa za kusoma wanaonekana kama hawajasoma."),
      body, 12);
  note->setObjectName("zvInfoNote");
  note->setStyleSheet(QStringLiteral("color: %1").arg(Zv::muted().name()));
  column->addWidget(note);
  co_await showZvWindow(this, trTitle("Message info", "Taarifa za ujumbe"), icons::info, Zv::avatar(2), body);
}

}  // namespace zv
