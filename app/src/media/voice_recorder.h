#pragma once
// Records one voice note at a time from the microphone into a file of the private per-user folder,
// then hands back its bytes and whole seconds and removes the file.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace zv {

class AudioRecordingPlugin;

struct VoiceNote {
  QByteArray bytes;
  int seconds = 0;
};

// Voice notes whose send failed, by conversation id: kept in memory only, never on disk, until sent
// again or dropped, whichever pane shows the chat meanwhile. Sign-out empties them.
class UnsentVoiceNotes : public QObject {
  Q_OBJECT
 public:
  static UnsentVoiceNotes& instance();
  bool holds(const QString& conversationId) const { return notes_.contains(conversationId); }
  // A held note is being sent again.
  bool sending(const QString& conversationId) const { return notes_.value(conversationId).sending; }
  // The whole seconds of the held note, 0 without one.
  int seconds(const QString& conversationId) const { return notes_.value(conversationId).note.seconds; }
  // Holds a note whose send failed.
  void keep(const QString& conversationId, VoiceNote note);
  // A copy of the held note to send again, marked as sending; none when there is none or it is on its way.
  std::optional<VoiceNote> startSending(const QString& conversationId);
  // The note sent again failed once more: it waits for another try.
  void notSent(const QString& conversationId);
  // Sent, or dropped by the user.
  void forget(const QString& conversationId);
  void clear();

 signals:
  void changed(const QString& conversationId);

 private:
  struct Held {
    VoiceNote note;
    bool sending = false;
  };
  UnsentVoiceNotes() = default;
  QHash<QString, Held> notes_;
};

class VoiceRecorder {
 public:
  // The host's recording plugin unless another is given.
  explicit VoiceRecorder(std::shared_ptr<AudioRecordingPlugin> recorder = nullptr);
  ~VoiceRecorder();

  bool recording() const { return watch_.isValid(); }
  // Whole seconds of the running recording, or of the last one once stopped; 0 before the first.
  int seconds() const;
  qint64 elapsedMs() const;

  // True when recording has begun; false when there is no microphone that may be used. Throws when
  // the file cannot be placed or the machine lacks what the encoding needs.
  QCoro::Task<bool> start();
  // The recording and its whole seconds; none when there is no file. The file is gone afterwards.
  QCoro::Task<std::optional<VoiceNote>> finish();
  // Ends a recording and throws it away.
  QCoro::Task<> cancel();
  // The file being recorded, "" when none.
  QString path() const { return path_; }

  // Tests: a clock in milliseconds in place of the stopwatch (null: the real one).
  void setClockForTests(std::function<qint64()> clock) { clock_ = std::move(clock); }

 private:
  QCoro::Task<> _stopRecorder();
  qint64 _now() const;

  std::shared_ptr<AudioRecordingPlugin> recorder_;
  QElapsedTimer watch_;       // valid exactly while a recording runs
  qint64 startedAt_ = 0;
  qint64 lastMs_ = 0;
  QString path_;
  std::function<qint64()> clock_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zv
