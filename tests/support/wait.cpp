/*
 * Blocks a test by running nested event loops. For a task, the callbacks set up in wait() call
 * finish(), which marks the shared state and quits the loop that runUntilDone() has put there;
 * waitUntil() instead tests a condition each time its loop is about to sleep.
 */
#include "wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

namespace zv::test::detail {

void finish(WaitState& state) {
  state.done = true;
  if (state.loop) state.loop->quit();
}

void runUntilDone(const std::shared_ptr<WaitState>& state, std::chrono::milliseconds deadline) {
  // A task that ended while its callbacks were being attached found no loop to quit, so entering
  // one now would last until the deadline.
  if (!state->done) {
    QEventLoop loop;
    state->loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(deadline);
    loop.exec();
    state->loop = nullptr;
  }
  if (!state->done) throw WaitTimeout("the task did not end before the deadline");
}

}  // namespace zv::test::detail

namespace zv::test {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (done()) return true;
  QEventLoop loop;
  bool met = false;
  const auto check = [&] {
    if (met || !done()) return;
    met = true;
    loop.quit();
  };
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  // Woken by the next event at the latest; a zero timer makes the first check after pending work.
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, check);
  QTimer::singleShot(0, &loop, check);
  limit.start(bound);
  loop.exec();
  return met || done();
}

}  // namespace zv::test
