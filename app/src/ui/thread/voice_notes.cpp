/*
 * Runs the row that takes the composer's place while a voice note is recorded, or while one that
 * failed waits for another try. A recording goes from _startRecording to _stopRecording, which
 * puts the finished note into sending_, and _send takes it from there to the chat core. A first
 * send that fails is put into UnsentVoiceNotes under the chat's id; _retry fetches it back and
 * goes through _send again. The coroutines copy what they need before a wait and look at a
 * QPointer afterwards, since the row can be destroyed meanwhile.
 */
#include "ui/thread/voice_notes.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "base/async.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/tokens.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

// A recording left running when its row goes is thrown away.
QCoro::Task<> dropRecording(std::shared_ptr<VoiceRecorder> recorder) {
  // The parameter is a shared_ptr by value, so the coroutine keeps the recorder alive until the
  // cancel is done, even when the row that launched it is gone.
  co_await recorder->cancel();
}

// The small red dot of a running recording.
class RecordingDot : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {10, 10}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::bad());
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
};

}  // namespace

VoiceNoteRow::VoiceNoteRow(std::shared_ptr<ChatCore> core, ThreadPtr thread, std::shared_ptr<VoiceRecorder> recorder,
                           QWidget* parent)
    : QWidget(parent),
      core_(std::move(core)),
      thread_(std::move(thread)),
      recorder_(recorder ? std::move(recorder) : std::make_shared<VoiceRecorder>()) {
  setObjectName("zvVoiceNoteRow");
  tick_ = new QTimer(this);
  tick_->setInterval(1000);
  connect(tick_, &QTimer::timeout, this, [this] {
    if (isVisible()) refresh();
  });

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(10, 8, 10, 10);
  stack->setSpacing(0);

  recordingRow_ = new QWidget(this);
  auto* row = flushRow(recordingRow_, 10);
  cancel_ = new ToolButton(icons::trash, zv::tr("Cancel", "Ghairi"), [this] { launch(_stopRecording(false)); }, 18,
                           Zv::bad(), recordingRow_);
  cancel_->setObjectName("zvVoiceCancel");
  row->addWidget(cancel_);
  auto* dot = new RecordingDot(recordingRow_);
  dot->setFixedSize(10, 10);
  row->addWidget(dot);
  time_ = new QLabel(recordingRow_);
  time_->setObjectName("zvVoiceTime");
  time_->setFont(zvFont(15, QFont::DemiBold));
  row->addWidget(time_, 1);
  send_ = new RoundAction(Gradient{Zv::gold(), Zv::gold().darker(112)}, icons::send, zv::tr("Send", "Tuma"),
                          [this] { launch(_stopRecording(true)); }, Zv::onBrand(), false, recordingRow_);
  send_->setObjectName("zvVoiceSend");
  row->addWidget(send_);
  stack->addWidget(recordingRow_);

  failedRow_ = new QWidget(this);
  auto* failed = flushRow(failedRow_, 10);
  discard_ = new ToolButton(icons::trash, zv::tr("Discard", "Tupa"), [this] { _discard(); }, 18, Zv::bad(), failedRow_);
  discard_->setObjectName("zvVoiceDiscard");
  failed->addWidget(discard_);
  failedText_ = new QLabel(failedRow_);
  failedText_->setWordWrap(true);
  failedText_->setFont(zvFont(13));
  failed->addWidget(failedText_, 1);
  retry_ = new ZvWindowButton(zv::tr("Try again", "Jaribu tena"), [this] { launch(_retry()); },
                              ZvWindowButton::Kind::Primary, {}, failedRow_);
  retry_->setObjectName("zvVoiceRetry");
  retry_->setFixedWidth(130);
  failed->addWidget(retry_);
  stack->addWidget(failedRow_);
  connect(&UnsentVoiceNotes::instance(), &UnsentVoiceNotes::changed, this, [this](const QString& id) {
    if (id != thread_->id()) return;
    refresh();
    emit changed();
  });
  refresh();
}

VoiceNoteRow::~VoiceNoteRow() {
  if (recorder_->recording()) launch(dropRecording(recorder_));
}

void VoiceNoteRow::setThread(ThreadPtr thread) {
  // A null thread is refused because thread_ is dereferenced without a check elsewhere; the same
  // thread again leaves a running recording alone.
  if (!thread || thread == thread_) return;
  if (recorder_->recording()) {
    tick_->stop();
    launch(dropRecording(recorder_));
  }
  thread_ = std::move(thread);
  refresh();
  emit changed();
}

QString VoiceNoteRow::timeText() const {
  const int seconds = recorder_->seconds();
  // Minutes are not padded and seconds are: 65 gives "1:05", 600 gives "10:00".
  return QString::number(seconds / 60) + QLatin1Char(':') + QString::number(seconds % 60).rightJustified(2, QLatin1Char('0'));
}

bool VoiceNoteRow::holdsFailedNote() const { return UnsentVoiceNotes::instance().holds(thread_->id()); }

void VoiceNoteRow::refresh() {
  const UnsentVoiceNotes& unsent = UnsentVoiceNotes::instance();
  const bool recording = recorder_->recording();
  const bool held = unsent.holds(thread_->id());
  // The two conditions are opposites, so exactly one row shows; a running recording wins over a
  // held note.
  recordingRow_->setVisible(recording || !held);
  failedRow_->setVisible(!recording && held);
  time_->setText(timeText());
  QPalette ink = time_->palette();
  ink.setColor(QPalette::WindowText, Zv::text());
  time_->setPalette(ink);
  failedText_->setPalette(ink);
  if (held) {
    const int seconds = unsent.seconds(thread_->id());
    failedText_->setText(zv::tr("The voice note (%1) was not sent.", "Ujumbe wa sauti (%1) haukutumwa.")
                             .arg(QString::number(seconds / 60) + QLatin1Char(':') +
                                  QString::number(seconds % 60).rightJustified(2, QLatin1Char('0'))));
  }
  // The store's own sending state counts too: a retry begun by an earlier row for this chat still
  // blocks the buttons here. Cancel is left enabled.
  const bool busy = _busy() || unsent.sending(thread_->id());
  send_->setEnabled(!busy);
  send_->setBusy(busy);
  retry_->setEnabled(!busy);
  retry_->setBusy(busy);
  discard_->setEnabled(!busy);
}

QCoro::Task<> VoiceNoteRow::_startRecording() {
  if (_busy() || recorder_->recording() || holdsFailedNote()) co_return;
  QPointer<VoiceNoteRow> self(this);
  const std::shared_ptr<VoiceRecorder> recorder = recorder_;
  bool started = false;
  std::exception_ptr failure;
  try {
    started = co_await recorder->start();
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!self) {
    // The destructor drops only a recorder that is already recording, so a start that succeeds
    // after the row has gone must be undone here, or the recording would go on with no row to stop
    // it.
    if (started) launch(dropRecording(recorder));
    co_return;
  }
  if (failure) {
    zv::_say(self, failure);
  } else if (!started) {
    zv::_say(self, zv::tr("Allow the microphone to send voice messages.", "Ruhusu microphone ili utume ujumbe wa sauti."));
  } else {
    self->tick_->start();
  }
  self->refresh();
  emit self->changed();
}

QCoro::Task<> VoiceNoteRow::_stopRecording(bool send) {
  // Being busy blocks only sending; a recording can still be cancelled while the composer is busy.
  if (send && _busy()) co_return;
  QPointer<VoiceNoteRow> self(this);
  tick_->stop();
  const std::shared_ptr<VoiceRecorder> recorder = recorder_;
  // setThread can switch the row during the wait, so the note is tied to the chat it was recorded
  // in.
  const ThreadPtr thread = thread_;
  std::exception_ptr failure;
  std::optional<VoiceNote> note;
  try {
    if (send)
      note = co_await recorder->finish();
    else
      co_await recorder->cancel();
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    zv::_say(self, failure);
  } else if (send && (!note || note->seconds < 1)) {
    // No note, or one of 0 seconds, ends here; 1 second is enough to be sent.
    zv::_say(self, zv::tr("That was too short. Record a little longer.", "Ilikuwa fupi sana. Rekodi kwa muda mrefu kidogo."));
  } else if (send) {
    // `again` stays false, which tells _send that the store has no entry for this note yet.
    self->sending_.emplace();
    self->sending_->thread = thread;
    self->sending_->note = std::move(*note);
    co_await self->_send();
    if (!self) co_return;
  }
  self->refresh();
  emit self->changed();
}

QCoro::Task<bool> VoiceNoteRow::_send() {
  if (!sending_) co_return false;
  QPointer<VoiceNoteRow> self(this);
  // Moved into the coroutine's own frame, the note outlives the row; with sending_ emptied, a
  // second call returns false at once.
  HeldNote held = std::move(*sending_);
  sending_.reset();
  const std::shared_ptr<ChatCore> core = core_;
  _busyOn(true);
  refresh();
  std::exception_ptr failure;
  try {
    MediaExtras extras;
    extras.duration = held.note.seconds;
    const QString kind = QStringLiteral("voice");
    const QString mime = QStringLiteral("audio/mp4");
    co_await core->sendMedia(held.thread, kind, held.note.bytes, mime, extras);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  // The note stays with its chat whether or not this row is still there; a signed-out account keeps none.
  UnsentVoiceNotes& unsent = UnsentVoiceNotes::instance();
  // Four outcomes: a first send that worked leaves the store untouched, a retry that worked
  // removes its entry, a retry that failed is marked as not sent, and a first failure is stored
  // unless the core is closed.
  const QString chat = held.thread->id();
  if (!failure && held.again)
    unsent.forget(chat);
  else if (failure && held.again)
    unsent.notSent(chat);
  else if (failure && !core->closed())
    unsent.keep(chat, std::move(held.note));
  if (!self) co_return !failure;
  if (failure) zv::_say(self, failure);
  self->_busyOn(false);
  if (!failure && self->onSent) self->onSent();
  co_return !failure;
}

QCoro::Task<> VoiceNoteRow::_retry() {
  if (_busy()) co_return;
  std::optional<VoiceNote> note = UnsentVoiceNotes::instance().startSending(thread_->id());
  if (!note) co_return;
  QPointer<VoiceNoteRow> self(this);
  // `again` is true, so _send settles the store's existing entry, by forget or notSent, instead of
  // adding one.
  sending_ = HeldNote{thread_, std::move(*note), true};
  co_await _send();
  if (!self) co_return;
  self->refresh();
  emit self->changed();
}

void VoiceNoteRow::_discard() {
  const QString chat = thread_->id();
  // A note on its way cannot be dropped: _send reports its result to the store under the same id.
  if (_busy() || UnsentVoiceNotes::instance().sending(chat)) return;
  // The row is not redrawn here; that is left to the store's changed signal, connected in the
  // constructor.
  UnsentVoiceNotes::instance().forget(chat);
}

}  // namespace zv
