/*
 * Shows an event's photos as a page with an add row and a grid of square tiles, plus a viewer that
 * shows one photo large. The page keeps the album list in photos_; a load, an upload or a deletion
 * brings back a new list, which passes through setPhotos to the grid. The grid queues missing
 * tiles while painting, so scrolling drives the fetches, while the viewer loads the shown photo
 * and its neighbours. The viewer has its own copy of the list and asks the page to delete through
 * a callback. The coroutines that touch a widget after a wait test a QPointer first, since the
 * widget may be gone.
 */
#include "ui/community/event_album.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include <qcoro/qcorofuture.h>

#include <zv/platform/plugins.h>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "community/event_album.h"
#include "community/events.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/controls.h"
#include "ui/thread/media/photo_viewer.h"
#include "ui/kit/picture_decode.h"
#include "ui/kit/screen_parts.h"
#include "ui/thread/media/save_button.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"
#include "base/work_pool.h"

namespace zv {
namespace {

constexpr ZvIcon kRefreshIcon{0xf2f9};
constexpr ZvIcon kChevronLeft{0xf053};
constexpr ZvIcon kChevronRight{0xf054};
// Tiles fetched at the same time.
constexpr int kTileFetches = 6;
// Tiles get a shorter wait than the viewer: a tile holds one of the kTileFetches places until its
// load ends, so a slow one keeps later tiles waiting.
constexpr auto kTileWait = std::chrono::seconds(20);
constexpr auto kViewerWait = std::chrono::seconds(60);
// The largest photo taken from the server; album photos are at most 4 MB when added.
constexpr qint64 kAlbumFetchCap = 16 * 1024 * 1024;
constexpr int kViewerMaxSide = 4096;

// Shared by two cases in _add: the picker raising an error, and a picked file that fails the
// checks before upload.
QString unusablePhoto() {
  return zv::tr("This photo cannot be used. Choose a JPG or PNG photo.",
                "Picha hii haiwezi kutumika. Chagua picha ya JPG au PNG.");
}

QLabel* albumLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Names and titles come from data, and QLabel would otherwise guess the format and could render
  // one that looks like HTML as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  return label;
}

void setLabelColour(QLabel* label, const QColor& colour) {
  // HexArgb keeps the alpha that plain name() drops: white at 0.7 becomes #b3ffffff, which is how
  // the dimmed labels get their tone.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(colour.name(QColor::HexArgb)));
}

// On a worker: the picture at most `width` wide, its height in proportion; null when it is none.
QImage decodeTileWide(QByteArray bytes, int width) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The size is asked for before any decoding, so a picture with too many pixels is refused before
  // memory is taken for them. A format that cannot tell its size is refused as well. The product
  // is taken in 64 bits because two large int sides could overflow.
  const QSize full = reader.size();
  if (!full.isValid() || full.isEmpty() || qint64(full.width()) * full.height() > kPictureMaxPixels) return {};
  // Lets the reader scale while it decodes: 4000 x 3000 at a width of 400 becomes 400 x 300. The
  // floor of 1 keeps a very flat strip from getting a height of 0, and a picture already narrow
  // enough is not enlarged.
  if (full.width() > width) reader.setScaledSize(QSize(width, std::max(1, int(qint64(full.height()) * width / full.width()))));
  return reader.read();
}

// The picture covering the box, cut to it, with corners rounded by 6.
void paintCover(QPainter& p, const QRect& box, const QImage& image) {
  // Finds the largest area of the box's shape that fits in the image, then centres it. For a 400 x
  // 300 image and a square box that is 300 x 300 starting at (50, 0), so 50 pixels are lost on
  // each side. The round corners come from the clip path the caller sets.
  const QSizeF cover = QSizeF(box.size()).scaled(QSizeF(image.size()), Qt::KeepAspectRatio);
  const QRectF source(QPointF((image.width() - cover.width()) / 2, (image.height() - cover.height()) / 2), cover);
  p.drawImage(QRectF(box), image, source);
}

// Stands in for _delete in the viewer's callback, which has to return a task even when the album
// page is gone.
QCoro::Task<bool> answerFalse() { co_return false; }

// The desktop's file dialog for several pictures.
QCoro::Task<QStringList> pickAlbumPhotos() {
  const auto files = hostPlugin<FileSelectionPlugin>();
  // The error surfaces where _add awaits the picker, and its catch turns it into a message.
  if (!files) throw std::runtime_error("no file selection is available");
  // The patterns are given in small and capital letters because file name matching can be case
  // sensitive.
  const QStringList filters{zv::tr("Photos", "Picha") +
                            QLatin1String(" (*.jpg *.jpeg *.png *.webp *.gif *.JPG *.JPEG *.PNG *.WEBP)")};
  co_return co_await files->openFiles(zv::tr("Add photos", "Ongeza picha"), filters, true);
}

// A white ring turning while a full photo loads.
class WhiteSpinner : public ZvTurning {
 public:
  explicit WhiteSpinner(QWidget* parent) : ZvTurning(900, parent) {
    // The ring lies over the photo view, so presses must pass through it or a swipe begun on the
    // ring would not reach the view.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(48, 48);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour(Qt::white);
    colour.setAlphaF(0.7);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise. The negative start therefore
    // turns the ring clockwise: a turn() of 0.25 gives 90 degrees and a start of -1440. The arc
    // spans 270 degrees, which leaves a quarter open.
    const int angle = qRound(turn() * 360);
    p.drawArc(QRectF(8, 8, 32, 32), -angle * 16, 270 * 16);
  }
};

// The add row: a tap runs the action unless a run is going.
class AddPhotosRow : public QWidget {
 public:
  AddPhotosRow(std::function<void()> action, QWidget* parent) : QWidget(parent), action_(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves; paintEvent reads underMouse()
    // and would otherwise show a stale fill.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
  }
  // Set by EventAlbumScreen::refresh() while photos are being added. Taps and keys then do nothing
  // and the hover fill is held back.
  bool running = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (!press) return QWidget::keyPressEvent(event);
    if (!running && action_) action_();
    event->accept();
  }
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    update();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release must still be inside the row, so a press can be called off by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !running && action_)
      action_();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath round;
    // The half-pixel inset puts the one-pixel border on pixel centres, so it is drawn sharp and
    // not cut at the edge.
    round.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(round, underMouse() && !running ? Zv::hover() : Zv::surface());
    p.setPen(QPen(hasFocus() ? Zv::gold() : Zv::border(), hasFocus() ? 2 : 1));
    p.drawPath(round);
  }

 private:
  std::function<void()> action_;
};

}  // namespace

// ---- AlbumGrid ----

AlbumGrid::AlbumGrid(std::shared_ptr<ZeloApi> api, QWidget* parent) : QWidget(parent), api_(std::move(api)) {
  setObjectName("zvAlbumGrid");
  // The height depends on how many columns fit, so the layout has to ask heightForWidth instead of
  // relying on the size hint alone.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Replaces the list while keeping the work already done. A photo's place in addresses_ is its
// place in the album, even when its address is empty, because tileClicked reports that index and
// the page uses it on photos_.
void AlbumGrid::setPhotos(const Json& photos) {
  QStringList addresses;
  for (const Json& photo : photos) addresses.push_back(albumPhotoAddress(*api_, photo));
  addresses_ = addresses;
  // Tiles of photos no longer in the album go; the others stay as they are.
  const QSet<QString> kept(addresses_.begin(), addresses_.end());
  for (auto it = decoded_.begin(); it != decoded_.end();) it = kept.contains(it.key()) ? std::next(it) : decoded_.erase(it);
  // Old wishes may be for photos that are gone. The repaint below queues the missing tiles in
  // sight again; loads already under way run on, and _loadTile checks whether their address still
  // belongs.
  queue_.clear();
  updateGeometry();
  update();
}

// Rounds up, so a tile is narrowed to fit and does not grow past kTileMax. If kTileMax were 100
// and kGap 4, a width of 320 would give ceil(324 / 104) = 4 columns, and tileSide() would give
// (320 - 12) / 4 = 77.
int AlbumGrid::columns() const {
  const int w = std::max(1, width());
  return std::max(1, int(std::ceil(double(w + kGap) / double(kTileMax + kGap))));
}

// The division rounds down, so a few pixels can stay unused at the right edge. The floor of 1
// covers a grid that has no width yet.
int AlbumGrid::tileSide() const {
  const int cols = columns();
  return std::max(1, (width() - kGap * (cols - 1)) / cols);
}

QRect AlbumGrid::tileRect(int index) const {
  const int cols = columns();
  const int side = tileSide();
  return {(index % cols) * (side + kGap), (index / cols) * (side + kGap), side, side};
}

// Repeats the sums of columns() and tileSide() for the width the layout proposes, which need not
// be the present one. The formulas must stay the same, or the last row is cut off or followed by
// empty space.
int AlbumGrid::heightForWidth(int width) const {
  if (addresses_.isEmpty()) return 0;
  const int w = std::max(1, width);
  const int cols = std::max(1, int(std::ceil(double(w + kGap) / double(kTileMax + kGap))));
  const int side = std::max(1, (w - kGap * (cols - 1)) / cols);
  // Rounds up so a part-filled row counts: 7 photos in 3 columns give (7 + 2) / 3 = 3 rows, with 2
  // gaps between them.
  const int rows = (int(addresses_.size()) + cols - 1) / cols;
  return rows * side + (rows - 1) * kGap;
}

QSize AlbumGrid::sizeHint() const { return {kTileMax * 3, heightForWidth(std::max(width(), kTileMax * 3))}; }

void AlbumGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateGeometry();
}

bool AlbumGrid::tileFailed(int index) const {
  return index >= 0 && index < addresses_.size() && failed_.contains(addresses_[index]);
}

// The part of the grid in sight, extended by its own height above and below, and by at least 400.
// With y 1000 to 1599 in sight, the result spans 400 to 2199. With nothing in sight it falls back
// to the top of the grid.
QRect AlbumGrid::nearRect() const {
  QRect seen = visibleRegion().boundingRect();
  if (seen.isEmpty()) seen = QRect(0, 0, width(), 0);
  const int reach = std::max(seen.height(), 400);
  return seen.adjusted(0, -reach, 0, reach);
}

// Keeps memory in step with what is near the viewport; it runs on each scroll step and after each
// tile load. A dropped tile is queued again by the next paint that exposes it, and needs only a
// new decode while fetched_ still has its bytes.
void AlbumGrid::dropFar() {
  // A grid under the viewer keeps its tiles for the way back.
  if (decoded_.isEmpty() || !isVisible()) return;
  const QRect near = nearRect();
  // Gathered by address and not by index, since decoded_ and queue_ use addresses as their keys.
  QSet<QString> nearby;
  for (int i = 0; i < addresses_.size(); ++i)
    if (tileRect(i).intersects(near)) nearby.insert(addresses_[i]);
  for (auto it = decoded_.begin(); it != decoded_.end();) it = nearby.contains(it.key()) ? std::next(it) : decoded_.erase(it);
  // Tiles waiting for their turn that scrolled away are not fetched.
  queue_.removeIf([&nearby](const QString& address) { return !nearby.contains(address); });
}

// Draws the tiles in the exposed rows and, for those with neither a picture nor a known failure,
// queues a load. This is the one place where tiles are asked for.
void AlbumGrid::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect exposed = event->rect();
  const int cols = columns();
  const int side = tileSide();
  // Rows outside the exposed area are skipped. With a side of 96 and a gap of 4, an exposed band
  // from y 250 to 449 covers rows 2 to 4.
  const int firstRow = std::max(0, exposed.top() / (side + kGap));
  const int lastRow = exposed.bottom() / (side + kGap);
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int col = 0; col < cols; ++col) {
      const int index = row * cols + col;
      if (index >= addresses_.size()) break;
      const QRect box = tileRect(index);
      QPainterPath round;
      round.addRoundedRect(QRectF(box), 6, 6);
      p.fillPath(round, Zv::surface2());
      const QString& address = addresses_[index];
      const auto image = decoded_.constFind(address);
      if (image != decoded_.constEnd()) {
        p.save();
        p.setClipPath(round);
        paintCover(p, box, *image);
        p.restore();
      } else if (failed_.contains(address) || address.isEmpty()) {
        // An empty address has nothing to fetch, so it gets the same icon as a failed load and
        // does not enter the queue.
        paintIcon(p, box, icons::image, std::min(28, side / 3), Zv::dim());
      } else {
        want(address);
      }
    }
  }
  // Runs after the loop, when all missing tiles of this paint are queued. Each load ends in
  // update(), and that later paint puts the picture on screen.
  pump();
}

void AlbumGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const int side = tileSide();
  const int col = at.x() / (side + kGap);
  const int row = at.y() / (side + kGap);
  const int index = row * columns() + col;
  // A point right of the last column is refused by the column test, since its index would be that
  // of a tile in the next row. A point in a gap gets a valid index but lies outside the tile's
  // rectangle.
  if (col < columns() && index >= 0 && index < addresses_.size() && tileRect(index).contains(at)) emit tileClicked(index);
}

// An address is either loading or waiting once, however many paints ask for it. One that already
// waits keeps its place in the queue.
void AlbumGrid::want(const QString& address) {
  if (loading_.contains(address) || queue_.contains(address)) return;
  queue_.push_back(address);
}

void AlbumGrid::pump() {
  // The latest wishes first: they are the tiles in sight now.
  while (loading_.size() < kTileFetches && !queue_.isEmpty()) {
    const QString address = queue_.takeLast();
    // Entered before the launch because the loop's limit counts this set. _loadTile takes the
    // address out again when it ends.
    loading_.insert(address);
    launch(_loadTile(address));
  }
}

// Gets the bytes from fetched_ or the server, decodes them on the work pool, then records either a
// picture or a failure. An address in failed_ is not asked for again by paintEvent.
QCoro::Task<> AlbumGrid::_loadTile(QString address) {
  QPointer<AlbumGrid> self(this);
  QByteArray bytes;
  if (const QByteArray* kept = fetched_.object(address)) {
    // Copied because the cache owns the object behind the pointer and may delete it when another
    // tile is inserted during the decode.
    bytes = *kept;
  } else {
    bytes = co_await fetchAlbumPhoto(api_, address, kTileWait, kAlbumFetchCap);
    if (!self) co_return;
    // The cache takes ownership of the new array. Its cost is in units of 1024 bytes, so 300000
    // bytes count as 292, and the floor of 1 keeps tiny files from being free.
    if (!bytes.isEmpty()) fetched_.insert(address, new QByteArray(bytes), std::max<qsizetype>(1, bytes.size() / 1024));
  }
  QImage image;
  // Empty bytes skip the decode and leave the image null, so a failed fetch and an unreadable
  // picture end in the same branch below.
  if (!bytes.isEmpty()) image = co_await QtConcurrent::run(&workPool(), decodeTileWide, bytes, int(kDecodeWidth));
  if (!self) co_return;
  self->loading_.remove(address);
  if (image.isNull()) {
    self->failed_.insert(address);
  } else if (self->addresses_.contains(address)) {
    // Stored only if the album still has the photo; setPhotos may have replaced the list during
    // the wait.
    self->decoded_.insert(address, image);
  }
  // The user may have scrolled on meanwhile, so this can drop the tile just stored. It comes
  // before pump() so that wishes now far away leave the queue before the freed place is given out.
  self->dropFar();
  self->update();
  self->pump();
}

// ---- _AlbumViewer ----

_AlbumViewer::_AlbumViewer(std::shared_ptr<ChatCore> core, Json photos, int index, DeleteAction deleteAction,
                           QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), _photos(std::move(photos)), delete_(std::move(deleteAction)) {
  setObjectName("zvAlbumViewer");
  setFocusPolicy(Qt::StrongFocus);
  // Anything but an array becomes an empty album, so the size and index sums in the other methods
  // hold.
  if (!_photos.is_array()) _photos = Json::array();
  // With no photos this gives 0, and current() then returns null instead of an element.
  _at = std::clamp(index, 0, std::max(0, int(_photos.size()) - 1));
  auto* column = flushColumn(this);
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 8, 6);
  row->addWidget(new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] { finish(); }, 18, Qt::white, bar));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  by_ = albumLabel(QString(), zvFont(15, QFont::DemiBold), bar);
  by_->setObjectName("zvAlbumViewerBy");
  setLabelColour(by_, Qt::white);
  when_ = albumLabel(QString(), zvFont(12), bar);
  when_->setObjectName("zvAlbumViewerWhen");
  QColor dimWhite(Qt::white);
  dimWhite.setAlphaF(0.7);
  setLabelColour(when_, dimWhite);
  titles->addWidget(by_);
  titles->addWidget(when_);
  row->addLayout(titles, 1);
  save_ = new SaveToPhoneButton(
      [this] {
        // The address is taken now; the fetch keeps only what it was given.
        return fetchAlbumPhoto(core_->apiHandle(), addressAt(_at), kViewerWait, kAlbumFetchCap);
      },
      {}, Qt::white, bar);
  row->addWidget(save_);
  trash_ = new ToolButton(icons::trash, zv::tr("Delete", "Futa"), [this] { launch(_trash()); }, 18, Qt::white, bar);
  trash_->setObjectName("zvAlbumTrash");
  row->addWidget(trash_);
  column->addWidget(bar);

  auto* stage = new QWidget(this);
  auto* stageRow = new QHBoxLayout(stage);
  stageRow->setContentsMargins(4, 0, 4, 8);
  previous_ = new ToolButton(kChevronLeft, zv::tr("Previous", "Iliyotangulia"), [this] { turnTo(_at - 1); }, 20,
                             Qt::white, stage);
  next_ = new ToolButton(kChevronRight, zv::tr("Next", "Inayofuata"), [this] { turnTo(_at + 1); }, 20, Qt::white, stage);
  view_ = new PhotoZoomView(stage);
  stageRow->addWidget(previous_);
  stageRow->addWidget(view_, 1);
  stageRow->addWidget(next_);
  column->addWidget(stage, 1);
  // The ring and the failure icon are children of the view but in no layout, so eventFilter and
  // showCurrent centre them by hand.
  spinner_ = new WhiteSpinner(view_);
  failure_ = new QLabel(view_);
  failure_->setAttribute(Qt::WA_TransparentForMouseEvents);
  failure_->setFont(iconFont(icons::image, 64));
  failure_->setText(icons::image.text());
  failure_->setAlignment(Qt::AlignCenter);
  QColor faint(Qt::white);
  faint.setAlphaF(0.38);
  setLabelColour(failure_, faint);
  failure_->setFixedSize(120, 120);
  // Lets this page see the view's presses, releases and resizes before the view handles them.
  view_->installEventFilter(this);
  // Comes last because it sets nearly every widget built above.
  showCurrent();
}

bool _AlbumViewer::eventFilter(QObject* watched, QEvent* event) {
  // A sideways drag over a photo that is not zoomed turns the page.
  if (watched == view_ && event->type() == QEvent::MouseButtonPress)
    swipeFrom_ = static_cast<QMouseEvent*>(event)->position();
  // A drag must exceed 80 pixels sideways and twice its vertical travel. 120 left and 30 down
  // turns to the next photo; 120 left and 70 down does not, as 120 is under 140. While zoomed, a
  // drag does not turn the page.
  if (watched == view_ && event->type() == QEvent::MouseButtonRelease && view_->zoom() <= 1 && swipeFrom_) {
    const QPointF moved = static_cast<QMouseEvent*>(event)->position() - *swipeFrom_;
    swipeFrom_.reset();
    if (std::abs(moved.x()) > 80 && std::abs(moved.x()) > 2 * std::abs(moved.y())) turnTo(_at + (moved.x() < 0 ? 1 : -1));
  }
  if (watched == view_ && event->type() == QEvent::Resize) {
    spinner_->move((view_->width() - spinner_->width()) / 2, (view_->height() - spinner_->height()) / 2);
    failure_->move((view_->width() - failure_->width()) / 2, (view_->height() - failure_->height()) / 2);
  }
  // The event is watched and not swallowed here, so the view can still act on the same press and
  // release.
  return ZvPage::eventFilter(watched, event);
}

// Points into _photos, so the result is good only while the viewer lives; null means the album is
// empty.
const Json* _AlbumViewer::current() const {
  if (_photos.empty()) return nullptr;
  return &_photos[std::size_t(std::clamp(_at, 0, int(_photos.size()) - 1))];
}

// Out-of-range indexes give an empty address, so showCurrent can ask for the photos before the
// first and after the last without tests of its own.
QString _AlbumViewer::addressAt(int index) const {
  if (index < 0 || index >= int(_photos.size())) return {};
  return albumPhotoAddress(core_->api(), _photos[std::size_t(index)]);
}

void _AlbumViewer::turnTo(int index) {
  if (_photos.empty()) return;
  const int next = std::clamp(index, 0, int(_photos.size()) - 1);
  if (next == _at) return;
  _at = next;
  showCurrent();
}

// Rebuilds the page's whole state from _at and the picture sets. It can be called again at any
// time: after a turn, after a load and after the page is shown.
void _AlbumViewer::showCurrent() {
  const Json* photo = current();
  by_->setText(photo ? text(*photo, "by").value_or(QString()) : QString());
  when_->setText(photo ? eventWhen(text(*photo, "at")) : QString());
  by_->setVisible(photo != nullptr);
  when_->setVisible(photo != nullptr && !when_->text().isEmpty());
  save_->setVisible(photo != nullptr);
  // The button depends on the photo's own can_delete, so it may come and go from page to page.
  trash_->setVisible(photo && isTrue(*photo, "can_delete"));
  previous_->setEnabled(_at > 0);
  next_->setEnabled(_at + 1 < int(_photos.size()));
  // Only the shown page and its neighbours keep a decoded picture.
  QSet<QString> near;
  for (int i = _at - 1; i <= _at + 1; ++i)
    if (const QString address = addressAt(i); !address.isEmpty()) near.insert(address);
  // Turning from photo 4 to photo 5 keeps 4, 5 and 6 and lets go of 3. Full-size pictures are
  // large, so holding all those visited would use much memory.
  for (auto it = pictures_.begin(); it != pictures_.end();) it = near.contains(it.key()) ? std::next(it) : pictures_.erase(it);
  const QString address = addressAt(_at);
  const auto shown = pictures_.constFind(address);
  loading_ = false;
  failed_ = false;
  if (!photo) {
    view_->setImage({});
  } else if (shown != pictures_.constEnd()) {
    view_->setImage(*shown);
  } else {
    // Clears the previous photo, which would otherwise stay on screen under the new photo's name
    // and date.
    view_->setImage({});
    failed_ = address.isEmpty() || failedPictures_.contains(address);
    loading_ = !failed_;
  }
  spinner_->setVisible(loading_);
  failure_->setVisible(failed_);
  spinner_->move((view_->width() - spinner_->width()) / 2, (view_->height() - spinner_->height()) / 2);
  failure_->move((view_->width() - failure_->width()) / 2, (view_->height() - failure_->height()) / 2);
  // The shown photo is asked for first, then the next, then the previous, so the neighbours are
  // not started ahead of it.
  want(_at);
  want(_at + 1);
  want(_at - 1);
}

// Starts a load unless the picture is here, on its way or has failed. Failures are remembered for
// the life of the viewer, so turning back to such a photo shows the icon without another fetch.
void _AlbumViewer::want(int index) {
  const QString address = addressAt(index);
  if (address.isEmpty() || pictures_.contains(address) || loadingPictures_.contains(address) ||
      failedPictures_.contains(address))
    return;
  loadingPictures_.insert(address);
  launch(_loadPicture(address));
}

QCoro::Task<> _AlbumViewer::_loadPicture(QString address) {
  QPointer<_AlbumViewer> self(this);
  const QByteArray bytes = co_await fetchAlbumPhoto(core_->apiHandle(), address, kViewerWait, kAlbumFetchCap);
  if (!self) co_return;
  DecodedPicture picture;
  if (!bytes.isEmpty()) picture = co_await decodePicture(bytes, PictureFit{0, 0, 0, kViewerMaxSide});
  if (!self) co_return;
  self->loadingPictures_.remove(address);
  if (picture.image.isNull())
    self->failedPictures_.insert(address);
  else
    self->pictures_.insert(address, picture.image);
  // The result must be recorded before this call: showCurrent asks for missing pictures, and an
  // unrecorded failure would be fetched again at once, without end. It also drops the new picture
  // if the user has turned away from it.
  self->showCurrent();
}

QCoro::Task<> _AlbumViewer::_trash() {
  QPointer<_AlbumViewer> self(this);
  const Json* photo = current();
  if (!photo || !delete_) co_return;
  // The delete action can wait a while for an answer, and a second tap meanwhile must not start
  // another.
  if (deleting_) co_return;
  deleting_ = true;
  // The photo and the action are copied into the coroutine, because the viewer that owns them may
  // be destroyed during the wait.
  const Json chosen = *photo;
  const DeleteAction action = delete_;
  const bool deleted = co_await action(chosen);
  if (!self) co_return;
  self->deleting_ = false;
  // Closes the viewer with true instead of taking the photo out of _photos. A refused or failed
  // deletion leaves it open on the same photo.
  if (deleted) self->finish(true);
}

void _AlbumViewer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

void _AlbumViewer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left) {
    turnTo(_at - 1);
  } else if (event->key() == Qt::Key_Right) {
    turnTo(_at + 1);
  } else if (event->key() == Qt::Key_Escape) {
    finish();
  } else {
    ZvPage::keyPressEvent(event);
    return;
  }
  event->accept();
}

void _AlbumViewer::showEvent(QShowEvent* event) {
  ZvPage::showEvent(event);
  // The arrow and Escape keys reach keyPressEvent only while the page has the focus.
  setFocus();
  // Runs once the event loop is back, when the layout has given the view its size, so the ring and
  // icon are centred on real measures.
  QTimer::singleShot(0, this, [this] { showCurrent(); });
}

// ---- EventAlbumScreen ----

EventAlbumScreen::EventAlbumScreen(std::shared_ptr<ChatCore> core, Json event, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), event_(std::move(event)), picker_(&pickAlbumPhotos) {
  setObjectName("zvEventAlbum");
  setFocusPolicy(Qt::StrongFocus);
  auto* column = flushColumn(this);

  auto* head = new QWidget(this);
  auto* row = new QHBoxLayout(head);
  row->setContentsMargins(8, 8, 12, 8);
  row->addWidget(new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] { finish(); }, 18, std::nullopt, head));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  heading_ = albumLabel(zv::tr("Photos", "Picha"), Zv::titleFont(18), head);
  heading_->setObjectName("zvAlbumHeading");
  titles->addWidget(heading_);
  // An event without a title gets no label, which is why placeTitle tests eventTitle_.
  const std::optional<QString> title = text(event_, "title");
  if (title && !title->isEmpty()) {
    eventTitle_ = albumLabel(*title, zvFont(12), head);
    eventTitle_->setObjectName("zvAlbumEventTitle");
    // The full title is kept apart from the label's text, which placeTitle shortens; cutting an
    // already cut text could not bring words back when the window grows.
    eventTitle_->setProperty("full", *title);
    setLabelColour(eventTitle_, Zv::muted());
    eventTitle_->setMinimumWidth(40);
    // The title's natural width is ignored, so a long one is shortened and does not force the page
    // wider.
    eventTitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    eventTitle_->setToolTip(*title);
    titles->addWidget(eventTitle_);
  }
  row->addLayout(titles, 1);
  reload_ = new ToolButton(kRefreshIcon, zv::tr("Refresh", "Onyesha upya"), [this] { launch(_load()); }, 17,
                           std::nullopt, head);
  reload_->setObjectName("zvAlbumRefresh");
  row->addWidget(reload_);
  column->addWidget(head);

  // refresh() picks the pages by number: 0 is the waiting page and 1 the album. They must be added
  // in that order.
  body_ = new QStackedWidget(this);
  auto* waiting = new QWidget(body_);
  auto* waitingColumn = new QVBoxLayout(waiting);
  waitingColumn->addStretch(1);
  problem_ = albumLabel(QString(), zvFont(14), waiting);
  problem_->setObjectName("zvAlbumProblem");
  problem_->setAlignment(Qt::AlignCenter);
  problem_->setWordWrap(true);
  setLabelColour(problem_, Zv::muted());
  waitingColumn->addWidget(problem_);
  spinner_ = new ZvSpinner(40, 28, 3, waiting);
  waitingColumn->addWidget(spinner_, 0, Qt::AlignHCenter);
  waitingColumn->addStretch(1);
  body_->addWidget(waiting);

  auto* content = new QWidget;
  auto* page = new QVBoxLayout(content);
  page->setContentsMargins(16, 8, 16, 16);
  page->setSpacing(12);
  auto* addRow = new AddPhotosRow([this] { launch(_add()); }, content);
  addRow_ = addRow;
  addRow_->setObjectName("zvAlbumAdd");
  auto* addLine = new QHBoxLayout(addRow_);
  addLine->setContentsMargins(12, 10, 12, 10);
  addLine->setSpacing(12);
  addLine->addWidget(new IconTile(40, Zv::avatar(5), 10, icons::camera, 17, addRow_));
  auto* addTexts = new QVBoxLayout;
  addTexts->setSpacing(2);
  addFirst_ = albumLabel(zv::tr("Add photos", "Ongeza picha"), zvFont(15, QFont::DemiBold), addRow_);
  setLabelColour(addFirst_, Zv::text());
  addSecond_ = albumLabel(QString(), zvFont(12), addRow_);
  addSecond_->setObjectName("zvAlbumAddSecond");
  setLabelColour(addSecond_, Zv::muted());
  addTexts->addWidget(addFirst_);
  addTexts->addWidget(addSecond_);
  addLine->addLayout(addTexts, 1);
  addSpinner_ = new ZvSpinner(18, 16, 2, addRow_);
  addLine->addWidget(addSpinner_);
  page->addWidget(addRow_);
  count_ = albumLabel(QString(), zvFont(12, QFont::Bold), content);
  count_->setObjectName("zvAlbumCount");
  setLabelColour(count_, Zv::muted());
  page->addWidget(count_);
  empty_ = albumLabel(zv::tr("No photos yet. Add the first ones from the day.",
                             "Bado hakuna picha. Ongeza za kwanza za siku hiyo."),
                      zvFont(14), content);
  empty_->setObjectName("zvAlbumEmpty");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  setLabelColour(empty_, Zv::muted());
  page->addWidget(empty_);
  grid_ = new AlbumGrid(core_->apiHandle(), content);
  connect(grid_, &AlbumGrid::tileClicked, this, [this](int index) { _view(index); });
  page->addWidget(grid_);
  page->addStretch(1);
  scroll_ = zvScrollArea(content, body_);
  // Scrolling only drops tiles here; the ones coming into sight are asked for by the paint that
  // follows.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, grid_, [this] { grid_->dropFar(); });
  body_->addWidget(scroll_);
  column->addWidget(body_, 1);

  auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // F5 works while the focus is on this page or a widget inside it, so it does not reload the
  // album from elsewhere in the window.
  f5->setContext(Qt::WidgetWithChildrenShortcut);
  connect(f5, &QShortcut::activated, this, [this] { launch(_load()); });

  // photos_ is not set yet, so this puts up the waiting page with its spinner until _load() has an
  // answer.
  refresh();
  launch(_load());
}

QString EventAlbumScreen::_id() const { return albumEventId(event_); }

void EventAlbumScreen::setPhotos(const Json& photos) {
  // Once photos_ has a value, even an empty array, refresh() leaves the waiting page for good; an
  // unset photos_ means no list has arrived.
  photos_ = photos.is_array() ? photos : Json::array();
  grid_->setPhotos(*photos_);
  refresh();
}

// Sets the widgets from photos_, error_, canAdd_ and progress_, so code that changes one of these
// has to call it. Without a list it shows either the spinner or the error text.
void EventAlbumScreen::refresh() {
  if (!photos_) {
    body_->setCurrentIndex(0);
    problem_->setText(error_);
    problem_->setVisible(!error_.isEmpty());
    spinner_->setVisible(error_.isEmpty());
    return;
  }
  body_->setCurrentIndex(1);
  // progress_ is both the text shown and the mark of a run: it is empty exactly when no photos are
  // being added.
  const bool running = !progress_.isEmpty();
  addRow_->setVisible(canAdd_);
  static_cast<AddPhotosRow*>(addRow_)->running = running;
  addRow_->setCursor(running ? Qt::ArrowCursor : Qt::PointingHandCursor);
  addSecond_->setText(running ? progress_ : zv::tr("Everyone invited sees them", "Kila aliyealikwa anaziona"));
  addSpinner_->setVisible(running);
  count_->setText(zv::tr("Photos", "Picha") + QLatin1Char(' ') + QString::number(photos_->size()));
  empty_->setVisible(photos_->empty());
  addRow_->update();
}

QCoro::Task<> EventAlbumScreen::_load() {
  QPointer<EventAlbumScreen> self(this);
  // A shared pointer of its own keeps the API object alive for the request even if the page
  // closes.
  const std::shared_ptr<ZeloApi> api = core_->apiHandle();
  Json reply;
  try {
    reply = co_await loadEventPhotos(api, _id());
  } catch (const ApiException& failure) {
    if (self) {
      // After a first good load a failed reload changes nothing on screen.
      self->error_ = failure.message();
      self->refresh();
    }
    co_return;
  }
  if (!self) co_return;
  // Set before setPhotos, because that calls refresh(), which reads canAdd_ to show or hide the
  // add row.
  self->canAdd_ = isTrue(reply, "can_add");
  self->error_.clear();
  self->setPhotos(albumPhotosOf(reply));
}

// Picks photos, then uploads them one after another. The list in each reply goes straight to the
// page, so the photos appear one by one.
QCoro::Task<> EventAlbumScreen::_add() {
  QPointer<EventAlbumScreen> self(this);
  if (!progress_.isEmpty()) co_return;
  const Picker picker = picker_;
  QStringList picked;
  bool pickerFailed = false;
  try {
    picked = co_await picker();
  } catch (...) {
    pickerFailed = true;
  }
  if (pickerFailed) {
    if (self) zv::_say(self, unusablePhoto());
    co_return;
  }
  // progress_ is tested again because it is still empty while the picker is open, so two pickers
  // could be answered. The first answer starts the run and the second is dropped.
  if (picked.isEmpty() || !self || !self->progress_.isEmpty()) co_return;
  // At most kAlbumRunMax photos go into one run; further picks are left out.
  const QStringList kept = picked.mid(0, kAlbumRunMax);
  self->progress_ = kept.size() == 1
                        ? zv::tr("Adding the photo...", "Inaongeza picha...")
                        : zv::tr("Adding %1 photos...", "Inaongeza picha %1...").arg(kept.size());
  self->refresh();
  const std::shared_ptr<ZeloApi> api = core_->apiHandle();
  const QString eventId = _id();
  try {
    for (const QString& path : kept) {
      const QByteArray bytes = co_await QtConcurrent::run(&workPool(), &readPickedPhoto, path);
      // One file that fails ends the run with a message. The photos uploaded before it stay in the
      // album, and those after it are not tried.
      if (bytes.isEmpty() || bytes.size() > kAlbumPhotoMax || !_imageType(bytes))
        throw ApiException(unusablePhoto(), 0);
      const Json photos = co_await uploadEventPhoto(api, eventId, bytes);
      // The loop uses only copies held by the coroutine, so closing the page does not end the run;
      // just the update of the page is skipped.
      if (self) self->setPhotos(photos);
    }
  } catch (const ApiException& failure) {
    if (self) zv::_say(self, failure);
  } catch (...) {
  }
  if (!self) co_return;
  // Reached after success and failure alike. If progress_ kept its text, the add row would stay
  // locked.
  self->progress_.clear();
  self->refresh();
}

// Asks, deletes on the server and updates the page. It returns true only after the server call
// went through, and the viewer closes on that answer.
QCoro::Task<bool> EventAlbumScreen::_delete(Json photo) {
  QPointer<EventAlbumScreen> self(this);
  // The question comes up while the viewer is open, so it is asked over the Navigator when there
  // is one and not over this page.
  QWidget* asker = Navigator::of(this) ? static_cast<QWidget*>(Navigator::of(this)) : this;
  const bool sure = co_await zvConfirm(asker, icons::trash, trTitle("Delete this photo?", "Futa picha hii?"),
                                       zv::tr("It goes from the album for everyone.",
                                              "Itaondoka kwenye albamu kwa kila mtu."),
                                       zv::tr("Delete", "Futa"));
  if (!sure || !self) co_return false;
  const std::shared_ptr<ZeloApi> api = core_->apiHandle();
  const Json id = photo.contains("id") ? photo["id"] : Json(nullptr);
  Json photos;
  try {
    photos = co_await deleteEventPhoto(api, _id(), id);
  } catch (const ApiException& failure) {
    if (self) zv::_say(self, failure);
    co_return false;
  }
  if (self) self->setPhotos(photos);
  co_return true;
}

_AlbumViewer* EventAlbumScreen::_view(int index) {
  if (!photos_ || index < 0 || index >= int(photos_->size())) return nullptr;
  QPointer<EventAlbumScreen> self(this);
  // The viewer gets a copy of the list, so a later setPhotos on the page does not shift its
  // indexes. The callback holds a QPointer because the viewer could outlive the page; it then
  // answers no.
  auto* viewer = new _AlbumViewer(core_, *photos_, index, [self](Json photo) {
    return self ? self->_delete(std::move(photo)) : answerFalse();
  });
  openViewerPage(this, viewer);
  return viewer;
}

// Sets again the translated texts that the constructor fixed; those that depend on the album's
// state come from refresh().
void EventAlbumScreen::rebuild() {
  heading_->setText(zv::tr("Photos", "Picha"));
  reload_->setToolTip(zv::tr("Refresh", "Onyesha upya"));
  addFirst_->setText(zv::tr("Add photos", "Ongeza picha"));
  empty_->setText(zv::tr("No photos yet. Add the first ones from the day.",
                         "Bado hakuna picha. Ongeza za kwanza za siku hiyo."));
  refresh();
  update();
}

// The event's title on one line, cut with an ellipsis to the room it has.
void EventAlbumScreen::placeTitle() {
  if (!eventTitle_) return;
  const QString full = eventTitle_->property("full").toString();
  eventTitle_->setText(eventTitle_->fontMetrics().elidedText(full, Qt::ElideRight, std::max(40, eventTitle_->width())));
}

void EventAlbumScreen::resizeEvent(QResizeEvent* event) {
  ZvPage::resizeEvent(event);
  // The label gets its new width from the layout only after this event, so cutting the title at
  // once would measure the old room.
  QTimer::singleShot(0, this, [this] { placeTitle(); });
}

void EventAlbumScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Zv::bg());
}

// Opens the album in the Navigator around the context, or in a window of its own when there is
// none. Without a context or a core it returns and opens nothing.
QCoro::Task<> openEventAlbum(QWidget* context, std::shared_ptr<ChatCore> core, Json event) {
  if (!context || !core) co_return;
  auto* album = new EventAlbumScreen(std::move(core), std::move(event));
  if (Navigator* navigator = Navigator::of(context)) {
    co_await navigator->push(album);
  } else {
    co_await showZvWindow(context, trTitle("Photos", "Picha"), icons::images, Zv::avatar(5), album);
  }
}

}  // namespace zv
