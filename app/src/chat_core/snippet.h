#pragma once
// One-line summaries of messages in either language, and the words that name a message's kind: the one
// text source of the summaries and of the previews in the lists.
#include <QString>

#include "chat_core/models.h"

namespace zv {

// A message's one-line summary by kind, for this device's own screens. `ChatMessage::snippet` is the
// English one, as reply quotes carry it to other members.
QString snippetIn(const ChatMessage& message, bool swahili);

// The word that names a message's kind where its body is not drawn ("Photo" / "Picha", "Live location" /
// "Mahali moja kwa moja"); "" for a kind without one.
QString kindWord(const QString& kind, bool swahili);

}  // namespace zv
