/*
 * Shows a video message as a card that opens a full page, and plays the video there. The card
 * fetches nothing; the page's _load gets the media's bytes, writes them to a file, opens that with
 * the host's player and hands the player to the page only after it has started. From then on
 * redraw() turns the state of the player, or the error, into what the page shows, and player
 * changes, seeking and clicks all act through that player. Closing the page or destroying it runs
 * release(), which gives up the player and removes the file.
 */
#include "ui/thread/cards/video_screen.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimerEvent>

#include "net/api.h"
#include "base/async.h"
#include "base/guard.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/thread/media/save_button.h"
#include "ui/thread/media/viewer_page.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kVideoPlayIcon{0xf04b};
constexpr ZvIcon kVideoPauseIcon{0xf04c};

// The frames of the video, fitted into a box of the video's aspect ratio (16 : 9 when unknown).
class VideoFrameView : public QWidget {
 public:
  explicit VideoFrameView(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Lets clicks on the picture pass through to the widgets beneath, so that VideoScreen's
    // mouseReleaseEvent can pause and resume.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setFrame(const QImage& frame) {
    frame_ = frame;
    update();
  }
  void setAspect(double aspect) {
    // The fallback also keeps aspect_ above 0, which heightForWidth divides by.
    const double wanted = aspect > 0 ? aspect : 16.0 / 9.0;
    // redraw() passes the aspect on every player change; without this check each of them would
    // cause a new layout.
    if (qFuzzyCompare(wanted, aspect_)) return;
    aspect_ = wanted;
    updateGeometry();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return static_cast<int>(width / aspect_); }
  QSize sizeHint() const override { return {480, heightForWidth(480)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (frame_.isNull()) return;
    // Fits the whole frame and centres it on black. A 400 by 400 frame in a 480 by 270 view is
    // drawn 270 by 270, starting at x 105.
    const QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame_);
  }

 private:
  QImage frame_;
  double aspect_ = 16.0 / 9.0;
};

}  // namespace

VideoCard::VideoCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)), media_(std::move(media)) {
  setObjectName("zvVideoCard");
  setFixedSize(240, 150);
  setCursor(Qt::PointingHandCursor);
}

void VideoCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(rect(), 10, 10);
  QLinearGradient fill(rect().topLeft(), rect().bottomRight());
  fill.setColorAt(0, QColor(0xFF1F1B3A));
  fill.setColorAt(1, QColor(0xFF0B0A16));
  p.fillPath(box, fill);
  const QRectF circle(width() / 2.0 - 28, height() / 2.0 - 28, 56, 56);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 0x66));
  p.drawEllipse(circle);
  paintIcon(p, circle.translated(2, 0), kVideoPlayIcon, 20, Qt::white);
  const QColor soft(255, 255, 255, 178);
  const QRectF label(10, height() - 8 - 16, width() - 20, 16);
  paintIcon(p, QRectF(label.left(), label.top(), 14, 16), icons::video, 11, soft);
  p.setFont(zvFont(12));
  p.setPen(soft);
  p.drawText(label.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, zv::tr("Video", "Video"));
}

void VideoCard::mouseReleaseEvent(QMouseEvent* event) {
  // The widget that got the press also gets the release, so dragging off the card before letting
  // go opens nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
}

void VideoCard::open() { openVideoScreen(this, core_, thread_, media_); }

VideoSeekBar::VideoSeekBar(QWidget* parent) : QWidget(parent) {
  setObjectName("zvVideoSeek");
  setMinimumHeight(16);
  setCursor(Qt::PointingHandCursor);
}

void VideoSeekBar::setParts(double played, double buffered) {
  // Limited to 0 to 1, or a bar could be drawn past the end of its track.
  played_ = std::clamp(played, 0.0, 1.0);
  buffered_ = std::clamp(buffered, 0.0, 1.0);
  update();
}

void VideoSeekBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The line is 6 high and ends 5 above the bottom edge; the rest of the widget's height only
  // makes it easier to hit.
  const QRectF track(0, height() - 6 - 5, width(), 6);
  const auto bar = [&](double share, const QColor& color) {
    if (share <= 0) return;
    QPainterPath path;
    path.addRoundedRect(QRectF(track.left(), track.top(), track.width() * share, track.height()), 3, 3);
    p.fillPath(path, color);
  };
  // Drawn from back to front. At a width of 200 with 0.5 buffered and 0.25 played, gold covers 0
  // to 50 and the lighter bar remains visible from 50 to 100.
  bar(1, QColor(255, 255, 255, 31));
  bar(buffered_, QColor(255, 255, 255, 61));
  bar(played_, Zv::gold());
}

void VideoSeekBar::mousePressEvent(QMouseEvent* event) {
  // Sends the share of the width: x 50 of 200 gives 0.25. The bar itself does not move here; it
  // follows when redraw() calls setParts with the player's new position.
  if (width() > 0) emit seekTo(std::clamp(event->position().x() / width(), 0.0, 1.0));
}

void VideoSeekBar::mouseMoveEvent(QMouseEvent* event) {
  // During a drag the pointer may leave the widget, so x can be below 0 or past the width; the
  // clamp turns that into the start or the end.
  if ((event->buttons() & Qt::LeftButton) && width() > 0) emit seekTo(std::clamp(event->position().x() / width(), 0.0, 1.0));
}

QString videoFileName(const ChatMedia& media) {
  const QString extension = media.mime.contains(QLatin1String("webm"))        ? QStringLiteral("webm")
                            : media.mime.contains(QLatin1String("quicktime")) ? QStringLiteral("mov")
                                                                              : QStringLiteral("mp4");
  // FNV-1a over the id's UTF-8: the same id gives the same name in every run.
  quint32 hash = 2166136261u;
  for (char c : media.mediaId.toUtf8()) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise set the upper
    // bits as well and change the name.
    hash ^= static_cast<unsigned char>(c);
    // Overflow is part of the hash: quint32 wraps around. The id "a" gives 3826002220, so as a
    // webm it becomes "video-3826002220.webm".
    hash *= 16777619u;
  }
  return QStringLiteral("video-") + QString::number(hash) + QLatin1Char('.') + extension;
}

VideoScreen::VideoScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), thread_(std::move(thread)), media_(std::move(media)) {
  setObjectName("zvVideoScreen");
  QHBoxLayout* bar = nullptr;
  QVBoxLayout* column = blackViewerColumn(this, bar);
  bar->addStretch(1);
  save_ = new SaveToPhoneButton({}, [self = QPointer<VideoScreen>(this)]() -> QCoro::Task<QString> {
    // The path is a parameter, not a capture: a coroutine keeps its parameters in its own frame,
    // while captures would be gone with this temporary lambda. With the page gone or the file
    // removed, the path is empty.
    return [](QString path) -> QCoro::Task<QString> { co_return path; }(self ? self->file_ : QString());
  }, Qt::white, this);
  // Stays hidden until redraw() finds a player; by then _load has set file_, so there is something
  // to save.
  save_->hide();
  bar->addWidget(save_);

  stack_ = new QStackedLayout;
  spinner_ = new VideoWaitArc(this);
  stack_->addWidget(spinner_);
  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName("zvVideoError");
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setWordWrap(true);
  errorLabel_->setContentsMargins(24, 24, 24, 24);
  errorLabel_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,178);"));
  stack_->addWidget(errorLabel_);
  video_ = new QWidget(this);
  auto* inside = flushColumn(video_);
  inside->addStretch(1);
  auto* frames = new VideoFrameView(video_);
  // Kept as a plain QWidget because its class is known only in this source file; redraw() and
  // _load cast it back.
  view_ = frames;
  inside->addWidget(view_);
  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(12, 10, 12, 18);
  play_ = new ToolButton(kVideoPlayIcon, zv::tr("Play", "Cheza"), [this] { toggle(); }, 18, QColor(Qt::white), video_);
  controls->addWidget(play_);
  seek_ = new VideoSeekBar(video_);
  controls->addWidget(seek_, 1);
  controls->addSpacing(10);
  clock_ = new QLabel(video_);
  clock_->setFont(zvFont(12));
  clock_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,178);"));
  controls->addWidget(clock_);
  inside->addLayout(controls);
  inside->addStretch(1);
  stack_->addWidget(video_);
  column->addLayout(stack_, 1);

  connect(seek_, &VideoSeekBar::seekTo, this, [this](double share) {
    // Until the length is known a click does nothing. A share of 0.25 in 60000 ms seeks to 15000.
    if (player_ && player_->duration() > 0) player_->seek(static_cast<qint64>(share * player_->duration()));
  });
  connect(this, &ZvPage::finished, this, [this] { release(); });
  // With no player and no error yet this shows the spinner, before loading begins.
  redraw();
  launch(_load());
}

// Covers a page destroyed without finishing; after a normal close release() has already run, and
// file_ is empty.
VideoScreen::~VideoScreen() { release(); }

void VideoScreen::release() {
  // The page can be closed and still exist for a while, so _load checks this flag as well as its
  // pointer.
  closed_ = true;
  // The player goes before the file it plays from.
  dropPlayer(player_);
  if (!file_.isEmpty()) {
    QFile::remove(file_);  // a failure leaves it for the folder's sweep
    file_.clear();
  }
}

void VideoScreen::toggle() {
  if (!player_) return;
  if (player_->playing()) player_->pause();
  else player_->play();
  // Changes the icon at once, without waiting for the player to report.
  redraw();
}

void VideoScreen::mouseReleaseEvent(QMouseEvent* event) {
  // Clicks on the spinner or the error page must not reach the player.
  if (event->button() == Qt::LeftButton && stack_->currentWidget() == video_ && video_->geometry().contains(event->position().toPoint()))
    toggle();
}

void VideoScreen::redraw() {
  // An error goes before everything else and is not cleared again, so the page stays on its
  // message.
  if (!error_.isEmpty()) {
    errorLabel_->setText(error_);
    stack_->setCurrentWidget(errorLabel_);
    save_->hide();
    return;
  }
  // Also the case while the player starts: its changes already call redraw(), but _load has not
  // handed it over yet.
  if (!player_) {
    stack_->setCurrentWidget(spinner_);
    return;
  }
  stack_->setCurrentWidget(video_);
  save_->show();
  static_cast<VideoFrameView*>(view_)->setAspect(player_->aspectRatio());
  play_->setIcon(player_->playing() ? kVideoPauseIcon : kVideoPlayIcon);
  const qint64 duration = player_->duration();
  // Position and duration are in milliseconds; an unknown length gives 0 instead of a division by
  // zero.
  seek_->setParts(duration > 0 ? double(player_->position()) / duration : 0, player_->buffered());
  clock_->setText(_clock(player_->position() / 1000) + QStringLiteral(" / ") + _clock(duration / 1000));
}

QCoro::Task<> VideoScreen::_load() {
  // The page can be closed or deleted during each co_await. What is needed later is therefore
  // copied into this frame, and both the pointer and closed_ are checked before the page is
  // touched again.
  QPointer<VideoScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  const ChatMedia media = media_;
  const auto plugin = hostPlugin<VideoPlaybackPlugin>();
  // Declared outside the try so that the catch block can still reach a player that failed to open
  // or start.
  std::unique_ptr<VideoPlayer> player;
  try {
    const QByteArray bytes = co_await core->openMedia(thread, media);
    if (!self || self->closed_) co_return;
    const QString path = co_await _openedFile(videoFileName(media), bytes);
    if (!self || self->closed_) {
      // release() has already run with file_ empty and will not find this file, so it has to be
      // removed here.
      QFile::remove(path);  // closed while the file was written
      co_return;
    }
    // Set before the player opens it, so that from here on release() removes the file, even if
    // playing fails.
    self->file_ = path;
    player = plugin ? plugin->newPlayer() : nullptr;
    // Thrown to share the path of the other failures: logged below and shown on the page.
    if (!player) throw std::runtime_error("no video player on this machine");
    co_await player->open(path);
    if (!self || self->closed_) co_return;  // the player goes with this frame
    auto* frames = static_cast<VideoFrameView*>(self->view_);
    // Connected before start(), so that a frame delivered during the start is not lost. The view
    // is held by a guarded pointer, as frames may come after it is gone.
    player->onFrame = [view = QPointer<VideoFrameView>(frames)](const QImage& frame) {
      if (view) view->setFrame(frame);
    };
    player->onChanged = [screen = self] {
      if (screen) screen->redraw();
    };
    co_await player->start();
    if (!self || self->closed_) co_return;
    // This hand-over is what makes the next redraw() switch from the spinner to the video.
    self->player_ = std::move(player);
    self->redraw();
  } catch (const std::exception& error) {
    if (player) unhookPlayer(*player);
    QString missing;
    // The host may have no playback plugin, which is one of the ways to get here.
    if (plugin) missing = plugin->missingParts(media.mime).join(QStringLiteral(", "));
    logError(std::string("the video could not be played: ") + error.what() +
             (missing.isEmpty() ? std::string() : "; missing media parts: " + missing.toStdString()));
    if (self && !self->closed_) {
      const auto* api = dynamic_cast<const ApiException*>(&error);
      // A server error brings its own message for the user; anything else gets a general text, and
      // its details go only to the log.
      self->error_ = api ? api->message() : zv::tr("This video could not be played.", "Video hii haikuweza kuchezwa.");
      self->redraw();
    }
  }
  // Closed while starting: nothing may keep playing.
  if (player) unhookPlayer(*player);
}

VideoScreen* openVideoScreen(QWidget* from, std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media) {
  // Loading starts in the constructor, so it is already under way when the page opens.
  auto* screen = new VideoScreen(std::move(core), std::move(thread), std::move(media));
  openViewerPage(from, screen);
  return screen;
}

}  // namespace zv
