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
