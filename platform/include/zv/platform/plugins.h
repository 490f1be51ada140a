#pragma once
// The nine platform plugins the host registers and the app reads. Each is an interface with a Linux
// implementation in platform/linux; tests register fakes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

class QImage;

namespace zv {

namespace rtc {
class PeerConnection;
class MediaStream;
class MediaTrack;
}  // namespace rtc

class Plugin {
 public:
  virtual ~Plugin();
};

// One player of its own for a file (voice messages): the owner listens through the callbacks, which
// run on the UI thread and never after the player is gone.
class AudioPlayer {
 public:
  virtual ~AudioPlayer();
  // Plays the file from the start.
  virtual void play(const QString& path) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // 1.0 is normal speed; throws when the player cannot change it.
  virtual void setRate(double rate) = 0;
  // Plays sound held in memory, from the start and again at its end with `loop`. `mimeType` is what
  // the giver believes; the player trusts only the bytes (see audioFormatOf) and plays their audio
  // alone. Throws when the bytes hold no known sound or the player cannot play from memory.
  virtual void playBytes(const QByteArray& bytes, const QString& mimeType, bool loop);

  std::function<void(qint64 ms)> onPosition;  // the play position as it moves
  std::function<void()> onEnd;                // the end of the file was played
  std::function<void(QString)> onError;       // the file could not be played
};

// The real format of sound bytes, read from their first bytes: "audio/wav", "audio/mpeg", "audio/ogg",
// "audio/flac", "audio/mp4", "audio/aac", or empty when the bytes are no sound file known here.
QString audioFormatOf(const QByteArray& bytes);

class AudioPlaybackPlugin : public Plugin {
 public:
  static constexpr const char* kName = "audio_playback";
  virtual void play(const QUrl& source, bool loop) = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
  // A short alert sound (a WAV file), played beside whatever `play` is playing.
  virtual void playAlert(const QUrl& source) = 0;
  // A new player of its own; null where there is none.
  virtual std::unique_ptr<AudioPlayer> newPlayer() { return nullptr; }
};

class FileSelectionPlugin : public Plugin {
 public:
  static constexpr const char* kName = "file_selection";
  // Name filters in Qt's form, e.g. "Images (*.png *.jpg)". An empty list means the user cancelled.
  virtual QCoro::Task<QStringList> openFiles(QString title, QStringList filters, bool many) = 0;
  virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) = 0;
};

class SecureStoragePlugin : public Plugin {
 public:
  static constexpr const char* kName = "secure_storage";
  // nullopt when the entry does not exist; a storage that cannot be read (locked, absent) throws.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<bool> write(QString key, QString value) = 0;
  virtual QCoro::Task<bool> remove(QString key) = 0;
};

// The WebRTC stack (zv/platform/webrtc.h). Nothing of it starts before the first call asks.
class WebRtcPlugin : public Plugin {
 public:
  static constexpr const char* kName = "webrtc";
  // The media elements a call needs that this machine lacks; empty when calls can start.
  virtual std::vector<std::string> missingElements() = 0;
  // A peer connection from {"iceServers": [...], "sdpSemantics": "unified-plan"}. Throws rtc::RtcError
  // when the stack cannot start.
  virtual QCoro::Task<std::shared_ptr<rtc::PeerConnection>> createPeerConnection(
      nlohmann::ordered_json configuration) = 0;
  // Capture from {"audio": bool, "video": false or {"facingMode", "width", "height", "frameRate"}}.
  // Throws rtc::MediaError: no such device, or the device refused.
  virtual QCoro::Task<std::shared_ptr<rtc::MediaStream>> getUserMedia(nlohmann::ordered_json constraints) = 0;
  // Moves a local video track to the next camera; throws rtc::MediaError with fewer than two cameras.
  virtual QCoro::Task<> switchCamera(std::shared_ptr<rtc::MediaTrack> videoTrack) = 0;
  // Routes call sound to the loudspeaker. A computer has no such switch: this succeeds and does nothing.
  virtual QCoro::Task<> setSpeakerphoneOn(bool on) = 0;
};

struct GeoPosition {
  double latitude = 0;
  double longitude = 0;
  double accuracyMetres = -1;
};

// Why a position request gave no position: no location source or the service is off, the system
// refused this program, or no position came within the wait.
enum class GeoError { None, Off, Refused, NotFound };

struct GeoFix {
  std::optional<GeoPosition> position;
  GeoError error = GeoError::NotFound;  // None exactly when there is a position
};

class GeolocationPlugin : public Plugin {
 public:
  static constexpr const char* kName = "geolocation";
  virtual bool available() const = 0;
  // nullopt when no position came within the wait.
  virtual QCoro::Task<std::optional<GeoPosition>> currentPosition(int timeoutMs) = 0;
  // One position with high accuracy within the wait, or why there is none. By default: Off when not
  // available, else currentPosition.
  virtual QCoro::Task<GeoFix> locate(int timeoutMs);

  enum class Permission { Granted, Denied, DeniedForever };
  enum class Accuracy { High, Medium };
  // Whether the app may read the position; a desktop grants it unless the platform says otherwise.
  virtual Permission permission() const { return Permission::Granted; }
  // Asks the user once; gives the new answer.
  virtual QCoro::Task<Permission> requestPermission();
  // One position at the asked accuracy; nullopt when none came within the wait.
  virtual QCoro::Task<std::optional<GeoPosition>> positionAt(int timeoutMs, Accuracy accuracy);
};

class LocalAuthPlugin : public Plugin {
 public:
  static constexpr const char* kName = "local_auth";
  // The device supports local authentication at all.
  virtual bool available() const = 0;
  // Biometrics in particular can be checked, and the kinds enrolled ("fingerprint", "face", ...).
  virtual bool canCheckBiometrics() const { return false; }
  virtual QStringList enrolledKinds() const { return {}; }
  virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

// How a recording is encoded: AAC-LC in an MPEG-4 file.
struct AudioRecordSettings {
  int bitRate = 48000;
  int sampleRate = 44100;
  int channels = 1;
};

class AudioRecordingPlugin : public Plugin {
 public:
  static constexpr const char* kName = "audio_recording";
  // There is a microphone that may be used.
  virtual bool available() const = 0;
  // Starts recording into the file and waits until the recording runs: false when there is no
  // microphone or it did not start. Throws std::runtime_error naming what the machine lacks to encode.
  virtual QCoro::Task<bool> start(QString path, AudioRecordSettings settings) = 0;
  // Stops and waits until the file is complete; the recorded file's path, or an empty text when
  // nothing was recorded. Stopping while idle does nothing.
  virtual QCoro::Task<QString> stop() = 0;
};

class UrlOpenerPlugin : public Plugin {
 public:
  static constexpr const char* kName = "url_opener";
  // False when the link could not be handed to a program, including when the desktop has no program
  // for a file's kind or for a "tel:" link.
  virtual bool open(const QUrl& url) = 0;
};

// A video's player for the full-screen video: the owner awaits opening and starting, then listens
// through onChanged, which runs on the UI thread and never after the player is gone.
class VideoPlayer {
 public:
  virtual ~VideoPlayer();
  // Loads the file and waits until it can play; throws std::runtime_error when it cannot.
  virtual QCoro::Task<> open(QString path) = 0;
  // Starts playback and waits until it runs; throws std::runtime_error when it does not.
  virtual QCoro::Task<> start() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(qint64 ms) = 0;
  virtual bool playing() const = 0;
  virtual qint64 position() const = 0;
  virtual qint64 duration() const = 0;
  // The part of the file that is loaded, 0 to 1.
  virtual double buffered() const { return 0; }
  // Width over height of the picture; 0 when not known.
  virtual double aspectRatio() const = 0;

  std::function<void()> onChanged;              // state, position, duration or size changed
  std::function<void(const QImage&)> onFrame;  // each new frame of the picture
};

class VideoPlaybackPlugin : public Plugin {
 public:
  static constexpr const char* kName = "video_playback";
  virtual bool available() const = 0;
  // A new player of its own; null where there is none.
  virtual std::unique_ptr<VideoPlayer> newPlayer() { return nullptr; }
  // The media parts this machine lacks to decode a video of the mime type; empty when none is known
  // to be missing.
  virtual QStringList missingParts(const QString& /*mime*/) const { return {}; }
};

// Plugins by name, in the order they were registered.
class PluginRegistry {
 public:
  void registerPlugin(std::string name, std::shared_ptr<Plugin> plugin);
  std::vector<std::string> names() const;

  template <class T>
  std::shared_ptr<T> get() const {
    for (const auto& entry : entries_)
      if (entry.name == T::kName) return std::dynamic_pointer_cast<T>(entry.plugin);
    return nullptr;
  }

 private:
  struct Entry {
    std::string name;
    std::shared_ptr<Plugin> plugin;
  };
  std::vector<Entry> entries_;
};

}  // namespace zv
