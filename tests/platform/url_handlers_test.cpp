// The Linux URL opener's check that some application takes a link's scheme, read from the
// freedesktop.org association files of a made-up desktop.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

class UrlHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS", "BROWSER"})
      saved_.emplace_back(name, qgetenv(name));
    qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    qputenv("XDG_CONFIG_DIRS", path("etc").toUtf8());
    qputenv("XDG_DATA_HOME", path("data").toUtf8());
    qputenv("XDG_DATA_DIRS", path("share").toUtf8());
    qunsetenv("BROWSER");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value.isNull())
        qunsetenv(name);
      else
        qputenv(name, value);
    }
  }
  QString path(const QString& rest) const { return root_.path() + QLatin1Char('/') + rest; }

  QTemporaryDir root_;
  std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(UrlHandlers, ASchemeCountsOnlyWithAnInstalledApplication) {
  // Nothing installed: no web browser, so an http link is not opened.
  EXPECT_FALSE(hasUrlHandler("https"));
  EXPECT_TRUE(hasUrlHandler("file"));
  EXPECT_FALSE(hasUrlHandler(""));

  // The system's cache names a browser whose desktop file is missing: still none.
  writeFile(path("share/applications/mimeinfo.cache"),
            "[MIME Cache]\nx-scheme-handler/https=kivinjari.desktop;\ntext/html=kivinjari.desktop;\n");
  EXPECT_FALSE(hasUrlHandler("https"));
  // Installed: https counts, http does not (nobody lists it), mailto neither.
  writeFile(path("share/applications/kivinjari.desktop"), "[Desktop Entry]\nName=Kivinjari\n");
  EXPECT_TRUE(hasUrlHandler("HTTPS"));
  EXPECT_FALSE(hasUrlHandler("http"));
  EXPECT_FALSE(hasUrlHandler("mailto"));

  // The user's own default, in a nested desktop id, and a removed association.
  writeFile(path("data/applications/barua/mteja.desktop"), "[Desktop Entry]\n");
  writeFile(path("config/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/mailto=barua-mteja.desktop\n"
            "[Removed Associations]\nx-scheme-handler/https=kivinjari.desktop;\n");
  EXPECT_TRUE(hasUrlHandler("mailto"));
  EXPECT_FALSE(hasUrlHandler("https"));

  // $BROWSER takes web links.
  qputenv("BROWSER", "kivinjari");
  EXPECT_TRUE(hasUrlHandler("http"));
}

}  // namespace
}  // namespace zv
