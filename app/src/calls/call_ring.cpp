/*
 * Makes the ring sounds of a call and plays one of them in a loop. Ring::start stops the previous
 * sound, then hands an incoming ring without a tune to the host program on a phone, or else gives
 * a tune or a generated WAV to an audio player. Ring::stop undoes whichever of the two was begun.
 * The generated sounds are built on first use and kept, and a fetched tune stays in one
 * process-wide cache slot keyed by the text of its profile object.
 */
#include "calls/call_ring.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <typeinfo>

#include "net/api.h"
#include "calls/call_manager.h"
#include "chat_core/chat_core.h"
#include "chat/desktop_alerts.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "zv/platform/host_context.h"
#include "zv/platform/plugins.h"

namespace zv {

namespace {

constexpr int kToneRate = 8000;
constexpr int kToneSamples = 24000;
constexpr double kRamp = 0.02;

// Writes the low byte first, as WAV wants it: 8000 (0x1F40) in four bytes becomes 40 1F 00 00. The
// array must already reach to offset + size.
void putLe(QByteArray& out, int offset, quint32 value, int size) {
  for (int i = 0; i < size; ++i) out[offset + i] = char((value >> (8 * i)) & 0xFF);
}

void putText(QByteArray& out, int offset, const char* text) {
  for (int i = 0; text[i]; ++i) out[offset + i] = text[i];
}

struct TuneCache {
  QString key;
  QByteArray bytes;
};
TuneCache& tuneCache() {
  static TuneCache cache;
  return cache;
}

void tellHostRing(const char* method) {
  Messenger* messenger = hostMessenger();
  if (!messenger) return;
  try {
    messenger->send(kCryptoChannel, MethodCall{method, ChannelValue()}, [](MethodAnswer) {});
  } catch (const std::exception&) {
  }
}

}  // namespace

QByteArray _toneWav(const std::vector<int>& frequencies, const std::vector<double>& starts, double length,
                    double amplitude) {
  const int dataSize = 2 * kToneSamples;
  QByteArray out(44 + dataSize, '\0');
  putText(out, 0, "RIFF");
  // The RIFF length leaves out the first 8 bytes of the file: 36 + 48,000 = 48,036 of 48,044.
  putLe(out, 4, 36 + dataSize, 4);
  putText(out, 8, "WAVEfmt ");
  putLe(out, 16, 16, 4);
  putLe(out, 20, 1, 2);
  putLe(out, 22, 1, 2);
  putLe(out, 24, kToneRate, 4);
  putLe(out, 28, kToneRate * 2, 4);
  putLe(out, 32, 2, 2);
  putLe(out, 34, 16, 2);
  putText(out, 36, "data");
  putLe(out, 40, dataSize, 4);
  // Dividing by the number of frequencies keeps their sum within -1 to 1; the 1.0 avoids a
  // division by zero for an empty list.
  const double count = frequencies.empty() ? 1.0 : double(frequencies.size());
  for (int i = 0; i < kToneSamples; ++i) {
    const double t = double(i) / kToneRate;
    double value = 0;
    for (const double s : starts) {
      if (!(s <= t && t < s + length)) continue;
      // The nearer end of the burst sets the fade: 0.01 s after its start gives 0.01 / 0.02 = 0.5.
      // Without fades each burst would click.
      const double envelope = std::min(1.0, std::min(t - s, s + length - t) / kRamp);
      double sum = 0;
      for (const int f : frequencies) sum += std::sin(2 * std::numbers::pi * f * t);
      value += envelope * sum / count;
    }
    const double scaled = std::clamp(std::round(value * amplitude * 32767), -32768.0, 32767.0);
    putLe(out, 44 + 2 * i, quint32(quint16(qint16(scaled))), 2);
  }
  return out;
}

QByteArray incomingRingWav() {
  // Two bursts, 0 to 0.4 s and 0.6 to 1.0 s, then silence up to 3 s, so the loop sounds as a
  // double ring every three seconds.
  static const QByteArray wav = _toneWav({400, 450}, {0.0, 0.6}, 0.4, 0.6);
  return wav;
}

QByteArray ringbackWav() {
  static const QByteArray wav = _toneWav({440, 480}, {0.0}, 1.2, 0.4);
  return wav;
}

QCoro::Task<std::optional<QByteArray>> _myTune(std::shared_ptr<ChatCore> core) {
  if (!core) co_return std::nullopt;
  const Json* tune = member(core->me(), "tune");
  if (!tune || !tune->is_object()) co_return std::nullopt;
  const Json* forMe = member(*tune, "for_me");
  const bool on = forMe && ((forMe->is_boolean() && forMe->get<bool>()) ||
                            (forMe->is_number_integer() && forMe->get<long long>() == 1));
  if (!on) co_return std::nullopt;
  // Taken before the await, because tune points into the profile, which may change while the bytes
  // are fetched.
  const QString key = QString::fromUtf8(dumpJson(*tune));
  if (!tuneCache().bytes.isEmpty() && tuneCache().key == key) {
    const QByteArray kept = tuneCache().bytes;
    co_return kept;
  }
  std::optional<QByteArray> bytes;
  try {
    bytes = co_await core->api().getBytes(QStringLiteral("tune"));
  } catch (const std::exception& error) {
    qDebug().noquote() << QStringLiteral("Call: own tune: ") + QString::fromUtf8(error.what());
  }
  // A failed or empty fetch is not kept, so the next ring tries again.
  if (!bytes || bytes->isEmpty()) co_return std::nullopt;
  tuneCache() = {key, *bytes};
  const QByteArray fetched = *bytes;
  co_return fetched;
}

void clearTuneCacheForTest() { tuneCache() = {}; }

Ring::~Ring() { stop(); }

void Ring::start(bool incoming, std::optional<QByteArray> bytes, bool loud) {
  // Stopping first also ends a ring the host plays, so two sounds do not overlap.
  stop();
  try {
    if (incoming && !bytes && !kDesktop()) {
      // Phones without an own tune: the host program rings.
      hostRing_ = true;
      tellHostRing("ringStart");
      return;
    }
    const std::shared_ptr<AudioPlaybackPlugin> plugin = audio ? audio() : hostPlugin<AudioPlaybackPlugin>();
    if (!plugin) throw std::runtime_error("no audio playback");
    std::unique_ptr<AudioPlayer> player = plugin->newPlayer();
    if (!player) throw std::runtime_error("no audio player");
    // A computer has one sound output: the ringback's loudspeaker wish needs nothing here.
    (void)loud;
    // A tune that is present but empty falls back to the generated sound.
    const QByteArray sound = bytes && !bytes->isEmpty() ? *bytes : incoming ? incomingRingWav() : ringbackWav();
    // A tune that turns out unplayable while it plays: logged, the call goes on silently.
    player->onError = [](const QString& text) { qDebug().noquote() << QStringLiteral("Call: the ring could not play: ") + text; };
    player->playBytes(sound, QStringLiteral("audio/wav"), true);
    // Stored only after playBytes returned, so playing() stays false when starting throws.
    player_ = std::move(player);
  } catch (const std::exception& error) {
    qDebug().noquote() << QStringLiteral("Call: the ring could not play: ") + QString::fromUtf8(typeid(error).name());
  }
}

void Ring::stop() {
  if (hostRing_) {
    hostRing_ = false;
    tellHostRing("ringStop");
  }
  // Emptying player_ first makes a second stop harmless and playing() false even if pause throws.
  std::unique_ptr<AudioPlayer> player = std::move(player_);
  if (!player) return;
  try {
    player->pause();
  } catch (const std::exception&) {
  }
  player.reset();
}

}  // namespace zv
