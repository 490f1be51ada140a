#pragma once

namespace zv::test {

// A GLib or GStreamer critical is a fault: from now on it ends this program, after printing where it
// came from (one known fault of the media library aside, see criticals.cpp).
void makeCriticalsFatal();

}  // namespace zv::test
