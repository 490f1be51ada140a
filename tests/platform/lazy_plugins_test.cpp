// The host's plugins load their module on first use and then are the module's plugins; without their
// module they behave as on a machine without the facility, and nothing throws where the caller does not
// expect it.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qt_print.h"
#include "test_paths.h"
#include "wait.h"
#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

using test::wait;

QString modulesDir() { return QFileInfo(QString::fromUtf8(test::appLibrary())).absolutePath(); }

bool mapped(const QString& path) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFileInfo(path).canonicalFilePath().toUtf8());
}

const std::vector<std::string> kNine = {"audio_playback", "file_selection", "secure_storage",
                                        "webrtc",         "geolocation",    "local_auth",
                                        "audio_recording", "url_opener",    "video_playback"};

bool secretServiceRunning() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

TEST(LazyPlugins, WithoutTheirModulesTheyActAsAMachineWithoutTheFacility) {
  QTemporaryDir empty;
  PluginRegistry registry;
  registerLazyLinuxPlugins(registry, empty.path());
  EXPECT_EQ(registry.names(), kNine);

  const auto playback = registry.get<AudioPlaybackPlugin>();
  EXPECT_EQ(playback->newPlayer(), nullptr);
  playback->stop();
  EXPECT_FALSE(playback->isPlaying());
  EXPECT_FALSE(registry.get<AudioRecordingPlugin>()->available());
  EXPECT_FALSE(wait(registry.get<AudioRecordingPlugin>()->start(empty.filePath("note.m4a"), {})));
  EXPECT_EQ(wait(registry.get<AudioRecordingPlugin>()->stop()), QString());
  EXPECT_FALSE(registry.get<VideoPlaybackPlugin>()->available());
  EXPECT_EQ(registry.get<VideoPlaybackPlugin>()->newPlayer(), nullptr);
  EXPECT_FALSE(registry.get<VideoPlaybackPlugin>()->missingParts("video/mp4").isEmpty());

  const auto geo = registry.get<GeolocationPlugin>();
  EXPECT_FALSE(geo->available());
  EXPECT_EQ(wait(geo->locate(100)).error, GeoError::Off);
  EXPECT_EQ(wait(geo->currentPosition(100)), std::nullopt);

  const auto rtc = registry.get<WebRtcPlugin>();
  EXPECT_FALSE(rtc->missingElements().empty());
  EXPECT_TRUE(test::failureOf<rtc::RtcError>(rtc->createPeerConnection(nlohmann::ordered_json::object())));
  const auto capture = test::failureOf<rtc::MediaError>(rtc->getUserMedia({{"audio", true}, {"video", false}}));
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->reason(), rtc::MediaError::Reason::Failed);

  // A keyring that cannot be reached is not an empty one; an entry the Secret Service says is not
  // there reads as none.
  const auto storage = registry.get<SecureStoragePlugin>();
  if (secretServiceRunning())
    EXPECT_EQ(wait(storage->read("token")), std::nullopt);
  else
    EXPECT_THROW(wait(storage->read("token")), std::runtime_error);
  EXPECT_FALSE(wait(storage->write("token", "t")));
  EXPECT_FALSE(wait(storage->remove("token")));
}


// A copy of the keyring module in a folder of its own: its path shows in this process's maps only once
// it is loaded, whatever other tests loaded before.
QString keyringCopy(const QTemporaryDir& dir) {
  const QString copy = dir.filePath(kKeyringModule);
  EXPECT_TRUE(QFile::copy(QDir(modulesDir()).filePath(kKeyringModule), copy));
  return copy;
}

// An entry that is not there reads as none without the module; the first write loads it, and a later
// start finds what QtKeychain wrote and reads it through the module.
TEST(LazyPlugins, TheKeyringModuleLoadsWithTheFirstSecretAndKeepsIt) {
  if (!secretServiceRunning()) GTEST_SKIP() << "no Secret Service on the session bus";
  qputenv("ZELVORAN_PROFILE", "lazy-plugins-test");
  QTemporaryDir firstDir, laterDir;
  const QString first = keyringCopy(firstDir), later = keyringCopy(laterDir);
  PluginRegistry registry;
  registerLazyLinuxPlugins(registry, firstDir.path());
  const auto storage = registry.get<SecureStoragePlugin>();
  EXPECT_EQ(wait(storage->read("token")), std::nullopt);
  EXPECT_FALSE(mapped(first));

  EXPECT_TRUE(wait(storage->write("token", "tok-1")));
  EXPECT_TRUE(mapped(first));
  EXPECT_EQ(wait(storage->read("token")), "tok-1");

  PluginRegistry laterStart;
  registerLazyLinuxPlugins(laterStart, laterDir.path());
  const auto laterStorage = laterStart.get<SecureStoragePlugin>();
  EXPECT_EQ(wait(laterStorage->read("user")), std::nullopt);
  EXPECT_FALSE(mapped(later));
  EXPECT_EQ(wait(laterStorage->read("token")), "tok-1");
  EXPECT_TRUE(mapped(later));
  // An entry that is there but cannot be read without the module fails the read.
  QTemporaryDir noModule;
  PluginRegistry broken;
  registerLazyLinuxPlugins(broken, noModule.path());
  EXPECT_THROW(wait(broken.get<SecureStoragePlugin>()->read("token")), std::runtime_error);

  EXPECT_TRUE(wait(storage->remove("token")));
  EXPECT_EQ(wait(storage->read("token")), std::nullopt);

  // The keyring is asked ahead whether the service holds anything. An entry written after that answer
  // is still found by a start that has not loaded the module.
  QTemporaryDir asideDir;
  PluginRegistry aside;
  registerLazyLinuxPlugins(aside, asideDir.path());  // no module: it reads only by asking the keyring
  PluginRegistry writer;
  registerLazyLinuxPlugins(writer, firstDir.path());
  EXPECT_EQ(wait(aside.get<SecureStoragePlugin>()->read("token")), std::nullopt);
  EXPECT_TRUE(wait(writer.get<SecureStoragePlugin>()->write("token", "tok-2")));
  EXPECT_THROW(wait(aside.get<SecureStoragePlugin>()->read("token")), std::runtime_error);
  EXPECT_TRUE(wait(writer.get<SecureStoragePlugin>()->remove("token")));
  qunsetenv("ZELVORAN_PROFILE");
}

// The media module's plugins answer as the ones linked into the program do (asked what GStreamer
// has, not through Qt Multimedia, whose leaks this program does not suppress).
TEST(LazyPlugins, TheMediaModuleAnswersAsTheLinkedPlugins) {
  PluginRegistry lazy, linked;
  registerLazyLinuxPlugins(lazy, modulesDir());
  registerLinuxPlugins(linked);
  for (const char* mime : {"video/webm", "video/mp4"})
    EXPECT_EQ(lazy.get<VideoPlaybackPlugin>()->missingParts(mime), linked.get<VideoPlaybackPlugin>()->missingParts(mime));
  EXPECT_EQ(lazy.get<WebRtcPlugin>()->missingElements(), linked.get<WebRtcPlugin>()->missingElements());
  EXPECT_TRUE(mapped(QDir(modulesDir()).filePath(kMediaModule)));
}

}  // namespace
}  // namespace zv
