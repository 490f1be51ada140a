#pragma once
// Audio plugins for tests: a player that records what it is asked and plays only when told, and a
// recorder that "records" by writing given bytes into the file it is handed.
#include <QFile>
#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

#include <qcoro/qcorotask.h>

#include "zv/platform/plugins.h"

namespace zv::test {

class FakeAudioPlayer final : public AudioPlayer {
 public:
  struct Log {
    std::vector<QString> calls;  // "play:<path>", "pause", "resume", "rate:1.5", "bytes:<mime>:<size>[:loop]"
    QByteArray bytes;            // the sound last played from memory
    bool bytesFail = false;      // playBytes throws
    int players = 0;             // players made
    QString path;                // the file last played
    bool rateFails = false;
    FakeAudioPlayer* live = nullptr;
  };
  explicit FakeAudioPlayer(std::shared_ptr<Log> log) : log_(std::move(log)) {
    log_->live = this;
    ++log_->players;
  }
  ~FakeAudioPlayer() override {
    if (log_->live == this) log_->live = nullptr;
  }
  void play(const QString& path) override {
    log_->path = path;
    log_->calls.push_back(QStringLiteral("play:") + path);
  }
  void playBytes(const QByteArray& bytes, const QString& mimeType, bool loop) override {
    if (log_->bytesFail) throw std::runtime_error("no sound from memory");
    log_->bytes = bytes;
    log_->calls.push_back(QStringLiteral("bytes:%1:%2%3").arg(mimeType).arg(bytes.size()).arg(loop ? ":loop" : ""));
  }
  void pause() override { log_->calls.push_back(QStringLiteral("pause")); }
  void resume() override { log_->calls.push_back(QStringLiteral("resume")); }
  void setRate(double rate) override {
    if (log_->rateFails) throw std::runtime_error("no rate");
    log_->calls.push_back(QStringLiteral("rate:") + QString::number(rate));
  }

 private:
  std::shared_ptr<Log> log_;
};

class FakeAudioPlayback final : public AudioPlaybackPlugin {
 public:
  std::shared_ptr<FakeAudioPlayer::Log> log = std::make_shared<FakeAudioPlayer::Log>();
  void play(const QUrl&, bool) override {}
  void stop() override {}
  bool isPlaying() const override { return false; }
  void playAlert(const QUrl&) override {}
  std::unique_ptr<AudioPlayer> newPlayer() override { return std::make_unique<FakeAudioPlayer>(log); }
  FakeAudioPlayer* player() const { return log->live; }
};

class FakeAudioRecording final : public AudioRecordingPlugin {
 public:
  bool microphone = true;     // available()
  bool starts = true;         // start() gives this
  QByteArray recorded = "fake-aac-in-mp4";
  QString path;               // the file being recorded
  AudioRecordSettings settings;
  int stops = 0;

  bool available() const override { return microphone; }
  QCoro::Task<bool> start(QString file, AudioRecordSettings asked) override {
    settings = asked;
    if (!starts) co_return false;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the recording");
    out.write(recorded);
    path = file;
    co_return true;
  }
  QCoro::Task<QString> stop() override {
    ++stops;
    co_return std::exchange(path, QString());
  }
};

}  // namespace zv::test
