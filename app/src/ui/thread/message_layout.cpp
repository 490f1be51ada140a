/*
 * Turns a thread's messages into the rows of the list and gathers what a bubble shows besides the
 * message itself. listRows walks the messages once, adding a chip where the local day changes.
 * factsOf takes a message with its place and the place found by readIndex, and combines the tick,
 * mentions, reactions, views and warning. The warning hook is the only state kept between calls.
 */
#include "ui/thread/message_layout.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/frame.h"
#include "ui/thread/text/message_text.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

// Made on first use, so it can be set at any point of the start-up; until then it is empty, which
// factsOf tests before calling it.
WarningOf& warningHook() {
  static WarningOf hook;
  return hook;
}

}  // namespace

QString messageKey(const ChatMessage& message, int index) {
  if (!message.id.isEmpty()) return message.id;
  if (message.clientId && !message.clientId->isEmpty()) return QStringLiteral("c:") + *message.clientId;
  return QStringLiteral("i:") + QString::number(index);
}

QDate localDay(const QDateTime& time) { return time.toLocalTime().date(); }

std::vector<ListRow> listRows(const std::vector<ChatMessage>& messages) {
  std::vector<ListRow> rows;
  rows.reserve(messages.size() + messages.size() / 8 + 2);
  rows.push_back({RowKind::Notice, -1, QStringLiteral("notice"), {}});
  QSet<QString> keys;
  keys.reserve(static_cast<qsizetype>(messages.size()));
  QDate previous;
  for (int i = 0; i < static_cast<int>(messages.size()); ++i) {
    const ChatMessage& m = messages[static_cast<std::size_t>(i)];
    QString key = messageKey(m, i);
    // If a1 appears again at place 7, its key becomes a1#7, while the first one keeps the plain
    // id.
    if (keys.contains(key)) key += QLatin1Char('#') + QString::number(i);
    keys.insert(key);
    const QDate day = localDay(m.time);
    // The test for i == 0 gives the first message a chip even when its time is invalid, as its
    // null day would equal the initial previous. The chip borrows the message's unique key, so a
    // day that returns later still gets a key of its own.
    if (i == 0 || day != previous) rows.push_back({RowKind::Day, i, QStringLiteral("day:") + key, day});
    previous = day;
    const RowKind kind = m.kind == QLatin1String("system") ? RowKind::System : RowKind::Message;
    rows.push_back({kind, i, std::move(key), day});
  }
  return rows;
}

int readIndex(const ChatThread& thread) {
  const std::optional<QString> read = valueText(thread.data(), "others_read");
  if (!read || read->isEmpty()) return -1;
  for (int i = static_cast<int>(thread.messages.size()) - 1; i >= 0; --i) {
    if (thread.messages[static_cast<std::size_t>(i)].id == *read) return i;
  }
  return -1;
}

bool narrowWindow(int windowWidth) { return windowWidth <= kNarrowMax; }

qreal bubbleWidthLimit(qreal itemWidth, int windowWidth) {
  // An item of 1000 in a wide window would allow 700 and is held to 560; one of 400 in a narrow
  // window gets 336.
  return std::min<qreal>(itemWidth * (narrowWindow(windowWidth) ? 0.84 : 0.70), 560);
}

QString viewCountText(qint64 n) {
  if (n < 1000) return QString::number(n);
  if (n < 1000000) {
    const double k = static_cast<double>(n) / 1000;
    // 1234 gives 1.2K and 9999 rounds up to 10.0K; from 10000 on the decimal is dropped, so 15400
    // gives 15K.
    return QString::number(k, 'f', n < 10000 ? 1 : 0) + QLatin1Char('K');
  }
  return QString::number(static_cast<double>(n) / 1000000, 'f', 1) + QLatin1Char('M');
}

Tick tickOf(const ChatCore& core, const ChatMessage& message, bool mine, bool seen) {
  if (!mine) return Tick::None;
  // Waiting and failed come before seen, because seen is judged by place alone and says nothing
  // about whether the message was sent.
  if (core.isWaiting(message)) return Tick::Waiting;
  if (core.isFailed(message)) return Tick::Failed;
  return seen ? Tick::Seen : Tick::Sent;
}

QHash<QString, bool> mentionsOf(const ChatThread& thread, const ChatMessage& message, const QString& myId, bool mine) {
  return messageMentions(thread, message, myId, mine);
}

BubbleFacts factsOf(const ChatCore& core, const ChatThread& thread, const ChatMessage& message, int position,
                    int readIndex) {
  const QString& me = core.userId();
  BubbleFacts facts;
  facts.mine = message.senderId == me;
  const QString type = thread.type();
  facts.showSender = type == QLatin1String("group") && !facts.mine && message.senderName &&
                     !message.senderName->isEmpty();
  if (message.replySnippet && message.replyName && !message.replyName->isEmpty())
    facts.quoteName = message.replySender == me ? zv::tr("You", "Wewe") : *message.replyName;
  // Messages up to the read mark count as seen; with a readIndex of -1 none does.
  facts.tick = tickOf(core, message, facts.mine, position <= readIndex);
  if (type == QLatin1String("channel") && !message.id.isEmpty()) {
    const auto count = thread.views.constFind(message.id);
    // Without an entry views stays unset, which differs from a count of zero.
    if (count != thread.views.cend()) facts.views = *count;
  }
  if (!message.id.isEmpty()) facts.reactions = thread.reactionsOn(message.id, me);
  if (message.kind == QLatin1String("text")) {
    facts.mentions = mentionsOf(thread, message, me, facts.mine);
    if (!facts.mine && type == QLatin1String("direct") && warningHook())
      facts.warning = warningHook()(core, thread, message);
  }
  // There is room for one warning, so a missing seal replaces the hook's. The notice below
  // concerns only my own messages, since others have no tick.
  if (message.unsealed) {
    facts.warning = zv::tr("Not end-to-end encrypted. This message came without a seal, so nobody can vouch for "
                           "who wrote it.",
                           "Haina end-to-end encryption. Ujumbe huu umekuja bila muhuri, hivyo hakuna anayeweza "
                           "kuthibitisha aliyeuandika.");
  } else if ((facts.tick == Tick::Waiting || facts.tick == Tick::Failed) && !core.outboxSaved()) {
    facts.warning = zv::tr("Not saved on this device: it is kept only while the app runs.",
                           "Haijahifadhiwa kwenye kifaa hiki: itabaki tu wakati app iko wazi.");
  }
  return facts;
}

void setMessageWarning(WarningOf warningOf) { warningHook() = std::move(warningOf); }

}  // namespace zv
