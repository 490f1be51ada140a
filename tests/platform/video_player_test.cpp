// The desktop's video player through Qt Multimedia: the demo clip loads, plays with its size and length
// and sends frames; bytes that are no video fail to open, and closing mid-way leaves nothing playing.
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "demo_cards.h"
#include "wait.h"
#include "zv/platform/linux_plugins.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

using test::wait;

class LinuxVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    registerLinuxPlugins(registry_);
    plugin_ = registry_.get<VideoPlaybackPlugin>();
    ASSERT_TRUE(plugin_);
  }
  QString file(const char* name, const QByteArray& bytes) {
    QFile out(dir_.filePath(name));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return out.fileName();
  }
  QTemporaryDir dir_;
  PluginRegistry registry_;
  std::shared_ptr<VideoPlaybackPlugin> plugin_;
};

TEST_F(LinuxVideo, TheDemoClipPlaysAndSendsFrames) {
  EXPECT_TRUE(plugin_->missingParts("video/webm").isEmpty()) << plugin_->missingParts("video/webm").join(", ").toStdString();
  auto player = plugin_->newPlayer();
  ASSERT_TRUE(player);
  int frames = 0;
  QSize frameSize;
  player->onFrame = [&](const QImage& frame) {
    ++frames;
    frameSize = frame.size();
  };
  wait(player->open(file("clip.webm", dev::demoVideo())));
  wait(player->start());
  EXPECT_TRUE(player->playing());
  EXPECT_TRUE(test::waitUntil([&] { return frames > 0 && player->duration() > 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(frameSize, QSize(320, 180));
  EXPECT_NEAR(player->aspectRatio(), 16.0 / 9.0, 0.01);
  player->pause();
  EXPECT_TRUE(test::waitUntil([&] { return !player->playing(); }));
  player.reset();  // released while paused: nothing keeps playing
}

TEST_F(LinuxVideo, BytesThatAreNoVideoFailToOpen) {
  auto player = plugin_->newPlayer();
  ASSERT_TRUE(player);
  EXPECT_THROW(wait(player->open(file("broken.mp4", QByteArray(4096, 'x')))), std::runtime_error);
  EXPECT_FALSE(player->playing());
}

}  // namespace
}  // namespace zv
