/*
 * Checks the disk cache for media bytes against a temporary folder: how ids turn into file names,
 * the largest item kept, trimming, clearing, and a folder that cannot be made. The cache is
 * reached through static calls, so its folder and limits are shared by the whole process; the
 * fixture sets both before a test and puts the defaults back afterwards. Writes and reads are
 * awaited, so a test can look at the folder straight after them.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "net/media_cache.h"
#include "qt_print.h"
#include "wait.h"

namespace zv {
namespace {

class MediaCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    MediaCache::setFolderForTests(dir_.filePath("media"));
    // Largest item 10 bytes, trim once the total passes 100, and trim down to 60.
    MediaCache::setLimits({10, 100, 60});
  }
  void TearDown() override {
    MediaCache::setLimits({});
    MediaCache::setFolderForTests({});
  }

  void put(const QString& id, int size) { test::wait(MediaCache::write(id, QByteArray(size, 'x'))); }
  // Trimming goes by modification time, so setting it back replaces waiting between writes.
  // ReadWrite opens the file without emptying it.
  void age(const QString& id, int secondsAgo) {
    QFile file(dir_.filePath("media/" + MediaCache::fileNameOf(id)));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
  }

  QTemporaryDir dir_;
};

TEST_F(MediaCacheTest, KeepsSealedBytesUnderASafeName) {
  MediaCache::setLimits({});
  // The length 12 is passed because the bytes hold a zero in the middle, where a plain C string
  // would end.
  test::wait(MediaCache::write("../m/1.jpg", QByteArray("sealed\0bytes", 12)));
  EXPECT_EQ(MediaCache::fileNameOf("../m/1.jpg"), "___m_1_jpg");
  EXPECT_TRUE(QFile::exists(dir_.filePath("media/___m_1_jpg")));
  EXPECT_TRUE(MediaCache::has("../m/1.jpg"));
  EXPECT_EQ(test::wait(MediaCache::read("../m/1.jpg")), QByteArray("sealed\0bytes", 12));
  EXPECT_FALSE(test::wait(MediaCache::read("missing")).has_value());
  EXPECT_FALSE(MediaCache::has("missing"));
  EXPECT_EQ(QFile::permissions(dir_.filePath("media")) & QFileDevice::ReadOther, 0);
}

TEST_F(MediaCacheTest, ItemsOverTheLargestSizeAreNotKept) {
  put("ten", 10);
  put("eleven", 11);
  EXPECT_TRUE(MediaCache::has("ten"));
  EXPECT_FALSE(MediaCache::has("eleven"));
}

TEST_F(MediaCacheTest, TrimsLeastRecentlyUsedFirstOncePastTheLimit) {
  MediaCache::setLimits({40, 100, 60});
  put("a", 30);
  put("b", 30);
  put("c", 40);
  EXPECT_EQ(MediaCache::size(), 100);  // at the limit: left alone
  age("a", 30);
  age("b", 20);
  age("c", 10);
  ASSERT_TRUE(test::wait(MediaCache::read("a")).has_value());  // a was just used
  put("d", 20);                                                 // 120 > 100: trim to 60 or less
  // b is the oldest and goes first (120 - 30 = 90); that is still over 60, so c goes too (90 - 40
  // = 50).
  EXPECT_TRUE(MediaCache::has("a"));
  EXPECT_FALSE(MediaCache::has("b"));
  EXPECT_FALSE(MediaCache::has("c"));
  EXPECT_TRUE(MediaCache::has("d"));
  EXPECT_EQ(MediaCache::size(), 50);
}

TEST_F(MediaCacheTest, ClearEmptiesTheFolder) {
  put("a", 5);
  put("b", 5);
  EXPECT_EQ(MediaCache::size(), 10);
  MediaCache::clear();
  EXPECT_EQ(MediaCache::size(), 0);
  EXPECT_FALSE(MediaCache::has("a"));
}

TEST_F(MediaCacheTest, WithoutAFolderItBehavesAsEmpty) {
  // A regular file sits where the cache's parent folder would have to be.
  QFile blocker(dir_.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  MediaCache::setFolderForTests(dir_.filePath("file/media"));  // cannot be made
  EXPECT_NO_THROW(put("a", 5));
  EXPECT_FALSE(MediaCache::has("a"));
  EXPECT_FALSE(test::wait(MediaCache::read("a")).has_value());
  EXPECT_EQ(MediaCache::size(), 0);
  EXPECT_NO_THROW(MediaCache::clear());
}

}  // namespace
}  // namespace zv
