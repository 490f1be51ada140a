/*
 * Defines a coroutine that completes without awaiting anything.
 */
#include "local_settings.h"

namespace zv {

QCoro::Task<> loadLocalSettings() { co_return; }

}  // namespace zv
