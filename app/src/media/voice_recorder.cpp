/*
 * Records a voice note into a private file, hands it over as bytes with its length, and separately
 * keeps notes by conversation until they are sent or dropped. A recording runs from start to
 * either finish or cancel, which both stop the recorder first and then consume the file. The path
 * and the time of the current recording are shared between these steps. Since the recorder object
 * may be destroyed while a step is waiting, each coroutine holds a shared flag and checks it
 * before touching members again.
 */
#include "media/voice_recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

#include "account/account_store.h"
#include "net/host_bridge.h"
#include "base/private_files.h"
#include "base/work_pool.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

// Runs on a worker: the file's bytes, then the file is deleted; none when it is missing.
std::optional<QByteArray> takeFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the recording could not be read");
  QByteArray bytes = file.readAll();
  file.close();
  // A failed delete throws although the bytes were read, so a note is not returned while its file
  // is still on disk.
  if (!QFile::remove(path)) throw std::runtime_error("the recording could not be deleted");
  return bytes;
}

void dropFile(const QString& path) {
  if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path))
    throw std::runtime_error("the recording could not be deleted");
}

}  // namespace

UnsentVoiceNotes& UnsentVoiceNotes::instance() {
  static UnsentVoiceNotes* notes = [] {
    auto* made = new UnsentVoiceNotes;  // lives as long as the app
    onSignOut([made] { made->clear(); });
    return made;
  }();
  return *notes;
}

void UnsentVoiceNotes::keep(const QString& conversationId, VoiceNote note) {
  // The note enters as not being sent, so startSending can claim it at once.
  notes_.insert(conversationId, Held{std::move(note), false});
  emit changed(conversationId);
}

// The flag works as a claim: a second call gets none until notSent releases it. The note stays
// held while it is being sent, so a failed send can be tried again.
std::optional<VoiceNote> UnsentVoiceNotes::startSending(const QString& conversationId) {
  const auto found = notes_.find(conversationId);
  if (found == notes_.end() || found->sending) return std::nullopt;
  found->sending = true;
  emit changed(conversationId);
  return found->note;
}

void UnsentVoiceNotes::notSent(const QString& conversationId) {
  const auto found = notes_.find(conversationId);
  if (found == notes_.end()) return;
  found->sending = false;
  emit changed(conversationId);
}

void UnsentVoiceNotes::forget(const QString& conversationId) {
  if (notes_.remove(conversationId) > 0) emit changed(conversationId);
}

void UnsentVoiceNotes::clear() {
  // The ids are copied first because the map is emptied before the signals go out, so listeners
  // already find the notes gone.
  const QStringList ids = notes_.keys();
  notes_.clear();
  for (const QString& id : ids) emit changed(id);
}

VoiceRecorder::VoiceRecorder(std::shared_ptr<AudioRecordingPlugin> recorder)
    : recorder_(recorder ? std::move(recorder) : hostPlugin<AudioRecordingPlugin>()) {}

// Tells coroutines still waiting that the members are gone.
VoiceRecorder::~VoiceRecorder() { *alive_ = false; }

qint64 VoiceRecorder::_now() const { return clock_ ? clock_() : watch_.isValid() ? watch_.elapsed() : 0; }

qint64 VoiceRecorder::elapsedMs() const { return recording() ? _now() - startedAt_ : lastMs_; }

int VoiceRecorder::seconds() const { return static_cast<int>(elapsedMs() / 1000); }

QCoro::Task<bool> VoiceRecorder::start() {
  if (!recorder_ || !recorder_->available()) co_return false;
  const QString folder = privateFilesFolder();
  if (folder.isEmpty()) throw std::runtime_error("the private folder could not be made");
  path_ = QDir(folder).filePath(QStringLiteral("r%1.m4a").arg(QDateTime::currentMSecsSinceEpoch() * 1000));
  // The flag and the recorder are copied into the coroutine, so both outlive this object if it is
  // destroyed during the wait.
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<AudioRecordingPlugin> recorder = recorder_;
  const bool started = co_await recorder->start(path_, AudioRecordSettings{});
  if (!*alive) co_return false;
  if (!started) {
    // The path is cleared before the delete, so it does not stay set if dropFile throws.
    dropFile(std::exchange(path_, QString()));
    co_return false;
  }
  // Timing begins once the recorder has started, so the wait for it is not counted. Without a
  // clock of its own the watch counts from zero, hence the start value 0.
  watch_.start();
  startedAt_ = clock_ ? clock_() : 0;
  lastMs_ = 0;
  co_return true;
}

QCoro::Task<> VoiceRecorder::_stopRecorder() {
  if (watch_.isValid()) {
    // The length is taken before the recorder is stopped, so the time stopping takes is not
    // counted. It must also come before invalidate, after which _now() gives 0 when no clock is
    // set.
    lastMs_ = _now() - startedAt_;
    watch_.invalidate();
  }
  const std::shared_ptr<AudioRecordingPlugin> recorder = recorder_;
  const std::shared_ptr<bool> alive = alive_;
  QString written;
  if (recorder) written = co_await recorder->stop();
  // A recorder that chose another name for the file keeps it beside ours.
  if (*alive && !written.isEmpty() && !path_.isEmpty() && written != path_ &&
      QFileInfo(written).absolutePath() == QFileInfo(path_).absolutePath()) {
    dropFile(path_);
    path_ = written;
  }
}

QCoro::Task<std::optional<VoiceNote>> VoiceRecorder::finish() {
  const std::shared_ptr<bool> alive = alive_;
  co_await _stopRecorder();
  if (!*alive) co_return std::nullopt;
  // Taking the path out means a second finish finds it empty and returns none.
  const QString path = std::exchange(path_, QString());
  if (path.isEmpty()) co_return std::nullopt;
  // Part seconds are cut off: 4999 ms gives 4. The value is copied here because no member is used
  // after the next wait, which therefore needs no check of the flag.
  const int seconds = static_cast<int>(lastMs_ / 1000);
  std::optional<QByteArray> bytes = co_await QtConcurrent::run(&workPool(), takeFile, path);
  if (!bytes) co_return std::nullopt;
  co_return VoiceNote{std::move(*bytes), seconds};
}

QCoro::Task<> VoiceRecorder::cancel() {
  const std::shared_ptr<bool> alive = alive_;
  co_await _stopRecorder();
  if (!*alive) co_return;
  dropFile(std::exchange(path_, QString()));
}

}  // namespace zv
