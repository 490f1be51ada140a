// Leaks of the media libraries' own process-wide state. Only the media tests' program (and the app
// copies that calls run in) link this: every other test program keeps the leak check whole. Each entry
// names a library outside the project (or GLib's allocator), and none of them calls our code, so a block
// that our code allocates itself still fails the program, also when GStreamer's threads, probes and
// signals are what called that code (their libraries are not named here).
// - GLib keeps its first block of quarks (allocated when it loads) and drops it on purpose once
//   GStreamer's many quarks outgrow it; the stack of that block ends in g_malloc;
// - the PulseAudio client library (and GStreamer's plugin for it) keeps the sound server's shared
//   context for the process's life; GStreamer's audio library keeps its converters' tables;
// - OpenSSL keeps an error queue and random generators per thread and frees them as the thread ends:
//   GStreamer's DTLS threads still running as the program exits leave theirs (the stack ends in
//   OpenSSL, which has no frame pointers);
// - one of these libraries keeps a name from vasprintf, whose callers the quick unwinder cannot see
//   (the project's code never calls it).
// The plugins a registry scan loads never come into a test's process: zv_gst_registry builds the
// registry before the tests, and the tests do not scan.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:g_malloc\nleak:libpulse.so\nleak:libpulsecommon\nleak:libgstpulseaudio\nleak:libgstaudio-1.0.so\n"
         "leak:libcrypto.so\nleak:__vasprintf_internal\n";
}
