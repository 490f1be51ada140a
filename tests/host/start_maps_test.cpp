// A fresh start to the sign-in page, in a process of its own (zv_start_probe, the launcher's host on
// this build's app library): none of the libraries behind calls, recording, playback and location is
// mapped, nor any image-format plugin; those load when first used. With a Secret Service on the bus
// and nothing kept in it, neither is the keyring's library.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qt_print.h"
#include "test_paths.h"

namespace {

struct FreshStart {
  bool reachedSignIn = false;
  QStringList mapped;
};

FreshStart startFresh() {
  FreshStart out;
  QTemporaryDir home(QDir::tempPath() + "/zv-start-XXXXXX");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_DATA_HOME", home.path() + "/data");
  env.insert("XDG_CONFIG_HOME", home.path() + "/config");
  env.insert("XDG_CACHE_HOME", home.path() + "/cache");
  // A keyring service of its own, with nothing in it: no session to resume.
  env.insert("ZELVORAN_PROFILE", "fresh-start-" + QString::number(QCoreApplication::applicationPid()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(QString::fromUtf8(zv::test::startProbeProgram()),
              {QString::fromUtf8(zv::test::appLibrary()), QString::fromUtf8(zv::test::assetsDir())});
  if (!probe.waitForFinished(90000)) {
    probe.kill();
    probe.waitForFinished();
    return out;
  }
  const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  out.reachedSignIn = probe.exitCode() == 0 && !lines.isEmpty() && lines.first() == "sign-in page";
  out.mapped = lines.mid(1);
  return out;
}

TEST(FreshStart, TheSignInPageMapsNoMediaLocationOrImagePluginLibrary) {
  const FreshStart start = startFresh();
  ASSERT_TRUE(start.reachedSignIn);
  // The list is read right: the host's own libraries are in it.
  const auto mapped = [&](const QString& part) {
    for (const QString& path : start.mapped)
      if (path.contains(part)) return path;
    return QString();
  };
  EXPECT_FALSE(mapped("/app.so").isEmpty());
  EXPECT_FALSE(mapped("libQt6Widgets.so").isEmpty());
  for (const char* part : {"/media.so", "libQt6Multimedia", "libQt6Positioning", "libgstreamer-1.0", "libgstwebrtc",
                           "libgstsdp", "libgstapp", "libgstvideo", "libpulse", "libsndfile", "libFLAC", "libopus",
                           "libvorbis", "/plugins/multimedia/", "/plugins/position/", "/plugins/imageformats/", "libqrencode"})
    EXPECT_EQ(mapped(part), QString()) << "mapped at the sign-in page: " << part;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
    for (const char* part : {"/keyring.so", "libqt6keychain", "libsecret-1", "libgio-2.0"})
      EXPECT_EQ(mapped(part), QString()) << "mapped at the sign-in page: " << part;
  }
}

}  // namespace
