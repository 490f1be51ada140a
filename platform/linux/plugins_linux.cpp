#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QBuffer>
#include <QHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFile>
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
#include <qcoro/qcorotimer.h>

#include <stdexcept>

#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

// A voice message's player: Qt Multimedia on its own output.
class LinuxAudioPlayer final : public AudioPlayer {
 public:
  LinuxAudioPlayer() {
    player_.setAudioOutput(&output_);
    QObject::connect(&player_, &QMediaPlayer::positionChanged, &player_, [this](qint64 ms) {
      if (onPosition) onPosition(ms);
    });
    QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_, [this](QMediaPlayer::MediaStatus status) {
      if (status == QMediaPlayer::EndOfMedia && onEnd) onEnd();
    });
    QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_, [this](QMediaPlayer::Error, const QString& text) {
      if (onError) onError(text);
    });
  }
  void play(const QString& path) override {
    player_.stop();
    player_.setLoops(1);
    player_.setSource(QUrl::fromLocalFile(path));
    player_.play();
  }
  // Other users' uploads: the format comes from the bytes themselves, never from the name or type
  // given, and only the sound is decoded (the player has no video output).
  void playBytes(const QByteArray& bytes, const QString&, bool loop) override {
    const QString format = audioFormatOf(bytes);
    if (format.isEmpty()) throw std::runtime_error("the bytes are no known sound");
    static const QHash<QString, QString> names{{"audio/wav", "ring.wav"},  {"audio/ogg", "ring.ogg"},
                                               {"audio/flac", "ring.flac"}, {"audio/mpeg", "ring.mp3"},
                                               {"audio/mp4", "ring.m4a"},  {"audio/aac", "ring.aac"}};
    player_.stop();
    player_.setSource(QUrl());
    buffer_ = std::make_unique<QBuffer>();
    buffer_->setData(bytes);
    buffer_->open(QIODevice::ReadOnly);
    player_.setLoops(loop ? QMediaPlayer::Infinite : 1);
    player_.setSourceDevice(buffer_.get(), QUrl(names.value(format)));
    player_.play();
  }
  void pause() override { player_.pause(); }
  void resume() override { player_.play(); }
  void setRate(double rate) override {
    player_.setPlaybackRate(rate);
    if (!qFuzzyCompare(player_.playbackRate(), rate)) throw std::runtime_error("the player keeps its rate");
  }

 private:
  std::unique_ptr<QBuffer> buffer_;  // outlives the player's use of it: declared before the player
  QAudioOutput output_;
  QMediaPlayer player_;
};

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
  std::unique_ptr<AudioPlayer> newPlayer() override { return std::make_unique<LinuxAudioPlayer>(); }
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

// Voice notes: a GStreamer pipeline of our own, from the default microphone through AAC-LC into an
// MPEG-4 audio file. (Qt Multimedia 6.4's recorder keeps the input's channel count and renames files
// whose extension it does not expect.)
class LinuxAudioRecording final : public AudioRecordingPlugin {
 public:
  ~LinuxAudioRecording() override { release(); }

  bool available() const override { return !QMediaDevices::audioInputs().isEmpty(); }

  QCoro::Task<bool> start(QString path, AudioRecordSettings settings) override {
    if (!available()) co_return false;
    const QString encoder = ready();
    release();
    const QString description =
        QStringLiteral("%1 ! audioconvert ! audioresample ! audio/x-raw,rate=%2,channels=%3 ! %4 name=encoder ! "
                       "aacparse ! mp4mux ! filesink name=sink")
            .arg(source_, QString::number(settings.sampleRate), QString::number(settings.channels), encoder);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
      g_error_free(error);
      if (pipeline) gst_object_unref(pipeline);
      co_return false;
    }
    pipeline_ = pipeline;
    GstElement* encoderElement = gst_bin_get_by_name(GST_BIN(pipeline_), "encoder");
    if (encoderElement) {
      g_object_set(encoderElement, "bitrate", settings.bitRate, nullptr);
      gst_object_unref(encoderElement);
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(sink);
    path_ = path;
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      release();
      co_return false;
    }
    // Running once the pipeline plays; a microphone that fails posts an error.
    for (int waited = 0; waited < kStartWaitMs; waited += kStepMs) {
      if (!pipeline_ || failed()) break;
      GstState state = GST_STATE_NULL;
      gst_element_get_state(pipeline_, &state, nullptr, 0);
      if (state == GST_STATE_PLAYING) co_return true;
      co_await QCoro::sleepFor(std::chrono::milliseconds(kStepMs));
    }
    release();
    QFile::remove(path);
    co_return false;
  }

  QCoro::Task<QString> stop() override {
    if (!pipeline_) co_return QString();
    // The end of the stream lets the muxer write the file's index.
    gst_element_send_event(pipeline_, gst_event_new_eos());
    GstBus* bus = gst_element_get_bus(pipeline_);
    for (int waited = 0; waited < kStopWaitMs; waited += kStepMs) {
      GstMessage* message = gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
      if (message) {
        gst_message_unref(message);
        break;
      }
      co_await QCoro::sleepFor(std::chrono::milliseconds(kStepMs));
      if (!pipeline_) break;
    }
    gst_object_unref(bus);
    const QString path = std::exchange(path_, QString());
    release();
    co_return path;
  }

 private:
  // The encoder to use; throws naming the elements this machine lacks.
  QString ready() {
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
      throw std::runtime_error("Voice notes need GStreamer, which did not start.");
    const auto has = [](const char* name) {
      GstElementFactory* factory = gst_element_factory_find(name);
      if (factory) gst_object_unref(factory);
      return factory != nullptr;
    };
    QStringList missing;
    QString encoder;
    for (const char* name : {"voaacenc", "fdkaacenc", "avenc_aac"})
      if (encoder.isEmpty() && has(name)) encoder = QString::fromLatin1(name);
    if (encoder.isEmpty()) missing << QStringLiteral("voaacenc");
    source_ = has("pulsesrc") ? QStringLiteral("pulsesrc") : QStringLiteral("autoaudiosrc");
    for (const char* name : {"audioconvert", "audioresample", "aacparse", "mp4mux", "filesink"})
      if (!has(name)) missing << QString::fromLatin1(name);
    if (!has(source_.toLatin1().constData())) missing << source_;
    if (!missing.isEmpty())
      throw std::runtime_error(QStringLiteral("Voice notes need the GStreamer elements %1 (Debian: "
                                              "gstreamer1.0-plugins-bad, gstreamer1.0-plugins-good).")
                                   .arg(missing.join(QStringLiteral(", ")))
                                   .toStdString());
    return encoder;
  }
  bool failed() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message) return false;
    gst_message_unref(message);
    return true;
  }
  void release() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
  }

  static constexpr int kStepMs = 20;
  static constexpr int kStartWaitMs = 3000;
  static constexpr int kStopWaitMs = 5000;
  GstElement* pipeline_ = nullptr;
  QString path_;
  QString source_;
};

class LinuxUrlOpener final : public UrlOpenerPlugin {
 public:
  bool open(const QUrl& url) override { return url.isValid() && QDesktopServices::openUrl(url); }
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
  // ZELVORAN_CALL_MEDIA=test (or failing) runs calls on test sources, for machines without devices.
  const QString media = qEnvironmentVariable("ZELVORAN_CALL_MEDIA");
  registry.registerPlugin(WebRtcPlugin::kName, makeLinuxWebRtc(media == "test"      ? WebRtcBackend::Test
                                                               : media == "failing" ? WebRtcBackend::Failing
                                                                                    : WebRtcBackend::Real));
  registry.registerPlugin(GeolocationPlugin::kName, std::make_shared<LinuxGeolocation>());
  registry.registerPlugin(LocalAuthPlugin::kName, std::make_shared<LinuxLocalAuth>());
  registry.registerPlugin(AudioRecordingPlugin::kName, std::make_shared<LinuxAudioRecording>());
  registry.registerPlugin(UrlOpenerPlugin::kName, std::make_shared<LinuxUrlOpener>());
  registry.registerPlugin(VideoPlaybackPlugin::kName, std::make_shared<LinuxVideoPlayback>());
}

}  // namespace zv
