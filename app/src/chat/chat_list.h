#pragma once
// The chat list's data: which conversations a tab shows, in which order, and what each row says.
// Pure functions over conversations; the painted list is in ui/home/chat_list_view.h.
#include <QHash>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "chat_core/chat_core.h"

namespace zv {

// "chats" -> "direct", "groups" -> "group", "channels" -> "channel"; "" for other tabs.
QString typeOfTab(const QString& tab);

// 0 for an official chat, 1 for a pinned one, else 2.
int rankOf(const ChatThread& thread);
// Lower rank first; within a rank the greater sort_at (as text) first.
bool ranksBefore(int rankA, const QString& sortAtA, int rankB, const QString& sortAtB);
// The conversations in rank order.
std::vector<ThreadPtr> ranked(std::vector<ThreadPtr> threads);

// The not-archived conversations of a tab, ranked.
std::vector<ThreadPtr> threadsOf(const ChatCore& core, const QString& tab);
// The archived conversations of a tab, newest first, and their number.
std::vector<ThreadPtr> archivedOf(const ChatCore& core, const QString& tab);
int archivedCountOf(const ChatCore& core, const QString& tab);
// Unread or marked unread.
bool isUnreadChat(const ChatThread& thread);
// The number of unread not-archived chats of a tab, whatever the filter; 0 for "calls" and "me".
int unreadChatsOf(const ChatCore& core, const QString& tab);
// The unread chats of every tab at once, by conversation type (as typeOfTab gives it).
QHash<QString, int> unreadChatsByType(const ChatCore& core);

// The search text as it is compared: trimmed and lower-cased.
QString searchNeedle(const QString& search);
// Keeps a chat under the filter key "all", "unread" or "fav" and a search needle (matched against the
// display name only). Folder keys are resolved by the folder store before this; here they keep all.
bool keepsChat(const ChatThread& thread, const QString& filterKey, const QString& needle);

// The find-channels row stands on the channels tab without search, filter or selection.
bool showsFindChannels(const QString& tab, const QString& search, const QString& filterKey, bool selecting);
// The text of a tab whose list has no chat and no archived chat.
QString emptyListText(const QString& tab, const QString& search, const QString& filterKey);

// What one chat row shows, worked out from the conversation.
struct ChatRow {
  QString id;
  QString name;
  std::optional<QString> avatarUrl;
  bool person = false;  // a direct chat: a round avatar without the group icon
  bool online = false;
  bool official = false;
  bool favorite = false;
  bool unread = false;
  qint64 unreadCount = 0;
  bool markedUnread = false;
  bool mine = false;    // the last message is mine
  bool seen = false;    // and the other side has read it
  bool waiting = false; // and it is still in the offline outbox: a clock, never a tick
  bool typing = false;
  bool muted = false;
  bool pinned = false;
  bool teamWaiting = false;
  bool teamSolved = false;
  QString draft;    // trimmed; "" for the open chat
  QString preview;  // the second line's text
  QString time;     // "" without a last message

  bool showsTicks() const { return mine && !typing && draft.isEmpty(); }
  bool showsDraft() const { return !draft.isEmpty() && !typing; }
  bool operator==(const ChatRow&) const = default;
};

struct RowContext {
  QString myId;
  QDateTime now;
  bool open = false;  // the chat is open beside the list
  QString draft;      // the chat's unsent text, untrimmed
};

ChatRow chatRowOf(const ChatThread& thread, const RowContext& context);

}  // namespace zv
