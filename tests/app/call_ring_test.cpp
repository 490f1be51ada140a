// The generated ring tones, the sound-format check for tunes, and the ring's player.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "calls/call_ring.h"
#include "chat/desktop_alerts.h"
#include "fake_audio.h"
#include "net/host_bridge.h"
#include "zv/platform/host_context.h"

namespace zv {
namespace {

qint16 sampleAt(const QByteArray& wav, double seconds) {
  const int i = int(std::lround(seconds * 8000));
  return qint16(quint16(uchar(wav[44 + 2 * i])) | quint16(uchar(wav[45 + 2 * i])) << 8);
}

quint32 numberAt(const QByteArray& wav, int offset, int size) {
  quint32 value = 0;
  for (int i = 0; i < size; ++i) value |= quint32(uchar(wav[offset + i])) << (8 * i);
  return value;
}

bool silent(const QByteArray& wav, double from, double to) {
  for (double t = from; t < to - 1e-9; t += 1.0 / 8000)
    if (sampleAt(wav, t) != 0) return false;
  return true;
}

TEST(RingTones, TheWavFilesAreExactlyAsDefined) {
  const QByteArray ring = incomingRingWav(), back = ringbackWav();
  for (const QByteArray& wav : {ring, back}) {
    ASSERT_EQ(wav.size(), 48044);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(numberAt(wav, 4, 4), 48036u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    const std::pair<int, quint32> fields[] = {{16, 16}, {24, 8000}, {28, 16000}, {40, 48000}};
    for (const auto& [offset, value] : fields) EXPECT_EQ(numberAt(wav, offset, 4), value) << offset;
    const std::pair<int, quint32> shorts[] = {{20, 1}, {22, 1}, {32, 2}, {34, 16}};
    for (const auto& [offset, value] : shorts) EXPECT_EQ(numberAt(wav, offset, 2), value) << offset;
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(sampleAt(wav, 0), 0);
  }
  // Two bursts 0.2 s apart, then quiet; the ringback's one burst, then quiet.
  EXPECT_TRUE(silent(ring, 0.4, 0.6));
  EXPECT_TRUE(silent(ring, 1.0, 3.0));
  EXPECT_FALSE(silent(ring, 0.6, 1.0));
  EXPECT_TRUE(silent(back, 1.2, 3.0));
  EXPECT_FALSE(silent(back, 1.0, 1.2));
  // Every sample, against a separate computation of the formula (halves rounded away from zero).
  const auto digest = [](const QByteArray& wav) {
    return QCryptographicHash::hash(wav, QCryptographicHash::Sha256).toHex();
  };
  EXPECT_EQ(digest(ring), "039ef5d1dc18b77c0b1baa65337cd12afa13b8bc9e92a01c8a07eed1c393317b");
  EXPECT_EQ(digest(back), "5536962f41a4cfc9449ea17968fa56b465efb8431bb634f1ba2ad46ffb9ddea6");
  // The 0.02 s ramps: at 0.01 s the ringback is at half strength, at 0.02 s at full.
  EXPECT_EQ(sampleAt(back, 0.01), -1190);
  EXPECT_EQ(sampleAt(back, 0.02), -10085);
  EXPECT_EQ(sampleAt(back, 1.2 - 1.0 / 8000), -29);
}

TEST(RingTones, TheRealFormatOfSoundBytes) {
  const std::pair<QByteArray, const char*> cases[] = {
      {incomingRingWav(), "audio/wav"},
      {QByteArray("OggS\0\2", 6), "audio/ogg"},
      {QByteArray("fLaC\0\0\0\x22"), "audio/flac"},
      {QByteArray("ID3\4\0\0"), "audio/mpeg"},
      {QByteArray("\xFF\xFB\x90\x64"), "audio/mpeg"},
      {QByteArray("\xFF\xF1\x50\x80"), "audio/aac"},
      {QByteArray("\0\0\0\x20" "ftypM4A \0\0\0\0", 16), "audio/mp4"},
      {QByteArray("\0\0\0\x20" "ftypisom\0\0\0\0", 16), ""},  // a video file
      {QByteArray("RIFF\0\0\0\0AVI ", 12), ""},
      {QByteArray("<html>"), ""},
      {QByteArray(), ""},
      {QByteArray("RIF"), ""},
  };
  for (const auto& [bytes, format] : cases) EXPECT_EQ(audioFormatOf(bytes), format) << bytes.left(12).toHex().constData();
}

TEST(RingTones, TheRingLoopsItsSoundAndStops) {
  setDesktopForTest(true);
  auto playback = std::make_shared<test::FakeAudioPlayback>();
  Ring ring;
  ring.audio = [playback] { return playback; };
  ring.start(true, std::nullopt);
  ASSERT_TRUE(playback->player());
  EXPECT_EQ(playback->log->calls.back(), "bytes:audio/wav:48044:loop");
  EXPECT_EQ(playback->log->bytes, incomingRingWav());
  // A new start stops the old sound first; a tune replaces the tone.
  ring.start(false, QByteArray("my tune"), true);
  EXPECT_EQ(playback->log->players, 2);
  EXPECT_EQ(playback->log->bytes, "my tune");
  ring.start(false, std::nullopt);
  EXPECT_EQ(playback->log->bytes, ringbackWav());
  ring.stop();
  EXPECT_EQ(playback->player(), nullptr);
  EXPECT_FALSE(ring.playing());
  ring.stop();

  // A player that fails, or none at all: no ring, nothing thrown.
  playback->log->bytesFail = true;
  ring.start(true, std::nullopt);
  EXPECT_FALSE(ring.playing());
  ring.audio = [] { return std::shared_ptr<AudioPlaybackPlugin>(); };
  ring.start(true, std::nullopt);
  EXPECT_FALSE(ring.playing());

  // Phones without an own tune ask the host to ring, and to stop; a host that implements neither is fine.
  setDesktopForTest(false);
  Messenger host;
  setHostBridge(&host, nullptr);
  std::vector<std::string> methods;
  host.setHandler(kCryptoChannel, [&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    methods.push_back(call.method);
    result->notImplemented();
  });
  ring.start(true, std::nullopt);
  EXPECT_TRUE(ring.hostRing());
  ring.stop();
  EXPECT_FALSE(ring.hostRing());
  EXPECT_EQ(methods, (std::vector<std::string>{"ringStart", "ringStop"}));
  setHostBridge(nullptr, nullptr);
}

}  // namespace
}  // namespace zv
