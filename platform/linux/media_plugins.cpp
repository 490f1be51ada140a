// The plugins behind Qt Multimedia, Qt Positioning and GStreamer: audio playback, voice-note recording,
// video playback and geolocation. They live in the media module, which the host loads on first use.
#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QGeoPositionInfoSource>
#include <QHash>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QTimer>
#include <QVariantMap>
#include <QVideoFrame>
#include <QVideoSink>

#include <gst/gst.h>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

#include "linux_parts.h"

namespace zv {
namespace {

// A starved sound server can leave a loop at its end with no word of it (the end of the stream never
// drains): a looping sound that stays at its end for 400 ms is started again.
void restartLoopsStuckAtTheirEnd(QMediaPlayer& player) {
  // The timer is the player's child, so it goes when the player goes and its handlers never run
  // with a dead reference.
  auto* stuck = new QTimer(&player);
  stuck->setSingleShot(true);
  stuck->setInterval(400);
  // Stopping first brings the player back to the beginning, so the play that follows starts the
  // loop over instead of staying at the end.
  QObject::connect(stuck, &QTimer::timeout, &player, [&player] {
    player.stop();
    player.play();
  });
  // A length of 0 means the duration is not known yet; without that test each position would count
  // as the end. For a 3000 ms loop, a report of 3000 starts the timer, and a report of 20 from the
  // next round stops it. Another report at the end starts the 400 ms afresh.
  QObject::connect(&player, &QMediaPlayer::positionChanged, stuck, [&player, stuck](qint64 ms) {
    const qint64 length = player.duration();
    if (player.loops() == QMediaPlayer::Infinite && length > 0 && ms >= length)
      stuck->start();
    else
      stuck->stop();
  });
  // A pause or stop while the timer runs must cancel it, or the sound would start again by itself
  // 400 ms later.
  QObject::connect(&player, &QMediaPlayer::playbackStateChanged, stuck, [stuck](QMediaPlayer::PlaybackState state) {
    if (state != QMediaPlayer::PlayingState) stuck->stop();
  });
}

// A voice message's player: Qt Multimedia on its own output.
class LinuxAudioPlayer final : public AudioPlayer {
 public:
  LinuxAudioPlayer() {
    player_.setAudioOutput(&output_);
    restartLoopsStuckAtTheirEnd(player_);
    // The callbacks are looked up at each signal, so the owner may set them after construction,
    // change them or leave them empty.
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
  // One loop is set again here because an earlier playBytes may have left the player looping, and
  // that setting outlasts a change of source.
  void play(const QString& path) override {
    player_.stop();
    player_.setLoops(1);
    player_.setSource(QUrl::fromLocalFile(path));
    player_.play();
  }
  // Other users' uploads: the format comes from the bytes themselves, never from the name or type
  // given, and only the sound is decoded (the player has no video output).
  void playBytes(const QByteArray& bytes, const QString&, bool loop) override {
    // The format is checked before the player is touched: bytes that are refused leave the sound
    // now playing as it was.
    const QString format = audioFormatOf(bytes);
    if (format.isEmpty()) throw std::runtime_error("the bytes are no known sound");
    // The names belong to no file on disk. They only give the player an extension that agrees with
    // the detected format, while the data is read from the buffer: bytes found to be audio/mpeg
    // are presented as ring.mp3.
    static const QHash<QString, QString> names{{"audio/wav", "ring.wav"},  {"audio/ogg", "ring.ogg"},
                                               {"audio/flac", "ring.flac"}, {"audio/mpeg", "ring.mp3"},
                                               {"audio/mp4", "ring.m4a"},  {"audio/aac", "ring.aac"}};
    player_.stop();
    // The player has to let go of the old buffer first, since the next assignment destroys it.
    player_.setSource(QUrl());
    buffer_ = std::make_unique<QBuffer>();
    // The buffer keeps its own QByteArray, so the caller's may go away while the sound plays.
    buffer_->setData(bytes);
    buffer_->open(QIODevice::ReadOnly);
    player_.setLoops(loop ? QMediaPlayer::Infinite : 1);
    player_.setSourceDevice(buffer_.get(), QUrl(names.value(format)));
    player_.play();
  }
  void pause() override { player_.pause(); }
  void resume() override { player_.play(); }
  // The rate is read back because the player can keep its old one without reporting an error; the
  // exception is how the caller learns of it. The comparison allows for rounding in the
  // floating-point value.
  void setRate(double rate) override {
    player_.setPlaybackRate(rate);
    if (!qFuzzyCompare(player_.playbackRate(), rate)) throw std::runtime_error("the player keeps its rate");
  }

 private:
  std::unique_ptr<QBuffer> buffer_;  // outlives the player's use of it: declared before the player
  // Members are destroyed in reverse order, so the player goes before the output it plays into.
  QAudioOutput output_;
  QMediaPlayer player_;
};

// Holds one player for play, which each new call takes over, and a separate sound effect for
// alerts, so an alert does not cut off a ringing loop. Both are made on first use; stop and
// isPlaying never make them and treat a missing player as silence. Players from newPlayer are
// independent of both.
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
    // Setting the source only when it differs lets a repeated alert use the sample already loaded.
    if (alert_->source() != source) alert_->setSource(source);
    alert_->play();
  }

 private:
  // Must run before player_ is used in play. Later calls return at once, so the loop watcher is
  // connected only once per player.
  void ensure() {
    if (player_) return;
    player_ = std::make_unique<QMediaPlayer>();
    output_ = std::make_unique<QAudioOutput>();
    player_->setAudioOutput(output_.get());
    restartLoopsStuckAtTheirEnd(*player_);
  }
  // Declared before the player so that it is destroyed after it.
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QSoundEffect> alert_;
};

// Answers in two ways: positionAt, which currentPosition uses with medium accuracy, turns every
// failure into an empty result, while locate says why there is no position.
class LinuxGeolocation final : public GeolocationPlugin {
 public:
  // Tells only that Qt has a positioning plugin installed, not that the service behind it runs;
  // locate looks into that for GeoClue.
  bool available() const override { return !QGeoPositionInfoSource::availableSources().isEmpty(); }

  QCoro::Task<std::optional<GeoPosition>> currentPosition(int timeoutMs) override {
    co_return co_await positionAt(timeoutMs, Accuracy::Medium);
  }

  // High accuracy lets the source use satellites; medium keeps to the network's fix when it can.
  QCoro::Task<std::optional<GeoPosition>> positionAt(int timeoutMs, Accuracy accuracy) override {
    // The coroutine owns the source, so it lives across the wait below and is deleted on every way
    // out.
    std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createDefaultSource(nullptr));
    if (!source) co_return std::nullopt;
    source->setPreferredPositioningMethods(accuracy == Accuracy::High
                                               ? QGeoPositionInfoSource::AllPositioningMethods
                                               : QGeoPositionInfoSource::NonSatellitePositioningMethods);
    source->requestUpdate(timeoutMs);
    // The wait is 500 ms longer than the limit given to the source, so an answer at the last
    // moment still counts: a limit of 10000 waits up to 10500. An empty info means that no update
    // came in that time.
    const auto info = co_await qCoro(source.get(), &QGeoPositionInfoSource::positionUpdated,
                                     std::chrono::milliseconds(timeoutMs + 500));
    if (!info || !info->isValid()) co_return std::nullopt;
    GeoPosition out;
    out.latitude = info->coordinate().latitude();
    out.longitude = info->coordinate().longitude();
    // Not every source reports an accuracy; without one the field keeps its default.
    if (info->hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
      out.accuracyMetres = info->attribute(QGeoPositionInfo::HorizontalAccuracy);
    co_return out;
  }

  // Qt Positioning's default source; on most desktops that is GeoClue, whose agent asks the user or
  // decides by its own settings. No source, or GeoClue absent from the system bus, means the service
  // is off.
  QCoro::Task<GeoFix> locate(int timeoutMs) override {
    auto request = std::make_unique<GeoRequest>();
    if (!request->source) co_return GeoFix{std::nullopt, GeoError::Off};
    // Only GeoClue is a service that may be absent from the bus, so any other source goes straight
    // to the request.
    if (request->source->sourceName() == QLatin1String("geoclue2")) {
      const bool present = co_await geoclueOnBus();
      if (!present) co_return GeoFix{std::nullopt, GeoError::Off};
    }
    request->begin(timeoutMs);
    // No answer can be missed between begin and this wait: even if the source replies inside
    // requestUpdate, the timer fires only from the event loop, which runs again after the
    // coroutine has suspended.
    co_await qCoro(&request->done, &QTimer::timeout);
    co_return request->outcome();
  }

 private:
  // One position request: a single-shot timer ends the wait, at the bound or at once when the source
  // answers.
  struct GeoRequest {
    // The source stays null when Qt has none, so callers test it before begin. The desktop id is
    // what GeoClue knows the application by.
    GeoRequest() {
      QVariantMap parameters;
      parameters.insert(QStringLiteral("desktopId"), QStringLiteral("zelvoran"));
      source.reset(QGeoPositionInfoSource::createDefaultSource(parameters, nullptr));
      done.setSingleShot(true);
    }
    // The members are destroyed in reverse order, info and error before the source. Cutting the
    // source's signals first keeps a late one from writing into them.
    ~GeoRequest() {
      if (source) source->disconnect(&done);
    }
    void begin(int timeoutMs) {
      source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
      QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, &done, [this](const QGeoPositionInfo& update) {
        // The first update is the one kept. Starting the timer with 0 replaces the long wait, so
        // locate resumes on the next turn of the event loop.
        if (!info) info = update;
        done.start(0);
      });
      QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, &done,
                       [this](QGeoPositionInfoSource::Error failure) {
                         if (!error) error = failure;
                         done.start(0);
                       });
      // Must come before requestUpdate: a source that answers at once sets the timer to 0, and
      // starting the long wait after that would undo it. A limit of 8000 gives a bound of 8500.
      done.start(timeoutMs + 500);
      source->requestUpdate(timeoutMs);
    }
    // A valid position wins even when an error arrived as well. If neither came before the bound,
    // error is empty, equals none of the values compared, and the result is NotFound; a source's
    // own timeout ends there too.
    GeoFix outcome() const {
      GeoFix fix;
      if (info && info->isValid()) {
        GeoPosition out;
        out.latitude = info->coordinate().latitude();
        out.longitude = info->coordinate().longitude();
        if (info->hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
          out.accuracyMetres = info->attribute(QGeoPositionInfo::HorizontalAccuracy);
        fix.position = out;
        fix.error = GeoError::None;
      } else if (error == QGeoPositionInfoSource::AccessError) {
        fix.error = GeoError::Refused;
      } else if (error == QGeoPositionInfoSource::ClosedError) {
        fix.error = GeoError::Off;
      } else {
        fix.error = GeoError::NotFound;
      }
      return fix;
    }

    std::unique_ptr<QGeoPositionInfoSource> source;
    QTimer done;
    std::optional<QGeoPositionInfo> info;
    std::optional<QGeoPositionInfoSource::Error> error;
  };

  // Both questions go to the bus daemon itself. NameHasOwner takes the name to look up as its
  // argument, while ListActivatableNames takes none.
  static QDBusMessage busAsk(const char* method) {
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
    if (qstrcmp(method, "NameHasOwner") == 0) ask << QStringLiteral("org.freedesktop.GeoClue2");
    return ask;
  }

  // Reads the replies to both questions: a bool from NameHasOwner, a list of names from
  // ListActivatableNames. An error reply, which is also what a timed-out call gives, counts as no.
  static bool busSaysYes(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const QVariant value = reply.arguments().constFirst();
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    return value.toStringList().contains(QStringLiteral("org.freedesktop.GeoClue2"));
  }

  // GeoClue runs on the system bus or can be started there.
  static QCoro::Task<bool> geoclueOnBus() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) co_return false;
    // A service started on demand has no owner until somebody calls it, so a no here leads to the
    // second question, whether the bus could start it. Each question has its own limit, so both
    // together may take 6000 ms, before locate's timeout begins to count.
    auto running = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(busAsk("NameHasOwner"), kBusAskMs));
    // A reply that is already in is read directly; waiting is only for a signal still to come.
    if (!running->isFinished()) co_await qCoro(running.get(), &QDBusPendingCallWatcher::finished);
    if (busSaysYes(running->reply())) co_return true;
    auto startable = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(busAsk("ListActivatableNames"), kBusAskMs));
    if (!startable->isFinished()) co_await qCoro(startable.get(), &QDBusPendingCallWatcher::finished);
    co_return busSaysYes(startable->reply());
  }

  static constexpr int kBusAskMs = 3000;
};

// Voice notes: a GStreamer pipeline of our own, from the default microphone through AAC-LC into an
// MPEG-4 audio file. (Qt Multimedia 6.4's recorder keeps the input's channel count and renames files
// whose extension it does not expect.)
class LinuxAudioRecording final : public AudioRecordingPlugin {
 public:
  ~LinuxAudioRecording() override { release(); }

  bool available() const override { return !QMediaDevices::audioInputs().isEmpty(); }

  QCoro::Task<bool> start(QString path, AudioRecordSettings settings) override {
    // False means no microphone or a pipeline that did not start; missing GStreamer elements are
    // thrown from ready instead, with their names.
    if (!available()) co_return false;
    // Called before release so that an exception leaves a recording in progress alone. It also
    // sets source_, which the description below uses.
    const QString encoder = ready();
    // There is one pipeline at a time: a recording still running is ended here.
    release();
    // With 44100 Hz and one channel the filter reads audio/x-raw,rate=44100,channels=1, which
    // makes audioconvert and audioresample deliver just that, whatever the microphone gives. The
    // names encoder and sink are for the lookups below.
    const QString description =
        QStringLiteral("%1 ! audioconvert ! audioresample ! audio/x-raw,rate=%2,channels=%3 ! %4 name=encoder ! "
                       "aacparse ! mp4mux ! filesink name=sink")
            .arg(source_, QString::number(settings.sampleRate), QString::number(settings.channels), encoder);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // The parser can report an error and still return a partly built pipeline, so both are freed.
    if (error) {
      g_error_free(error);
      if (pipeline) gst_object_unref(pipeline);
      co_return false;
    }
    pipeline_ = pipeline;
    // The lookup returns a reference of its own, which has to be given back; the same goes for the
    // sink.
    GstElement* encoderElement = gst_bin_get_by_name(GST_BIN(pipeline_), "encoder");
    if (encoderElement) {
      g_object_set(encoderElement, "bitrate", settings.bitRate, nullptr);
      gst_object_unref(encoderElement);
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    // The path is set as a property rather than written into the description, where spaces or an
    // exclamation mark would be read as pipeline syntax.
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(sink);
    path_ = path;
    // Only an immediate failure shows here. The change to playing usually completes later, which
    // the loop below waits for.
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      release();
      co_return false;
    }
    // Running once the pipeline plays; a microphone that fails posts an error.
    for (int waited = 0; waited < kStartWaitMs; waited += kStepMs) {
      // Another call may have released the pipeline during the sleep, so it is tested before
      // failed, which needs one.
      if (!pipeline_ || failed()) break;
      GstState state = GST_STATE_NULL;
      // A timeout of 0 only asks for the present state; a longer one would block the event loop.
      gst_element_get_state(pipeline_, &state, nullptr, 0);
      if (state == GST_STATE_PLAYING) co_return true;
      co_await QCoro::sleepFor(std::chrono::milliseconds(kStepMs));
    }
    // The pipeline is taken down first so that the sink has closed the file before it is removed.
    release();
    QFile::remove(path);
    co_return false;
  }

  QCoro::Task<QString> stop() override {
    if (!pipeline_) co_return QString();
    // The end of the stream lets the muxer write the file's index.
    gst_element_send_event(pipeline_, gst_event_new_eos());
    // This reference keeps the bus usable even if the pipeline is released during a sleep below.
    GstBus* bus = gst_element_get_bus(pipeline_);
    for (int waited = 0; waited < kStopWaitMs; waited += kStepMs) {
      // The end-of-stream message reaches the bus once the sink has received everything, the index
      // included. After an error it may never come, so that ends the wait too, as do 250 steps of
      // 20 ms. The path is returned in each case.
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
    // Only now, after the wait: stopping the pipeline earlier would cut the muxer off before the
    // index is written.
    release();
    co_return path;
  }

 private:
  // The encoder to use; throws naming the elements this machine lacks.
  QString ready() {
    // gst_init_check reports a failure, where gst_init would end the whole process.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
      throw std::runtime_error("Voice notes need GStreamer, which did not start.");
    // The factory is given back at once; afterwards the pointer is only compared with null, never
    // followed.
    const auto has = [](const char* name) {
      GstElementFactory* factory = gst_element_factory_find(name);
      if (factory) gst_object_unref(factory);
      return factory != nullptr;
    };
    QStringList missing;
    QString encoder;
    // The order is the preference, and the first encoder found stays. With only avenc_aac
    // installed, that one is used; with none, voaacenc is the one named as missing.
    for (const char* name : {"voaacenc", "fdkaacenc", "avenc_aac"})
      if (encoder.isEmpty() && has(name)) encoder = QString::fromLatin1(name);
    if (encoder.isEmpty()) missing << QStringLiteral("voaacenc");
    source_ = has("pulsesrc") ? QStringLiteral("pulsesrc") : QStringLiteral("autoaudiosrc");
    for (const char* name : {"audioconvert", "audioresample", "aacparse", "mp4mux", "filesink"})
      if (!has(name)) missing << QString::fromLatin1(name);
    // The fallback source was chosen without a look, so it is checked here with the rest.
    if (!has(source_.toLatin1().constData())) missing << source_;
    // Everything missing is collected before throwing, so one message names it all.
    if (!missing.isEmpty())
      throw std::runtime_error(QStringLiteral("Voice notes need the GStreamer elements %1 (Debian: "
                                              "gstreamer1.0-plugins-bad, gstreamer1.0-plugins-good).")
                                   .arg(missing.join(QStringLiteral(", ")))
                                   .toStdString());
    return encoder;
  }
  // Needs a pipeline. The error is taken off the bus, so the same one is not reported twice, and
  // the filtered pop discards other messages queued before it.
  bool failed() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message) return false;
    gst_message_unref(message);
    return true;
  }
  // Can be called at any time, also twice. GStreamer requires an element to be in the NULL state
  // before its last reference is dropped. path_ is left as it is.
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

// The full-screen video's player: Qt Multimedia (its GStreamer backend) with its own audio output.
class LinuxVideoPlayer final : public VideoPlayer {
 public:
  LinuxVideoPlayer() {
    player_.setAudioOutput(&output_);
    // One callback serves all five signals and carries no value: the owner reads the state,
    // position, duration and the rest through the getters.
    const auto changed = [this] {
      if (onChanged) onChanged();
    };
    QObject::connect(&player_, &QMediaPlayer::playbackStateChanged, &player_, changed);
    QObject::connect(&player_, &QMediaPlayer::positionChanged, &player_, changed);
    QObject::connect(&player_, &QMediaPlayer::durationChanged, &player_, changed);
    QObject::connect(&player_, &QMediaPlayer::bufferProgressChanged, &player_, changed);
    QObject::connect(&player_, &QMediaPlayer::metaDataChanged, &player_, changed);
    player_.setVideoSink(&sink_);
    QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& frame) {
      // A frame is converted to an image only when someone takes it, as the conversion costs time
      // on each frame.
      if (onFrame) onFrame(frame.toImage());
    });
  }
  ~LinuxVideoPlayer() override {
    // The callbacks are cleared first because stopping can emit signals at once, which would call
    // into an owner that is perhaps being destroyed itself.
    onChanged = nullptr;
    onFrame = nullptr;
    player_.stop();
    player_.setVideoOutput(nullptr);
  }

  QCoro::Task<> open(QString path) override {
    player_.setSource(QUrl::fromLocalFile(path));
    QDeadlineTimer deadline(kOpenWaitMs);
    // The state is looked at before each wait, so a load that has already finished or failed
    // returns at once instead of waiting for a signal that has passed.
    for (;;) {
      if (player_.error() != QMediaPlayer::NoError) throw std::runtime_error(player_.errorString().toStdString());
      const auto status = player_.mediaStatus();
      if (status == QMediaPlayer::InvalidMedia) throw std::runtime_error("the video cannot be decoded");
      if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) co_return;
      if (deadline.hasExpired()) throw std::runtime_error("the video did not load in time");
      // The deadline can run out between the check and this line, leaving 0; the wait is therefore
      // at least 1 ms. Whether a signal or the time ends it, the loop checks everything again, and
      // an expired deadline throws there.
      co_await qCoro(&player_, &QMediaPlayer::mediaStatusChanged,
                     std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    }
  }
  // Works like open, but waits for the playing state and for at most 5 seconds.
  QCoro::Task<> start() override {
    player_.play();
    QDeadlineTimer deadline(kStartWaitMs);
    for (;;) {
      if (player_.error() != QMediaPlayer::NoError) throw std::runtime_error(player_.errorString().toStdString());
      if (player_.playbackState() == QMediaPlayer::PlayingState) co_return;
      if (deadline.hasExpired()) throw std::runtime_error("the video did not start in time");
      co_await qCoro(&player_, &QMediaPlayer::playbackStateChanged,
                     std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    }
  }
  void play() override { player_.play(); }
  void pause() override { player_.pause(); }
  void seek(qint64 ms) override { player_.setPosition(ms); }
  bool playing() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
  qint64 position() const override { return player_.position(); }
  qint64 duration() const override { return player_.duration(); }
  double buffered() const override { return player_.bufferProgress(); }
  // A 1920 by 1080 video gives about 1.78; the cast keeps the division from being done in
  // integers, which would give 1. Before the metadata is known the size is invalid, with a height
  // of -1, and the result is 0.
  double aspectRatio() const override {
    const QSize size = player_.metaData().value(QMediaMetaData::Resolution).toSize();
    return size.height() > 0 ? double(size.width()) / size.height() : 0;
  }

 private:
  static constexpr int kOpenWaitMs = 10000;
  static constexpr int kStartWaitMs = 5000;
  QAudioOutput output_;
  QVideoSink sink_;
  // Declared last, so it is destroyed first, while the output and the sink it uses still exist.
  QMediaPlayer player_;
};

class LinuxVideoPlayback final : public VideoPlaybackPlugin {
 public:
  // True as soon as any video codec can be decoded; whether a particular kind of video plays is
  // for missingParts to tell.
  bool available() const override {
    return !QMediaFormat().supportedVideoCodecs(QMediaFormat::Decode).isEmpty();
  }
  std::unique_ptr<VideoPlayer> newPlayer() override { return std::make_unique<LinuxVideoPlayer>(); }
  // The GStreamer elements a video of the kind goes through: the demuxer and the usual decoders.
  QStringList missingParts(const QString& mime) const override {
    // Elements can be looked up only after GStreamer is initialised, and this may be its first
    // use.
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    QList<QStringList> needed;  // each entry: one of these is enough
    // WebM is a form of Matroska, hence that demuxer. Every other type is treated as MP4 with
    // H.264 video.
    if (mime.contains(QLatin1String("webm"))) {
      needed << QStringList{"matroskademux"} << QStringList{"vp8dec", "vp9dec", "avdec_vp9"};
    } else {
      needed << QStringList{"qtdemux"} << QStringList{"avdec_h264", "openh264dec", "vah264dec", "v4l2h264dec"};
    }
    needed << QStringList{"decodebin"};
    QStringList missing;
    for (const QStringList& choices : needed) {
      bool found = false;
      for (const QString& name : choices) {
        if (GstElementFactory* factory = gst_element_factory_find(name.toUtf8().constData())) {
          gst_object_unref(factory);
          found = true;
          break;
        }
      }
      // A group with none of its choices installed is reported as one entry, such as
      // vp8dec|vp9dec|avdec_vp9. An empty list means that nothing is missing.
      if (!found) missing << choices.join(QLatin1Char('|'));
    }
    return missing;
  }
};

}  // namespace

// The classes are local to this source, so these four functions are the way to them from outside;
// each call makes a new, independent plugin.
std::shared_ptr<AudioPlaybackPlugin> makeLinuxAudioPlayback() { return std::make_shared<LinuxAudioPlayback>(); }
std::shared_ptr<GeolocationPlugin> makeLinuxGeolocation() { return std::make_shared<LinuxGeolocation>(); }
std::shared_ptr<AudioRecordingPlugin> makeLinuxAudioRecording() { return std::make_shared<LinuxAudioRecording>(); }
std::shared_ptr<VideoPlaybackPlugin> makeLinuxVideoPlayback() { return std::make_shared<LinuxVideoPlayback>(); }

// ZELVORAN_CALL_MEDIA=test (or failing) runs calls on test sources, for machines without devices.
WebRtcBackend webRtcBackendFromEnvironment() {
  const QString media = qEnvironmentVariable("ZELVORAN_CALL_MEDIA");
  // The comparison is exact: an unset variable, or any other value such as Test with a capital,
  // gives the real devices.
  return media == "test" ? WebRtcBackend::Test : media == "failing" ? WebRtcBackend::Failing : WebRtcBackend::Real;
}

}  // namespace zv
