#include "wait.h"

#include <QTimer>

namespace zv::test::detail {

void finish(WaitState& state) {
  state.done = true;
  if (state.loop) state.loop->quit();
}

void runUntilDone(const std::shared_ptr<WaitState>& state, std::chrono::milliseconds deadline) {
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
