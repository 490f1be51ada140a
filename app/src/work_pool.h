#pragma once
// The pool the app's own background work runs on (parsing, decoding, files, freeing large data).
// Qt's raster painting splits large fills over QThreadPool::globalInstance() and waits for them on the
// UI thread; work kept off that pool never holds a frame back.
#include <QThreadPool>

namespace zv {

QThreadPool& workPool();

}  // namespace zv
