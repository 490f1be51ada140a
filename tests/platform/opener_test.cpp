// The desktop opener's check for a program: files and "tel:" links count as not opened when no
// program on the desktop takes their kind, read from the freedesktop application lists.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "zv/platform/linux_plugins.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

// Points the four XDG variables at a temporary folder, so the answers depend on the lists a test
// writes and not on the programs installed on the machine running it.
class DesktopHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Saved before anything is overwritten. qgetenv gives a null array for an unset variable,
    // which lets TearDown unset it again instead of leaving it empty.
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
      saved_.emplace_back(name, qgetenv(name));
    QDir(dir_.path()).mkpath("data/applications");
    QDir(dir_.path()).mkpath("config");
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
    // The system's mime database stays readable; its application lists do not.
    QDir(dir_.path()).mkpath("system");
    QFile::link("/usr/share/mime", dir_.filePath("system/mime"));
    qputenv("XDG_DATA_DIRS", dir_.filePath("system").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    // This folder is never created, so no system-wide association list is found.
    qputenv("XDG_CONFIG_DIRS", dir_.filePath("none").toUtf8());
    QFile document(dir_.filePath("report.pdf"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("%PDF-1.4\n");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) value.isNull() ? qunsetenv(name) : qputenv(name, value);
  }
  // Opening with WriteOnly truncates, so a second write to the same path replaces the earlier
  // list.
  void write(const QString& path, const QByteArray& text) {
    QFile file(dir_.filePath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QUrl document() const { return QUrl::fromLocalFile(dir_.filePath("report.pdf")); }

  QTemporaryDir dir_;
  std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(DesktopHandlers, NoProgramMeansNotOpened) {
  EXPECT_FALSE(desktopHasHandler(document()));
  EXPECT_FALSE(desktopHasHandler(QUrl("tel:0712345678")));
  // A web link counts as handled although no list here names a browser.
  EXPECT_TRUE(desktopHasHandler(QUrl("https://example.com/")));
  PluginRegistry registry;
  registerLinuxPlugins(registry);
  EXPECT_FALSE(registry.get<UrlOpenerPlugin>()->open(document()));
  EXPECT_FALSE(registry.get<UrlOpenerPlugin>()->open(QUrl("tel:0712345678")));
}

TEST_F(DesktopHandlers, ProgramsFromCachesListsAndDesktopFiles) {
  write("data/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=reader.desktop;\n");
  EXPECT_TRUE(desktopHasHandler(document()));
  EXPECT_FALSE(desktopHasHandler(QUrl("tel:0712345678")));
  // The cache no longer names the PDF type, so the answer must follow the files as they are now,
  // not the earlier result.
  write("data/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=editor.desktop;\n");
  EXPECT_FALSE(desktopHasHandler(document()));
  // An association the user removed does not count.
  write("config/mimeapps.list", "[Removed Associations]\nx-scheme-handler/tel=dialer.desktop;\n");
  EXPECT_FALSE(desktopHasHandler(QUrl("tel:0712345678")));
  // This replaces the removed group, leaving the default entry as the only mention of the scheme.
  write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/tel=dialer.desktop;\n");
  EXPECT_TRUE(desktopHasHandler(QUrl("tel:0712345678")));
  // The cache still lists only text/plain, so the match has to come from the MimeType line, where
  // the PDF type stands second.
  write("data/applications/reader.desktop", "[Desktop Entry]\nName=Reader\nMimeType=image/png;application/pdf;\n");
  EXPECT_TRUE(desktopHasHandler(document()));
}

}  // namespace
}  // namespace zv
