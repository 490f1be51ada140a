#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGeoPositionInfoSource>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QPointer>
#include <QSoundEffect>
#include <QTimer>

#include <gst/gst.h>
#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

class LinuxAudioPlayback final : public AudioPlaybackPlugin {
 public:
  void play(const QUrl& source, bool loop) override {
    ensure();
    player_->stop();
    player_->setLoops(loop ? QMediaPlayer::Infinite : 1);
    player_->setSource(source);
    player_->play();
  }
  void stop() override {
    if (player_) player_->stop();
  }
  bool isPlaying() const override { return player_ && player_->playbackState() == QMediaPlayer::PlayingState; }
  void playAlert(const QUrl& source) override {
    if (!alert_) alert_ = std::make_unique<QSoundEffect>();
    if (alert_->source() != source) alert_->setSource(source);
    alert_->play();
  }

 private:
  void ensure() {
    if (player_) return;
    player_ = std::make_unique<QMediaPlayer>();
    output_ = std::make_unique<QAudioOutput>();
    player_->setAudioOutput(output_.get());
  }
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QSoundEffect> alert_;
};

class LinuxFileSelection final : public FileSelectionPlugin {
 public:
  QCoro::Task<QStringList> openFiles(QString title, QStringList filters, bool many) override {
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    dialog->open();
    const auto files = co_await qCoro(dialog.data(), &QFileDialog::filesSelected, std::chrono::hours(24));
    if (dialog) dialog->close();
    co_return files.value_or(QStringList{});
  }

  QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) override {
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(suggestedName);
    dialog->open();
    const auto file = co_await qCoro(dialog.data(), &QFileDialog::fileSelected, std::chrono::hours(24));
    if (dialog) dialog->close();
    if (!file || file->isEmpty()) co_return std::nullopt;
    co_return *file;
  }
};

// Secrets in the Secret Service keyring; QtKeychain's plain-file fallback stays off.
class LinuxSecureStorage final : public SecureStoragePlugin {
 public:
  explicit LinuxSecureStorage(QString service) : service_(std::move(service)) {}

  // Only a missing entry reads as none. Any other failure (no keyring, access refused) throws, and so
  // does a locked keyring, which the Secret Service reports as a missing entry: a keyring that cannot
  // be read is not an empty one.
  QCoro::Task<std::optional<QString>> read(QString key) override {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    prepare(job, key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError) co_return job->textData();
    if (error != QKeychain::EntryNotFound)
      throw std::runtime_error("the keyring could not read " + key.toStdString() + ": " +
                               job->errorString().toStdString());
    if (co_await defaultCollectionLocked())
      throw std::runtime_error("the keyring is locked; " + key.toStdString() + " cannot be read");
    co_return std::nullopt;
  }

  QCoro::Task<bool> write(QString key, QString value) override {
    auto* job = new QKeychain::WritePasswordJob(service_);
    prepare(job, key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError;
  }

  QCoro::Task<bool> remove(QString key) override {
    auto* job = new QKeychain::DeletePasswordJob(service_);
    prepare(job, key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
  }

 private:
  static void prepare(QKeychain::Job* job, const QString& key) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
  }

  // True when the Secret Service says its default collection is locked; false when it says otherwise
  // or gives no answer within the bound.
  static QCoro::Task<bool> defaultCollectionLocked() {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ask, kLockedAskMs));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return false;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    co_return value.typeId() == QMetaType::Bool && value.toBool();
  }

  static constexpr int kLockedAskMs = 5000;
  QString service_;
};

// GStreamer starts only when a call first asks for it, never at app start.
class LinuxWebRtc final : public WebRtcPlugin {
 public:
  std::vector<std::string> missingElements() override {
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) return {"gstreamer"};
    static const char* const kNeeded[] = {"webrtcbin", "nicesrc",   "opusenc",      "opusdec",
                                          "vp8enc",    "vp8dec",    "rtpopuspay",   "rtpvp8pay",
                                          "audioconvert", "videoconvert", "appsink"};
    std::vector<std::string> missing;
    for (const char* name : kNeeded) {
      GstElementFactory* factory = gst_element_factory_find(name);
      if (!factory)
        missing.emplace_back(name);
      else
        gst_object_unref(factory);
    }
    return missing;
  }
};

class LinuxGeolocation final : public GeolocationPlugin {
 public:
  bool available() const override { return !QGeoPositionInfoSource::availableSources().isEmpty(); }

  QCoro::Task<std::optional<GeoPosition>> currentPosition(int timeoutMs) override {
    std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createDefaultSource(nullptr));
    if (!source) co_return std::nullopt;
    source->requestUpdate(timeoutMs);
    const auto info = co_await qCoro(source.get(), &QGeoPositionInfoSource::positionUpdated,
                                     std::chrono::milliseconds(timeoutMs + 500));
    if (!info || !info->isValid()) co_return std::nullopt;
    GeoPosition out;
    out.latitude = info->coordinate().latitude();
    out.longitude = info->coordinate().longitude();
    if (info->hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
      out.accuracyMetres = info->attribute(QGeoPositionInfo::HorizontalAccuracy);
    co_return out;
  }
};

// Linux desktops offer no biometric prompt to applications.
class LinuxLocalAuth final : public LocalAuthPlugin {
 public:
  bool available() const override { return false; }
  QCoro::Task<bool> authenticate(QString) override { co_return false; }
};

class LinuxAudioRecording final : public AudioRecordingPlugin {
 public:
  bool available() const override { return !QMediaDevices::audioInputs().isEmpty(); }

  bool start(const QString& path) override {
    if (!available()) return false;
    session_ = std::make_unique<QMediaCaptureSession>();
    input_ = std::make_unique<QAudioInput>();
    recorder_ = std::make_unique<QMediaRecorder>();
    session_->setAudioInput(input_.get());
    session_->setRecorder(recorder_.get());
    QMediaFormat format(QMediaFormat::Ogg);
    format.setAudioCodec(QMediaFormat::AudioCodec::Opus);
    recorder_->setMediaFormat(format);
    recorder_->setOutputLocation(QUrl::fromLocalFile(path));
    recorder_->record();
    return recorder_->error() == QMediaRecorder::NoError;
  }

  QCoro::Task<QString> stop() override {
    if (!recorder_) co_return QString();
    QMediaRecorder* recorder = recorder_.get();
    if (recorder->recorderState() != QMediaRecorder::StoppedState) {
      recorder->stop();
      co_await qCoro(recorder, &QMediaRecorder::recorderStateChanged, std::chrono::seconds(5));
    }
    const QString path = recorder->actualLocation().toLocalFile();
    recorder_.reset();
    input_.reset();
    session_.reset();
    co_return path;
  }

 private:
  std::unique_ptr<QMediaCaptureSession> session_;
  std::unique_ptr<QAudioInput> input_;
  std::unique_ptr<QMediaRecorder> recorder_;
};

class LinuxUrlOpener final : public UrlOpenerPlugin {
 public:
  // xdg-open counts as success once it starts: a link no application takes is refused here first.
  bool open(const QUrl& url) override {
    return url.isValid() && hasUrlHandler(url.scheme()) && QDesktopServices::openUrl(url);
  }
};

class LinuxVideoPlayback final : public VideoPlaybackPlugin {
 public:
  bool available() const override {
    return !QMediaFormat().supportedVideoCodecs(QMediaFormat::Decode).isEmpty();
  }
};

}  // namespace

std::shared_ptr<SecureStoragePlugin> makeLinuxSecureStorage(const QString& service) {
  return std::make_shared<LinuxSecureStorage>(service);
}

// ZELVORAN_PROFILE gives a second copy of the app on the same desktop its own sign-in.
QString keyringService() {
  const QString profile = qEnvironmentVariable("ZELVORAN_PROFILE").trimmed();
  const QString base = QString::fromLatin1(kKeyringService);
  return profile.isEmpty() ? base : base + QLatin1Char('-') + profile;
}

void registerLinuxPlugins(PluginRegistry& registry) {
  registry.registerPlugin(AudioPlaybackPlugin::kName, std::make_shared<LinuxAudioPlayback>());
  registry.registerPlugin(FileSelectionPlugin::kName, std::make_shared<LinuxFileSelection>());
  registry.registerPlugin(SecureStoragePlugin::kName, makeLinuxSecureStorage(keyringService()));
  registry.registerPlugin(WebRtcPlugin::kName, std::make_shared<LinuxWebRtc>());
  registry.registerPlugin(GeolocationPlugin::kName, std::make_shared<LinuxGeolocation>());
  registry.registerPlugin(LocalAuthPlugin::kName, std::make_shared<LinuxLocalAuth>());
  registry.registerPlugin(AudioRecordingPlugin::kName, std::make_shared<LinuxAudioRecording>());
  registry.registerPlugin(UrlOpenerPlugin::kName, std::make_shared<LinuxUrlOpener>());
  registry.registerPlugin(VideoPlaybackPlugin::kName, std::make_shared<LinuxVideoPlayback>());
}

}  // namespace zv
