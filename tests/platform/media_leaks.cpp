// Leaks of the media libraries' own process-wide state. Only the media tests' program (and the app
// copies that calls run in) link this: every other test program keeps the leak check whole. Each entry
// names a library outside the project, and none of them calls our code, so a block that our code
// allocates itself still fails the program, also when GStreamer's threads, probes and signals are what
// called that code (their libraries are not named here). GLib's allocator is not named either: a text
// or a block that our code takes from GLib or GStreamer and never gives back fails the program too.
// - the PulseAudio client library (and GStreamer's plugin for it) keeps the sound server's shared
//   context for the process's life; GStreamer's audio library keeps its converters' tables;
// - OpenSSL keeps an error queue and random generators per thread and frees them as the thread ends:
//   GStreamer's DTLS threads still running as the program exits leave theirs (the stack ends in
//   OpenSSL, which has no frame pointers);
// - one of these libraries keeps a name from vasprintf, whose callers the quick unwinder cannot see
//   (the project's code never calls it).
// The plugins a registry scan loads never come into a test's process: zv_gst_registry builds the
// registry before the tests, and the tests do not scan.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\nleak:libpulsecommon\nleak:libgstpulseaudio\nleak:libgstaudio-1.0.so\n"
         "leak:libcrypto.so\nleak:__vasprintf_internal\n";
}

#if defined(__SANITIZE_ADDRESS__)
// GLib takes its first block of quarks while it loads and drops it on purpose once GStreamer's many
// quarks outgrow it. Its stack names nothing of GLib's quark code: the quick unwinder stops at g_malloc,
// and a full unwind (twice the media tests' time) finds only GLib functions that are not exported. So
// it is known by when it is taken: what the libraries allocate while they set themselves up, before any
// code of the program runs, is left out of the check. The program's own first constructor turns the
// check on for everything after.
namespace {
void ignoreWhileLibrariesLoad() { __lsan_disable(); }
}  // namespace

// The loader calls the program's pre-initialisers (the sanitizer's first) before any library's.
__attribute__((section(".preinit_array"), used)) void (*const zvIgnoreWhileLibrariesLoad)() = ignoreWhileLibrariesLoad;

__attribute__((constructor(101))) void zvCheckFromHere() { __lsan_enable(); }
#endif
