// The host's plugins: stand-ins that load the module holding the real plugin the first time they are
// used and then hand every call to it. A plugin whose module cannot be loaded behaves as on a machine
// without that facility.
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

#include "linux_parts.h"
#include "platform_module.h"
#include "secret_service.h"

namespace zv {
namespace {

template <class T>
class Lazy : public T {
 public:
  explicit Lazy(std::shared_ptr<PlatformModule> module) : module_(std::move(module)) {}

 protected:
  std::shared_ptr<T> now() const { return module_->get<T>(); }
  // Nothing to stop or ask when the module was never needed.
  std::shared_ptr<T> ifLoaded() const { return module_->getIfLoaded<T>(); }
  QCoro::Task<std::shared_ptr<T>> soon() const { return PlatformModule::getSoon<T>(module_); }
  std::string unavailable() const {
    return QFileInfo(module_->path()).fileName().toStdString() + " could not be loaded";
  }

 private:
  std::shared_ptr<PlatformModule> module_;
};

class LazyAudioPlayback final : public Lazy<AudioPlaybackPlugin> {
 public:
  using Lazy::Lazy;
  void play(const QUrl& source, bool loop) override {
    if (const auto real = now()) real->play(source, loop);
  }
  void stop() override {
    if (const auto real = ifLoaded()) real->stop();
  }
  bool isPlaying() const override {
    const auto real = ifLoaded();
    return real && real->isPlaying();
  }
  void playAlert(const QUrl& source) override {
    if (const auto real = now()) real->playAlert(source);
  }
  std::unique_ptr<AudioPlayer> newPlayer() override {
    const auto real = now();
    return real ? real->newPlayer() : nullptr;
  }
};

// A keyring that cannot be reached reads as one that cannot be read: it throws, and writes fail. Until
// the module is needed, an entry the Secret Service says is not there reads as none without it: a first
// start reads its settings and finds none, and QtKeychain with libsecret and GIO stay unloaded.
class LazySecureStorage final : public Lazy<SecureStoragePlugin> {
 public:
  // The keyring is asked at once whether it holds anything of the service: the start's reads then wait
  // for no answer of their own when it holds nothing.
  LazySecureStorage(std::shared_ptr<PlatformModule> module, QString service)
      : Lazy(std::move(module)), service_(std::move(service)) {
    askSecretsAhead(service_);
  }
  QCoro::Task<std::optional<QString>> read(QString key) override {
    const std::string failure = unavailable();
    if (!ifLoaded()) {
      const std::optional<bool> there = co_await secretEntryExists(service_, key);
      if (there == false) co_return std::nullopt;
    }
    const auto real = co_await soon();
    if (!real) throw std::runtime_error("the keyring could not read " + key.toStdString() + ": " + failure);
    co_return co_await real->read(std::move(key));
  }
  QCoro::Task<bool> write(QString key, QString value) override {
    return change([key, value](SecureStoragePlugin& real) { return real.write(key, value); });
  }
  QCoro::Task<bool> remove(QString key) override {
    return change([key](SecureStoragePlugin& real) { return real.remove(key); });
  }

 private:
  // A write or removal through the module. The answer asked ahead is dropped before it and again after
  // it: asked again meanwhile, it may not have seen the change.
  template <class Change>
  QCoro::Task<bool> change(Change apply) {
    forgetSecretsAhead();
    const auto real = co_await soon();
    if (!real) co_return false;
    const bool done = co_await apply(*real);
    forgetSecretsAhead();
    co_return done;
  }

  QString service_;
};

class LazyWebRtc final : public Lazy<WebRtcPlugin> {
 public:
  using Lazy::Lazy;
  std::vector<std::string> missingElements() override {
    const auto real = now();
    return real ? real->missingElements() : std::vector<std::string>{unavailable()};
  }
  QCoro::Task<std::shared_ptr<rtc::PeerConnection>> createPeerConnection(nlohmann::ordered_json configuration) override {
    const std::string failure = unavailable();
    const auto real = co_await soon();
    if (!real) throw rtc::RtcError("calls cannot start: " + failure);
    co_return co_await real->createPeerConnection(std::move(configuration));
  }
  QCoro::Task<std::shared_ptr<rtc::MediaStream>> getUserMedia(nlohmann::ordered_json constraints) override {
    const std::string failure = unavailable();
    const auto real = co_await soon();
    if (!real) throw rtc::MediaError(rtc::MediaError::Reason::Failed, "no capture: " + failure);
    co_return co_await real->getUserMedia(std::move(constraints));
  }
  QCoro::Task<> switchCamera(std::shared_ptr<rtc::MediaTrack> videoTrack) override {
    const std::string failure = unavailable();
    const auto real = co_await soon();
    if (!real) throw rtc::MediaError(rtc::MediaError::Reason::NoDevice, "no camera: " + failure);
    co_await real->switchCamera(std::move(videoTrack));
  }
  QCoro::Task<> setSpeakerphoneOn(bool on) override {
    if (const auto real = co_await soon()) co_await real->setSpeakerphoneOn(on);
  }
};

class LazyGeolocation final : public Lazy<GeolocationPlugin> {
 public:
  using Lazy::Lazy;
  bool available() const override {
    const auto real = now();
    return real && real->available();
  }
  QCoro::Task<std::optional<GeoPosition>> currentPosition(int timeoutMs) override {
    const auto real = co_await soon();
    if (!real) co_return std::nullopt;
    co_return co_await real->currentPosition(timeoutMs);
  }
  QCoro::Task<GeoFix> locate(int timeoutMs) override {
    const auto real = co_await soon();
    if (!real) co_return GeoFix{std::nullopt, GeoError::Off};
    co_return co_await real->locate(timeoutMs);
  }
  Permission permission() const override {
    const auto real = now();
    return real ? real->permission() : Permission::Granted;
  }
  QCoro::Task<Permission> requestPermission() override {
    const auto real = co_await soon();
    if (!real) co_return Permission::Granted;
    co_return co_await real->requestPermission();
  }
  QCoro::Task<std::optional<GeoPosition>> positionAt(int timeoutMs, Accuracy accuracy) override {
    const auto real = co_await soon();
    if (!real) co_return std::nullopt;
    co_return co_await real->positionAt(timeoutMs, accuracy);
  }
};

class LazyAudioRecording final : public Lazy<AudioRecordingPlugin> {
 public:
  using Lazy::Lazy;
  bool available() const override {
    const auto real = now();
    return real && real->available();
  }
  QCoro::Task<bool> start(QString path, AudioRecordSettings settings) override {
    const auto real = co_await soon();
    if (!real) co_return false;
    co_return co_await real->start(std::move(path), settings);
  }
  QCoro::Task<QString> stop() override {
    const auto real = ifLoaded();  // nothing can be recording before the module is loaded
    if (!real) co_return QString();
    co_return co_await real->stop();
  }
};

class LazyVideoPlayback final : public Lazy<VideoPlaybackPlugin> {
 public:
  using Lazy::Lazy;
  bool available() const override {
    const auto real = now();
    return real && real->available();
  }
  std::unique_ptr<VideoPlayer> newPlayer() override {
    const auto real = now();
    return real ? real->newPlayer() : nullptr;
  }
  QStringList missingParts(const QString& mime) const override {
    const auto real = now();
    return real ? real->missingParts(mime) : QStringList{QString::fromStdString(unavailable())};
  }
};

}  // namespace

void registerLazyLinuxPlugins(PluginRegistry& registry, const QString& modulesDir) {
  const QDir dir(modulesDir);
  auto media = std::make_shared<PlatformModule>(dir.filePath(QString::fromLatin1(kMediaModule)));
  auto keyring = std::make_shared<PlatformModule>(dir.filePath(QString::fromLatin1(kKeyringModule)));
  registry.registerPlugin(AudioPlaybackPlugin::kName, std::make_shared<LazyAudioPlayback>(media));
  registry.registerPlugin(FileSelectionPlugin::kName, makeLinuxFileSelection());
  registry.registerPlugin(SecureStoragePlugin::kName, std::make_shared<LazySecureStorage>(keyring, keyringService()));
  registry.registerPlugin(WebRtcPlugin::kName, std::make_shared<LazyWebRtc>(media));
  const std::shared_ptr<GeolocationPlugin> fixed = makeFixedPositionGeolocation();
  registry.registerPlugin(GeolocationPlugin::kName, fixed ? fixed : std::make_shared<LazyGeolocation>(media));
  registry.registerPlugin(LocalAuthPlugin::kName, makeLinuxLocalAuth());
  registry.registerPlugin(AudioRecordingPlugin::kName, std::make_shared<LazyAudioRecording>(media));
  registry.registerPlugin(UrlOpenerPlugin::kName, makeLinuxUrlOpener());
  registry.registerPlugin(VideoPlaybackPlugin::kName, std::make_shared<LazyVideoPlayback>(media));
}

}  // namespace zv
