/*
 * Turns the threads held by ChatCore into what a chat list shows: which threads belong to a tab,
 * in what order, with which counts, and the finished row for each. A tab name is first mapped to a
 * thread type, and that type selects threads for the lists and the per-tab counts. Filtering by
 * search or chip is a separate per-thread test, so the caller applies it to the lists returned
 * here. The functions keep no state of their own; each call reads the core or thread afresh.
 */
#include "chat/chat_list.h"

#include <algorithm>

#include "base/dates.h"
#include "base/text_lines.h"
#include "net/json.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "chat/previews.h"

namespace zv {
namespace {

// Sort keys are read once per thread and kept beside it, so comparisons during the sort don't call
// back into the thread.
struct RankedThread {
  int rank;
  QString sortAt;
  ThreadPtr thread;
};

std::vector<ThreadPtr> ofType(const std::vector<ThreadPtr>& threads, const QString& type) {
  std::vector<ThreadPtr> kept;
  for (const ThreadPtr& thread : threads) {
    if (thread->type() == type) kept.push_back(thread);
  }
  return kept;
}

// A missing "typing" entry, one that is not an array and an empty array all count as nobody
// typing.
bool someoneTypes(const ChatThread& thread) {
  const Json* typing = member(thread.data(), "typing");
  return typing && typing->is_array() && !typing->empty();
}

// The first match wins: typing hides a draft, and a draft hides the last message. The help prompt
// appears only in an official thread with no messages; other empty threads get an empty line.
QString secondLine(const ChatThread& thread, const ChatRow& row, const ChatMessage* last) {
  if (row.typing) return zv::tr("typing...", "anaandika...");
  if (!row.draft.isEmpty()) return oneLine(row.draft);
  if (last) return listPreviewOf(*last);
  if (thread.official()) return zv::tr("Need help? Write to us here", "Unahitaji msaada? Tuandikie hapa");
  return {};
}

}  // namespace

QString typeOfTab(const QString& tab) {
  if (tab == u"chats") return QStringLiteral("direct");
  if (tab == u"groups") return QStringLiteral("group");
  if (tab == u"channels") return QStringLiteral("channel");
  return {};
}

// Lower ranks come first. Official is tested before pinned, so a pinned official thread still gets
// 0.
int rankOf(const ChatThread& thread) {
  if (thread.official()) return 0;
  return thread.pinned() ? 1 : 2;
}

// Within a rank the greater sortAt comes first, compared as text. Equal keys return false both
// ways, which the sort requires of its comparison.
bool ranksBefore(int rankA, const QString& sortAtA, int rankB, const QString& sortAtB) {
  if (rankA != rankB) return rankA < rankB;
  return sortAtA > sortAtB;
}

std::vector<ThreadPtr> ranked(std::vector<ThreadPtr> threads) {
  std::vector<RankedThread> keyed;
  keyed.reserve(threads.size());
  for (ThreadPtr& thread : threads) {
    const int rank = rankOf(*thread);
    // Braced initializers run left to right, so sortAt() is read before the pointer is moved out;
    // moving first would leave a null thread to call.
    keyed.push_back({rank, thread->sortAt(), std::move(thread)});
  }
  // Stable, so threads with equal rank and sortAt keep their incoming order. For example (2,
  // "09"), (1, "03"), (2, "11") becomes (1, "03"), (2, "11"), (2, "09").
  std::stable_sort(keyed.begin(), keyed.end(), [](const RankedThread& a, const RankedThread& b) {
    return ranksBefore(a.rank, a.sortAt, b.rank, b.sortAt);
  });
  std::vector<ThreadPtr> order;
  order.reserve(keyed.size());
  for (RankedThread& entry : keyed) order.push_back(std::move(entry.thread));
  return order;
}

std::vector<ThreadPtr> threadsOf(const ChatCore& core, const QString& tab) {
  return ranked(ofType(core.list(), typeOfTab(tab)));
}

// Not ranked: archived threads stay in the order the core gives, so pinning doesn't lift them
// here.
std::vector<ThreadPtr> archivedOf(const ChatCore& core, const QString& tab) {
  return ofType(core.archived(), typeOfTab(tab));
}

int archivedCountOf(const ChatCore& core, const QString& tab) {
  const QString type = typeOfTab(tab);
  int count = 0;
  for (const ThreadPtr& thread : core.conversations()) {
    if (thread->archived() && thread->type() == type) ++count;
  }
  return count;
}

// A thread marked unread by hand counts even with zero unread messages. The counts, the "unread"
// filter and the rows share this test, so they agree.
bool isUnreadChat(const ChatThread& thread) { return thread.unread() > 0 || thread.markedUnread(); }

// Counts chats, not messages: a thread with 12 unread adds one.
int unreadChatsOf(const ChatCore& core, const QString& tab) {
  const QString type = typeOfTab(tab);
  if (type.isEmpty()) return 0;
  int count = 0;
  for (const ThreadPtr& thread : core.conversations()) {
    if (!thread->archived() && thread->type() == type && isUnreadChat(*thread)) ++count;
  }
  return count;
}

// Gives the unreadChatsOf figures for all types in one pass, keyed by thread type rather than tab
// name. A type with nothing unread has no entry.
QHash<QString, int> unreadChatsByType(const ChatCore& core) {
  std::vector<std::pair<QString, int>> counts;  // a few types: looked up in place
  for (const ThreadPtr& thread : core.conversations()) {
    if (thread->archived() || !isUnreadChat(*thread)) continue;
    const QString type = thread->type();
    if (type.isEmpty()) continue;
    const auto held = std::find_if(counts.begin(), counts.end(), [&type](const auto& entry) { return entry.first == type; });
    if (held == counts.end())
      counts.emplace_back(type, 1);
    else
      ++held->second;
  }
  QHash<QString, int> out;
  for (const auto& [type, count] : counts) out.insert(type, count);
  return out;
}

QString searchNeedle(const QString& search) { return search.trimmed().toLower(); }

// The needle must already come from searchNeedle, since only the name is lowercased here: " ASHA "
// becomes "asha" and matches "Asha Juma". Filter keys other than "unread" and "fav" exclude
// nothing.
bool keepsChat(const ChatThread& thread, const QString& filterKey, const QString& needle) {
  if (filterKey == u"unread" && !isUnreadChat(thread)) return false;
  if (filterKey == u"fav" && !thread.favorite()) return false;
  return needle.isEmpty() || thread.name().toLower().contains(needle);
}

bool showsFindChannels(const QString& tab, const QString& search, const QString& filterKey, bool selecting) {
  return tab == u"channels" && searchNeedle(search).isEmpty() && filterKey == u"all" && !selecting;
}

QString emptyListText(const QString& tab, const QString& search, const QString& filterKey) {
  // The calls tab has no search or filter; until its history is drawn it says what will be there.
  if (tab == u"calls")
    return zv::tr("Voice and video calls you make will show up here.",
                  "Simu za sauti na video unazopiga zitaonekana hapa.");
  // A search of only spaces trims to nothing, so it still gets the tab's own text below.
  if (!searchNeedle(search).isEmpty() || filterKey != u"all") return zv::tr("Nothing here.", "Hakuna kitu hapa.");
  if (tab == u"channels") return zv::tr("You follow no channels yet.", "Bado hufuati channel yoyote.");
  if (tab == u"groups") return zv::tr("No groups yet.", "Bado hakuna group.");
  return zv::tr("No chats yet.", "Bado hakuna chat.");
}

ChatRow chatRowOf(const ChatThread& thread, const RowContext& context) {
  const Json& record = thread.data();
  const Json* other = thread.other();
  const ChatMessage* last = thread.messages.empty() ? nullptr : &thread.messages.back();
  ChatRow row;
  row.id = thread.id();
  row.name = thread.name();
  row.avatarUrl = thread.avatarUrl();
  row.person = thread.type() == u"direct";
  row.online = other && isTrue(*other, "online");
  row.official = thread.official();
  row.favorite = thread.favorite();
  row.unreadCount = thread.unread();
  row.markedUnread = thread.markedUnread();
  row.unread = isUnreadChat(thread);
  // Without a last message or a sender id this is false, which also lets the next two fields read
  // `last` without a null check.
  row.mine = last && last->senderId && *last->senderId == context.myId;
  // A message still waiting in the outbox has no id, so it is never seen.
  row.seen = row.mine && !last->id.isEmpty() && valueText(record, "others_read") == last->id;
  row.waiting = row.mine && last->id.isEmpty();
  row.typing = someoneTypes(thread);
  row.muted = thread.muted();
  row.pinned = thread.pinned();
  const QString team = text(record, "team_state").value_or(QString());
  row.teamWaiting = team == u"waiting";
  row.teamSolved = team == u"solved";
  // The open chat shows no draft in its row, and a draft of only spaces counts as none.
  row.draft = context.open ? QString() : context.draft.trimmed();
  // Must follow the typing and draft assignments, because secondLine reads both from the row.
  row.preview = secondLine(thread, row, last);
  if (last && last->time.isValid()) row.time = listTime(last->time, context.now);
  return row;
}

}  // namespace zv
