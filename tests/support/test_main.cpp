// Test entry: an offscreen application object exists before any test runs, and every test process has
// a home and data folders of its own (ctest runs them side by side).
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include "criticals.h"
#include "test_paths.h"
#include "ui/home/first_run.h"

// In asan_options.cpp; named here so that every test program links it.
extern "C" const char* __asan_default_options();

int main(int argc, char** argv) {
  (void)&__asan_default_options;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  zv::test::makeCriticalsFatal();
  // Each test process has a home of its own (below), where GStreamer would scan every plugin again:
  // half a minute on a busy machine. The build's one registry is scanned once, before the tests, by
  // zv_gst_registry; a test process reads it as it is. Checking it would rescan the plugins whose
  // registered dependencies name the home folder (frei0r, LADSPA, ...), each home being new, and a scan
  // may load plugins and their libraries into the process. Without the registry a scan still makes one.
  setenv("GST_REGISTRY_1_0", zv::test::gstRegistry(), 0);
  setenv("GST_REGISTRY_UPDATE", "no", 0);
  setenv("ZELVORAN_TEST_RUNNER", "1", 1);  // the app tells the test runner from the desktop program
  QTemporaryDir home(QDir::tempPath() + "/zv-test-XXXXXX");
  if (home.isValid()) {
    const QByteArray path = home.path().toUtf8();
    setenv("HOME", path.constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/data").constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/config").constData(), 1);
    setenv("XDG_CACHE_HOME", (path + "/cache").constData(), 1);
  }
  // The shell's first-run questions would open over every other screen's test; their own tests turn them on.
  zv::firstRunQuestions() = false;
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  int rc = RUN_ALL_TESTS();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // ctest runs a suite per process and reports it skipped on 77: only when every test was skipped.
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (rc == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) rc = 77;
  return rc;
}
