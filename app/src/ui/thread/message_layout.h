#pragma once
// The rows of the message list and the small rules its bubbles follow. Plain functions over the
// engine's records, so the list's shape can be checked without painting.
#include <QDate>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "chat_core/chat_core.h"

namespace zv {

enum class RowKind { Notice, Day, System, Message };

struct ListRow {
  RowKind kind = RowKind::Message;
  int index = -1;  // the message's place in ChatThread::messages (the day's first message for a chip)
  QString key;     // stays with the row across refreshes; unique in the list
  QDate day;       // the local calendar day of the message, or of the chip
};

// A message's key: its id, else "c:" + its client id while it waits, else "i:" + its place.
QString messageKey(const ChatMessage& message, int index);
// The local calendar day of a message time.
QDate localDay(const QDateTime& time);
// The rows top to bottom: the encryption notice, then each day's chip above that day's messages.
// System messages get their own row kind. Keys are made unique (a repeated id gets "#" + its place).
std::vector<ListRow> listRows(const std::vector<ChatMessage>& messages);

// The place of the last message whose id is the record's others_read; -1 when absent or not found.
int readIndex(const ChatThread& thread);
// The widest a bubble may be: 70 % of the item in a window wider than 768, else 84 %, never over 560.
qreal bubbleWidthLimit(qreal itemWidth, int windowWidth);
// Whether a window of this width is narrow (swipe to reply, wider bubbles).
bool narrowWindow(int windowWidth);
// A view count as short text: 999, 1.0K, 15K, 1000K, 1.2M.
QString viewCountText(qint64 n);

enum class Tick { None, Waiting, Failed, Seen, Sent };
// The delivery mark of a message: none for other people's messages.
Tick tickOf(const ChatCore& core, const ChatMessage& message, bool mine, bool seen);

// Mention texts of a message ("@all", "@" + a first name) and whether each names the reader. Empty
// when the payload's `mn` is not a non-empty list.
QHash<QString, bool> mentionsOf(const ChatThread& thread, const ChatMessage& message, const QString& myId, bool mine);

// What a bubble needs of the engine besides the message itself.
struct BubbleFacts {
  bool mine = false;
  bool showSender = false;  // a group, someone else's message, with a sender name
  QString quoteName;        // the quoted sender's line; "" for none
  Tick tick = Tick::None;
  std::optional<qint64> views;
  std::vector<ReactionCount> reactions;
  QHash<QString, bool> mentions;
  std::optional<QString> warning;  // the scam warning under a text
};
BubbleFacts factsOf(const ChatCore& core, const ChatThread& thread, const ChatMessage& message, int position,
                    int readIndex);

// The scam warning of a message, when the shield is plugged in (none until then).
using WarningOf = std::function<std::optional<QString>(const ChatCore&, const ChatThread&, const ChatMessage&)>;
void setMessageWarning(WarningOf warningOf);

}  // namespace zv
