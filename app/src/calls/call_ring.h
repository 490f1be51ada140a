#pragma once
// The sounds of a ringing one-to-one call: the incoming ring and the ringback, generated as small WAV
// files or replaced by a personal tune, and looped by an audio player of their own.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zv {

class AudioPlaybackPlugin;
class AudioPlayer;
class ChatCore;

// A 3-second tone as a WAV file (8000 samples a second, 16-bit mono, 48,044 bytes): bursts of the
// frequencies together, starting at `starts` (seconds), each `length` seconds long with 0.02 s linear
// fades at both ends, at `amplitude` (up to 1).
QByteArray _toneWav(const std::vector<int>& frequencies, const std::vector<double>& starts, double length,
                    double amplitude);
QByteArray incomingRingWav();
QByteArray ringbackWav();

// The user's own ring tune when they chose to hear it, or none. The bytes are kept for the run of the
// app under the text of the profile's `tune` object, so a changed object fetches again.
QCoro::Task<std::optional<QByteArray>> _myTune(std::shared_ptr<ChatCore> core);
// Tests: forget the kept tune.
void clearTuneCacheForTest();

// The ring of one call session. Failures are logged and the call goes on silently.
class Ring {
 public:
  // Where players come from; by default the host's audio plugin.
  std::function<std::shared_ptr<AudioPlaybackPlugin>()> audio;

  Ring() = default;
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
  ~Ring();

  // Stops what plays, then loops `bytes` or, without them, the generated incoming ring or ringback.
  // `loud` puts a video call's ringback on the loudspeaker where there is one.
  void start(bool incoming, std::optional<QByteArray> bytes, bool loud = false);
  void stop();
  bool playing() const { return player_ != nullptr; }
  bool hostRing() const { return hostRing_; }

 private:
  std::unique_ptr<AudioPlayer> player_;
  bool hostRing_ = false;
};

}  // namespace zv
