// Options of the address sanitizer for every test program and the app copies the tests start.
// GCC 12's sanitizer runtime takes a dynamic TLS block of a loaded library (Qt's and GStreamer's plugins
// have them) for one with glibc 2.19's header whenever the block happens to start 16 bytes into a page,
// and the leak check at exit then reads a range that is not there and dies ("Tracer caught signal 11").
// Without its watch of those blocks, that guess is never made; glibc 2.36 takes the blocks from malloc,
// so the leak check still finds what they point to.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
