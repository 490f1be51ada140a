#pragma once
// The fonts of the home screen made ready ahead of it: the first use of each font (finding it, loading
// it, shaping and drawing its first letters) costs far more than any later one. Run while the start
// screen waits, it spares the home screen's first frame that work.
#include <functional>

namespace zv {

// Makes the home screen's fonts ready, a few at a time with turns of the event loop in between (no
// turn holds the UI thread for more than a few milliseconds, but a font's first loading); `done` is
// called at the end. The work belongs to the application: it stops when the application goes.
void readyHomeFonts(std::function<void()> done = {});

}  // namespace zv
