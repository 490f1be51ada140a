// zv_gst_registry REGISTRY: builds the GStreamer plugin registry the tests read, or brings it up to
// date, and exits. ctest runs it once before any test, in a process of its own: a scan that cannot use
// GStreamer's scanner helper loads every plugin into the scanning process, and the libraries those
// plugins pull in (and leave allocations behind in) are then never loaded into a test's process.
// Built without the sanitizers: nothing of the project runs here.
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zv_gst_registry REGISTRY\n");
    return 2;
  }
  setenv("GST_REGISTRY_1_0", argv[1], 1);
  setenv("GST_REGISTRY_UPDATE", "yes", 1);  // every plugin checked against the files installed now
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    std::fprintf(stderr, "zv_gst_registry: GStreamer did not start: %s\n", error ? error->message : "no reason given");
    if (error) g_error_free(error);
    return 1;
  }
  GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
  const guint count = g_list_length(plugins);
  gst_plugin_list_free(plugins);
  std::printf("zv_gst_registry: %u plugins in %s\n", count, argv[1]);
  return count > 0 ? 0 : 1;
}
