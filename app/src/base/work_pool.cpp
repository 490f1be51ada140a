#include "base/work_pool.h"

#include <QCoreApplication>

namespace zv {
namespace {

void waitForWork() { workPool().waitForDone(); }

}  // namespace

QThreadPool& workPool() {
  // Made once and kept: the application waits for the work left when it ends, as it does for Qt's pool.
  static QThreadPool* const pool = [] {
    auto* made = new QThreadPool;
    made->setObjectName(QStringLiteral("zvWork"));
    qAddPostRoutine(waitForWork);
    return made;
  }();
  return *pool;
}

}  // namespace zv
