/*
 * Decides what a community screen offers, from the roles and records handed in. Menu choices
 * compare the viewer's role with that of the member's row, and search works on one lower-cased
 * text per member. The attachable chats come from the chat core's conversations, filtered against
 * the community record and then sorted. Records are read through the shared readers, so a missing
 * field counts as empty text.
 */
#include "community/jumuiya_people.h"

#include <QSet>
#include <algorithm>

#include "community/jumuiya.h"
#include "base/dates.h"

namespace zv {

bool jumuiyaManages(const QString& role) { return role == u"owner" || role == u"leader"; }

QStringList jumuiyaMemberMenu(const QString& myRole, const Json& member) {
  const QString role = jumuiya::_s(zv::member(member, "role"));
  // The viewer's own row and the owner's row offer the title alone. Elsewhere an owner may switch
  // the role and remove, while a leader may remove plain members; a leader looking at another
  // leader gets just "title".
  const bool other = !isTrue(member, "me") && role != u"owner";
  QStringList ids{QStringLiteral("title")};
  if (myRole == u"owner" && other) ids << (role == u"leader" ? QStringLiteral("member") : QStringLiteral("leader"));
  if (other && (myRole == u"owner" || role == u"member")) ids << QStringLiteral("remove");
  return ids;
}

QString jumuiyaMemberHaystack(const Json& member) {
  return (jumuiya::_s(zv::member(member, "name")) + u' ' + jumuiya::_s(zv::member(member, "title"))).toLower();
}

bool jumuiyaMemberMatches(const Json& member, const QString& search) {
  // The search text is matched as it stands, so one with capitals would find nothing.
  return search.isEmpty() || jumuiyaMemberHaystack(member).contains(search);
}

QString jumuiyaWhen(const Json* at) {
  if (!at || !at->is_string()) return {};
  const std::optional<QDateTime> start = parseIso(QString::fromStdString(at->get<std::string>()));
  if (!start || !start->isValid()) return {};
  const QDateTime local = start->toLocalTime();
  const QDate day = local.date();
  return QStringLiteral("%1/%2/%3 ").arg(day.day()).arg(day.month()).arg(day.year()) + clock(local);
}

std::vector<ThreadPtr> jumuiyaAttachable(const ChatCore& core, const Json& community) {
  QSet<QString> excluded{jumuiya::_s(member(community, "announce"))};
  for (const Json& chat : jumuiya::_l(member(community, "chats"))) excluded.insert(jumuiya::_s(member(chat, "id")));
  // Each name is lower-cased once and kept beside its thread, instead of at every comparison of
  // the sort. The stable sort leaves chats with equal names in the core's order.
  std::vector<std::pair<QString, ThreadPtr>> kept;
  for (const ThreadPtr& thread : core.conversations()) {
    if (!thread || (thread->type() != u"group" && thread->type() != u"channel")) continue;
    if (!thread->isAdmin() || excluded.contains(thread->id())) continue;
    kept.emplace_back(thread->name().toLower(), thread);
  }
  // Character codes of the lower-cased names, as they stand.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ThreadPtr> out;
  out.reserve(kept.size());
  for (auto& entry : kept) out.push_back(std::move(entry.second));
  return out;
}

}  // namespace zv
