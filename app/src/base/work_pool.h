#pragma once
// The pool the app's own background work runs on (parsing, decoding, files, freeing large data).
// Qt's raster painting splits large fills over QThreadPool::globalInstance() and waits for them on the
// UI thread; work kept off that pool never holds a frame back.
#include <QThreadPool>
#include <memory>
#include <utility>

namespace zv {

QThreadPool& workPool();

// Lets go of a value on a worker of the pool: when it holds the last of thousands of records, freeing
// them would hold up the UI thread for milliseconds.
template <class T>
void freeOnWorker(T value) {
  workPool().start([held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); });
}

}  // namespace zv
