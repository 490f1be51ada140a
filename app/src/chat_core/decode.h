#pragma once
// Message records into messages: opening a sealed body with the conversation's chat key, reading the
// chat payload, and folding hidden updates into the conversation's side tables.
#include <QByteArray>
#include <optional>

#include "chat_core/chat_keys.h"
#include "chat_core/models.h"

namespace zv {

// A message record of a conversation as a message; none for "vote-deleted", for a hidden update (which
// changes the side tables instead) and for a record without a text id. A body that cannot be opened
// gives a "locked" message. A "system" line or a card record that carries a client id was sent by a
// member, not made by the server: it gives an "unsupported" message under that member's name. Bad input
// never throws.
std::optional<ChatMessage> decodeMessage(ChatThread& thread, const Json& record, ChatKeys& keys,
                                         const QByteArray& privateScalar);
// The same with the language given, for workers (the app language is read on the UI thread).
std::optional<ChatMessage> decodeMessage(ChatThread& thread, const Json& record, ChatKeys& keys,
                                         const QByteArray& privateScalar, bool swahili);

// A system line in the app language: in Swahili the call lines are translated.
QString callLine(const QString& line);
QString callLine(const QString& line, bool swahili);

}  // namespace zv
