#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "host_window.h"
#include "qt_print.h"
#include "test_paths.h"
#include "wait.h"

namespace zv::host {
namespace {

EngineProject project(QString library = QString::fromUtf8(zv::test::appLibrary())) {
  EngineProject p;
  p.assetsPath = QString::fromUtf8(zv::test::assetsDir());
  p.appLibraryPath = std::move(library);
  p.entryArguments = {"--one", "two words"};
  return p;
}

TEST(HostWindow, StaysHiddenUntilTheFirstFrameThenShows) {
  HostWindow window(project());
  ASSERT_TRUE(window.Open("Zelvoran", QPoint(10, 10), QSize(1366, 860)));
  EXPECT_EQ(window.windowTitle(), "Zelvoran");
  EXPECT_EQ(window.minimumSize(), QSize(400, 600));
  EXPECT_EQ(window.size(), QSize(1366, 860));
  EXPECT_FALSE(window.isVisible());
  // A real event loop: the keyring's answers, which start-up reads before the window shows, arrive
  // only there.
  EXPECT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
  EXPECT_TRUE(window.firstFrameSeen());
  // The app drew its root view into the content view.
  EXPECT_NE(window.findChild<QWidget*>("zvApp"), nullptr);
  window.close();
  EXPECT_EQ(window.findChild<QWidget*>("zvApp"), nullptr);
}

TEST(HostWindow, FailsWhenTheAppLibraryCannotBeLoaded) {
  HostWindow window(project("/nonexistent/app.so"));
  EXPECT_FALSE(window.Open("Zelvoran", QPoint(10, 10), QSize(1366, 860)));
  QTest::qWait(50);
  EXPECT_FALSE(window.isVisible());
}

// The first window over screen sizes: the wanted place and size where the available area holds them,
// else wholly inside the area and never below the minimum size; a minimum taller than the area still wins.
TEST(HostWindow, TheFirstWindowFitsTheScreensAvailableArea) {
  const QRect wanted(10, 10, 1366, 860);
  const QSize minimum(400, 600);
  struct Case {
    const char* what;
    QRect available;
    QRect expected;
  };
  const Case cases[] = {
      {"1920 x 1080", {0, 0, 1920, 1080}, wanted},
      {"1920 x 1080, 40 px panel", {0, 0, 1920, 1040}, wanted},
      {"1366 x 768, 40 px panel below", {0, 0, 1366, 728}, {10, 10, 1356, 718}},
      {"1366 x 768, 40 px panel above", {0, 40, 1366, 728}, {10, 40, 1356, 728}},
      {"1366 x 768, 40 px panel on the left", {40, 0, 1326, 768}, {40, 10, 1326, 758}},
      {"a screen right of another", {1920, 0, 1366, 728}, {1920, 10, 1366, 718}},
      {"800 x 600, 40 px panel", {0, 0, 800, 560}, {10, 0, 790, 600}},
      {"no screen known", {}, wanted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect got = FirstWindowGeometry(c.available, wanted, minimum);
    EXPECT_EQ(got, c.expected) << "got (" << got.x() << ", " << got.y() << ") " << got.width() << " x " << got.height();
    EXPECT_GE(got.width(), minimum.width());
    EXPECT_GE(got.height(), minimum.height());
    if (!c.available.isEmpty() && c.available.height() >= minimum.height()) {
      EXPECT_TRUE(c.available.contains(got)) << "outside the available area";
    }
  }
}

TEST(HostWindow, RegistersTheNinePluginsInOrder) {
  PluginRegistry registry;
  RegisterPlugins(registry);
  const std::vector<std::string> expected = {"audio_playback", "file_selection", "secure_storage",
                                             "webrtc",         "geolocation",    "local_auth",
                                             "audio_recording", "url_opener",    "video_playback"};
  EXPECT_EQ(registry.names(), expected);
  EXPECT_NE(registry.get<SecureStoragePlugin>(), nullptr);
  EXPECT_NE(registry.get<UrlOpenerPlugin>(), nullptr);
  EXPECT_FALSE(registry.get<LocalAuthPlugin>()->available());
}

}  // namespace
}  // namespace zv::host
