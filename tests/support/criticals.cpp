#include "criticals.h"

#include <pthread.h>

#include <cstdlib>
#include <string_view>

#include <glib.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace zv::test {

namespace {

// GStreamer 1.22's RTP session lets go of its lock in the middle of walking its sources to fetch a
// sending source's clock rate for its first sender report (webrtcbin's bundle hands the session caps
// without one); a stream that starts on the other side just then is added to the list being walked,
// and GLib says so from the session's RTCP thread. Later GStreamer walks a copy. Only that one message
// from that one thread is let through; every other critical ends the program.
bool knownLibraryFault(std::string_view message) {
  char thread[16] = {};
  pthread_getname_np(pthread_self(), thread, sizeof thread);
  return std::string_view(thread) == "rtpsession-rtcp" &&
         message == "g_hash_table_foreach: assertion 'version == hash_table->version' failed";
}

// The stack tells which code met the critical, on whichever thread.
void onLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  g_log_default_handler(domain, level, message, nullptr);
  if (!(level & G_LOG_LEVEL_CRITICAL) || knownLibraryFault(message ? message : "")) return;
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_print_stack_trace();
#endif
  std::abort();
}

}  // namespace

void makeCriticalsFatal() { g_log_set_default_handler(onLog, nullptr); }

}  // namespace zv::test
