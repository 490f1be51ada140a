#pragma once
#include <qcoro/qcorotask.h>

namespace zv {

// Loads the saved local settings (text size, theme, link previews, data saver, chat look).
QCoro::Task<> loadLocalSettings();

}  // namespace zv
