#pragma once
// Voice notes from the composer: the recording row (cancel, a red dot, the running time, send), the
// "too short" rule, and a note whose send failed, kept in memory with "Try again" and discard until
// it is sent or dropped: it stays with its chat when another chat opens and this row goes.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "media/voice_recorder.h"

class QLabel;
class QTimer;

namespace zv {

class RoundAction;
class ToolButton;
class ZvWindowButton;

class VoiceNoteRow : public QWidget {
  Q_OBJECT
 public:
  VoiceNoteRow(std::shared_ptr<ChatCore> core, ThreadPtr thread, std::shared_ptr<VoiceRecorder> recorder = nullptr,
               QWidget* parent = nullptr);
  ~VoiceNoteRow() override;

  // Another conversation: a running recording is thrown away; a failed note stays with its own chat.
  void setThread(ThreadPtr thread);
  // The row replaces the composer row: while recording, and while a failed note of this chat waits.
  bool active() const { return recorder_->recording() || holdsFailedNote(); }
  bool recording() const { return recorder_->recording(); }
  bool holdsFailedNote() const;
  VoiceRecorder& recorder() const { return *recorder_; }
  // Reads the recorder, the held note and the busy flag again.
  void refresh();
  // The running time as "m:ss".
  QString timeText() const;

  QCoro::Task<> _startRecording();
  QCoro::Task<> _stopRecording(bool send);
  QCoro::Task<> _retry();
  void _discard();

  ToolButton* cancelButton() const { return cancel_; }
  RoundAction* sendButton() const { return send_; }
  ZvWindowButton* retryButton() const { return retry_; }
  ToolButton* discardButton() const { return discard_; }
  QLabel* timeLabel() const { return time_; }

  // The composer's busy flag and its after-send callback.
  std::function<bool()> isBusy;
  std::function<void(bool)> setBusy;
  std::function<void()> onSent;

 signals:
  void changed();

 private:
  struct HeldNote {
    ThreadPtr thread;
    VoiceNote note;
    bool again = false;  // a held note sent again
  };
  // Sends `sending_`; one that fails is kept with its chat in UnsentVoiceNotes, even when this row
  // has gone meanwhile. True when sent.
  QCoro::Task<bool> _send();
  bool _busy() const { return isBusy && isBusy(); }
  void _busyOn(bool on) {
    if (setBusy) setBusy(on);
  }

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  std::shared_ptr<VoiceRecorder> recorder_;
  std::optional<HeldNote> sending_;
  QTimer* tick_;

  QWidget* recordingRow_;
  ToolButton* cancel_;
  QLabel* time_;
  RoundAction* send_;
  QWidget* failedRow_;
  QLabel* failedText_;
  ZvWindowButton* retry_;
  ToolButton* discard_;
};

}  // namespace zv
