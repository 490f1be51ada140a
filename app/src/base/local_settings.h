#pragma once
// The settings kept only on this device: message text size, theme, link previews, low-data mode and,
// through their owners, the month's data counts and the chat look.
#include <qcoro/qcorotask.h>

#include "base/lang.h"
#include "base/notifiers.h"

namespace zv {

// "small", "medium" or "large" as stored (any other stored text is kept); starts as "medium".
TextNotifier& messageTextSize();
// 0.9 for "small", 1.15 for "large", else 1.0.
double messageTextScale();
// Link previews in the composer; starts on.
BoolNotifier& linkPreviewsOn();

// Reads, in order: text_size, theme, link_previews, the data saver, the chat look. The first failing
// step ends loading silently: values read before it stay, later ones keep their starting values.
QCoro::Task<> loadLocalSettings();

}  // namespace zv
