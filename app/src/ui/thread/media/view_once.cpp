/*
 * Shows photo and video messages meant to be opened once, as a card in the list and a black viewer
 * page. A tap fetches the bytes; once that succeeds, the message id goes into a set shared by the
 * cards, the server is told and the viewer opens. A photo is decoded straight from memory. A video
 * is first written to a private file, because the player opens a path, and release() lets go of
 * the player and deletes that file when the page finishes or is destroyed.
 */
#include "ui/thread/media/view_once.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "base/async.h"
#include "base/guard.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/private_files.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/thread/media/photo_viewer.h"
#include "ui/thread/media/viewer_page.h"
#include "ui/kit/picture_decode.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/tokens.h"
#include "base/work_pool.h"

namespace zv {
namespace {

constexpr ZvIcon kEye{0xf06e};
constexpr ZvIcon kEyeSlash{0xf070};
constexpr ZvIcon kVideoCamera{0xf03d};

// Tells the server the media was opened; the answer is not read and a failure is dropped.
QCoro::Task<> postViewOnceOpen(std::shared_ptr<ChatCore> core, QString id, QString mediaId) {
  // The caller does not wait for this coroutine, so its arguments are taken by value and live in
  // its own frame.
  try {
    Json body = Json::object();
    body["id"] = id.toStdString();
    body["media"] = mediaId.toStdString();
    co_await core->api().post(QStringLiteral("view_once_open"), std::move(body));
  } catch (...) {
    // The card reads opened for the rest of the run anyway.
  }
}

void removeQuietly(QString path) { QFile::remove(path); }

// Runs on a worker: the bytes as a new file (0600) of the private folder; "" when it cannot be written.
QString writeOnceFile(QString folder, QString name, QByteArray bytes) {
  const QString path = QDir(folder).filePath(name);
  return writeNewPrivateFile(path, bytes) ? path : QString();
}

// The video's frames at the player's aspect ratio, centred; no controls.
class OnceFrames : public QWidget {
 public:
  explicit OnceFrames(QWidget* parent) : QWidget(parent) { setObjectName("zvViewOnceFrames"); }
  void setFrame(const QImage& frame) {
    frame_ = frame;
    update();
  }
  void setAspect(double aspect) {
    aspect_ = aspect;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (frame_.isNull()) return;
    // Only the proportion matters, since the box is scaled to the view next: 16:9 in 800x600
    // becomes 800x450 with 75 black above and below. While the aspect is 0, the frame's own size
    // is used.
    QSizeF box = aspect_ > 0 ? QSizeF(aspect_ * 1000, 1000) : QSizeF(frame_.size());
    box.scale(QSizeF(size()), Qt::KeepAspectRatio);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box), frame_);
  }

 private:
  QImage frame_;
  double aspect_ = 0;
};

}  // namespace

// One set for the whole process, held in memory only, so it is empty again after a restart.
QSet<QString>& _openedHere() {
  static QSet<QString> held;
  return held;
}

// The name is the clock in milliseconds times 1000, so 5 ms would give vo_5000.mp4.
QString viewOnceFileName() {
  return QStringLiteral("vo_") + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QStringLiteral(".mp4");
}

// ---- ViewOnceCard ----

ViewOnceCard::ViewOnceCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage message, bool own,
                           QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)), message_(std::move(message)), own_(own) {
  setObjectName("zvViewOnceCard");
  spinner_ = new ZvSpinner(40, 16, 2, this);
  spinner_->setGeometry(0, 4, 40, 40);
  spinner_->hide();
  setCursor(tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ViewOnceCard::setMessage(ChatMessage message) {
  message_ = std::move(message);
  // The new message may have changed whether the card can be tapped, so the cursor is chosen
  // again.
  setCursor(tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  updateGeometry();
  update();
}

// Opened when the message data says so or when it was opened during this run. The set covers a
// card built again from data that does not have the flag yet. An empty id is not looked up, so
// messages without one do not share a mark.
bool ViewOnceCard::opened() const {
  return isTrue(message_.data, "opened") || (!message_.id.isEmpty() && _openedHere().contains(message_.id));
}

bool ViewOnceCard::video() const { return text(message_.data, "kind") == QStringLiteral("video"); }

bool ViewOnceCard::tappable() const { return !own_ && !opened() && message_.media.has_value(); }

QString ViewOnceCard::title() const {
  return video() ? zv::tr("View once video", "Video ya kuona mara moja")
                 : zv::tr("View once photo", "Picha ya kuona mara moja");
}

QString ViewOnceCard::subtitle() const {
  if (opened()) return zv::tr("Opened", "Imefunguliwa");
  if (own_) return zv::tr("Sent", "Imetumwa");
  return zv::tr("Tap to view. It opens once.", "Gusa kuona. Inafunguka mara moja.");
}

QColor ViewOnceCard::ringColor() const {
  if (opened()) return _soft(own_);
  return own_ ? QColor(Qt::white) : Zv::gold();
}

QSize ViewOnceCard::sizeHint() const {
  const qreal titleWidth = QFontMetricsF(zvFont(14, QFont::Bold)).horizontalAdvance(title());
  const qreal subWidth = QFontMetricsF(zvFont(12.5)).horizontalAdvance(subtitle());
  // Circle, gap, the wider text and 4 spare: a text of 118.3 gives 40 + 12 + 119 + 4 = 175.
  // Rounding up keeps the text from being elided for a fraction of a pixel.
  return {40 + 12 + int(std::ceil(std::max(titleWidth, subWidth))) + 4, 48};
}

void ViewOnceCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ring = ringColor();
  const QRectF circle(1, 5, 38, 38);
  p.setPen(QPen(ring, 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(circle);
  // The spinner follows busy_ only when the card is painted, so code that changes busy_ must also
  // call update().
  spinner_->setVisible(busy_);
  if (!busy_) paintIcon(p, circle, opened() ? kEyeSlash : (video() ? kVideoCamera : kEye), 15, ring);
  const qreal left = 40 + 12;
  // A card narrower than 52 would otherwise give the text a negative width.
  const QRectF room(left, 4, qMax(0.0, width() - left), 40);
  p.setPen(_ink(own_));
  p.setFont(zvFont(14, QFont::Bold));
  const QFontMetricsF titleMetrics(p.font());
  p.drawText(QRectF(room.left(), room.top() + 1, room.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
             titleMetrics.elidedText(title(), Qt::ElideRight, room.width()));
  p.setPen(_soft(own_));
  p.setFont(zvFont(12.5));
  const QFontMetricsF subMetrics(p.font());
  p.drawText(QRectF(room.left(), room.top() + 21, room.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
             subMetrics.elidedText(subtitle(), Qt::ElideRight, room.width()));
}

// While it can open, the card takes the press, so the list starts no hold of its own; otherwise the
// list gets press and release (its menu, its swipe).
void ViewOnceCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && tappable() && !busy_)
    event->accept();
  else
    event->ignore();
}

void ViewOnceCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !tappable() || busy_) {
    event->ignore();
    return;
  }
  if (rect().contains(event->position().toPoint())) launch(_open());
}

QCoro::Task<> ViewOnceCard::_open() {
  // No await lies between this test and setting busy_, so a second tap cannot start another fetch.
  if (own_ || opened() || !message_.media || busy_) co_return;
  QPointer<ViewOnceCard> self(this);
  busy_ = true;
  update();
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  // setMessage may replace message_ during the fetch; the copy makes sure that the message marked
  // as opened is the one that was fetched.
  const ChatMessage message = message_;
  const bool isVideo = video();
  QByteArray bytes;
  bool fetched = false;
  try {
    bytes = co_await core->openMedia(thread, *message.media, false);
    // Success is a call that did not throw, not the presence of bytes, so an empty answer also
    // counts as opened.
    fetched = true;
  } catch (const std::exception&) {
  }
  // Nothing was marked as opened, so the card stays tappable and the user can try again.
  if (!fetched) {
    if (self) {
      self->busy_ = false;
      self->update();
      _say(self, zv::tr("This photo could not be opened. It may have been opened already.",
                        "Picha hii haikuweza kufunguliwa. Huenda imeshafunguliwa."));
    }
    co_return;
  }
  // Counted as opened before anything shows, also when the card has gone meanwhile.
  _openedHere().insert(message.id);
  // Not awaited, so the viewer does not wait for the server's answer.
  launch(postViewOnceOpen(core, message.id, message.media->mediaId));
  if (!self) co_return;
  self->busy_ = false;
  self->setCursor(Qt::ArrowCursor);
  self->update();
  auto* viewer = new _ViewOnceViewer(bytes, isVideo);
  // The subtitle is now "Opened", so the card's width may differ; the layout is asked for it when
  // the viewer closes. With self as the context, the connection ends if the card is deleted first.
  connect(viewer, &ZvPage::finished, self, [self] {
    if (self) {
      self->updateGeometry();
      self->update();
    }
  });
  openViewerPage(self, viewer);
  emit self->viewerShown(viewer);
}

// ---- _ViewOnceViewer ----

_ViewOnceViewer::_ViewOnceViewer(QByteArray bytes, bool video, QWidget* parent)
    : ZvPage(parent), bytes_(std::move(bytes)), video_(video) {
  setObjectName("zvViewOnceViewer");
  QHBoxLayout* bar = nullptr;
  QVBoxLayout* column = blackViewerColumn(this, bar);
  bar->setSpacing(8);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  auto* title = new QLabel(zv::tr("View once", "Kuona mara moja"), this);
  title->setObjectName("zvViewOnceTitle");
  title->setFont(zvFont(16, QFont::DemiBold));
  title->setStyleSheet(QStringLiteral("color: white;"));
  auto* sub = new QLabel(zv::tr("Closing it removes it", "Ukifunga inaondoka"), this);
  sub->setObjectName("zvViewOnceNote");
  sub->setFont(zvFont(12));
  sub->setStyleSheet(QStringLiteral("color: rgba(255,255,255,178);"));
  titles->addWidget(title);
  titles->addWidget(sub);
  bar->addLayout(titles, 1);
  if (video_) {
    waiting_ = new VideoWaitArc(this, Qt::white);
    waiting_->setObjectName("zvViewOnceSpinner");
    frames_ = new OnceFrames(this);
    // A hidden widget takes no room in the column, so the waiting arc fills the page until _play
    // swaps the two.
    frames_->hide();
    column->addWidget(waiting_, 1);
    column->addWidget(frames_, 1);
    // Lets go of the player and the file as soon as the page finishes, without waiting for its
    // destruction.
    connect(this, &ZvPage::finished, this, [this] { release(); });
    launch(_play());
  } else {
    photo_ = new PhotoZoomView(this);
    column->addWidget(photo_, 1);
    launch(_showPhoto());
  }
}

// Covers a page destroyed without finishing. After a normal close this is a second call, which
// finds file_ empty and queues no second delete.
_ViewOnceViewer::~_ViewOnceViewer() { release(); }

void _ViewOnceViewer::release() {
  // A finished page may still exist while _play is suspended, so self alone would not tell it to
  // stop; closed_ does.
  closed_ = true;
  dropPlayer(player_);
  if (!file_.isEmpty()) {
    (void)QtConcurrent::run(&workPool(), removeQuietly, file_);
    file_.clear();
  }
}

QCoro::Task<> _ViewOnceViewer::_showPhoto() {
  QPointer<_ViewOnceViewer> self(this);
  PictureFit fit;
  fit.maxSide = 4096;
  const DecodedPicture decoded = co_await decodePicture(bytes_, fit);
  // An image that did not decode is null and leaves the view black.
  if (self && self->photo_) self->photo_->setImage(decoded.image);
}

QCoro::Task<> _ViewOnceViewer::_play() {
  QPointer<_ViewOnceViewer> self(this);
  // The copy stays in the frame, so the bytes remain available to the write if the page is
  // deleted.
  const QByteArray bytes = bytes_;
  const auto plugin = hostPlugin<VideoPlaybackPlugin>();
  std::unique_ptr<VideoPlayer> player;
  QString path;
  try {
    // The private per-user folder (0700, the file 0600), never the shared temporary folder.
    const QString folder = privateFilesFolder();
    // The failures below are thrown so that one handler logs them and closes the page.
    if (folder.isEmpty()) throw std::runtime_error("the private folder could not be made");
    path = co_await QtConcurrent::run(&workPool(), writeOnceFile, folder, viewOnceFileName(), bytes);
    if (path.isEmpty()) throw std::runtime_error("the video could not be written");
    // The page closed during the write, when file_ was still empty, so release() had nothing to
    // delete and the file must be removed here.
    if (!self || self->closed_) {
      (void)QtConcurrent::run(&workPool(), removeQuietly, path);
      co_return;
    }
    // From here release() is in charge of deleting the file. It is set before the player opens it,
    // so closing during open or start removes it too.
    self->file_ = path;
    player = plugin ? plugin->newPlayer() : nullptr;
    if (!player) throw std::runtime_error("no video player on this machine");
    co_await player->open(path);
    if (!self || self->closed_) co_return;  // the player goes with this frame; the file went on closing
    co_await player->start();
    if (!self || self->closed_) co_return;
    auto* frames = static_cast<OnceFrames*>(self->frames_);
    // The handler holds a weak pointer, because the player may deliver a frame after the view is
    // gone.
    player->onFrame = [view = QPointer<QWidget>(frames)](const QImage& frame) {
      if (view) static_cast<OnceFrames*>(view.data())->setFrame(frame);
    };
    frames->setAspect(player->aspectRatio());
    // The page takes over the player only once it has started; until then a close destroys it with
    // this frame. The local pointer is null after the move, which the end of this function relies
    // on.
    self->player_ = std::move(player);
    self->waiting_->hide();
    frames->show();
  } catch (const std::exception& error) {
    logError(std::string("the view-once video could not be played: ") + error.what());
    // Closing releases the player and deletes the file; a page already closed did so.
    if (self && !self->closed_) self->finish();
  }
  // Still set only after a caught failure, since success moved the player to the page; it is
  // unhooked before the frame destroys it.
  if (player) unhookPlayer(*player);
}

}  // namespace zv
