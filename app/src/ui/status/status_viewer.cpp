/*
 * Plays one person's statuses as a timed run of pages, with replies, likes and a menu of actions,
 * and shows who has seen a status in a sheet of its own. Loading leaves that person's items in
 * items_; _show then presents the one at index_ by restarting the clock, decoding pictures on a
 * worker, redrawing and reporting the view. The end of the clock and taps lead to _next and _back,
 * which move index_ and return to _show. _redraw derives the widgets from items_, index_, decoded_
 * and loadError_, so that state is changed first and _redraw called after. Coroutines test a
 * QPointer to the viewer after a wait, since it may be gone by then.
 */
#include "ui/status/status_viewer.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "media/save_media.h"
#include "status/status_formats.h"
#include "base/text_cut.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/icons.h"
#include "ui/kit/picture_decode.h"
#include "ui/kit/round_box.h"
#include "ui/kit/tokens.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"
#include "ui/status/status_veil.h"
#include "base/work_pool.h"
#include "zv/platform/channel.h"

namespace zv {

namespace {

constexpr ZvIcon kViewerHeart{0xf004};
constexpr ZvIcon kViewerHeartOutline{0xf004, true};
constexpr ZvIcon kViewerReshare{0xf079};
constexpr ZvIcon kViewerDownload{0xf019};
constexpr ZvIcon kViewerEye{0xf06e};
constexpr ZvIcon kViewerShareNodes{0xf1e0};
const QColor kViewerPink = QColor(0xF4, 0x3F, 0x5E);
// How long _share waits for the host to answer before it copies the link instead.
constexpr int kViewerShareWaitMs = 3000;
// A press shorter than this is a tap that moves between items; a longer one holds the item still.
constexpr int kViewerLongPressMs = 400;

Gradient viewerGradientOf(const StatusGradient& gradient) { return {gradient.first, gradient.second}; }

// A missing value comes back as an empty string, so callers test isEmpty() and need no optional.
QString viewerText(const Json& item, std::string_view key) { return valueText(item, key).value_or(QString()); }

// A data link of an item, as sent; "" when there is none.
std::string viewerLinkOf(const Json& item) {
  if (!item.is_object()) return {};
  const auto found = item.find("image");
  return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Whether the item's picture is a data link, without copying the link (photos run to megabytes).
bool viewerHasDataLink(const Json& item) {
  if (!item.is_object()) return false;
  const auto found = item.find("image");
  // rfind with position 0 compares the start of the string and nothing further, so a long link is
  // not searched through; get_ref reads it in place.
  return found != item.end() && found->is_string() && found->get_ref<const std::string&>().rfind("data:image", 0) == 0;
}

// The two results are kept apart: photo with a null image still counts as a photo and leaves the
// area empty, while photo false lets _redraw fall back to the item's text.
struct ViewerPicture {
  bool photo = false;  // the link gave bytes
  QByteArray bytes;
  QImage image;  // null when the bytes are no picture
};

// On a worker: the bytes of the link and the picture at the size it is shown.
ViewerPicture viewerPictureOf(const std::string& link, int maxSide) {
  ViewerPicture out;
  std::optional<QByteArray> bytes = _dataImage(QString::fromLatin1(link.data(), qsizetype(link.size())));
  if (!bytes) return out;
  out.photo = true;
  PictureFit fit;
  fit.maxSide = maxSide;
  // Decoded before the bytes are moved out on the next line. The image is made for the display
  // size, while the bytes stay as sent, because _save stores them.
  out.image = decodePictureNow(*bytes, fit).image;
  out.bytes = std::move(*bytes);
  return out;
}

// On a worker: one person's items of a whole list.
std::vector<Json> viewerItemsOf(Json list, const QString& who) {
  // Entries that are not objects are dropped first. The list is owned by this call, so its records
  // are moved rather than copied.
  std::vector<Json> records;
  for (Json& record : list)
    if (record.is_object()) records.push_back(std::move(record));
  return statusItemsOf(records, who);
}

// For _save, when the shown item's bytes are not at hand: the same decoding of the link as for
// display, without making a picture.
std::optional<QByteArray> viewerBytesOf(const std::string& link) {
  return _dataImage(QString::fromLatin1(link.data(), qsizetype(link.size())));
}

// An image that cannot be written gives empty bytes, which _save counts as not saved.
QByteArray viewerPngOf(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return png;
}

// Names, captions and sources come from the server, so the label is set to plain text: markup in
// them shows as typed characters.
QLabel* viewerLabel(const QFont& font, const QColor& colour, QWidget* parent) {
  QLabel* label = zvTextLabel(QString(), font, colour, parent, false);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A heart: filled pink when liked, else a white outline.
class StatusLikeButton : public ZvPressable {
 public:
  StatusLikeButton(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setObjectName(QStringLiteral("zvStatusLike"));
    setFixedSize(42, 42);
    setCursor(Qt::PointingHandCursor);
  }
  // Changes the look and nothing else; _like changes the item, and _redraw passes the result here.
  void setLiked(bool liked) {
    liked_ = liked;
    update();
  }
  bool liked() const { return liked_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, rect(), liked_ ? kViewerHeart : kViewerHeartOutline, 22, liked_ ? kViewerPink : QColor(Qt::white));
  }

 private:
  bool liked_ = false;
};

}  // namespace

// The progress segments, one per item.
class StatusProgress : public QWidget {
 public:
  // The viewer is read at paint time and not owned. This widget is its child, so the pointer holds
  // for as long as the bar exists.
  explicit StatusProgress(const StatusViewer* viewer, QWidget* parent) : QWidget(parent), viewer_(viewer) {
    setObjectName(QStringLiteral("zvStatusProgress"));
    setFixedHeight(7);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!viewer_->items() || viewer_->items()->empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int count = int(viewer_->items()->size());
    // The width is shared equally and each bar leaves 2 free at either side: 400 wide with 4 items
    // gives slots of 100 and bars of 96, the first from 2 to 98.
    const qreal slot = qreal(width()) / count;
    for (int i = 0; i < count; ++i) {
      const QRectF bar(i * slot + 2, 2, slot - 4, 3);
      p.setBrush(QColor(255, 255, 255, 77));
      p.drawRoundedRect(bar, 2, 2);
      // Items before the shown one are full, the shown one follows the clock and later ones stay
      // empty. With index 1 and the clock at 0.25, bars of 96 are filled 96, 24 and 0.
      const qreal fill = i < viewer_->index() ? 1 : i == viewer_->index() ? viewer_->clockValue() : 0;
      if (fill <= 0) continue;
      p.setBrush(Qt::white);
      p.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * qBound(0.0, fill, 1.0), bar.height())), 2, 2);
    }
  }

 private:
  const StatusViewer* viewer_;
};

// ---- the content area

StatusContent::StatusContent(QWidget* parent) : QWidget(parent), spinner_(new ZvSpinner(44, 30, 3, this)) {
  setObjectName(QStringLiteral("zvStatusContent"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// With decoded false the old image stays in place: going from one photo to the next leaves the
// first on screen until the second is ready, with no flash of black. After a text there is no old
// image, so the area stays empty meanwhile.
void StatusContent::showPhoto(const QImage& image, bool decoded) {
  if (decoded) image_ = image;
  set(Mode::Photo, {});
}

// The spinner is in no layout, so it is centred by hand whenever the area changes size.
void StatusContent::resizeEvent(QResizeEvent*) {
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

// The one place where the mode changes. Leaving photo mode drops the image, so a later pending
// photo cannot bring back a picture from before a text.
void StatusContent::set(Mode mode, const QString& text) {
  mode_ = mode;
  text_ = text;
  if (mode != Mode::Photo) image_ = QImage();
  spinner_->setVisible(mode == Mode::Waiting);
  update();
}

void StatusContent::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (mode_ == Mode::Photo) {
    if (image_.isNull()) return;
    // The largest size of the same shape that fits, centred: a 1000 by 500 picture in an area of
    // 400 by 600 is drawn 400 by 200, starting 200 down.
    const QSizeF shown = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), image_);
    return;
  }
  if (mode_ == Mode::Waiting) return;
  p.setPen(Qt::white);
  // Two modes reach this point: a status's own words, large and bold, and an error message in
  // small regular type.
  QFont font = zvFont(mode_ == Mode::Text ? 27 : 15, mode_ == Mode::Text ? QFont::Bold : QFont::Normal);
  p.setFont(font);
  const QRectF box = QRectF(rect()).adjusted(28, 28, -28, -28);
  // Lines 1.3 apart, centred as a block.
  const QFontMetricsF metrics(font);
  QStringList lines;
  // Each paragraph is wrapped by itself, and an empty one adds an empty line, so blank lines the
  // writer left are kept.
  for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
    QString rest = paragraph;
    if (rest.isEmpty()) lines << QString();
    while (!rest.isEmpty()) {
      // Starts with the whole rest and shortens it until it fits. If "one two three" is too wide,
      // take goes from 13 to 7, the last blank; when "one two" fits it becomes a line and "three"
      // is the new rest.
      int take = rest.size();
      while (take > 1 && metrics.horizontalAdvance(rest.left(take)) > box.width()) {
        // The search leaves out the last character of the current piece, so the piece gets shorter
        // on each pass even when it ends in a blank.
        const int space = rest.left(take - 1).lastIndexOf(QLatin1Char(' '));
        // Without a blank the line breaks between whole characters; one character wider than the line stays whole.
        const int next = space > 0 ? space : int(cutUnits(rest, take - 1).size());
        // No shorter cut is possible, so the piece is taken as it is, too wide or not. Setting
        // take to 0 here would leave rest unchanged and the outer loop would not end.
        if (next < 1) break;
        take = next;
      }
      lines << rest.left(take).trimmed();
      // Trimming removes the blank at the break, so the next line does not start with it.
      rest = rest.mid(take).trimmed();
    }
  }
  const qreal step = metrics.height() * 1.3;
  // Text taller than the box would give a negative offset; the limit of 0 makes it start at the
  // top, so the beginning can be read and the end is what gets lost.
  qreal y = box.top() + qMax(0.0, (box.height() - step * lines.size()) / 2);
  for (const QString& line : lines) {
    // Amounts to asking whether the line would start below the box. In a box 100 high with steps
    // of 40, lines at 0, 40 and 80 are drawn and the one at 120 is not.
    if (y + step > box.bottom() + step) break;
    p.drawText(QRectF(box.left(), y, box.width(), step), Qt::AlignHCenter | Qt::AlignVCenter, line);
    y += step;
  }
}

// ---- the viewer

StatusViewer::StatusViewer(std::shared_ptr<ChatCore> core, QString userId, QString displayName, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), userId_(std::move(userId)), displayName_(std::move(displayName)) {
  setObjectName("zvStatusViewer");
  setFocusPolicy(Qt::StrongFocus);
  longPress_ = new QTimer(this);
  longPress_->setSingleShot(true);
  longPress_->setInterval(kViewerLongPressMs);
  QPointer<StatusViewer> self(this);
  connect(longPress_, &QTimer::timeout, this, [self] {
    // The timer marks the press as a hold, which tells mouseReleaseEvent to resume the clock
    // rather than move to another item.
    if (!self || !self->pressed_) return;
    self->held_ = true;
    self->pauseClock();
  });
  // The order matters: _redraw writes to widgets that _build creates, and it shows the waiting
  // state, as items_ is not set yet. Loading starts once both are done.
  _build();
  _redraw();
  launch(_load());
}

StatusViewer::~StatusViewer() {
  // The clock is a child object, deleted after this body and after the members its slots use.
  // Stopping it here keeps it from running on into that stage.
  if (clock_) clock_->stop();
}

// Decided by the person whose statuses are open, not by the single item, so it holds before the
// list has loaded.
bool StatusViewer::_mine() const { return userId_ == core_->userId(); }

// Null until the list has loaded or when the index is outside it. The pointer leads into items_
// and may go stale once that vector changes, so the coroutines copy the id or text they need
// before they wait.
const Json* StatusViewer::shown() const {
  if (!items_ || index_ < 0 || index_ >= int(items_->size())) return nullptr;
  return &(*items_)[std::size_t(index_)];
}

// Nothing while the picture is undecoded or when its link gave no bytes; _save then goes back to
// the link itself.
std::optional<QByteArray> StatusViewer::shownPhotoBytes() const {
  const auto found = decoded_.find(index_);
  if (found == decoded_.end() || !found->second.photo) return std::nullopt;
  return found->second.bytes;
}

// ---- clock

QVariantAnimation* StatusViewer::_clock() {
  // Made on first use, by the first restartClock. Until then the other clock methods treat the
  // null pointer as a clock that is not running.
  if (!clock_) {
    clock_ = new QVariantAnimation(this);
    clock_->setStartValue(0.0);
    clock_->setEndValue(1.0);
    clock_->setDuration(kStatusItemMs);
    connect(clock_, &QVariantAnimation::valueChanged, this, [this] { progress_->update(); });
    // Reaching the end moves on just as a tap does, so the rules for the last item sit in _next
    // alone.
    connect(clock_, &QVariantAnimation::finished, this, [this] { _next(); });
  }
  return clock_;
}

// Pauses are not counted: two calls here are undone by one resumeClock. Code that needs the item
// to stay still must not let another path resume it meanwhile.
void StatusViewer::pauseClock() {
  if (clock_ && clock_->state() == QAbstractAnimation::Running) clock_->pause();
}

void StatusViewer::resumeClock() {
  if (isFinished()) return;
  // Resumes from a pause and from no other state, so a clock that has not started, or has run out,
  // is not set going by an action that ends.
  if (clock_ && clock_->state() == QAbstractAnimation::Paused) clock_->resume();
}

void StatusViewer::restartClock() {
  QVariantAnimation* clock = _clock();
  // Stopped first because start() does nothing on a running animation and would not rewind a
  // paused one. This also ends a pause, so moving to another item starts its time in full.
  clock->stop();
  clock->setCurrentTime(0);
  clock->start();
  progress_->update();
}

bool StatusViewer::clockRunning() const { return clock_ && clock_->state() == QAbstractAnimation::Running; }

qreal StatusViewer::clockValue() const {
  if (!clock_) return 0;
  // A stopped clock is either at its end or not under way, so it reads 1 or 0. This keeps the last
  // segment full when the time ran out but a half-written reply keeps the viewer open.
  return clock_->state() == QAbstractAnimation::Stopped ? (clock_->currentTime() >= kStatusItemMs ? 1.0 : 0.0)
                                                        : clock_->currentValue().toReal();
}

// ---- building

void StatusViewer::_build() {
  // The callbacks below capture this guarded pointer instead of the bare one, and do nothing once
  // the viewer has been deleted.
  QPointer<StatusViewer> self(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 12);
  column->setSpacing(6);
  progress_ = new StatusProgress(this, this);
  column->addWidget(progress_);

  auto* header = new QHBoxLayout;
  auto* back = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [self] {
    if (self) self->finish();
  }, 18, Qt::white, this);
  back->setObjectName("zvStatusBack");
  header->addWidget(back);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(1);
  name_ = viewerLabel(zvFont(16, QFont::Bold), Qt::white, this);
  name_->setObjectName("zvStatusName");
  titles->addWidget(name_);
  age_ = viewerLabel(zvFont(12), kStatusFaintInk, this);
  age_->setObjectName("zvStatusAge");
  titles->addWidget(age_);
  // Icon and text share one widget, so _redraw hides the whole line at once when an item was not
  // shared from anybody.
  fromRow_ = new QWidget(this);
  auto* fromLine = flushRow(fromRow_, 4);
  auto* fromIcon = new QLabel(fromRow_);
  fromIcon->setFont(iconFont(kViewerReshare, 11));
  fromIcon->setText(kViewerReshare.text());
  fromIcon->setStyleSheet(QStringLiteral("color: rgba(255,255,255,200);"));
  fromLine->addWidget(fromIcon);
  from_ = viewerLabel(zvFont(12), QColor(255, 255, 255, 200), fromRow_);
  from_->setObjectName("zvStatusFrom");
  fromLine->addWidget(from_, 1);
  titles->addWidget(fromRow_);
  header->addLayout(titles, 1);
  // This button and several below start without a tooltip; _redraw fills it in, so the wording
  // follows the language in use at each redraw.
  shareButton_ = new ToolButton(kViewerShareNodes, QString(), [self] {
    if (self) self->_share();
  }, 18, Qt::white, this);
  shareButton_->setObjectName("zvStatusShare");
  header->addWidget(shareButton_);
  moreButton_ = new ToolButton(icons::ellipsis, QString(), [self] {
    if (self) launch(self->_more());
  }, 18, Qt::white, this);
  moreButton_->setObjectName("zvStatusMore");
  header->addWidget(moreButton_);
  column->addLayout(header);

  content_ = new StatusContent(this);
  // The stretch gives the content the height that the other rows leave. Its geometry therefore
  // marks where the header ends and the lower bars begin, which paintEvent uses to place the veil.
  column->addWidget(content_, 1);
  caption_ = viewerLabel(zvFont(15), Qt::white, this);
  caption_->setObjectName("zvStatusCaption");
  caption_->setAlignment(Qt::AlignHCenter);
  caption_->setWordWrap(true);
  column->addWidget(caption_);

  viewedBy_ = new ZvCardButton(kViewerEye, QString(), Qt::white, [self] {
    if (self) launch(self->_viewers());
  }, this);
  viewedBy_->setObjectName("zvStatusViewedBy");
  column->addWidget(viewedBy_, 0, Qt::AlignHCenter);

  emojiRow_ = new QWidget(this);
  emojiRow_->setObjectName("zvStatusEmojiRow");
  auto* emojiLine = flushRow(emojiRow_, 4);
  emojiLine->addStretch();
  static const QStringList kViewerEmoji{
      QStringLiteral("😊"), QStringLiteral("😂"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("👍"),
      QStringLiteral("🎉"), QStringLiteral("🔥"), QStringLiteral("🙏"), QStringLiteral("💯"),
      QStringLiteral("🥺"), QStringLiteral("😎")};
  for (const QString& emoji : kViewerEmoji) {
    auto* button = new QPushButton(emoji, emojiRow_);
    button->setObjectName("zvStatusEmoji");
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(zvFont(28));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    // An emoji is a complete reply: it is sent at once, by the same path as typed text, and not
    // inserted into the field.
    connect(button, &QPushButton::clicked, this, [self, emoji] {
      if (self) launch(self->_sendReply(emoji));
    });
    emojiLine->addWidget(button);
  }
  emojiLine->addStretch();
  column->addWidget(emojiRow_);

  replyRow_ = new QWidget(this);
  auto* replyLine = flushRow(replyRow_, 4);
  reply_ = new QLineEdit(replyRow_);
  reply_->setObjectName("zvStatusReply");
  reply_->setMinimumHeight(48);
  // Its hint as strong as the "Shared from" line, to read over the field's light tint on the bars'
  // veil: a colour in the sheet would make the hint that colour at half strength. Set before the
  // sheet, which keeps it.
  QPalette ink = reply_->palette();
  ink.setColor(QPalette::Text, Qt::white);
  ink.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 200));
  reply_->setPalette(ink);
  reply_->setStyleSheet(QStringLiteral(
      "QLineEdit { background: rgba(255,255,255,20); border: 1px solid rgba(255,255,255,90);"
      " border-radius: 24px; padding: 0 16px; } QLineEdit:focus { border-color: white; }"));
  // Lets eventFilter see presses and focus on the field, which would otherwise go to the field
  // alone.
  reply_->installEventFilter(this);
  connect(reply_, &QLineEdit::returnPressed, this, [self] {
    if (self) launch(self->_sendReply(self->reply_->text()));
  });
  replyLine->addWidget(reply_, 1);
  send_ = new ToolButton(icons::send, QString(), [self] {
    if (self) launch(self->_sendReply(self->reply_->text()));
  }, 18, Qt::white, replyRow_);
  send_->setObjectName("zvStatusSend");
  replyLine->addWidget(send_);
  stickers_ = new ToolButton(icons::faceSmile, QStringLiteral("Stickers"), [self] {
    if (self) self->toggleEmoji();
  }, 20, Qt::white, replyRow_);
  stickers_->setObjectName("zvStatusStickers");
  replyLine->addWidget(stickers_);
  like_ = new StatusLikeButton([self] {
    if (self) launch(self->_like());
  }, replyRow_);
  replyLine->addWidget(like_);
  column->addWidget(replyRow_);
}

// Pauses the clock and passes the event on, so the field still takes the press and the focus.
// FocusIn is included because the field can gain focus without a press, as when Reply is chosen in
// the menu.
bool StatusViewer::eventFilter(QObject* watched, QEvent* event) {
  // A tap on the reply field stops the item where it is.
  if (watched == reply_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn)) pauseClock();
  return ZvPage::eventFilter(watched, event);
}

// Brings the existing widgets in line with the current state and creates none, so it can be called
// again at will once _build has run. It must cope with a list that has not loaded and with no
// shown item.
void StatusViewer::_redraw() {
  const Json* item = shown();
  const bool mine = _mine();
  name_->setText(mine ? zv::tr("My status", "Status Yangu") : displayName_);
  age_->setVisible(item);
  if (item) age_->setText(_ago(valueText(*item, "created_at"), appTime().wallNow()));
  const QString from = item ? viewerText(*item, "from") : QString();
  fromRow_->setVisible(!from.isEmpty());
  from_->setText(zv::tr(QStringLiteral("Shared from ") + from, QStringLiteral("Kutoka kwa ") + from));
  shareButton_->setVisible(item);
  shareButton_->setToolTip(zv::tr("Share", "Shiriki"));
  moreButton_->setVisible(item);
  moreButton_->setToolTip(zv::tr("More options", "Chaguo zaidi"));

  // No list yet means either still waiting or failed, and loadError_ tells the two apart.
  if (!items_) {
    if (loadError_.isEmpty())
      content_->showWaiting();
    else
      content_->showError(loadError_);
  } else if (item) {
    const auto found = decoded_.find(index_);
    // A data link without an entry in decoded_ is still on its way. An entry whose link gave no
    // bytes is not pending, and its item falls through to the text.
    const bool pending = found == decoded_.end() && viewerHasDataLink(*item);
    if (pending)
      content_->showPhoto({}, false);
    else if (found != decoded_.end() && found->second.photo)
      content_->showPhoto(found->second.image, true);
    else
      content_->showText(viewerText(*item, "text"));
  }
  const QString caption = item ? viewerText(*item, "caption") : QString();
  caption_->setText(caption);
  caption_->setVisible(!caption.isEmpty());

  viewedBy_->setVisible(mine && item);
  if (item) {
    // A missing count becomes 0 and a negative one is raised to 0, so -3 reads "Viewed by 0".
    const qint64 views = std::max<qint64>(cutWhole(*item, "views").value_or(0), 0);
    viewedBy_->setText(zv::tr(QStringLiteral("Viewed by ") + QString::number(views),
                              QStringLiteral("Imeonwa na ") + QString::number(views)));
  }
  emojiRow_->setVisible(!mine && emojiOpen_);
  replyRow_->setVisible(!mine);
  reply_->setPlaceholderText(zv::tr("Reply...", "Jibu..."));
  send_->setToolTip(zv::tr("Send", "Tuma"));
  if (auto* like = static_cast<StatusLikeButton*>(like_)) {
    // An official status offers no like button, though the reply field beside it stays.
    like->setVisible(item && !statusFlag(*item, "official"));
    like->setToolTip(zv::tr("Like", "Penda"));
    like->setLiked(item && statusFlag(*item, "liked"));
  }
  progress_->setVisible(items_ && !items_->empty());
  progress_->update();
  // The page paints its own background from the shown item, so it needs repainting along with its
  // children.
  update();
}

void StatusViewer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const Json* item = shown();
  // Words get their gradient; photos, the waiting state and errors lie on black. The test uses the
  // content's mode, so an item whose link gave no bytes is painted as a text.
  const bool text = item && !content_->showsPhoto();
  if (!text) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  const StatusGradient gradient = backgroundOf(valueText(*item, "background"));
  p.fillRect(rect(), viewerGradientOf(gradient).over(QRectF(rect())));
  // The header above the words and the bars below them lie on the veil.
  const QRect words = content_->geometry();
  // The bottom() of a QRect is its last row, one short of its edge, hence the 1: an area from 90
  // with a height of 500 has bottom() 589, and the lower bars begin at 590.
  paintStatusVeil(p, QRectF(rect()), statusVeilOf(gradient), words.top(), words.bottom() + 1);
}

void StatusViewer::resizeEvent(QResizeEvent* event) {
  ZvPage::resizeEvent(event);
  // Pictures are decoded for the size they are shown at; a much larger window decodes them again.
  if (!decoded_.empty() && !content_->image().isNull() &&
      qMax(content_->width(), content_->height()) * devicePixelRatioF() > qMax(content_->image().width(), content_->image().height()) * 1.5) {
    // Reached when the area needs over 1.5 times the pixels the image has: with a longer side of
    // 800, an area of 1300 decodes again and one of 1100 does not. The old picture stays on screen
    // until the new one arrives.
    decoded_.clear();
    _decodeShown();
  }
}

// Blanks alone do not count as a reply. The field is hidden on one's own statuses, so nothing can
// be pending there.
bool StatusViewer::_replyPending() const { return reply_ && !_mine() && !reply_->text().trimmed().isEmpty(); }

void StatusViewer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
    // With a reply half written, Escape only leaves the field: the back button closes the viewer.
    if (_replyPending()) {
      // The text stays in the field, so another Escape does not close the viewer either while the
      // reply is unsent.
      setFocus(Qt::OtherFocusReason);
      return;
    }
    finish();
    return;
  }
  ZvPage::keyPressEvent(event);
}

// ---- gestures

void StatusViewer::mousePressEvent(QMouseEvent* event) {
  // Presses are ignored until the list has loaded, since there is nothing to move through or hold.
  if (event->button() != Qt::LeftButton || !items_) return;
  pressed_ = true;
  held_ = false;
  longPress_->start();
}

void StatusViewer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  longPress_->stop();
  // The end of a hold resumes the item from where it stood and does not count as a tap.
  if (held_) {
    held_ = false;
    resumeClock();
    return;
  }
  // The left third goes back and the rest goes on: in a window 390 wide, a tap at 129 goes back
  // and one at 130 goes on.
  if (event->position().x() < width() / 3.0)
    _back();
  else
    _next();
}

// ---- loading, moving and marks

QCoro::Task<> StatusViewer::_load() {
  // What is needed after the wait is copied or guarded first, because the viewer can be closed and
  // deleted while the request runs.
  QPointer<StatusViewer> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const QString userId = userId_;
  Json reply;
  try {
    ApiQuery query;
    query.emplace_back(QString::fromLatin1("full"), QString::fromLatin1("1"));
    reply = co_await core->api().getLarge(QString::fromLatin1("statuses"), std::move(query));
  } catch (const ApiException& error) {
    if (!self) co_return;
    self->loadError_ = error.message();
    self->_redraw();
    co_return;
  }
  // The photos make the list large: it is sorted on a worker.
  Json all = reply.is_object() && reply.contains("statuses") && reply["statuses"].is_array() ? std::move(reply["statuses"])
                                                                                            : Json::array();
  std::vector<Json> items = co_await QtConcurrent::run(&workPool(), viewerItemsOf, std::move(all), userId);
  // A closed viewer may still exist as an object, so isFinished() is tested as well; otherwise the
  // list would start playing on a page that is going away.
  if (!self || self->isFinished()) co_return;
  // With nothing to show the viewer closes itself. A reply without a list of statuses ends here
  // too, as an empty list.
  if (items.empty()) {
    self->finish();
    co_return;
  }
  // Worked out before the next line moves the items away. Index and list are set with no wait
  // between them, so shown() cannot pair a new list with an old index.
  self->index_ = statusStartIndex(items, self->_mine());
  self->items_ = std::move(items);
  self->_redraw();
  self->_show();
}

// Callers change index_ or the list first and then come here, so the clock, the pictures, the
// widgets and the viewed mark move together. The index must lie inside the list by then.
void StatusViewer::_show() {
  if (!items_ || items_->empty()) return;
  restartClock();
  _decodeShown();
  _redraw();
  Json& item = (*items_)[std::size_t(index_)];
  // One's own statuses are not reported as viewed, nor is an item that already carries the mark.
  if (statusFlag(item, "mine") || statusFlag(item, "viewed")) return;
  const QString id = viewerText(item, "id");
  // Set before the request goes out, so coming back to this item does not send a second one.
  item["viewed"] = true;
  core_->markStatusViewed(id);
  Json body = Json::object();
  body["id"] = id.toStdString();
  // The core and the body are parameters, not captures: parameters are kept in the coroutine's
  // frame, while captures would die with this temporary lambda at the first wait. It uses nothing
  // of the viewer, so the report can finish after the viewer has closed.
  launch([](std::shared_ptr<ChatCore> core, Json sent) -> QCoro::Task<> {
    try {
      co_await core->api().post(QString::fromLatin1("status_view"), std::move(sent));
    } catch (...) {
      // The mark stays on this device.
    }
  }(core_, std::move(body)));
}

void StatusViewer::_next() {
  if (!items_) return;
  // With 3 items this is true at index 2, where going on means closing the viewer.
  if (index_ >= int(items_->size()) - 1) {
    // A half-written reply keeps the viewer open on its item: only the back button leaves it.
    if (_replyPending()) {
      pauseClock();
      return;
    }
    finish();
    return;
  }
  ++index_;
  _show();
}

void StatusViewer::_back() {
  if (!items_) return;
  if (index_ > 0) {
    --index_;
    _show();
    return;
  }
  // There is nothing before the first item, so going back plays it again from the start.
  restartClock();
}

void StatusViewer::_decodeShown() {
  if (!items_) return;
  // In real pixels, so pictures stay sharp on dense screens: an area of 400 by 700 at a ratio of 2
  // asks for 800 by 1400. The floor of 360 keeps an area not yet laid out from asking for a tiny
  // picture.
  const QSize box = content_->size().expandedTo(QSize(360, 360)) * devicePixelRatioF();
  // The shown item first, then the next one, so moving on finds it ready.
  for (const int at : {index_, index_ + 1}) {
    // Skips positions outside the list, pictures already decoded and those a worker has in hand,
    // so calling this often starts no double work.
    if (at < 0 || at >= int(items_->size()) || decoded_.count(at) || decoding_.count(at)) continue;
    const Json& item = (*items_)[std::size_t(at)];
    if (!viewerHasDataLink(item)) continue;
    decoding_.insert(at);
    // The link is copied out of the record, because the coroutine waits on a worker while the list
    // may change.
    launch(_decode(at, viewerLinkOf(item), box));
  }
  // Only pictures near the shown one are kept.
  for (auto it = decoded_.begin(); it != decoded_.end();)
    it = (it->first < index_ - 1 || it->first > index_ + 1) ? decoded_.erase(it) : std::next(it);
}

QCoro::Task<> StatusViewer::_decode(int index, std::string link, QSize box) {
  QPointer<StatusViewer> self(this);
  const int side = qMax(box.width(), box.height());
  ViewerPicture picture = co_await QtConcurrent::run(&workPool(), viewerPictureOf, std::move(link), side);
  if (!self) co_return;
  // Cleared before the test below: if a dropped result left its mark behind, that picture could
  // not be decoded again on returning to it.
  self->decoding_.erase(index);
  // The person may have moved on during decoding. A picture more than one step from the shown item
  // is dropped, matching what _decodeShown keeps.
  if (index < self->index_ - 1 || index > self->index_ + 1) co_return;
  // Stored even when the link gave no bytes, which lets _redraw tell "no photo" from "not decoded
  // yet".
  self->decoded_[index] = Decoded{picture.photo, std::move(picture.bytes), std::move(picture.image)};
  if (index == self->index_) self->_redraw();
}

// Shows the new state at once and sends it after. The request carries the wanted state rather than
// a toggle: from not liked it sends true, and if that fails the item goes back to false.
QCoro::Task<> StatusViewer::_like() {
  QPointer<StatusViewer> self(this);
  const Json* item = shown();
  if (!item) co_return;
  const QString id = viewerText(*item, "id");
  const bool before = statusFlag(*item, "liked");
  const int at = index_;
  (*items_)[std::size_t(at)]["liked"] = !before;
  _redraw();
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["id"] = id.toStdString();
  body["liked"] = !before;
  try {
    co_await core->api().post(QString::fromLatin1("status_like"), std::move(body));
  } catch (const ApiException& error) {
    if (!self || self->isFinished() || !self->items_) co_return;
    // Looked up by id, since the shown index may have changed while the request ran.
    for (Json& record : *self->items_)
      if (viewerText(record, "id") == id) record["liked"] = before;
    self->_redraw();
    _say(self, error);
  }
}

// Goes into the existing direct chat with this person. It does not start one: without such a
// thread a hint is shown and nothing is sent. The text is taken by value because the field can
// change during the wait.
QCoro::Task<> StatusViewer::_sendReply(QString reply) {
  QPointer<StatusViewer> self(this);
  const Json* item = shown();
  if (!item || reply.trimmed().isEmpty()) co_return;
  ThreadPtr direct;
  for (const ThreadPtr& thread : core_->list()) {
    if (thread->type() != QLatin1String("direct")) continue;
    const Json* other = thread->other();
    if (other && valueText(*other, "id") == userId_) {
      direct = thread;
      break;
    }
  }
  if (!direct) {
    _say(this, zv::tr("Start a chat with them first.", "Anza chat naye kwanza."));
    co_return;
  }
  pauseClock();
  // Composed before the wait, while the item pointer is still good; the reply belongs to the item
  // shown now, even if the viewer moves on.
  const QString message = statusReplyText(*item, reply);
  std::shared_ptr<ChatCore> core = core_;
  LayerSend sending(this);
  try {
    co_await core->send(direct, message);
  } catch (const ApiException& error) {
    // The field keeps its text and the clock stays paused, so the reply can be tried again.
    if (self) _say(self, error);
    co_return;
  }
  if (!self || self->isFinished()) co_return;
  sending.went();
  self->reply_->clear();
  self->reply_->clearFocus();
  // Focus returns to the viewer itself, so the next Escape reaches keyPressEvent and, with the
  // field now empty, closes it.
  self->setFocus();
  self->emojiOpen_ = false;
  self->_redraw();
  _say(self, zv::tr("Reply sent", "Jibu limetumwa"));
  self->resumeClock();
}

// The item stands still while the emoji row is open and goes on when it closes.
void StatusViewer::toggleEmoji() {
  pauseClock();
  emojiOpen_ = !emojiOpen_;
  _redraw();
  if (!emojiOpen_) resumeClock();
}

// ---- actions

QCoro::Task<> StatusViewer::_more() {
  QPointer<StatusViewer> self(this);
  const Json* item = shown();
  if (!item) co_return;
  pauseClock();
  QList<ZvAction> actions;
  // Which entries appear, and in what order, is up to statusMenuIds; this loop gives them icon and
  // wording. An id it does not know adds no entry.
  for (const QString& id : statusMenuIds(_mine(), statusFlag(*item, "official"))) {
    if (id == QLatin1String("save"))
      actions.append({id, kViewerDownload, zv::tr("Save Status", "Hifadhi Status"), false});
    else if (id == QLatin1String("reshare"))
      actions.append({id, kViewerReshare, zv::tr("Share to my status", "Weka kwenye status yangu"), false});
    else if (id == QLatin1String("reply"))
      actions.append({id, icons::reply, zv::tr("Reply", "Jibu"), false});
    else if (id == QLatin1String("delete"))
      actions.append({id, icons::trash, zv::tr("Delete", "Futa"), true});
    else if (id == QLatin1String("report"))
      actions.append({id, icons::flag, zv::tr("Report", "Ripoti"), true});
  }
  // The clock is paused by now. Dismissing the menu resumes it, Save, Share and Report resume it
  // themselves when done, and Reply leaves it paused while the person types.
  const std::optional<QString> chosen = co_await showZvActions(this, actions);
  if (!self || self->isFinished()) co_return;
  if (!chosen) {
    self->resumeClock();
  } else if (*chosen == QLatin1String("save")) {
    co_await self->_save();
  } else if (*chosen == QLatin1String("reshare")) {
    co_await self->_reshare();
  } else if (*chosen == QLatin1String("reply")) {
    self->reply_->setFocus();
  } else if (*chosen == QLatin1String("delete")) {
    co_await self->_delete();
  } else if (*chosen == QLatin1String("report")) {
    co_await self->_report();
  } else {
    self->resumeClock();
  }
}

// Draws the content area as a picture for _save, with the page's gradient behind it. Gives nothing
// when the area has no size or the image cannot be allocated.
std::optional<QImage> StatusViewer::_snapshot() const {
  if (!content_ || content_->size().isEmpty()) return std::nullopt;
  constexpr qreal kSnapshotScale = 2.5;
  QImage image(content_->size() * kSnapshotScale, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  // With this ratio the painting below works in the widget's own units while filling the enlarged
  // image: an area of 400 by 600 gives 1000 by 1500 pixels.
  image.setDevicePixelRatio(kSnapshotScale);
  // A new QImage holds undefined pixels, so it is cleared before anything is blended onto it.
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    // The gradient of the page lies behind the words.
    const Json* item = shown();
    const QRect area(content_->mapTo(this, QPoint()), content_->size());
    const Gradient gradient = viewerGradientOf(backgroundOf(item ? valueText(*item, "background") : std::nullopt));
    QLinearGradient fill = gradient.over(QRectF(rect()));
    // The gradient spans the whole page, and the picture shows just the content's part of it.
    // Moving both ends by the content's corner, say by 8 and 90, makes the colours match what is
    // on screen there.
    fill.setStart(fill.start() - area.topLeft());
    fill.setFinalStop(fill.finalStop() - area.topLeft());
    p.fillRect(QRect(QPoint(), content_->size()), fill);
    // The painter must be done before render() below, which paints on the same image; a paint
    // device takes one painter at a time.
    p.end();
  }
  // Drawn without the widget's window background, which could cover the gradient just laid down.
  content_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  image.setDevicePixelRatio(1);
  return image;
}

// A photo is saved from the bytes of its link, not from the copy reduced for display. Other items,
// and photos whose link gives no bytes, are saved as a PNG of the content area.
QCoro::Task<> StatusViewer::_save() {
  QPointer<StatusViewer> self(this);
  pauseClock();
  std::optional<QByteArray> bytes;
  if (const Json* item = shown()) {
    if (viewerHasDataLink(*item)) {
      bytes = shownPhotoBytes();
      if (!bytes) bytes = co_await QtConcurrent::run(&workPool(), viewerBytesOf, viewerLinkOf(*item));
    }
  }
  if (!self) co_return;
  bool saved = false;
  if (!bytes) {
    // A text item: its content area as a picture.
    std::optional<QImage> raw = self->_snapshot();
    // The snapshot is taken on this thread, as widgets must be; the slower PNG encoding goes to a
    // worker.
    if (raw) bytes = co_await QtConcurrent::run(&workPool(), viewerPngOf, std::move(*raw));
  }
  // Empty bytes are not passed on, and the message then says that saving failed.
  if (bytes && !bytes->isEmpty()) saved = co_await saveToGallery(*bytes);
  if (!self) co_return;
  _say(self, saved ? zv::tr("Status saved to your gallery", "Status imehifadhiwa kwenye gallery")
                   : zv::tr("The status could not be saved.", "Status haikuweza kuhifadhiwa."));
  if (!self->isFinished()) self->resumeClock();
}

// Does not pause the clock itself: _more has done so before calling it. The clock resumes after
// success and failure alike.
QCoro::Task<> StatusViewer::_reshare() {
  QPointer<StatusViewer> self(this);
  const Json* item = shown();
  if (!item) co_return;
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["id"] = viewerText(*item, "id").toStdString();
  try {
    Json reply = co_await core->api().post(QString::fromLatin1("status_reshare"), std::move(body));
    // The answer's list replaces the core's, even if the viewer has closed meanwhile. An answer
    // without one leaves the core's list alone.
    if (const std::optional<Json> list = objectsAt(reply, "statuses"))
      core->setStatuses(std::vector<Json>(list->begin(), list->end()));
    if (self && !self->isFinished()) _say(self, zv::tr("Shared to your status", "Imewekwa kwenye status yako"));
  } catch (const ApiException& error) {
    if (self && !self->isFinished()) _say(self, error);
  }
  if (self && !self->isFinished()) self->resumeClock();
}

// The id is copied before the question is asked, so what gets deleted is the status that was shown
// then, whatever is on screen when the answer comes.
QCoro::Task<> StatusViewer::_delete() {
  QPointer<StatusViewer> self(this);
  const Json* item = shown();
  if (!item) co_return;
  pauseClock();
  const QString id = viewerText(*item, "id");
  const bool sure = co_await zvConfirm(this, icons::trash, trTitle("Delete this status?", "Futa status hii?"),
                                       zv::tr("It goes away for everyone who can see it.",
                                              "Itaondoka kwa kila mtu anayeiona."),
                                       zv::tr("Delete", "Futa"));
  if (!self) co_return;
  if (!sure) {
    self->resumeClock();
    co_return;
  }
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["id"] = id.toStdString();
  Json reply;
  try {
    reply = co_await core->api().post(QString::fromLatin1("status_delete"), std::move(body));
  } catch (const ApiException& error) {
    if (self && !self->isFinished()) _say(self, error);
    co_return;
  }
  // Done before the check on the viewer, so the rest of the app sees the deletion even when the
  // viewer is gone.
  if (const std::optional<Json> list = objectsAt(reply, "statuses"))
    core->setStatuses(std::vector<Json>(list->begin(), list->end()));
  if (!self || self->isFinished() || !self->items_) co_return;
  // The record of the deleted id goes, wherever the viewer has moved meanwhile.
  std::vector<Json>& items = *self->items_;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (viewerText(items[i], "id") != id) continue;
    items.erase(items.begin() + qsizetype(i));
    // Keeps the same item on screen when an earlier one goes: at index 3, removing item 1 gives
    // index 2. When the shown item itself goes, the index stays and now means the one after it.
    if (int(i) < self->index_) --self->index_;
    // Pictures are filed by position, so those behind the gap move down by one: after removing
    // item 2, the picture at 3 belongs at 2. The removed item's own picture is left out.
    std::map<int, Decoded> kept;
    for (auto& [at, picture] : self->decoded_)
      if (at != int(i)) kept.emplace(at > int(i) ? at - 1 : at, std::move(picture));
    self->decoded_ = std::move(kept);
    self->decoding_.clear();
    break;
  }
  // Must come before the bound below, which needs at least one item to have a valid range.
  if (items.empty()) {
    self->finish();
    co_return;
  }
  // Matters when the last item was removed while shown: of 3 items at index 2, two remain and the
  // index becomes 1.
  self->index_ = qBound(0, self->index_, int(items.size()) - 1);
  self->_show();
}

// Asks first and sends the report after a yes. The clock resumes after a refusal, a success or an
// error alike, as long as the viewer is still open.
QCoro::Task<> StatusViewer::_report() {
  QPointer<StatusViewer> self(this);
  const Json* item = shown();
  if (!item) co_return;
  pauseClock();
  const QString id = viewerText(*item, "id");
  const bool sure = co_await zvConfirm(this, icons::flag, trTitle("Report this status?", "Ripoti status hii?"),
                                       zv::tr("The Zelvoran team will look at it.", "Timu ya Zelvoran itaiangalia."),
                                       zv::tr("Report", "Ripoti"));
  if (!self) co_return;
  if (sure) {
    std::shared_ptr<ChatCore> core = core_;
    Json body = Json::object();
    body["target_type"] = "status";
    body["target_id"] = id.toStdString();
    // A fixed English text for the server, independent of the language of the interface.
    body["reason"] = "Reported from the status viewer";
    try {
      co_await core->api().post(QString::fromLatin1("report"), std::move(body));
      if (self) _say(self, zv::tr("Thank you. The Zelvoran team will look at it.", "Asante. Timu ya Zelvoran italiangalia."));
    } catch (const ApiException& error) {
      if (self) _say(self, error);
    }
  }
  if (self && !self->isFinished()) self->resumeClock();
}

void StatusViewer::_share() {
  const Json* item = shown();
  if (!item) return;
  pauseClock();
  const QString name = viewerText(*item, "name");
  const QString link = core_->api().base() + QStringLiteral("/chat/dashboard");
  // Uses the name on the item, or the heading's text when the item carries none. The link leads to
  // the dashboard, not to this one status.
  const QString text = (name.isEmpty() ? name_->text() : name) + QStringLiteral(" on Zelvoran ") + link;
  QPointer<StatusViewer> self(this);
  // Shared by the host's answer, the timer and the error path, so that the first to arrive
  // decides. If the host confirms after 1 second, the timer at 3 finds this set and copies
  // nothing; if the timer comes first, a late answer is ignored.
  auto settled = std::make_shared<bool>(false);
  auto fallBack = [self, settled, link](bool shared) {
    if (*settled) return;
    *settled = true;
    if (shared) return;
    // The clipboard does not depend on the viewer, so the link is copied even when the viewer is
    // gone; just the message needs it.
    QGuiApplication::clipboard()->setText(link);
    if (self) _say(self, zv::tr("Link copied", "Link imekopiwa"));
  };
  Messenger* messenger = hostMessenger();
  if (!messenger) {
    fallBack(false);
    return;
  }
  // Started before the host is asked, so a host that does not answer still leads to the copied
  // link. The timer is tied to the viewer and is dropped if that is deleted first.
  QTimer::singleShot(kViewerShareWaitMs, this, [fallBack] { fallBack(false); });
  try {
    const ChannelMap arguments{{"text", text.toStdString()}};
    MethodChannel(messenger, "zelvoran/crypto").invokeMethod("share", arguments, [fallBack](MethodAnswer reply) {
      // The answer is handed to the application's own thread, whichever thread it came on. The
      // settled flag is a plain bool and the clipboard belongs to that thread, so fallBack must
      // run there.
      QMetaObject::invokeMethod(qApp, [fallBack, ok = reply.ok()] { fallBack(ok); }, Qt::QueuedConnection);
    });
  } catch (...) {
    fallBack(false);
  }
}

QCoro::Task<> StatusViewer::_viewers() {
  QPointer<StatusViewer> self(this);
  const Json* item = shown();
  if (!item) co_return;
  pauseClock();
  // Waits until the sheet has closed, so the item stands still while the list is open.
  co_await ZvLayer::show(this, new _ViewersSheet(core_, viewerText(*item, "id")), ZvLayer::Place::Bottom);
  if (self && !self->isFinished()) self->resumeClock();
}

// ---- the viewers sheet

_ViewersSheet::_ViewersSheet(std::shared_ptr<ChatCore> core, QString id, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), id_(std::move(id)) {
  setObjectName("zvStatusViewers");
  // Draws the spinner first, as neither viewers_ nor error_ is set yet; _fetch redraws with the
  // result.
  _redraw();
  launch(_fetch());
}

// Grows with the number of viewers up to 60 % of the room, after which the list scrolls. Without a
// parent it assumes a room of 480 by 800.
QSize _ViewersSheet::sizeHint() const {
  const QWidget* room = parentWidget();
  const int width = room ? room->width() : 480;
  const int height = room ? room->height() : 800;
  // The heading, then a row of 48 per viewer (or one line of note or the spinner).
  const int rows = viewers_ && !viewers_->empty() ? int(viewers_->size()) : 1;
  // The fixed parts come to 84: 3 viewers want 228, while 9 want 516 and are held to 480 in a room
  // 800 high.
  const int wanted = 20 + 30 + 10 + rows * 48 + 16 + 8;
  return {width, qMin(int(height * 0.6), wanted)};
}

void _ViewersSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The box is drawn 22 taller than the sheet, so its lower round corners fall outside and the
  // sheet meets the bottom edge squarely.
  paintRoundBox(p, QRectF(0, 0, width(), height() + 22), 22, Zv::panel());
}

QCoro::Task<> _ViewersSheet::_fetch() {
  QPointer<_ViewersSheet> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  try {
    ApiQuery query;
    query.emplace_back(QString::fromLatin1("id"), id);
    const Json reply = co_await core->api().get(QString::fromLatin1("status_viewers"), std::move(query));
    std::vector<Json> viewers;
    if (reply.is_object() && reply.contains("viewers") && reply["viewers"].is_array())
      for (const Json& record : reply["viewers"])
        if (record.is_object()) viewers.push_back(record);
    if (!self) co_return;
    // Set even when empty: an empty list means nobody has seen the status, while an unset one
    // means the answer is still awaited. A reply without a viewers array counts as empty.
    self->viewers_ = std::move(viewers);
  } catch (const ApiException& error) {
    if (!self) co_return;
    self->error_ = error.message();
  } catch (const std::exception& error) {
    if (!self) co_return;
    // Failures other than the API's own end here and are shown as a note; without this the spinner
    // would keep turning.
    self->error_ = QString::fromUtf8(error.what());
  }
  self->_redraw();
}

// Builds the sheet's content anew from viewers_ and error_: a spinner while both are unset, a note
// for an error or an empty list, otherwise a row per viewer.
void _ViewersSheet::_redraw() {
  // The old layout has to go first, because a widget holds one layout and would refuse the second.
  dropLayout(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(10);
  const qsizetype count = viewers_ ? qsizetype(viewers_->size()) : 0;
  QLabel* heading = zvTextLabel(zv::tr(QStringLiteral("Viewed by ") + QString::number(count),
                                       QStringLiteral("Imeonwa na ") + QString::number(count)),
                                zvFont(17, QFont::Bold), Zv::text(), this, false);
  heading->setObjectName("zvViewersHeading");
  column->addWidget(heading);
  body_ = new QWidget;
  auto* rows = flushColumn(body_, 8);
  if (!viewers_ && error_.isEmpty()) {
    rows->addWidget(new ZvSpinner(40, 26, 3, body_), 0, Qt::AlignHCenter);
  } else if (!error_.isEmpty() || viewers_->empty()) {
    QLabel* note = zvTextLabel(!error_.isEmpty() ? error_ : zv::tr("No one has seen it yet.", "Bado hakuna aliyeiona."),
                               zvFont(14), Zv::muted(), body_);
    note->setObjectName("zvViewersNote");
    rows->addWidget(note);
  } else {
    for (const Json& viewer : *viewers_) {
      auto* row = new QWidget(body_);
      row->setObjectName("zvViewerRow");
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      AvatarInfo info;
      info.id = viewerText(viewer, "id");
      info.name = viewerText(viewer, "name");
      // Address and API handle are set together, and just for a viewer with a picture address;
      // otherwise the avatar has the id and name to go by.
      if (const QString url = viewerText(viewer, "avatar_url"); !url.isEmpty()) {
        info.address = url;
        info.api = core_->apiHandle();
      }
      info.size = 40;
      line->addWidget(new ZvAvatar(info, row));
      auto* names = new QVBoxLayout;
      names->setSpacing(0);
      QLabel* name = zvTextLabel(info.name, zvFont(15, QFont::DemiBold), Zv::text(), row, false);
      name->setObjectName("zvViewerName");
      names->addWidget(name);
      names->addWidget(zvTextLabel(_ago(valueText(viewer, "viewed_at"), appTime().wallNow()), zvFont(12.5), Zv::muted(), row, false));
      line->addLayout(names, 1);
      if (statusFlag(viewer, "liked")) {
        auto* heart = new QLabel(row);
        heart->setObjectName("zvViewerLiked");
        heart->setFont(iconFont(kViewerHeart, 14));
        heart->setText(kViewerHeart.text());
        heart->setStyleSheet(QStringLiteral("color: #f43f5e;"));
        line->addWidget(heart);
      }
      rows->addWidget(row);
    }
  }
  // Takes up the spare height, so a few rows stay together at the top instead of spreading out.
  rows->addStretch();
  column->addWidget(zvScrollArea(body_, this), 1);
  // The wanted height changes once the viewers arrive, so the sheet is placed again with its foot
  // on the parent's lower edge: 228 high in a room of 800 puts its top at 572. During construction
  // there may be no parent, and this is skipped.
  if (parentWidget()) {
    const QSize hint = sizeHint();
    setGeometry(QRect(0, parentWidget()->height() - hint.height(), hint.width(), hint.height()));
  }
}

}  // namespace zv
