#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/async.h"
#include "base/work_pool.h"
#include "zv_crypto/worker.h"

#include <qcoro/qcorotimer.h>

namespace zv {
namespace {

std::vector<std::string> g_logged;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  g_logged.push_back(message.toStdString());
}

QCoro::Task<int> boil() {
  co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  throw std::runtime_error("the pot boiled over");
}

QCoro::Task<> cook(bool* done) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  *done = true;
}

TEST(Launch, LogsAFailureAndGoesOn) {
  g_logged.clear();
  bool done = false;
  const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
  launch(boil());
  launch(cook(&done));
  const bool ended = QTest::qWaitFor([&] { return done && !g_logged.empty(); }, 5000);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(ended);
  EXPECT_EQ(g_logged, std::vector<std::string>{"Zelvoran error: the pot boiled over"});
}

// Qt's painting hands large fills to its global pool and waits for them on the UI thread: the app's
// own work runs on a pool of its own, so that it never holds a frame back.
TEST(Workers, RunOnTheAppsPoolNotQts) {
  QFuture<WorkerOutcome<QThread*>> ran = startOnWorker([] { return QThread::currentThread(); });
  ran.waitForFinished();
  QThread* worker = outcomeValue(ran.result());
  EXPECT_TRUE(workPool().contains(worker));
  EXPECT_FALSE(QThreadPool::globalInstance()->contains(worker));
}

}  // namespace
}  // namespace zv
