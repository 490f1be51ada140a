#include "criticals.h"

#include <cstdlib>

#include <glib.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace zv::test {

namespace {
// The stack tells which code met the critical, on whichever thread.
void onLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  g_log_default_handler(domain, level, message, nullptr);
#if defined(__SANITIZE_ADDRESS__)
  if (level & G_LOG_LEVEL_CRITICAL) __sanitizer_print_stack_trace();
#endif
}
}  // namespace

void makeCriticalsFatal() {
  g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
  g_log_set_default_handler(onLog, nullptr);
  setenv("G_DEBUG", "fatal-criticals", 1);
}

}  // namespace zv::test
