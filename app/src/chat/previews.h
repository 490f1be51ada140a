#pragma once
// One-line texts of a message in the current language, for places that cannot draw its body.
#include <QString>

#include "chat_core/models.h"

namespace zv {

// The full one-line text of a message by its kind; never fails.
QString previewOf(const ChatMessage& message);
// The shorter text of the chat list, notifications, the pinned bar and the reply strip.
QString listPreviewOf(const ChatMessage& message);

}  // namespace zv
