#pragma once

namespace zv::test {

// A GLib or GStreamer critical is a fault: from now on it ends this program, and the app copies it
// starts, after printing where it came from.
void makeCriticalsFatal();

}  // namespace zv::test
