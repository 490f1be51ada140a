#pragma once
// The rules the community page and its member screens follow: what each role is offered, the member
// menu, the member search, the start of an event as a row shows it, and the chats a manager may attach.
#include <QString>
#include <QStringList>
#include <vector>

#include "chat_core/chat_core.h"
#include "net/json.h"

namespace zv {

// A role that manages the community: "owner" or "leader".
bool jumuiyaManages(const QString& role);
// The ids of the member menu, in order: "title", then "member" or "leader", then "remove".
QStringList jumuiyaMemberMenu(const QString& myRole, const Json& member);
// Whether a member passes the search (already trimmed and lower-cased): name, a blank and the title.
bool jumuiyaMemberMatches(const Json& member, const QString& search);
// The text a member's row is searched in: name, a blank and the title, lower-cased.
QString jumuiyaMemberHaystack(const Json& member);
// An event's start in local time as d/m/yyyy hh:mm; "" when missing or unreadable.
QString jumuiyaWhen(const Json* at);
// Groups and channels the user runs that are neither the announcements channel nor attached yet, by
// lower-cased name.
std::vector<ThreadPtr> jumuiyaAttachable(const ChatCore& core, const Json& community);

}  // namespace zv
