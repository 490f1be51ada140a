#pragma once
// Finding a message in one conversation by part of its text: the matching over the messages the engine
// holds, and the sheet with the search field and the live list of matches.
#include <QString>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QWidget;

namespace zv {

// The typed text as it is searched for: blanks around it dropped, in lower case; "" when it is shorter
// than two characters (no search at all).
QString chatSearchNeedle(const QString& typed);

// Whether a message is found by a needle of chatSearchNeedle: its text, poll question, contact name and
// file name, joined by blanks. Deleted messages, system notices and messages the server has not stored
// yet (no id) are never found.
bool chatSearchMatches(const ChatMessage& message, const QString& needle);

// The positions in thread.messages of the matches of a typed text, newest first.
std::vector<std::size_t> searchChat(const ChatThread& thread, const QString& typed);

// The sheet over `context`: gives the id of the message tapped, or nothing when dismissed.
QCoro::Task<std::optional<QString>> searchInChat(QWidget* context, ThreadPtr thread);
// Registers the search as the neighbour screen searchInChat.
void useChatSearch();

}  // namespace zv
