// The real recording plugin on the session's audio server (./zv test starts one with a null sink whose
// monitor is the default source): a voice note comes out as AAC-LC, 44.1 kHz, mono, in MPEG-4.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "media/voice_recorder.h"
#include "sealed_seed.h"
#include "base/private_files.h"
#include "wait.h"
#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

// The AudioSpecificConfig of the first "esds" box: the two bytes after the decoder-specific tag.
QByteArray audioConfig(const QByteArray& mp4) {
  const qsizetype esds = mp4.indexOf("esds");
  if (esds < 0) return {};
  for (qsizetype i = esds + 4; i + 3 < mp4.size() && i < esds + 80; ++i) {
    if (static_cast<unsigned char>(mp4[i]) != 0x05) continue;
    qsizetype at = i + 1;
    while (at < mp4.size() && (static_cast<unsigned char>(mp4[at]) & 0x80)) ++at;  // the length's bytes
    return mp4.mid(at + 1, 2);
  }
  return {};
}

TEST(RealRecording, AVoiceNoteIsAacLcMonoInMpeg4) {
  PluginRegistry registry;
  registerLinuxPlugins(registry);
  auto plugin = registry.get<AudioRecordingPlugin>();
  ASSERT_TRUE(plugin);
  if (!plugin->available()) GTEST_SKIP() << "no audio input on this machine (./zv test provides one)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  setPrivateFilesFolderForTests(dir.filePath("private"));
  VoiceRecorder recorder(plugin);
  ASSERT_TRUE(test::wait(recorder.start(), std::chrono::seconds(20)));
  EXPECT_TRUE(recorder.recording());
  EXPECT_TRUE(recorder.path().startsWith(dir.filePath("private") + "/r"));
  QTest::qWait(1300);
  const auto note = test::wait(recorder.finish(), std::chrono::seconds(20));
  setPrivateFilesFolderForTests(QString());
  ASSERT_TRUE(note);
  EXPECT_EQ(note->seconds, 1);
  const QByteArray& mp4 = note->bytes;
  EXPECT_EQ(mp4.mid(4, 4), "ftyp");
  EXPECT_TRUE(mp4.contains("moov"));
  EXPECT_TRUE(mp4.contains("mp4a"));
  // Object type 2 (AAC-LC), rate index 4 (44.1 kHz), one channel.
  EXPECT_EQ(audioConfig(mp4).toHex(), "1208");
  EXPECT_TRUE(QDir(dir.filePath("private")).entryList(QDir::Files).isEmpty());
}

// The demo voice message (a WAV) plays to its end from a file named as voice messages are (".m4a"),
// reporting its position on the way.
TEST(RealPlayback, TheDemoVoiceMessagePlaysToItsEnd) {
  PluginRegistry registry;
  registerLinuxPlugins(registry);
  auto playback = registry.get<AudioPlaybackPlugin>();
  ASSERT_TRUE(playback);
  std::unique_ptr<AudioPlayer> player = playback->newPlayer();
  ASSERT_TRUE(player);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("v1.m4a");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(dev::demoVoice(1.0));
  file.close();
  bool ended = false;
  QString failure;
  player->onEnd = [&ended] { ended = true; };
  player->onError = [&failure](const QString& text) { failure = text; };
  player->play(path);
  player->setRate(1.5);
  EXPECT_TRUE(test::waitUntil([&] { return ended || !failure.isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(ended) << failure.toStdString();
}

// A ring from memory: a generated WAV loops past its end without a word from the player; bytes that
// are no sound are refused before anything is decoded.
TEST(RealPlayback, SoundFromMemoryLoopsAndOnlyRealSoundIsTaken) {
  PluginRegistry registry;
  registerLinuxPlugins(registry);
  std::unique_ptr<AudioPlayer> player = registry.get<AudioPlaybackPlugin>()->newPlayer();
  ASSERT_TRUE(player);
  // 0.25 s of a quiet 440 Hz tone, 8 kHz mono 16-bit.
  const int samples = 2000;
  QByteArray wav("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0\x40\x1f\0\0\x80\x3e\0\0\2\0\x10\0data", 40);
  const auto put32 = [&wav](int offset, quint32 value) {
    for (int i = 0; i < 4; ++i) wav[offset + i] = char(value >> (8 * i));
  };
  wav.append(QByteArray(4 + 2 * samples, '\0'));
  put32(4, 36 + 2 * samples);
  put32(40, 2 * samples);
  for (int i = 0; i < samples; ++i) {
    const qint16 value = qint16(3000 * std::sin(2 * M_PI * 440 * i / 8000.0));
    wav[44 + 2 * i] = char(value & 0xFF);
    wav[45 + 2 * i] = char((value >> 8) & 0xFF);
  }
  qint64 furthest = 0, last = 0;
  int wraps = 0;
  QString failure;
  bool ended = false;
  player->onPosition = [&](qint64 ms) {
    if (ms < last) ++wraps;
    last = ms;
    furthest = std::max(furthest, ms);
  };
  player->onError = [&failure](const QString& text) { failure = text; };
  player->onEnd = [&ended] { ended = true; };
  player->playBytes(wav, "audio/wav", true);
  const bool looped = test::waitUntil([&] { return wraps >= 2 || !failure.isEmpty(); }, std::chrono::seconds(20));
  // A sound server that takes no sound at all (a stalled null sink) says nothing about the player.
  if (!looped && furthest == 0 && failure.isEmpty()) GTEST_SKIP() << "the sound server played nothing";
  EXPECT_TRUE(looped) << failure.toStdString();
  EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
  EXPECT_FALSE(ended);
  EXPECT_LE(furthest, 300);
  // A web page or a video under the name of a tune: refused, and the player stays usable.
  EXPECT_THROW(player->playBytes("<html><body>not a song</body></html>", "audio/wav", true), std::runtime_error);
  EXPECT_THROW(player->playBytes(QByteArray("\0\0\0\x20" "ftypisom\0\0\0\0", 16), "audio/wav", true),
               std::runtime_error);
  player.reset();
}

}  // namespace
}  // namespace zv
