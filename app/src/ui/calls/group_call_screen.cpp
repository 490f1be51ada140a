/*
 * Shows a group call from the first ring to the last tile: a page that rings, a bar that offers a
 * running call, a coroutine that joins it, and the view with a grid of members and a row of
 * controls. A tap on the bar runs openGroupCall, which joins and pushes the view; the ringing page
 * only finishes with an answer and joins nothing itself. In the view the controls act on the
 * shared call object, its changed signal leads to _changed, and rebuild copies the call's state
 * into the header, tiles and controls. Tiles and controls paint the values last given to them,
 * except that new video frames repaint a tile directly. Which member has the focus is known to the
 * view alone.
 */
#include "ui/calls/group_call_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "base/async.h"
#include "calls/call_manager.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/icons.h"
#include "base/text_lines.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/system_alert.h"
#include "ui/kit/tokens.h"

namespace zv {

namespace {

constexpr ZvIcon kMicSlash{0xf131};
constexpr ZvIcon kVideoSlash{0xf4e2};
constexpr ZvIcon kSpeaker{0xf028};
constexpr ZvIcon kPhoneSlash{0xf3dd};
const QColor kCallBg(0x0b, 0x14, 0x1f);
const QColor kGreen(0x16, 0xa3, 0x4a);
const QColor kRed(0xdc, 0x26, 0x26);
const QColor kBarGreen(0x06, 0x5f, 0x46);

// Plain text is set because QLabel otherwise guesses the format, and a group name that looks like
// HTML would be rendered as markup.
QLabel* plainLabel(QWidget* parent, int pixelSize, bool bold = false) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  return label;
}

// The font comes from the icon itself, since the text is a glyph that an ordinary font may not
// have.
QLabel* iconLabel(QWidget* parent, ZvIcon icon, int pixelSize) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = iconFont(icon, pixelSize);
  label->setFont(font);
  label->setText(icon.text());
  label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  return label;
}

// A group call's conversation always has the group look.
AvatarInfo threadAvatar(const ChatCore& core, const ChatThread& thread, qreal size) {
  // The two flags are set after _avatarInfo so that they override whatever it chose for this
  // thread.
  AvatarInfo info = _avatarInfo(core, thread, size);
  info.square = true;
  info.group = true;
  return info;
}

}  // namespace

// ---- tile ----

GroupCallTile::GroupCallTile(QString memberId, std::shared_ptr<ZeloApi> api, QWidget* parent)
    : ZvPressable(nullptr, parent), memberId_(std::move(memberId)), api_(std::move(api)) {
  setObjectName("zvGroupCallTile");
  AvatarInfo info;
  info.id = memberId_;
  info.api = api_;
  info.size = 72;
  avatar_ = new ZvAvatar(info, this);
  // The avatar covers the middle of the tile; letting the mouse through makes a press there reach
  // the tile's own action.
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Takes a member's whole state on each rebuild of the screen, so the costlier parts, the avatar
// and the video connection, are touched only when their input differs. The member id is fixed at
// construction and never changes here.
void GroupCallTile::setMember(const QString& name, const QString& avatarUrl, const QString& state, bool muted,
                              rtc::RendererPtr video, bool mirrored) {
  if (name != name_ || avatarUrl != avatarUrl_) {
    // Starting from the present info keeps the id, api and size; only the name and address are
    // replaced. An empty URL becomes no address at all.
    AvatarInfo info = avatar_->info();
    info.name = name;
    info.address = avatarUrl.isEmpty() ? std::nullopt : std::optional<QString>(avatarUrl);
    avatar_->setInfo(std::move(info));
  }
  name_ = name;
  avatarUrl_ = avatarUrl;
  state_ = state;
  muted_ = muted;
  mirrored_ = mirrored;
  if (video_ != video) {
    // The old renderer may live on after the switch, for example when a camera is turned off, so
    // its frames must stop reaching this tile. Without the check for a changed renderer, each
    // rebuild would add one more connection and one more repaint per frame.
    if (video_) disconnect(video_.get(), nullptr, this, nullptr);
    video_ = std::move(video);
    // The first picture can arrive long after setMember, so the choice between avatar and video is
    // made again on each frame.
    if (video_) connect(video_.get(), &rtc::VideoRenderer::frameChanged, this, [this] {
        avatar_->setVisible(!showsVideo());
        update();
      });
  }
  avatar_->setVisible(!showsVideo());
  update();
}

// A renderer alone is not enough: it needs a source and a picture. Until then the tile keeps the
// avatar instead of an empty frame.
bool GroupCallTile::showsVideo() const { return video_ && video_->srcObject() && video_->hasPicture(); }

// "me" is the user's own tile, which has a line only when muted; the empty result makes paintEvent
// skip the line. Any state not named here reads as still connecting. The mute of another member
// shows in this text only once they are connected.
QString GroupCallTile::statusLine(const QString& state, bool muted) {
  if (state == QLatin1String("connected"))
    return muted ? zv::tr("Muted", "Amezima sauti") : zv::tr("In the call", "Yuko kwenye simu");
  if (state == QLatin1String("failed")) return zv::tr("Could not connect", "Haikuweza kuunganika");
  if (state == QLatin1String("me")) return muted ? zv::tr("Muted", "Umezima sauti") : QString();
  return zv::tr("Connecting...", "Inaunganisha...");
}

QString GroupCallTile::statusLine() const { return statusLine(state_, muted_); }

void GroupCallTile::resizeEvent(QResizeEvent*) {
  // Centres the avatar, then lifts it 12 pixels to leave room for the text at the bottom. In a 200
  // by 250 tile a 72-pixel avatar lands at x = 64, y = 89 - 12 = 77.
  const QSize size = avatar_->sizeHint().isValid() ? avatar_->sizeHint() : QSize(72, 72);
  avatar_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2 - 12), size));
}

void GroupCallTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset leaves room for the border: a 3-pixel pen is centred on the path and reaches 1.5
  // pixels outside it, which the widget's edge would otherwise cut off.
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  QPainterPath clip;
  clip.addRoundedRect(box, 14, 14);
  painter.fillPath(clip, QColor(0x1e, 0x29, 0x3b));
  if (showsVideo()) {
    painter.save();
    painter.setClipPath(clip);
    QImage frame = video_->frame();
    if (mirrored_) frame = frame.mirrored(true, false);
    // The picture fills the box and the clip cuts the excess, so there are no bars. A 640 by 480
    // frame in a 160 by 200 box scales to about 267 by 200 and loses some 53 pixels on each side.
    const QSizeF scaled = QSizeF(frame.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
                        scaled.height());
    painter.drawImage(target, frame);
    painter.restore();
  }
  // The bottom edge: microphone, name, status line.
  const bool connected = state_ == QLatin1String("connected");
  qreal x = box.left() + 10;
  const qreal lineY = box.bottom() - 44;
  QFont font = painter.font();
  font.setPixelSize(13);
  font.setBold(true);
  if (muted_) {
    // The icon pushes only the name to the right, by 20 pixels; the status line below stays at the
    // left margin.
    paintIcon(painter, QRectF(x, lineY, 16, 20), kMicSlash, 13, Qt::white);
    x += 20;
  }
  // Set after the icon is drawn, so the name gets this font whatever the icon was painted with.
  // The elided width below is measured with it too.
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QString name = state_ == QLatin1String("me") ? zv::tr("You", "Wewe") : name_;
  painter.drawText(QRectF(x, lineY, box.right() - x - 8, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(oneLine(name), Qt::ElideRight, int(box.right() - x - 8)));
  const QString status = statusLine();
  if (!status.isEmpty()) {
    font.setBold(false);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 190));
    painter.drawText(QRectF(box.left() + 10, lineY + 20, box.width() - 18, 18), Qt::AlignLeft | Qt::AlignVCenter, status);
  }
  // The border follows the connection state alone, so the user's own tile, whose state is "me",
  // keeps the thin pale one.
  painter.setPen(QPen(connected ? kGreen : QColor(255, 255, 255, 40), connected ? 3 : 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(clip);
}

// ---- control ----

GroupCallControl::GroupCallControl(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
  setFixedSize(84, 92);
  setCursor(Qt::PointingHandCursor);
}

void GroupCallControl::set(ZvIcon icon, bool crossed, const QString& label, bool off, bool end) {
  // Only the microphone and the camera have a crossed form; for another icon the flag changes
  // nothing in the picture.
  icon_ = crossed && icon.glyph == icons::microphone.glyph ? kMicSlash
          : crossed && icon.glyph == icons::video.glyph    ? kVideoSlash
                                                           : icon;
  crossed_ = crossed;
  label_ = label;
  off_ = off;
  end_ = end;
  setAccessibleName(label);
  setToolTip(label);
  update();
}

void GroupCallControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // In the fixed 84 by 92 size the disc spans x 13 to 71 and y 2 to 60. The label takes y 66 to
  // 88, so a larger disc or font needs a larger fixed size.
  const QRectF disc((width() - 58) / 2.0, 2, 58, 58);
  // The end look wins over the off look, here and in the wash and icon colours below. The three
  // must agree, or a white icon could land on a white disc.
  const QColor fill = end_ ? kRed : off_ ? Qt::white : QColor(255, 255, 255, 46);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(disc);
  painter.setBrush(stateWash(!off_ || end_));
  painter.drawEllipse(disc);
  paintIcon(painter, disc, icon_, 22, off_ && !end_ ? QColor(0x0f, 0x17, 0x2a) : QColor(Qt::white));
  QFont font = painter.font();
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, disc.bottom() + 6, width(), 22), Qt::AlignHCenter | Qt::AlignTop, label_);
}

// ---- call view ----

int GroupCallScreen::columnsFor(int shown) { return shown <= 1 ? 1 : shown <= 4 ? 2 : 3; }

GroupCallScreen::GroupCallScreen(GroupCallPtr call, QWidget* parent) : ZvPage(parent), call_(std::move(call)) {
  setObjectName("zvGroupCallScreen");
  // A null call is tolerated: the actions check for it, the signal is not connected, and rebuild
  // returns at once, leaving the labels empty.
  fillWith(this, kCallBg);
  avatar_ = new ZvAvatar(AvatarInfo{}, this);
  name_ = plainLabel(this, 17, true);
  status_ = plainLabel(this, 13);
  status_->setObjectName("zvGroupCallStatus");
  lock_ = iconLabel(this, icons::lock, 15);
  lock_->setToolTip(zv::tr("End-to-end encrypted", "Imelindwa kwa encryption"));
  grid_ = new QWidget(this);
  QPointer<GroupCallScreen> self(this);
  mic_ = new GroupCallControl([this] { if (call_) call_->toggleMute(); }, this);
  // Checked at the tap as well, although rebuild hides this button in a voice call.
  camera_ = new GroupCallControl([this] { if (call_ && call_->videoAllowed()) call_->toggleCamera(); }, this);
  speaker_ = new GroupCallControl([this] { if (call_) call_->toggleSpeaker(); }, this);
  leave_ = new GroupCallControl([this] { if (call_) call_->end(); }, this);
  mic_->setObjectName("zvGroupCallMic");
  camera_->setObjectName("zvGroupCallCamera");
  speaker_->setObjectName("zvGroupCallSpeaker");
  leave_->setObjectName("zvGroupCallLeave");

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 16);
  auto* header = new QHBoxLayout;
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  lines->addWidget(name_);
  lines->addWidget(status_);
  header->addWidget(avatar_);
  header->addSpacing(10);
  header->addLayout(lines, 1);
  header->addWidget(lock_);
  column->addLayout(header);
  column->addWidget(grid_, 1);
  auto* controls = new QHBoxLayout;
  controls->addStretch();
  for (GroupCallControl* control : {mic_, camera_, speaker_, leave_}) controls->addWidget(control);
  controls->addStretch();
  column->addLayout(controls);
  // Connected before the first rebuild; with this screen as the receiver, Qt drops the connection
  // when the screen is deleted.
  if (call_) connect(call_.get(), &GroupCall::changed, this, &GroupCallScreen::_changed);
  rebuild();
}

void GroupCallScreen::_changed() {
  // The call is shared and can still report changes after this page has finished; this keeps such
  // a change from rebuilding the page or finishing it again.
  if (isFinished() || !call_) return;
  if (call_->ended()) {
    finish();
    return;
  }
  rebuild();
}

void GroupCallScreen::tapTile(const QString& memberId) {
  // A second tap on the focused member clears the focus. A tap on another member's tile moves the
  // focus, and rebuild then drops or recreates tiles to match.
  focused_ = focused_ == memberId ? std::nullopt : std::optional<QString>(memberId);
  rebuild();
}

QString GroupCallScreen::statusLine() const { return status_->text(); }

std::vector<GroupCallTile*> GroupCallScreen::tiles() const {
  std::vector<GroupCallTile*> shown;
  for (GroupCallTile* tile : tiles_)
    if (!tile->isHidden()) shown.push_back(tile);
  return shown;
}

// With a focus set, tiles_ holds the focused member alone, so the others give null even though
// they are in the call.
GroupCallTile* GroupCallScreen::tile(const QString& memberId) const {
  for (GroupCallTile* tile : tiles_)
    if (tile->memberId() == memberId && !tile->isHidden()) return tile;
  return nullptr;
}

// Brings the whole view in line with the call and may run at any time. Tiles are matched by member
// id and reused, the rest are dropped, and the grid is laid out again because the number of tiles
// may have changed. A call must have a core and a thread, as both are dereferenced here.
void GroupCallScreen::rebuild() {
  if (!call_) return;
  const GroupCall& call = *call_;
  const ChatCore& core = *call.core();
  avatar_->setInfo(threadAvatar(core, *call.thread(), 44));
  name_->setText(call.thread()->name());
  // No call id yet means the join is still under way, so this is tested before the list of people.
  if (!call.callId())
    status_->setText(zv::tr("Connecting...", "Inaunganisha..."));
  else if (call.people().empty())
    status_->setText(zv::tr("Waiting for others to join...", "Inasubiri wengine wajiunge..."));
  else {
    // people() leaves out the user, hence the added one: three others read "4 people in the call".
    // The count is at least 2 here, so the plural fits.
    const QString count = QString::number(call.people().size() + 1);
    status_->setText(zv::tr(count + " people in the call", "Watu " + count + " kwenye simu"));
  }

  // Members shown: the user, then the others in the server's order.
  struct Shown {
    QString id, name, avatarUrl;
    bool me = false;
  };
  std::vector<Shown> members;
  members.push_back({core.userId(), valueText(core.me(), "name").value_or(QString()),
                     valueText(core.me(), "avatar_url").value_or(QString()), true});
  for (const Json& person : call.people())
    members.push_back({valueText(person, "id").value_or(QString()), valueText(person, "name").value_or(QString()),
                       valueText(person, "avatar_url").value_or(QString()), false});
  // A focused member who has gone takes the focus with them, so the grid never goes empty.
  if (focused_ && std::none_of(members.begin(), members.end(), [&](const Shown& m) { return m.id == *focused_; }))
    focused_.reset();
  // Removing the others from the list is all that focus does: one member remains, columnsFor gives
  // one column, and that tile gets the whole grid.
  if (focused_) std::erase_if(members, [&](const Shown& m) { return m.id != *focused_; });

  // Built in the order of members, since _layoutTiles places tiles by their index. A reused tile
  // keeps its avatar and its video connection, which avoids a flicker on each change.
  std::vector<GroupCallTile*> kept;
  for (const Shown& member : members) {
    GroupCallTile* tile = nullptr;
    for (GroupCallTile* existing : tiles_)
      if (existing->memberId() == member.id) tile = existing;
    if (!tile) {
      tile = new GroupCallTile(member.id, core.apiHandle(), grid_);
      // The action outlives this function, so it holds its own copy of the id and a guarded
      // pointer to the screen, not references to locals.
      const QString id = member.id;
      QPointer<GroupCallScreen> self(this);
      tile->setAction([self, id] {
        if (self) self->tapTile(id);
      });
    }
    if (member.me) {
      // With the camera off the renderer is withheld, which brings the avatar back. Only the
      // user's own picture is mirrored, as people expect from a selfie view.
      tile->setMember(member.name, member.avatarUrl, QStringLiteral("me"), call.muted(),
                      call.cam() ? call.localRenderer() : nullptr, true);
    } else {
      // A person can be listed before there is a peer for them. They then show as connecting,
      // unmuted and without video.
      const GroupPeerPtr peer = call.peer(member.id);
      tile->setMember(member.name, member.avatarUrl, peer ? peer->state : QStringLiteral("connecting"),
                      peer && !peer->mic, peer && peer->cam ? peer->renderer : nullptr, false);
    }
    // Qt keeps a child hidden when it is created under a parent already on screen, so a new tile
    // must be shown explicitly. tile() and tiles() also skip hidden ones.
    tile->setHidden(false);
    kept.push_back(tile);
  }
  // Compares the old list with the new, so it must run before tiles_ is replaced. The deletion is
  // deferred because rebuild can be running inside a tile's own press handling.
  for (GroupCallTile* tile : tiles_)
    if (std::find(kept.begin(), kept.end(), tile) == kept.end()) tile->deleteLater();
  tiles_ = kept;
  columns_ = columnsFor(static_cast<int>(tiles_.size()));
  _layoutTiles();

  // The fourth value picks the white disc: it marks a muted microphone, a camera that is off, and
  // a speaker that is on.
  mic_->set(icons::microphone, call.muted(),
            call.muted() ? zv::tr("Unmute", "Washa sauti") : zv::tr("Mute", "Zima sauti"), call.muted(), false);
  camera_->setVisible(call.isVideo());
  camera_->set(icons::video, !call.cam(), zv::tr("Camera", "Kamera"), !call.cam(), false);
  speaker_->set(kSpeaker, false, zv::tr("Speaker", "Spika"), call.speaker(), false);
  leave_->set(kPhoneSlash, false, zv::tr("Leave", "Ondoka"), false, true);
}

void GroupCallScreen::resizeEvent(QResizeEvent* event) {
  ZvPage::resizeEvent(event);
  _layoutTiles();
}

void GroupCallScreen::_layoutTiles() {
  if (tiles_.empty()) return;
  const int n = static_cast<int>(tiles_.size());
  const int cols = columns_;
  // Division rounded up: 5 tiles in 3 columns give (5 + 2) / 3 = 2 rows.
  const int rows = (n + cols - 1) / cols;
  const qreal ratio = cols == 1 ? 0.75 : 0.8;  // width to height
  const QSize area = grid_->size();
  // Tiles first take the full width, and shrink to fit the height only if the rows are too tall.
  // Four tiles in a 400 by 400 grid start at 200 by 250; two rows need 500, so they become 160 by
  // 200, with left = 40 and top = 0.
  qreal w = area.width() / qreal(cols);
  qreal h = w / ratio;
  if (h * rows > area.height() && rows > 0) {
    h = area.height() / qreal(rows);
    w = h * ratio;
  }
  const qreal left = (area.width() - w * cols) / 2;
  const qreal top = (area.height() - h * rows) / 2;
  for (int i = 0; i < n; ++i) {
    // A last row that is not full starts at the left edge of the block and is not centred.
    const int row = i / cols, col = i % cols;
    tiles_[i]->setGeometry(QRectF(left + col * w, top + row * h, w, h).toRect());
  }
}

// ---- ring ----

CallClockPtr& GroupCallRingScreen::clockForTest() {
  // Returned by reference so that a caller can set it. It is read when a ring page is constructed,
  // so a later change does not affect a page already open.
  static CallClockPtr clock;
  return clock;
}

GroupCallRingScreen::GroupCallRingScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, Json call, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), thread_(std::move(thread)), call_(std::move(call)) {
  setObjectName("zvGroupCallRing");
  fillWith(this, kCallBg);
  secure_ = plainLabel(this, 13);
  auto* lock = iconLabel(this, icons::lock, 13);
  avatar_ = new ZvAvatar(thread_ && core_ ? threadAvatar(*core_, *thread_, 112) : AvatarInfo{}, this);
  title_ = plainLabel(this, 26, true);
  title_->setAlignment(Qt::AlignCenter);
  kind_ = plainLabel(this, 15);
  kind_->setAlignment(Qt::AlignCenter);
  // The answer travels as the page's result: false here, true from Join, and no value when the
  // time limit closes the page.
  ignore_ = new GroupCallControl([this] { finish(false); }, this);
  ignore_->setObjectName("zvRingIgnore");
  join_ = new GroupCallControl([this] { finish(true); }, this);
  join_->setObjectName("zvRingJoin");

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 32);
  auto* top = new QHBoxLayout;
  top->addStretch();
  top->addWidget(lock);
  top->addWidget(secure_);
  top->addStretch();
  column->addLayout(top);
  column->addStretch();
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  column->addSpacing(16);
  column->addWidget(title_);
  column->addWidget(kind_);
  column->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ignore_);
  buttons->addSpacing(96);
  buttons->addWidget(join_);
  buttons->addStretch();
  column->addLayout(buttons);
  rebuild();

  // The clock set for tests comes first, then the one the call manager holds, then the system's.
  CallClockPtr clock = clockForTest() ? clockForTest() : calls().clock;
  if (!clock) clock = systemCallClock();
  QPointer<GroupCallRingScreen> self(this);
  alert_ = clock->start(kAlertMs, true, [self] {
    // A tick can come after the page is gone or answered, so both are checked before any sound or
    // vibration.
    if (!self || self->isFinished()) return;
    if (const std::shared_ptr<SystemAlert> alert = systemAlert()) {
      alert->vibrate();
      alert->play();
    }
  });
  limit_ = clock->start(kLimitMs, false, [self] {
    if (self && !self->isFinished()) self->finish();
  });
  // A finished page may exist a while longer before it is deleted, so the ringing stops at the
  // answer and not only in the destructor.
  connect(this, &ZvPage::finished, this, [this] { _stopTimers(); });
}

GroupCallRingScreen::~GroupCallRingScreen() { _stopTimers(); }

// Runs at the finish and again in the destructor without clearing the pointers, so a second cancel
// on the same timer must do no harm.
void GroupCallRingScreen::_stopTimers() {
  if (alert_) alert_->cancel();
  if (limit_) limit_->cancel();
}

QString GroupCallRingScreen::kindLine() const {
  // Anything other than "video", a missing kind included, counts as a voice call; rebuild picks
  // the Join icon by the same test.
  return valueText(call_, "kind") == QStringLiteral("video") ? zv::tr("Group video call", "Simu ya video ya group")
                                                             : zv::tr("Group voice call", "Simu ya sauti ya group");
}

void GroupCallRingScreen::rebuild() {
  secure_->setText(zv::tr("End-to-end encrypted", "Imelindwa kwa encryption"));
  title_->setText(thread_ ? thread_->name() : QString());
  kind_->setText(kindLine());
  const bool video = valueText(call_, "kind") == QStringLiteral("video");
  ignore_->set(icons::xmark, false, zv::tr("Ignore", "Puuza"), false, true);
  join_->set(video ? icons::video : icons::phone, false, zv::tr("Join", "Jiunge"), false, false);
}

// ---- bar ----

GroupCallBar::GroupCallBar(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : ZvPressable(nullptr, parent), core_(std::move(core)), thread_(std::move(thread)) {
  setObjectName("zvGroupCallBar");
  setCursor(Qt::PointingHandCursor);
  // The action needs this object, so the base gets none at construction and it is set here, before
  // the first refresh.
  setAction([this] { _tap(); });
  refresh();
}

void GroupCallBar::setThread(ThreadPtr thread) {
  thread_ = std::move(thread);
  refresh();
}

QString GroupCallBar::textFor(bool video, int people) {
  // Only exactly 1 takes the singular, so 0 gives "0 people". The Swahili text puts the noun
  // before the number.
  const QString en = people == 1 ? QStringLiteral("1 person") : QString::number(people) + QStringLiteral(" people");
  const QString sw = people == 1 ? QStringLiteral("mtu 1") : QStringLiteral("watu ") + QString::number(people);
  return video ? zv::tr("Group video call: " + en, "Simu ya video ya group: " + sw)
               : zv::tr("Group call: " + en, "Simu ya group: " + sw);
}

// Takes a fresh snapshot of the group's running call and shows or hides the bar by it. Painting
// and tapping use that snapshot, so a change in the chat data appears only after another refresh.
void GroupCallBar::refresh() {
  record_.reset();
  if (core_ && thread_ && thread_->type() == QLatin1String("group")) {
    record_ = groupCallOf(*core_, *thread_);
    const GroupCallPtr current = GroupCall::current();
    // The bar hides for the call the user is already in. The test that the current call has an id
    // matters: while joining it has none, and a record without an id would otherwise compare as
    // equal.
    if (record_ && current && current->callId() && current->callId() == valueText(*record_, "id")) record_.reset();
  }
  if (record_) {
    // The count comes from outside data, so it is limited to 0 to 100000 before the cast to int,
    // where a huge value would not fit. A missing count becomes 0.
    const int people = int(std::clamp<qint64>(cutWhole(*record_, "people").value_or(0), 0, 100000));
    text_ = textFor(valueText(*record_, "kind") == QStringLiteral("video"), people);
  } else {
    text_.clear();
  }
  setAccessibleName(text_);
  setVisible(record_.has_value());
  update();
}

QSize GroupCallBar::sizeHint() const { return QSize(320, 44); }

void GroupCallBar::_tap() {
  if (!record_ || !core_ || !thread_) return;
  const QString id = valueText(*record_, "id").value_or(QString());
  // Reduced to one of the two known words, so an odd value in the record is never passed on.
  const QString kind = valueText(*record_, "kind") == QStringLiteral("video") ? QStringLiteral("video")
                                                                              : QStringLiteral("voice");
  launch(openGroupCall(this, core_, thread_, id, kind));
}

void GroupCallBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), kBarGreen);
  painter.fillRect(rect(), stateWash(true));
  const bool video = record_ && valueText(*record_, "kind") == QStringLiteral("video");
  paintIcon(painter, QRectF(12, 0, 22, height()), video ? icons::video : icons::phone, 15, Qt::white);
  QFont font = painter.font();
  font.setPixelSize(14);
  font.setBold(true);
  painter.setFont(font);
  const QString join = zv::tr("Join", "Jiunge");
  // The extra 28 pixels give 14 on each side of the word. The pill is 28 high with a corner radius
  // of 14, which makes its ends half circles.
  const int pillW = painter.fontMetrics().horizontalAdvance(join) + 28;
  const QRectF pill(width() - pillW - 12, (height() - 28) / 2.0, pillW, 28);
  painter.setPen(Qt::white);
  // The text starts at 44, after the icon, and ends 8 pixels before the pill: 44 + (left - 52) =
  // left - 8. The elided width must use the same number.
  painter.drawText(QRectF(44, 0, pill.left() - 52, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(text_, Qt::ElideRight, int(pill.left() - 52)));
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(pill, 14, 14);
  painter.setPen(kBarGreen);
  painter.drawText(pill, Qt::AlignCenter, join);
}

// ---- opener ----

QCoro::Task<> openGroupCall(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread,
                            std::optional<QString> callId, QString kind) {
  // Both pointers are taken before the join, because the window can no longer be found through a
  // context that has been deleted.
  QPointer<QWidget> place(context);
  QPointer<QWidget> window(context ? context->window() : nullptr);
  const GroupCallPtr call = GroupCall::join(std::move(core), std::move(thread), std::move(callId), std::move(kind),
                                            [place, window](const QString& text) {
                                              // The call may report a message after the context
                                              // has gone; it then goes to the window, and is
                                              // dropped if that is gone too.
                                              if (place)
                                                _say(place, text);
                                              else if (window)
                                                _say(window, text);
                                            });
  // The context may be covered for a moment (a ring page closing); it only has to still exist.
  if (!call || !place || call->ended()) co_return;
  Navigator* nav = Navigator::of(place);
  if (!nav) co_return;
  // The screen shares ownership of the call, and this coroutine resumes only once the push has
  // completed.
  co_await nav->push(new GroupCallScreen(call));
}

}  // namespace zv
