#pragma once
// Message cards: kinds whose body is a widget of its own (photos, polls, games, shop records...). The
// list knows for each card kind which messages it draws and the identity key that keeps a card's own
// state attached to its message; the card itself is plugged in by kind. Until a kind's card is plugged
// in, its messages show their preview text in a plain card.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "chat_core/chat_core.h"

class QObject;
class QWidget;

namespace zv {

class MessageListView;

struct CardArgs {
  std::shared_ptr<ChatCore> core;
  ThreadPtr thread;
  ChatMessage message;
  bool mine = false;
  int maxWidth = 0;                 // the widest the card may be
  MessageListView* list = nullptr;  // the list, for cards that call back into the conversation
  QObject* changes = nullptr;       // the shell's notifier (signal changed()) fired after every poll
};

// Makes a card's widget under parent. The list gives it a width of at most maxWidth (its size hint
// width when smaller) and the height of heightForWidth, else of its size hint. A card whose height
// changes calls updateGeometry().
using CardMaker = std::function<QWidget*(const CardArgs& args, QWidget* parent)>;
// Hands a living card a newer copy of its message (after a poll or an edit).
using CardUpdate = std::function<void(QWidget* card, const CardArgs& args)>;

struct MessageCardRule {
  // Whether the kind's card draws this message; otherwise the preview text shows in italics.
  std::function<bool(const ChatMessage&)> accepts;
  // The key that keeps a card's state attached to its message across redraws; "" for none.
  std::function<QString(const ChatMessage&)> identity;
  bool framed = true;    // false: no bubble frame (stickers)
  bool caption = false;  // the message text shows under the card
  CardMaker make;        // none until the card is plugged in
  CardUpdate update;     // none: a card with an identity key is kept as it is, others are made anew
};

// Plugs in the card of a kind. A kind the list already knows keeps its rule (which messages, identity
// key, frame, caption); any other kind gets a rule that takes every message and keeps no state.
void registerMessageCard(const QString& kind, CardMaker make, CardUpdate update = {});
// Replaces the whole rule of a kind.
void registerMessageCardRule(const QString& kind, MessageCardRule rule);
// The rule of a message's card kind when it accepts the message; null otherwise.
const MessageCardRule* cardRuleFor(const ChatMessage& message);
// Every kind whose card is plugged in, sorted.
QStringList messageCardKinds();

}  // namespace zv
