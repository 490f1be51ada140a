/*
 * Plays a voice message inside its bubble and turns it into text on request. The first press
 * fetches the bytes through the core, writes them to a private file on a worker and gives that
 * file to the player; while the file stays open, further presses pause and resume it. Player
 * callbacks move the position or end the playback, and _redraw copies the fields into the button,
 * wave, chips and text box, so a change of state is followed by a call to it. The coroutines watch
 * the bubble through a QPointer, since it can be deleted while they wait.
 */
#include "ui/thread/media/voice_bubble.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "base/async.h"
#include "net/host_bridge.h"
#include "net/json.h"
#include "base/lang.h"
#include "media/voice_texts.h"
#include "base/private_files.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/frame.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "account/vault.h"
#include "base/work_pool.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

constexpr ZvIcon kPlay{0xf04b};
constexpr ZvIcon kPause{0xf04c};
constexpr ZvIcon kCaptions{0xf20a, true};
constexpr int kStripHeight = 28;

QColor violet() { return QColor(0x7c, 0x3a, 0xed); }

// Runs on a worker: the audio in a new file of the private folder; "" when it cannot be written.
QString writeAudio(const QString& folder, const QString& extension, const QByteArray& bytes) {
  // The time in milliseconds is shifted by three digits, which a remainder of the content's hash
  // fills: 1700000000123 with remainder 45 gives v1700000000123045. Two different recordings
  // written in the same millisecond thus mostly get different names.
  const QString path = QDir(folder).filePath(QStringLiteral("v%1.%2")
                                                 .arg(QDateTime::currentMSecsSinceEpoch() * 1000 + (qHash(bytes) % 1000))
                                                 .arg(extension));
  return writeNewPrivateFile(path, bytes) ? path : QString();
}

// A consent that cannot be stored is asked again next time.
QCoro::Task<> agreeQuietly() {
  // Errors end here because the coroutine is launched with nobody waiting for it; the request it
  // belongs to goes on with the consent just given.
  try {
    co_await Vault::saveSetting(QStringLiteral("voice_text_ok"), QStringLiteral("yes"));
  } catch (...) {
  }
}

// An empty path stands for no file, and the result of the removal is ignored.
void removeQuietly(const QString& path) {
  if (!path.isEmpty()) QFile::remove(path);
}

}  // namespace

// The round play or pause button: white with a violet icon on my own (purple) bubbles, the other way
// round on the light or dark bubbles of others; a spinner while busy.
class VoicePlayButton : public ZvPressable {
 public:
  VoicePlayButton(bool light, Action action, QWidget* parent) : ZvPressable(std::move(action), parent), light_(light) {}
  void setPlaying(bool playing) {
    playing_ = playing;
    update();
  }
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(light_ ? QColor(Qt::white) : violet());
    // The inset of half a pixel keeps the smoothed edge of the circle inside the widget.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor ink = light_ ? violet() : QColor(Qt::white);
    if (busy())
      paintSpinner(p, QRectF(rect()).center(), 18, 2, ink);
    else
      paintIcon(p, rect(), playing_ ? kPause : kPlay, 15, ink);
  }

 private:
  bool light_;
  bool playing_ = false;
};

// The 26 bars and the time text.
class VoiceWave : public QWidget {
 public:
  // The bars come from the media id and not from the sound, so the wave can be drawn before any
  // audio is fetched.
  VoiceWave(const QString& mediaId, bool light, QWidget* parent) : QWidget(parent), bars_(voiceBars(mediaId)), light_(light) {
    setMinimumHeight(kStripHeight);
  }
  void set(double progress, const QString& clock) {
    progress_ = progress;
    clock_ = clock;
    update();
  }
  QSize sizeHint() const override { return {170, kStripHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = zvFont(11.5, QFont::DemiBold);
    // The width is measured on a fixed text, so the bars keep their places while the digits
    // change.
    const qreal clockWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("00:00")) + 6;
    // The floor of 10 keeps the slots wider than zero when the bubble is narrower than the clock.
    const qreal strip = std::max<qreal>(10, width() - clockWidth);
    const qreal top = (height() - kStripHeight) / 2.0;
    const qreal slot = strip / kVoiceBars;
    const QColor full = light_ ? Qt::white : Zv::text();
    QColor dim = full;
    dim.setAlphaF(0.4);
    for (int i = 0; i < kVoiceBars; ++i) {
      const qreal h = bars_[static_cast<std::size_t>(i)] * kStripHeight;
      // A bar takes the middle 60 % of its slot, with 20 % free on either side, and is centred in
      // the strip's height.
      const QRectF bar(i * slot + slot * 0.2, top + (kStripHeight - h) / 2, slot * 0.6, h);
      QPainterPath path;
      path.addRoundedRect(bar, bar.width() / 2, bar.width() / 2);
      // A bar fills once the progress passes its left edge. With 26 bars and progress 0.5, i / 26
      // < 0.5 holds for bars 0 to 12, so 13 are full; at progress 0 none is, since 0 < 0 fails.
      p.fillPath(path, static_cast<double>(i) / kVoiceBars < progress_ ? full : dim);
    }
    p.setPen(light_ ? QColor(255, 255, 255, 220) : Zv::muted());
    p.setFont(font);
    p.drawText(QRectF(strip, 0, clockWidth, height()), Qt::AlignVCenter | Qt::AlignRight, clock_);
  }

 private:
  std::array<double, kVoiceBars> bars_;
  bool light_;
  double progress_ = 0;
  QString clock_;
};

// A small pill with a bold label, an optional icon, and a spinner in its place while busy.
class VoiceChip : public ZvPressable {
 public:
  VoiceChip(ZvIcon icon, bool light, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), icon_(icon), light_(light) {
    setCursor(Qt::PointingHandCursor);
  }
  void setLabel(const QString& label) {
    setText(label);
    // The size hint depends on the label, so the layout must ask for it again.
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    const qreal text = QFontMetricsF(zvFont(11.5, QFont::Bold)).horizontalAdvance(this->text());
    // 20 is 10 on each side of the text; an icon adds 18, its width of 14 and a gap of 4, as in
    // paintEvent. Painting keeps only 8 free on the right, and those 2 spare pixels cover the text
    // width being cut to a whole number.
    return {static_cast<int>(text) + (icon_.isNull() ? 20 : 38), 24};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(pill, QColor(0, 0, 0, light_ ? 45 : 22));
    const QColor ink = light_ ? Qt::white : Zv::text();
    qreal x = 10;
    if (!icon_.isNull()) {
      const QRectF at(x, 0, 14, height());
      if (busy())
        paintSpinner(p, at.center(), 11, 1.5, ink);
      else
        paintIcon(p, at, icon_, 11, ink);
      x += 18;
    }
    p.setPen(ink);
    p.setFont(zvFont(11.5, QFont::Bold));
    p.drawText(QRectF(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  ZvIcon icon_;
  bool light_;
};

VoiceBubble::VoiceBubble(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media, QString messageId, bool mine,
                         QWidget* parent)
    : QWidget(parent),
      core_(std::move(core)),
      thread_(std::move(thread)),
      media_(std::move(media)),
      messageId_(std::move(messageId)),
      mine_(mine) {
  setObjectName("zvVoiceBubble");
  // kWidth where the bubble has the room; narrower bubbles take it narrower.
  setMaximumWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 2, 0, 2);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  play_ = new VoicePlayButton(mine_, [this] { launch(_press()); }, this);
  play_->setObjectName("zvVoicePlay");
  play_->setFixedSize(40, 40);
  play_->setCursor(Qt::PointingHandCursor);
  row->addWidget(play_);
  wave_ = new VoiceWave(media_.mediaId, mine_, this);
  row->addWidget(wave_, 1);
  column->addLayout(row);
  // The chips stand under the wave; one that does not fit there goes to a line of its own.
  auto* chips = new FlowLayout(6);
  // An empty widget moves the first chip under the wave: its 44 plus the flow layout's gap of 6
  // make 50, the same as the play button's 40 and the row's spacing of 10.
  auto* indent = new QWidget(this);
  indent->setFixedSize(50 - 6, 1);
  chips->addWidget(indent);
  speedChip_ = new VoiceChip({}, mine_, [this] { _cycleSpeed(); }, this);
  speedChip_->setObjectName("zvVoiceSpeed");
  chips->addWidget(speedChip_);
  textChip_ = new VoiceChip(kCaptions, mine_, [this] { launch(_toText()); }, this);
  textChip_->setObjectName("zvVoiceText");
  chips->addWidget(textChip_);
  column->addLayout(chips);
  textBox_ = new QLabel(this);
  textBox_->setObjectName("zvVoiceTextBox");
  // Plain text keeps a transcript that happens to hold tags from being shown as rich text.
  textBox_->setTextFormat(Qt::PlainText);
  textBox_->setWordWrap(true);
  textBox_->setMargin(8);
  QFont italic = zvFont(13);
  italic.setItalic(true);
  textBox_->setFont(italic);
  textBox_->setStyleSheet(QStringLiteral("QLabel#zvVoiceTextBox { background: rgba(0,0,0,%1); border-radius: 10px; color: %2; }")
                              .arg(mine_ ? 45 : 22)
                              .arg(mine_ ? QStringLiteral("white") : Zv::text().name()));
  column->addWidget(textBox_);
  // This comes after all the children are made, because _redraw writes to them without a null
  // check.
  _redraw();
  launch(_readTexts());
}

// The stored texts come in once per run; a text known from them shows when they arrive.
QCoro::Task<> VoiceBubble::_readTexts() {
  QPointer<VoiceBubble> self(this);
  co_await VoiceTexts::read();
  if (self) self->_redraw();
}

// The player goes before anything else: its callbacks hold a raw pointer to this bubble, and the
// file is deleted only once the player that reads it is gone.
VoiceBubble::~VoiceBubble() {
  player_.reset();
  _clean();
}

// Gaining an id can bring up the text chip and a stored text, since both depend on it, so the
// widgets are filled again.
void VoiceBubble::setMessageId(const QString& messageId) {
  if (messageId == messageId_) return;
  messageId_ = messageId;
  _redraw();
}

QWidget* VoiceBubble::playButton() const { return play_; }
QWidget* VoiceBubble::speedChip() const { return speedChip_; }
// isVisibleTo tells whether the chip would show if the bubble did, so the answer also holds while
// the bubble itself is hidden.
QWidget* VoiceBubble::textChip() const { return textChip_->isVisibleTo(this) ? textChip_ : nullptr; }

// showText_ starts as true, so a text that is already stored shows without a tap; the flag alone
// shows nothing until there is a text for this id.
bool VoiceBubble::textShown() const { return showText_ && VoiceTexts::has(messageId_) && !messageId_.isEmpty(); }

QString VoiceBubble::clockText() const {
  // A message of 75 seconds shows its full length at rest, zero just after the start and 30
  // seconds when paused there.
  return voiceClock(playing_ || position_ > 0 ? position_ : static_cast<int>(media_.duration));
}

// A length below one second would divide by zero or less, so it counts as no progress. The clamp
// covers a player that runs past the stated length: second 31 of 30 gives 1.0.
double VoiceBubble::progress() const {
  if (media_.duration < 1) return 0;
  return std::clamp(static_cast<double>(position_) / static_cast<double>(media_.duration), 0.0, 1.0);
}

void VoiceBubble::_redraw() {
  play_->setBusy(busy_);
  play_->setPlaying(playing_);
  const QString tip = playing_ ? zv::tr("Pause", "Simamisha") : zv::tr("Play", "Cheza");
  play_->setToolTip(tip);
  play_->setAccessibleName(tip);
  wave_->set(progress(), clockText());
  // The cast prints 1.0 and 2.0 as 1x and 2x; 1.5 has its own text because the cast would cut it
  // to 1.
  speedChip_->setLabel((speed_ == 1.5 ? QStringLiteral("1.5") : QString::number(static_cast<int>(speed_))) +
                       QLatin1Char('x'));
  speedChip_->setToolTip(zv::tr("Speed", "Kasi"));
  // The request and the stored text both go by message id, so a message still waiting for its id
  // gets no chip even where the server offers speech.
  const bool offered = core_->features().speech && !messageId_.isEmpty();
  textChip_->setVisible(offered);
  textChip_->setBusy(transcribing_);
  textChip_->setLabel(textShown() ? zv::tr("Hide text", "Ficha maandishi")
                                  : zv::tr("Turn into text", "Geuza kuwa maandishi"));
  const bool show = textShown();
  if (show) textBox_->setText(VoiceTexts::get(messageId_).value_or(QString()));
  textBox_->setVisible(show);
  // The text box may have come or gone, which changes the height that sizeHint reports.
  updateGeometry();
}

void VoiceBubble::_say(const QString& text) {
  // A hidden bubble drops the notice. The qualified name reaches the free function; without it the
  // method would be meant.
  if (isVisible()) zv::_say(this, text);
}

void VoiceBubble::_clean() {
  // file_ is emptied before the removal, so file() no longer names a file that is going away and a
  // second call finds nothing to delete.
  const QString file = std::exchange(file_, QString());
  removeQuietly(file);
}

// Runs at the end of the audio and after a player error. With file_ empty the next press cannot
// resume, so it fetches the audio again, while the player object is kept for it.
void VoiceBubble::_ended() {
  _clean();
  playing_ = false;
  position_ = 0;
  _redraw();
}

void VoiceBubble::_setRate() {
  // Whenever the chip and the player differ, 1x included: a speed changed while paused holds on resume.
  if (!player_ || speed_ == playerRate_) return;
  try {
    player_->setRate(speed_);
    // Noted only after setRate returns: when it throws, the two speeds still differ and the next
    // call tries again.
    playerRate_ = speed_;
  } catch (...) {
    // Playback goes on at the player's own rate.
  }
}

// The cases are tried in order: a press while busy is ignored, a playing message pauses, a paused
// one resumes, and otherwise the audio is fetched and started.
QCoro::Task<> VoiceBubble::_press() {
  if (busy_) co_return;
  if (playing_) {
    if (player_) player_->pause();
    playing_ = false;
    _redraw();
    co_return;
  }
  // A paused message still has its file and player, so it goes on from its place without another
  // fetch.
  if (!file_.isEmpty() && player_) {
    player_->resume();
    _setRate();
    playing_ = true;
    _redraw();
    co_return;
  }
  QPointer<VoiceBubble> self(this);
  busy_ = true;
  _redraw();
  // These copies live in the coroutine, so the fetch keeps its core, thread and media even when
  // the bubble is deleted meanwhile.
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  const ChatMedia media = media_;
  QString failure;
  bool failed = false;
  try {
    const QByteArray bytes = co_await core->openMedia(thread, media);
    if (!self) co_return;
    const QString folder = privateFilesFolder();
    if (folder.isEmpty()) throw std::runtime_error("no private folder");
    // The write runs on the pool so that a slow disk does not freeze the window; the worker gets
    // its own copies and does not touch the bubble.
    const QString path = co_await QtConcurrent::run(&workPool(), writeAudio, folder, voiceExtension(media.mime), bytes);
    if (path.isEmpty()) throw std::runtime_error("the audio could not be written");
    // The bubble was deleted during the write, and no one else knows this path, so the file has to
    // be removed here.
    if (!self) {
      removeQuietly(path);
      co_return;
    }
    // Set before the player is made, so that if a later step throws, the _clean below finds the
    // file.
    self->file_ = path;
    if (!self->player_) {
      const auto playback = hostPlugin<AudioPlaybackPlugin>();
      self->player_ = playback ? playback->newPlayer() : nullptr;
      if (!self->player_) throw std::runtime_error("no audio player");
      // A new player is taken to run at 1.0, so the _setRate below has nothing to do at normal
      // speed.
      self->playerRate_ = 1.0;
      VoiceBubble* bubble = self.data();
      self->player_->onPosition = [bubble](qint64 ms) {
        // The player reports milliseconds and the bubble keeps whole seconds: 12900 becomes 12.
        bubble->position_ = static_cast<int>(ms / 1000);
        bubble->_redraw();
      };
      self->player_->onEnd = [bubble] { bubble->_ended(); };
      self->player_->onError = [bubble](const QString&) {
        bubble->_say(zv::tr("This voice message could not be played.", "Ujumbe huu wa sauti haukuweza kuchezwa."));
        bubble->_ended();
      };
    }
    self->player_->play(path);
    self->_setRate();
    self->playing_ = true;
  } catch (const ApiException& error) {
    failed = true;
    // An ApiException brings its own message to show; other failures get the general sentence
    // below.
    failure = error.message();
  } catch (...) {
    failed = true;
    failure = zv::tr("This voice message could not be played.", "Ujumbe huu wa sauti haukuweza kuchezwa.");
  }
  // A throw can also arrive after the bubble is gone, for example from a late failure of the
  // fetch, so the check is repeated before the common ending.
  if (!self) co_return;
  if (failed) {
    self->_say(failure);
    // Removes a file that was written but could not be played; when the failure came earlier,
    // file_ is empty and nothing happens.
    self->_clean();
  }
  self->busy_ = false;
  self->_redraw();
}

void VoiceBubble::_cycleSpeed() {
  // The three speeds are exact in a double, so comparing them with == works.
  speed_ = speed_ == 1.0 ? 1.5 : speed_ == 1.5 ? 2.0 : 1.0;
  _redraw();
  if (playing_) _setRate();
}

// Shows the explanation and waits for the answer; storing a yes is left to the caller.
QCoro::Task<bool> VoiceBubble::_consent() {
  QPointer<VoiceBubble> self(this);
  auto* body = new QWidget;
  auto* column = flushColumn(body, 10);
  auto* text = new QLabel(zv::tr("Only you will see the text. It may have mistakes, so listen if it matters.",
                                 "Ni wewe tu utakayeona maandishi. Yanaweza kuwa na makosa, kwa hiyo sikiliza kama ni muhimu."),
                          body);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setFont(zvFont(14));
  column->addWidget(text);
  auto* small = new QLabel(
      zv::tr("To do this, the voice message leaves end-to-end encryption: it goes through Zelvoran to ElevenLabs, a "
             "speech company, and ElevenLabs may keep it under its own rules. Zelvoran does not keep the voice or the "
             "text. Do not use this for secrets.",
             "Ili kufanya hivi, ujumbe wa sauti unatoka kwenye end-to-end encryption: unapita Zelvoran kwenda "
             "ElevenLabs, kampuni ya sauti, na ElevenLabs inaweza kuuhifadhi kwa sheria zake. Zelvoran haihifadhi sauti "
             "wala maandishi. Usitumie hii kwa siri."),
      body);
  small->setTextFormat(Qt::PlainText);
  small->setWordWrap(true);
  small->setFont(zvFont(12));
  small->setStyleSheet(QStringLiteral("color: %1").arg(Zv::muted().name()));
  column->addWidget(small);
  auto* cancel = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), {}, ZvWindowButton::Kind::Plain, {}, body);
  auto* go = new ZvWindowButton(zv::tr("Continue", "Endelea"), {}, ZvWindowButton::Kind::Primary, {}, body);
  cancel->setObjectName("zvConsentCancel");
  go->setObjectName("zvConsentContinue");
  // The action needs the button's own pointer, so it is set once the button exists. The value
  // given to closeZvWindow is the answer awaited below.
  cancel->setAction([cancel] { closeZvWindow(cancel, false); });
  go->setAction([go] { closeZvWindow(go, true); });
  column->addWidget(go);
  column->addWidget(cancel);
  const QVariant answer = co_await showZvWindow(this, trTitle("Turn into text", "Geuza kuwa maandishi"), kCaptions,
                                                Zv::avatar(0), body);
  // An answer that is not a bool, such as an empty one, counts as a refusal.
  co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

// With a text already stored, a tap only shows or hides it. Otherwise it asks for consent if none
// is stored, fetches the audio, sends it to the server and stores the words that come back.
QCoro::Task<> VoiceBubble::_toText() {
  if (messageId_.isEmpty() || transcribing_) co_return;
  QPointer<VoiceBubble> self(this);
  co_await VoiceTexts::read();
  if (!self) co_return;
  // The id is fixed here, so the words are stored under the id they were asked for even if
  // setMessageId changes the bubble's during the request.
  const QString messageId = self->messageId_;
  if (VoiceTexts::has(messageId)) {
    self->showText_ = !self->showText_;
    self->_redraw();
    co_return;
  }
  std::optional<QString> agreed;
  try {
    agreed = co_await Vault::setting(QStringLiteral("voice_text_ok"));
  } catch (...) {
    // A setting that cannot be read counts as no consent: the question is asked again before any
    // audio is sent.
    agreed.reset();
  }
  if (!self) co_return;
  if (agreed.value_or(QString()) != QLatin1String("yes")) {
    if (!self->isVisible()) co_return;
    const bool yes = co_await self->_consent();
    if (!yes) co_return;
    // Reached even when the bubble was deleted behind the window, because the consent also counts
    // for other voice messages.
    launch(agreeQuietly());
  }
  // The window may have stood open for long; if the bubble was deleted or hidden meanwhile,
  // nothing is sent.
  if (!self || !self->isVisible()) co_return;
  self->transcribing_ = true;
  self->_redraw();
  const std::shared_ptr<ChatCore> core = self->core_;
  const ThreadPtr thread = self->thread_;
  const ChatMedia media = self->media_;
  QString problem;
  try {
    const QByteArray bytes = co_await core->openMedia(thread, media);
    const ApiQuery query{{QStringLiteral("conv"), thread->id()},
                         {QStringLiteral("message"), messageId},
                         {QStringLiteral("seconds"), QString::number(media.duration)},
                         {QStringLiteral("type"), media.mime.isEmpty() ? QStringLiteral("audio/mp4") : media.mime}};
    const Json reply = co_await core->api().postBytes(QStringLiteral("tool_transcribe"), query, bytes);
    const auto said = reply.find("text");
    // A missing text, one that is not a string and one of spaces only all end up empty here and
    // lead to the same notice.
    const QString words = said != reply.end() && said->is_string()
                              ? QString::fromStdString(said->get<std::string>()).trimmed()
                              : QString();
    if (words.isEmpty()) {
      problem = zv::tr("No words were heard in this voice message.", "Hakuna maneno yaliyosikika kwenye ujumbe huu wa sauti.");
    } else {
      // The words are stored even when the bubble is gone, so a later bubble of this message can
      // show them; only the flag needs the bubble.
      VoiceTexts::put(messageId, words);
      if (self) self->showText_ = true;
    }
  } catch (const ApiException& error) {
    problem = error.message();
  } catch (...) {
    problem = zv::tr("Could not turn this into text. Try again.", "Imeshindikana kugeuza kuwa maandishi. Jaribu tena.");
  }
  if (!self) co_return;
  if (!problem.isEmpty()) self->_say(problem);
  // Success and failure both pass here, so the chip's spinner ends either way.
  self->transcribing_ = false;
  self->_redraw();
}

}  // namespace zv
