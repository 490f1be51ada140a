#pragma once
// The text of a text message: its links and @-mentions as pieces over the text, and the small mention
// rules the composer shares (the word a mention inserts, the @all / @wote tag).
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <vector>

#include "chat_core/chat_core.h"

namespace zv {

// The word after "@" for a name: the first piece of the trimmed name split at white space.
QString mentionName(const QString& name);

// "@all" or "@wote" (any case) at the start or after white space, before the end, white space or
// one of . , ! ? : ;
const QRegularExpression& allTag();
bool mentionsAll(const QString& text);

// A link or a mention over characters [start, end) of a text.
struct TextPiece {
  int start = 0;
  int end = 0;
  QString link;            // "" for a mention
  bool targetsMe = false;  // a mention of the reader
  bool operator==(const TextPiece&) const = default;
};

// Links (trailing . , ! ? ; : ) ] } left out) and every exact occurrence of each mention text, sorted
// by start; a piece starting inside an earlier one is dropped. Of two pieces starting together the
// longer one wins.
std::vector<TextPiece> textPieces(const QString& text, const QHash<QString, bool>& mentions);

// The mention texts of a message ("@all" as typed, "@" + a member's first name) and whether each
// names the reader. Empty unless the payload's `mn` is a non-empty list.
QHash<QString, bool> messageMentions(const ChatThread& thread, const ChatMessage& message, const QString& myId,
                                     bool mine);

}  // namespace zv
