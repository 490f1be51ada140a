/*
 * Checks that files written with writePrivateFile land in an owner-only folder, under the last
 * part of the given name, and that the write fails when the folder is a symbolic link. Each test
 * gets its own folder path inside a temporary directory, set before the test and reset after it.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "base/private_files.h"
#include "qt_print.h"
#include "wait.h"

namespace zv {
namespace {

class PrivateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { setPrivateFilesFolderForTests(dir_.filePath("opened")); }
  void TearDown() override { setPrivateFilesFolderForTests({}); }
  QTemporaryDir dir_;
};

// Uses lstat, which describes a link itself and not its target. The mask drops the file type bits;
// for a missing path the zeroed struct gives 0, which matches neither 0600 nor 0700.
mode_t modeOf(const QString& path) {
  struct stat info {};
  lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 0777;
}

TEST_F(PrivateFilesTest, WritesNewOwnerOnlyFilesInAnOwnerOnlyFolder) {
  const QString path = test::wait(writePrivateFile("../../etc/Report 2026.pdf", QByteArray("%PDF-1.7")));
  EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir_.filePath("opened")).absolutePath());
  EXPECT_TRUE(QFileInfo(path).fileName().endsWith("-Report 2026.pdf"));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir_.filePath("opened")), 0700u);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("%PDF-1.7"));

  // Two files of one name never meet.
  const QString again = test::wait(writePrivateFile("Report 2026.pdf", QByteArray("x")));
  EXPECT_NE(again, path);
  clearPrivateFiles();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(QFile::exists(again));
}

TEST_F(PrivateFilesTest, RefusesAFolderThatIsALink) {
  // Works because SetUp only names the path "opened" and creates nothing there.
  ASSERT_TRUE(QFile::link(QDir::tempPath(), dir_.filePath("opened")));
  EXPECT_TRUE(privateFilesFolder().isEmpty());
  EXPECT_TRUE(test::failureOf<std::runtime_error>(writePrivateFile("a.txt", QByteArray("a"))).has_value());
}

}  // namespace
}  // namespace zv
