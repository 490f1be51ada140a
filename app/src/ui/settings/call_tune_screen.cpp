/*
 * Lets the user pick a song, choose where the cut starts, hear it, and save it with a name and two
 * switches. A newly chosen file is held in path_; while that is empty the page works on the tune
 * in the account record instead. build() lays out whichever case holds, and refresh() updates only
 * what changes in place: the playing and busy states, the start time and the error. The tasks are
 * coroutines that hold a QPointer, because the page can be destroyed while they wait.
 */
#include "ui/settings/call_tune_screen.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QSlider>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "calls/call_tune.h"
#include "chat_core/chat_core.h"
#include "chat/desktop_alerts.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/frame.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/round_box.h"
#include "ui/settings/settings_parts.h"

namespace zv {

namespace {

constexpr int kTuneNameMax = 80;

QString unopenedSongText() {
  return zv::tr("This song could not be opened. Try an MP3 or M4A file.",
                "Wimbo huu haukuweza kufunguliwa. Jaribu faili la MP3 au M4A.");
}

// The host's audio player, from the bytes in memory. Its end and failures are told after the
// callback returns: the screen may stop (and so drop) the player in answer.
class HostTunePlayer : public TunePlayer {
 public:
  using TunePlayer::TunePlayer;
  // Any earlier sound is stopped first. The answer is false when the bytes have no WAV header, the
  // host offers no player or the player throws, and player_ is then left empty. The caller turns
  // false into the error text.
  bool play(const QByteArray& wav) override {
    stop();
    if (!looksLikeWav(wav)) return false;
    const auto playback = hostPlugin<AudioPlaybackPlugin>();
    player_ = playback ? playback->newPlayer() : nullptr;
    if (!player_) return false;
    const QPointer<HostTunePlayer> self(this);
    const auto ended = [self] {
      QMetaObject::invokeMethod(
          self, [self] { if (self) emit self->ended(); }, Qt::QueuedConnection);
    };
    player_->onEnd = ended;
    // A failure while playing is told the same way as reaching the end, so the page returns its
    // button to "Listen" in both cases.
    player_->onError = [ended](const QString&) { ended(); };
    try {
      player_->playBytes(wav, QStringLiteral("audio/wav"), false);
    } catch (const std::exception&) {
      player_.reset();
      return false;
    }
    return true;
  }
  // The player is destroyed, not paused, so play() makes a new one each time.
  void stop() override { player_.reset(); }

 private:
  std::unique_ptr<AudioPlayer> player_;
};

// A cancelled dialog and a host without file selection both give no value, and _choose() treats
// the two alike.
QCoro::Task<std::optional<QString>> pickTuneFromHost() {
  const auto files = hostPlugin<FileSelectionPlugin>();
  if (!files) co_return std::nullopt;
  const QStringList filters{zv::tr("Songs", "Nyimbo") + QLatin1String(" (*.mp3 *.m4a *.wav *.aac *.ogg)")};
  const QStringList chosen = co_await files->openFiles(zv::tr("Choose a song", "Chagua wimbo"), filters, false);
  if (chosen.isEmpty()) co_return std::nullopt;
  co_return chosen.first();
}

// The choose row: a folder icon, the title and the note under it.
class TuneChooseRow : public ZvPressable {
 public:
  TuneChooseRow(const QString& title, Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setObjectName("zvTuneChoose");
    setText(title);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    // Keeps clear the area where paintEvent() draws the folder icon, from 12 to 48. The words
    // start 12 further on at the earliest only if a gap is added here, so change the two widths
    // together.
    row->addSpacing(36);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(settingsLabel(title, zvFont(14.5, QFont::DemiBold), Zv::text(), this));
    words->addWidget(settingsLabel(zv::tr("MP3, M4A or WAV from this phone", "MP3, M4A au WAV kutoka simu hii"),
                                   zvFont(12.5), Zv::muted(), this));
    row->addLayout(words, 1);
    // The labels lie over the button, so they let presses through to it. The call comes after both
    // are made because it reaches only children that already exist.
    for (auto* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override { return layout()->sizeHint().expandedTo({0, 60}); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundBox(p, QRectF(rect()), 12, stateWash(false));
    // Set after the background is painted, so only the icon fades while the row is disabled or
    // busy.
    if (!isEnabled() || busy()) p.setOpacity(0.5);
    paintIcon(p, QRectF(12, 0, 36, height()), settingsIcons::folder, 18, Zv::gold());
  }
};

// The saved tune: a music icon, its title and the listen button, on a rounded card.
class TuneCard : public QWidget {
 public:
  explicit TuneCard(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("zvTuneCard"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(card, Zv::surface2());
    // The icon ends at 40, and the row that build() puts on this card has a left margin of 48 to
    // stay clear of it.
    paintIcon(p, QRectF(12, 0, 28, height()), settingsIcons::music, 18, Zv::gold());
  }
};

}  // namespace

// Checks the header only: at least 44 bytes, the length of a plain PCM WAV header, with "RIFF" at
// the start and "WAVE" at offset 8, after the four size bytes. A true answer does not promise that
// the sound itself can be played.
bool looksLikeWav(const QByteArray& bytes) {
  return bytes.size() >= 44 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

CallTuneScreen::CallTuneScreen(std::shared_ptr<ChatCore> core, TunePlayerFactory player, TunePicker picker,
                               QWidget* parent)
    : ZvPage(parent),
      core_(std::move(core)),
      makePlayer_(std::move(player)),
      picker_(picker ? std::move(picker) : TunePicker(pickTuneFromHost)) {
  setObjectName("zvCallTuneScreen");
  // Done before build(), which creates the name field and the switches from these members. It is
  // not repeated on a rebuild, so edits not yet saved are kept.
  if (const Json* tune = record()) {
    name_ = text(*tune, "title").value_or(QString());
    forMe_ = tuneSwitchOn(*tune, "for_me");
    forCallers_ = tuneSwitchOn(*tune, "for_callers");
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  build();
}

CallTuneScreen::~CallTuneScreen() {
  if (player_) player_->stop();
}

// The pointer leads into the account data behind core_->me(), so use it at once and do not hold it
// across a wait or a setMe(). Null means there is no tune, or that the entry is not an object.
const Json* CallTuneScreen::record() const {
  const Json& me = core_->me();
  const auto it = me.find("tune");
  return it != me.end() && it->is_object() ? &*it : nullptr;
}

// Made at first use and then kept, so `ended` is connected once however often the user listens. A
// factory passed to the constructor takes the place of the host player.
TunePlayer* CallTuneScreen::player() {
  if (!player_) {
    player_ = makePlayer_ ? makePlayer_(this) : new HostTunePlayer(this);
    connect(player_, &TunePlayer::ended, this, [this] {
      playing_ = false;
      refresh();
    });
  }
  return player_;
}

// The widgets are thrown away, but the chosen file, the start, the typed name and the switches
// live in members that the widgets keep up to date, so build() can show them again.
void CallTuneScreen::rebuild() {
  delete content_;
  build();
}

void CallTuneScreen::build() {
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  QVBoxLayout* column = settingsPageFrame(content_, zv::tr("Call tune", "Mlio wa simu"), [this] { finish(); });
  column->addWidget(settingsLabel(zv::tr("Choose a song for your calls. The people who call you hear it while they wait.",
                                         "Chagua wimbo kwa simu zako. Watu wanaokupigia wanausikia wakisubiri."),
                                  zvFont(14), Zv::muted()));
  const Json* tune = record();
  // These widgets exist in some states only, and the old ones were deleted with the previous
  // content. Clearing the pointers first lets refresh() tell by a null test what is on the page;
  // nameField_ and removeButton_ are cleared further down in the same way.
  listen_ = nullptr;
  slider_ = nullptr;
  startLabel_ = nullptr;
  // There are three cases: a saved tune with no new file shows this card, neither shows the "No
  // song yet" note, and a new file skips both in favour of the start controls below.
  if (tune && !path_) {
    auto* card = new TuneCard;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(48, 10, 8, 10);
    const QString title = text(*tune, "title").value_or(QString());
    auto* name = settingsLabel(title.isEmpty() ? zv::tr("Your song", "Wimbo wako") : title, zvFont(15, QFont::DemiBold),
                               Zv::text(), card);
    name->setObjectName("zvTuneTitle");
    row->addWidget(name, 1);
    listen_ = new SettingsTextButton(settingsIcons::play, QString(), Zv::gold(), [this] { launch(_listen(true)); }, card);
    row->addWidget(listen_);
    column->addWidget(card);
  } else if (!path_) {
    auto* none = settingsLabel(zv::tr("No song yet. Calls ring with the normal tones.",
                                      "Bado hakuna wimbo. Simu zinalia kwa milio ya kawaida."),
                               zvFont(14), Zv::muted());
    none->setObjectName("zvTuneNone");
    column->addWidget(none);
  }
  chooseRow_ = new TuneChooseRow(!tune && !path_ ? zv::tr("Choose a song", "Chagua wimbo")
                                                 : zv::tr("Choose another song", "Chagua wimbo mwingine"),
                                 [this] { launch(_choose()); }, content_);
  column->addWidget(chooseRow_);

  if (path_) {
    auto* row = new QHBoxLayout;
    row->addWidget(settingsLabel(zv::tr("Start from", "Anza kutoka"), zvFont(14.5, QFont::DemiBold), Zv::text()));
    startLabel_ = settingsLabel(QString(), zvFont(14.5, QFont::Bold), Zv::gold());
    startLabel_->setObjectName("zvTuneStart");
    row->addWidget(startLabel_, 1);
    listen_ = new SettingsTextButton(settingsIcons::play, QString(), Zv::gold(), [this] { launch(_listen(false)); });
    row->addWidget(listen_);
    column->addLayout(row);
    // A song no longer than the cut has nothing to choose, so it gets no slider. Otherwise the
    // range ends where a full cut still fits: with the 30 seconds named in the label below, a song
    // of 95.4 seconds gives 0 to 65.
    if (length_ > kTuneSeconds) {
      slider_ = new QSlider(Qt::Horizontal);
      slider_->setObjectName("zvTuneSlider");
      slider_->setRange(0, int(std::floor(length_ - kTuneSeconds)));
      // Set before the signal is connected. Otherwise setStart() could run here and call
      // refresh(), which uses the error label and the save button before this build has made them.
      slider_->setValue(start_);
      slider_->setStyleSheet(QStringLiteral(
          "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
          "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
          "QSlider::handle:horizontal { background: %2; width: 18px; height: 18px; margin: -7px 0; border-radius: 9px; }")
                                 .arg(Zv::borderStrong().name(QColor::HexArgb), Zv::gold().name(QColor::HexArgb)));
      connect(slider_, &QSlider::valueChanged, this, [this](int value) { setStart(value); });
      column->addWidget(slider_);
    }
    column->addWidget(settingsLabel(zv::tr("We use 30 seconds from here.", "Tunatumia sekunde 30 kuanzia hapa."),
                                    zvFont(12.5), Zv::muted()));
  }
  if (listen_) listen_->setObjectName("zvTuneListen");

  nameField_ = nullptr;
  if (tune || path_) {
    auto* label = settingsLabel(zv::tr("Song name", "Jina la wimbo"), zvFont(13, QFont::DemiBold), Zv::muted());
    nameField_ = new QLineEdit(name_);
    nameField_->setObjectName("zvTuneName");
    limitField(nameField_, kTuneNameMax);
    nameField_->setMinimumHeight(44);
    nameField_->setFont(zvFont(15));
    label->setBuddy(nameField_);
    // Saving and rebuilding read name_ and not the field, so each edit has to be copied across at
    // once.
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& typed) { name_ = typed; });
    column->addSpacing(4);
    column->addWidget(label);
    column->addWidget(nameField_);
  }

  // Captures by reference, which is fine for a helper called only within build(). `set` is moved
  // into the connection and outlives it, so the functions passed in capture the page and no
  // locals. The switch gets its state before the connection is made, so building it does not call
  // `set`.
  auto addSwitch = [&](const char* name, const QString& title, const QString& note, bool on, std::function<void(bool)> set) {
    auto* row = new QHBoxLayout;
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(settingsLabel(title, zvFont(14.5, QFont::DemiBold), Zv::text()));
    words->addWidget(settingsLabel(note, zvFont(12.5), Zv::muted()));
    row->addLayout(words, 1);
    auto* toggle = new SettingsSwitch(on);
    toggle->setObjectName(name);
    toggle->setAccessibleName(title);
    connect(toggle, &QAbstractButton::toggled, this, std::move(set));
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    column->addSpacing(6);
    column->addLayout(row);
  };
  addSwitch("zvTuneForMe", zv::tr("Ring with it when someone calls me", "Lia nao mtu akinipigia"),
            zv::tr("When the app is open. With the app closed, your phone rings with its own ringtone.",
                   "App ikiwa wazi. App ikiwa imefungwa, simu yako inalia kwa mlio wake."),
            forMe_, [this](bool on) { forMe_ = on; });
  addSwitch("zvTuneForCallers", zv::tr("Callers hear it", "Wanaokupigia wanausikia"),
            zv::tr("People who call you hear it while your phone rings", "Watu wanaokupigia wanausikia simu yako ikilia"),
            forCallers_, [this](bool on) { forCallers_ = on; });

  column->addSpacing(6);
  column->addWidget(settingsLabel(zv::tr("Use a song you are allowed to share, because the people who call you will hear it.",
                                         "Tumia wimbo unaoruhusiwa kuushirikisha, kwa sababu wanaokupigia watausikia."),
                                  zvFont(12.5), Zv::dim()));
  errorLabel_ = settingsLabel(QString(), zvFont(13.5), Zv::bad());
  errorLabel_->setObjectName("zvTuneError");
  column->addWidget(errorLabel_);
  saveButton_ = new BrandButton(zv::tr("Save", "Hifadhi"), [this] { launch(_save()); });
  saveButton_->setObjectName("zvSaveButton");
  column->addWidget(saveButton_);
  removeButton_ = nullptr;
  // Tied to the saved tune and not to path_: a file that was only just chosen has nothing on the
  // server to remove.
  if (tune) {
    removeButton_ = new SettingsTextButton(icons::trash, zv::tr("Remove my song", "Ondoa wimbo wangu"), Zv::bad(),
                                           [this] { launch(_remove()); });
    removeButton_->setObjectName("zvTuneRemove");
    column->addWidget(removeButton_, 0, Qt::AlignHCenter);
  }
  column->addStretch();
  // Has to come last, since refresh() uses the choose row, the save button and the error label
  // without a null test.
  refresh();
}

void CallTuneScreen::refresh() {
  if (listen_) {
    listen_->setIcon(playing_ ? settingsIcons::stop : settingsIcons::play);
    listen_->setText(playing_ ? zv::tr("Stop", "Simamisha") : zv::tr("Listen", "Sikiliza"));
    listen_->setAccessibleName(listen_->text());
    listen_->setEnabled(!busy_);
    // "Listen" and "Stop" differ in width, so the layout is told to ask for the button's size
    // again.
    listen_->updateGeometry();
  }
  if (startLabel_) startLabel_->setText(tuneMmss(start_));
  chooseRow_->setEnabled(!busy_);
  saveButton_->setBusy(busy_);
  if (removeButton_) removeButton_->setEnabled(!busy_);
  errorLabel_->setText(error_);
  errorLabel_->setVisible(!error_.isEmpty());
}

// Leaves busy_ as it is. A caller that set it must clear it first, or the refresh here keeps the
// controls disabled under the message.
void CallTuneScreen::setError(const QString& text) {
  error_ = text;
  refresh();
}

// A sound already playing was cut from the old start, so it is stopped. Negative values become 0;
// the upper end is held by the slider's range and not checked here.
void CallTuneScreen::setStart(int seconds) {
  _stop();
  start_ = std::max(0, seconds);
  refresh();
}

void CallTuneScreen::_stop() {
  if (player_) player_->stop();
  // Cleared by hand, because HostTunePlayer::stop() drops its player without emitting `ended`
  // itself.
  playing_ = false;
  refresh();
}

QCoro::Task<> CallTuneScreen::_choose() {
  if (busy_) co_return;
  _stop();
  if (kDesktop()) {
    setError(zv::tr("Choose your call tune in the Zelvoran phone app.", "Chagua mlio wa simu kwenye app ya Zelvoran ya simu."));
    co_return;
  }
  QPointer<CallTuneScreen> self(this);
  const std::optional<QString> path = co_await picker_();
  // Cancelling leaves an earlier choice, its name and its start untouched.
  if (!self || !path || path->isEmpty()) co_return;
  // The size is tested before tuneInfo() is asked to open the file, so an oversized one costs no
  // more than a look at its file entry.
  if (QFileInfo(*path).size() > kTuneFileMax) {
    self->setError(zv::tr("This file is too big. Choose a song under 25 MB.", "Faili hili ni kubwa mno. Chagua wimbo chini ya MB 25."));
    co_return;
  }
  double length = 0;
  try {
    length = co_await tuneInfo(*path);
  } catch (const std::exception&) {
    if (self) self->setError(unopenedSongText());
    co_return;
  }
  if (!self) co_return;
  // The new song's state is set in one go after the last wait, so a failure above leaves the
  // previous song complete.
  self->path_ = *path;
  self->length_ = length;
  self->start_ = tuneStartFor(length);
  // Takes off the last extension only: "my.song.mp3" becomes "my.song".
  self->name_ = QFileInfo(*path).fileName().remove(QRegularExpression(QStringLiteral("\\.[^.]+$")));
  self->error_.clear();
  // A rebuild and not a refresh, because setting path_ changes which widgets belong on the page.
  self->rebuild();
}

QCoro::Task<QByteArray> CallTuneScreen::_cut() {
  // Path and start are copied before the wait, so moving the slider or closing the page does not
  // alter a cut under way.
  const QString path = path_.value_or(QString());
  const double start = start_;
  co_return co_await cutTune(path, start);
}

// Works as a toggle: while a sound plays, a press stops it and fetches nothing. With `mine` the
// saved tune comes from the server, otherwise a fresh cut is made from the chosen file.
QCoro::Task<> CallTuneScreen::_listen(bool mine) {
  if (playing_) {
    _stop();
    co_return;
  }
  if (busy_) co_return;
  busy_ = true;
  refresh();
  QPointer<CallTuneScreen> self(this);
  // This copy keeps the core alive through the request even if the page, and core_ with it, is
  // destroyed.
  std::shared_ptr<ChatCore> core = core_;
  QString failure;
  QByteArray audio;
  try {
    if (mine) {
      const std::optional<QByteArray> saved = co_await core->api().getBytes(QStringLiteral("tune"));
      if (!saved || saved->isEmpty())
        throw ApiException(zv::tr("Your song could not be played.", "Wimbo wako haukuweza kuchezwa."), 0);
      audio = *saved;
    } else {
      audio = co_await _cut();
    }
  } catch (const ApiException& e) {
    failure = e.message();
  } catch (const std::exception&) {
    failure = unopenedSongText();
  }
  if (!self) co_return;
  // play() is tried only when the bytes arrived without a failure. If it returns false, the
  // message is the one used for a song that could not be opened.
  if (failure.isEmpty() && !self->player()->play(audio)) failure = unopenedSongText();
  self->playing_ = failure.isEmpty();
  self->busy_ = false;
  if (!failure.isEmpty()) self->error_ = failure;
  self->refresh();
}

QCoro::Task<> CallTuneScreen::_save() {
  if (busy_) co_return;
  _stop();
  busy_ = true;
  error_.clear();
  refresh();
  QPointer<CallTuneScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  // With neither a new file nor a saved tune there is nothing to send. busy_ is cleared before
  // setError() so that its refresh enables the controls again.
  if (!path_ && !record()) {
    busy_ = false;
    setError(zv::tr("Choose a song first.", "Chagua wimbo kwanza."));
    co_return;
  }
  LayerSend sending(this);
  QString failure;
  try {
    Json reply;
    // With no new file, only the name and the switches are sent, as a JSON body. With one, the
    // audio takes up the body, so the same three values travel in the query as text.
    if (!path_) {
      Json body = Json::object();
      body["title"] = name_.trimmed().toStdString();
      body["for_me"] = forMe_ ? 1 : 0;
      body["for_callers"] = forCallers_ ? 1 : 0;
      reply = co_await core->api().post(QStringLiteral("tune_settings"), std::move(body));
    } else {
      const QByteArray audio = co_await _cut();
      // The lines below read members of the page, so it must still be there. Leaving during the
      // cut therefore uploads nothing.
      if (!self) co_return;
      // The switches and the name as they are when the request is built.
      const ApiQuery query{{QStringLiteral("title"), self->name_.trimmed()},
                           {QStringLiteral("for_me"), self->forMe_ ? QStringLiteral("1") : QStringLiteral("0")},
                           {QStringLiteral("for_callers"), self->forCallers_ ? QStringLiteral("1") : QStringLiteral("0")}};
      reply = co_await core->api().postBytes(QStringLiteral("tune_save"), query, audio);
    }
    // Goes through the local `core`, so the new account record is stored even if the page closed
    // during the request. A reply without a `me` object leaves the record as it was.
    if (const auto me = reply.find("me"); me != reply.end() && me->is_object()) core->setMe(*me);
  } catch (const ApiException& e) {
    failure = e.message();
  } catch (const std::exception&) {
    failure = zv::tr("This song could not be used. Choose another one.", "Wimbo huu haukuweza kutumika. Chagua mwingine.");
  }
  // From here on the page is needed: a failure keeps it open with the message, and success closes
  // it.
  if (!self) co_return;
  self->busy_ = false;
  if (!failure.isEmpty()) {
    self->setError(failure);
    co_return;
  }
  _say(self, zv::tr("Call tune saved", "Mlio wa simu umehifadhiwa"));
  self->finish(true);
}

QCoro::Task<> CallTuneScreen::_remove() {
  if (busy_) co_return;
  _stop();
  QPointer<CallTuneScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  LayerSend sending(this);
  try {
    const Json reply = co_await core->api().post(QStringLiteral("tune_delete"), Json::object());
    // Replaces the account record, from which record() reads the tune, before the page reports the
    // removal and closes.
    if (const auto me = reply.find("me"); me != reply.end() && me->is_object()) core->setMe(*me);
  } catch (const ApiException& e) {
    // The page stays open with the server's message, and the account record is not replaced.
    if (self) self->setError(e.message());
    co_return;
  }
  if (!self) co_return;
  _say(self, zv::tr("Call tune removed", "Mlio wa simu umeondolewa"));
  self->finish(true);
}

}  // namespace zv
