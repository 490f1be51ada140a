#pragma once
// The nine platform plugins the host registers and the app reads. Each is an interface with a Linux
// implementation in platform/linux; tests register fakes.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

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

class AudioPlaybackPlugin : public Plugin {
 public:
  static constexpr const char* kName = "audio_playback";
  virtual void play(const QUrl& source, bool loop) = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
  // A short alert sound (a WAV file), played beside whatever `play` is playing.
  virtual void playAlert(const QUrl& source) = 0;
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

class GeolocationPlugin : public Plugin {
 public:
  static constexpr const char* kName = "geolocation";
  virtual bool available() const = 0;
  // nullopt when no position came within the wait.
  virtual QCoro::Task<std::optional<GeoPosition>> currentPosition(int timeoutMs) = 0;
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

class AudioRecordingPlugin : public Plugin {
 public:
  static constexpr const char* kName = "audio_recording";
  virtual bool available() const = 0;
  virtual bool start(const QString& path) = 0;
  // The recorded file's path, or an empty text when nothing was recorded.
  virtual QCoro::Task<QString> stop() = 0;
};

class UrlOpenerPlugin : public Plugin {
 public:
  static constexpr const char* kName = "url_opener";
  virtual bool open(const QUrl& url) = 0;
};

class VideoPlaybackPlugin : public Plugin {
 public:
  static constexpr const char* kName = "video_playback";
  virtual bool available() const = 0;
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
