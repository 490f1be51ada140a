// Leaks of the media libraries' own process-wide state, which only this program's tests load:
// - GLib keeps its first block of quarks (allocated when it loads) and drops it on purpose once
//   GStreamer's many quarks outgrow it; the stack of that block ends inside GLib;
// - the PulseAudio client library keeps the sound server's shared context for the process's life;
// - OpenSSL keeps an error queue and random generators per thread and frees them as the thread ends:
//   GStreamer's DTLS threads still running as the program exits leave theirs (the stack ends in
//   OpenSSL, which has no frame pointers).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libpulse.so\nleak:libcrypto.so\n";
}

// GCC 12's sanitizer runtime takes a dynamic TLS block of a loaded library (GStreamer's plugins have
// them) for one with glibc 2.19's header whenever the block happens to start 16 bytes into a page, and
// the leak check at exit then reads a range that is not there and dies ("Tracer caught signal 11").
// Without its watch of those blocks, that guess is never made.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
