// GLib keeps its first block of quarks (allocated when it loads) and drops it on purpose once
// GStreamer's many quarks outgrow it. Only the program of the media tests carries this suppression;
// the stack of that block ends inside GLib, so it cannot be matched more narrowly.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }
