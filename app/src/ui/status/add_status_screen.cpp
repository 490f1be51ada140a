/*
 * Shows a full-page composer for a status, either words on a coloured background or a photo with a
 * caption, and posts it through the chat core. Whether photo_ holds bytes decides between the two
 * forms; the handlers change the state and then call _redraw(), which sets visibility, counters
 * and buttons from it. A picked file is read on a worker thread, its bytes are kept for posting,
 * and a smaller preview is decoded separately. The coroutines hold a guarded pointer to the page
 * and test it after waiting, since the page may be closed meanwhile. The functions at the end
 * register the openers for this page and the status viewer.
 */
#include "ui/status/add_status_screen.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "base/async.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "status/status_formats.h"
#include "ui/kit/controls.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"
#include "ui/kit/picture_decode.h"
#include "ui/kit/neighbours.h"
#include "ui/status/status_veil.h"
#include "ui/status/status_viewer.h"
#include "ui/kit/tokens.h"
#include "ui/kit/layouts.h"
#include "base/work_pool.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

constexpr ZvIcon kStatusLetterIcon{0xf031};  // a text letter: back to the words

Gradient statusGradientFor(const StatusGradient& gradient) { return {gradient.first, gradient.second}; }

// One round swatch of a background; the chosen one has a thicker white ring.
class StatusSwatch : public QAbstractButton {
 public:
  StatusSwatch(int index, QWidget* parent) : QAbstractButton(parent), index_(index) {
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("zvStatusSwatch"));
    // _redraw() reads this property to find the swatch that matches background_.
    setProperty("index", index);
  }
  void setChosen(bool chosen) {
    chosen_ = chosen;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(3, 3, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(statusGradientFor(statusBackgrounds()[index_].gradient).over(circle));
    p.drawEllipse(circle);
    p.setBrush(Qt::NoBrush);
    const qreal ring = chosen_ ? 3 : 1;
    p.setPen(QPen(Qt::white, ring));
    // A pen is centred on its path, so the path moves in by half the pen's width. With the 3 pixel
    // ring the radius goes from 15 to 13.5 and the stroke covers 12 to 15, flush with the edge of
    // the fill.
    p.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
  }

 private:
  int index_;
  bool chosen_ = false;
};

// The picked photo, all of it in view.
class StatusPhotoView : public QWidget {
 public:
  // The image is borrowed, not copied: it must outlive this view's painting, and after it changes
  // an update() is enough to show the new one.
  StatusPhotoView(const QImage* image, QWidget* parent) : QWidget(parent), image_(image) {
    setObjectName(QStringLiteral("zvStatusPhoto"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The image is null until its decode ends; the page's black background shows until then.
    if (image_->isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales up as well as down. A 400 by 200 picture in a 300 by 300 view is drawn 300 by 150,
    // with 75 pixels free above and below.
    const QSizeF shown = QSizeF(image_->size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), *image_);
  }

 private:
  const QImage* image_;
};

QString statusUnusableText() {
  return zv::tr("This photo cannot be used. Choose a smaller JPG or PNG picture.",
                "Picha hii haiwezi kutumika. Chagua picha ndogo ya JPG au PNG.");
}

QLabel* statusWhiteLabel(const QFont& font, QWidget* parent) {
  QLabel* label = zvTextLabel(QString(), font, Qt::white, parent, false);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// The picker used when the constructor gets none. A cancelled dialog gives nullopt, while a host
// without file selection throws, which _pick() turns into the message about an unusable photo.
QCoro::Task<std::optional<QString>> pickStatusPhotoFromHost() {
  const auto files = hostPlugin<FileSelectionPlugin>();
  if (!files) throw std::runtime_error("no file selection is available");
  const QStringList filters{zv::tr("Pictures", "Picha") + QLatin1String(" (*.jpg *.jpeg *.png *.webp *.bmp *.gif *.heic)")};
  const QStringList chosen = co_await files->openFiles(zv::tr("Choose a photo", "Chagua picha"), filters, false);
  if (chosen.isEmpty()) co_return std::nullopt;
  co_return chosen.first();
}

// Runs on a worker thread, so it must not touch widgets. Returning early, when the file cannot be
// opened or read whole, leaves the outcome at its initial value.
StatusPicked readStatusPhoto(const QString& path) {
  StatusPicked out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return out;
  const qint64 size = file.size();
  // The refusal is decided from the size and the first four bytes, before the whole file is taken
  // into memory. peek() does not move the read position, so readAll() below still starts at the
  // first byte.
  switch (statusPickRefusal(size, file.peek(4))) {
    case StatusPickRefusal::Png:
      out.outcome = StatusPicked::Outcome::Png;
      return out;
    case StatusPickRefusal::TooBig:
      out.outcome = StatusPicked::Outcome::TooBig;
      return out;
    case StatusPickRefusal::None:
      break;
  }
  out.bytes = file.readAll();
  // The file may have changed between the size and the read.
  if (out.bytes.size() != size || file.error() != QFileDevice::NoError) {
    out.bytes.clear();
    return out;
  }
  out.outcome = StatusPicked::Outcome::Taken;
  return out;
}

// Makes the widgets of both forms once; _redraw() later only shows and hides them, so what was
// typed survives a switch to a photo and back.
AddStatusScreen::AddStatusScreen(std::shared_ptr<ChatCore> core, StatusPhotoPicker picker, QWidget* parent)
    : ZvPage(parent),
      core_(std::move(core)),
      picker_(picker ? std::move(picker) : StatusPhotoPicker(pickStatusPhotoFromHost)),
      text_(new QPlainTextEdit(this)),
      caption_(new QLineEdit(this)) {
  setObjectName("zvAddStatusScreen");
  QPointer<AddStatusScreen> self(this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 16);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  auto* close = new ToolButton(icons::xmark, zv::tr("Close", "Funga"), [self] {
    if (self) self->finish();
  }, 20, Qt::white, this);
  close->setObjectName("zvStatusClose");
  top->addWidget(close);
  title_ = statusWhiteLabel(Zv::titleFont(18, QFont::Bold), this);
  top->addWidget(title_, 1);
  remove_ = new ToolButton(kStatusLetterIcon, QString(), [self] {
    if (self) self->removePhoto();
  }, 18, Qt::white, this);
  remove_->setObjectName("zvStatusRemovePhoto");
  top->addWidget(remove_);
  column->addLayout(top);

  text_->setObjectName("zvStatusText");
  text_->setFrameShape(QFrame::NoFrame);
  text_->setFont(zvFont(28, QFont::Bold));
  text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; border: none; }"));
  QTextOption centred(Qt::AlignHCenter);
  centred.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text_->document()->setDefaultTextOption(centred);
  text_->viewport()->setAutoFillBackground(false);
  text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  text_->setInputMethodHints(Qt::ImhNone);
  // Runs after each edit, including a paste, so the limit and the line format hold for text
  // however it came in.
  connect(text_, &QPlainTextEdit::textChanged, this, [self] {
    if (!self) return;
    QPlainTextEdit* field = self->text_;
    // At most 700 characters: what goes past is cut off.
    holdWithin(field, kStatusTextMax);
    // Centred lines, 1.3 apart.
    const QSignalBlocker block(field->document());
    // The document's signals are blocked by now: the format change would otherwise raise
    // textChanged again and re-enter this handler.
    QTextCursor all(field->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(Qt::AlignHCenter);
    format.setLineHeight(130, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(format);
    self->_redraw();
  });
  column->addWidget(text_, 1);
  counter_ = statusWhiteLabel(zvFont(12), this);
  counter_->setAlignment(Qt::AlignRight);
  column->addWidget(counter_);

  // The view keeps the address of preview_, so later pictures are assigned to that same member.
  photoView_ = new StatusPhotoView(&preview_, this);
  column->addWidget(photoView_, 1);

  captionRow_ = new QWidget(this);
  auto* captionLine = new QHBoxLayout(captionRow_);
  captionLine->setContentsMargins(0, 0, 0, 0);
  caption_->setObjectName("zvStatusCaption");
  limitField(caption_, kStatusCaptionMax);
  caption_->setMinimumHeight(42);
  caption_->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: rgba(0,0,0,140); border: none;"
                                         " border-radius: 12px; padding: 0 12px; }"));
  // The field was created as a child of the page. Inside the row it is shown and hidden together
  // with its counter.
  caption_->setParent(captionRow_);
  captionLine->addWidget(caption_, 1);
  captionCounter_ = statusWhiteLabel(zvFont(12), captionRow_);
  captionLine->addWidget(captionCounter_);
  connect(caption_, &QLineEdit::textChanged, this, [self] {
    if (self) self->_redraw();
  });
  column->addWidget(captionRow_);

  swatches_ = new QWidget(this);
  swatches_->setObjectName("zvStatusSwatches");
  auto* swatchRow = flushRow(swatches_, 8);
  swatchRow->addStretch();
  // A swatch's index is its place in statusBackgrounds(), the same number that background_ holds
  // and that painting and posting look up.
  for (int i = 0; i < int(statusBackgrounds().size()); ++i) {
    auto* swatch = new StatusSwatch(i, swatches_);
    connect(swatch, &QAbstractButton::clicked, this, [self, i] {
      if (self) self->chooseBackground(i);
    });
    swatchRow->addWidget(swatch);
  }
  swatchRow->addStretch();
  column->addWidget(swatches_);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  gallery_ = new ZvIconButton(icons::images, QStringLiteral("Gallery"), [self] {
    if (self) launch(self->_pick());
  }, Qt::white, true, this);
  gallery_->setObjectName("zvStatusGallery");
  gallery_->setFixedSize(44, 44);
  bottom->addWidget(gallery_);
  // The desktop has no camera button.
  const StatusGradient yellow = statusBackgrounds()[4].gradient;
  // The fill comes from the fifth background, so the list must keep at least five entries.
  post_ = new RoundAction(statusGradientFor(yellow), icons::send, QString(), [self] {
    if (self) launch(self->_post());
  }, Zv::onBrand(), false, this);
  post_->setObjectName("zvStatusPost");
  bottom->addWidget(post_);
  column->addLayout(bottom);

  // The title, counters and several hints were created empty; this first pass fills them and hides
  // the photo form.
  _redraw();
  text_->setFocus();
}

// Brings every widget in line with photo_, background_ and posting_. It changes none of these
// itself, so it can be called after any change.
void AddStatusScreen::_redraw() {
  const bool photo = photo_.has_value();
  title_->setText(zv::tr("My status", "Status Yangu"));
  remove_->setToolTip(zv::tr("Remove photo", "Ondoa picha"));
  remove_->setVisible(photo);
  text_->setVisible(!photo);
  counter_->setVisible(!photo);
  // size() counts UTF-16 units, so an emoji outside the basic plane adds two to the counter.
  counter_->setText(QString::number(text_->toPlainText().size()) + QStringLiteral("/") + QString::number(kStatusTextMax));
  text_->setPlaceholderText(zv::tr("Type a status", "Andika status"));
  photoView_->setVisible(photo);
  captionRow_->setVisible(photo);
  caption_->setPlaceholderText(zv::tr("Add a caption...", "Ongeza maelezo..."));
  captionCounter_->setText(QString::number(caption_->text().size()) + QStringLiteral("/") +
                           QString::number(kStatusCaptionMax));
  swatches_->setVisible(!photo);
  // The children with this name are all made as StatusSwatch in the constructor, which the
  // static_cast in the loop relies on.
  const auto swatches = swatches_->findChildren<QAbstractButton*>("zvStatusSwatch");
  for (QAbstractButton* swatch : swatches)
    static_cast<StatusSwatch*>(swatch)->setChosen(swatch->property("index").toInt() == background_);
  post_->setToolTip(zv::tr("Post status", "Weka status"));
  // A photo can go without a caption, but words must be more than blanks: three spaces count as 3
  // in the counter and still leave the button off.
  post_->setEnabled((photo || !text_->toPlainText().trimmed().isEmpty()) && !posting_);
  post_->setBusy(posting_);
  photoView_->update();
  update();
}

void AddStatusScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (photo_) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  const StatusGradient& gradient = statusBackgrounds()[background_].gradient;
  p.fillRect(rect(), statusGradientFor(gradient).over(QRectF(rect())));
  // The top bar's veil reaches over the field's first line, where its hint and the first words are
  // (lines 1.3 apart); the bottom bar's lies under the counter, the swatches and the buttons.
  const QRect field = text_->geometry();
  // For example, with the field's top at 60, no frame offset, a document margin of 4 and a line
  // spacing of 40, the top veil reaches 60 + 4 + 52 = 116.
  const qreal firstLine = field.top() + text_->contentsRect().top() + text_->document()->documentMargin() +
                          QFontMetricsF(text_->font()).lineSpacing() * 1.3;
  // QRect::bottom() is the last row inside the field, so one is added to get its lower edge: top
  // 60 and height 300 give 359, and the veil starts at 360.
  paintStatusVeil(p, QRectF(rect()), statusVeilOf(gradient), firstLine, field.bottom() + 1);
}

void AddStatusScreen::showEvent(QShowEvent* event) {
  ZvPage::showEvent(event);
  if (!photo_) text_->setFocus();
}

void AddStatusScreen::resizeEvent(QResizeEvent* event) {
  ZvPage::resizeEvent(event);
  // The preview was decoded for the old size. It stays on view until the new decode replaces it.
  if (photo_) _decodePreview();
}

// An index outside the list is ignored, because paintEvent() and _post() use background_ without
// checking it.
void AddStatusScreen::chooseBackground(int index) {
  if (index < 0 || index >= int(statusBackgrounds().size())) return;
  background_ = index;
  _redraw();
}

void AddStatusScreen::takePhoto(QByteArray bytes) {
  photo_ = std::move(bytes);
  // Clears the previous photo's preview at once, so that it is not shown for the new bytes while
  // they decode.
  preview_ = QImage();
  _decodePreview();
  _redraw();
}

// Goes back to the words form. The typed words and the caption are left in their fields.
void AddStatusScreen::removePhoto() {
  photo_.reset();
  preview_ = QImage();
  // A decode still running for the removed photo now has an old number, and its result is dropped.
  ++previewGeneration_;
  _redraw();
}

void AddStatusScreen::_decodePreview() {
  if (!photo_) return;
  const qreal ratio = devicePixelRatioF();
  // The longer side of the page in device pixels limits the preview: 800 by 600 at a ratio of 1.5
  // gives 1200. The minimum of 64 covers a page that has next to no size yet.
  const int side = qMax(64, int(qMax(width(), height()) * ratio));
  // The coroutine gets its own copy of the bytes, so photo_ may be replaced or removed while it
  // decodes. The original bytes stay in photo_ for posting.
  launch(_previewOf(*photo_, side, ++previewGeneration_));
}

QCoro::Task<> AddStatusScreen::_previewOf(QByteArray bytes, int maxSide, quint64 generation) {
  QPointer<AddStatusScreen> self(this);
  PictureFit fit;
  fit.maxSide = maxSide;
  const DecodedPicture decoded = co_await decodePicture(std::move(bytes), fit);
  // Only the newest decode may set the preview. If resizing starts numbers 5 and 6, the result of
  // 5 is dropped even when it arrives last.
  if (!self || self->previewGeneration_ != generation) co_return;
  self->preview_ = decoded.image;
  self->photoView_->update();
}

// Each way out before takePhoto() leaves the page as it was, so a cancelled or refused choice
// keeps the photo picked earlier.
QCoro::Task<> AddStatusScreen::_pick() {
  QPointer<AddStatusScreen> self(this);
  std::optional<QString> path;
  StatusPicked picked;
  try {
    path = co_await picker_();
    if (!self || !path || path->isEmpty()) co_return;
    // Reading on the work pool keeps a large or slow file from holding up the interface.
    picked = co_await QtConcurrent::run(&workPool(), readStatusPhoto, *path);
  } catch (const std::exception&) {
    picked.outcome = StatusPicked::Outcome::Unusable;
  }
  // The page may also have been closed during the read, which the check inside the try block came
  // too early to see.
  if (!self) co_return;
  switch (picked.outcome) {
    case StatusPicked::Outcome::Png:
      _say(self, zv::tr("Choose a JPG photo, or take one with the camera.",
                        "Chagua picha ya JPG, au piga picha kwa kamera."));
      co_return;
    case StatusPicked::Outcome::TooBig:
      _say(self, zv::tr("This photo is too big. Choose a smaller one.", "Picha hii ni kubwa mno. Chagua ndogo zaidi."));
      co_return;
    case StatusPicked::Outcome::Unusable:
      _say(self, statusUnusableText());
      co_return;
    case StatusPicked::Outcome::Taken:
      break;
  }
  self->takePhoto(std::move(picked.bytes));
}

// Sends one status and closes the page on success. On failure the page stays open with its
// content, ready for another try.
QCoro::Task<> AddStatusScreen::_post() {
  QPointer<AddStatusScreen> self(this);
  const QString text = text_->toPlainText().trimmed();
  // The same conditions as for the button, checked again here so that a second call during a post
  // does nothing.
  if (posting_ || (!photo_ && text.isEmpty())) co_return;
  // Set before the first wait, so that _redraw() disables the button and shows it busy while the
  // request runs.
  posting_ = true;
  LayerSend sending(this);
  _redraw();
  Json body = Json::object();
  // With a photo chosen, words still in the hidden text field are not sent.
  if (photo_) {
    body["type"] = "image";
    body["image"] = statusPhotoLink(*photo_).toStdString();
    body["caption"] = caption_->text().trimmed().toStdString();
  } else {
    body["type"] = "text";
    body["text"] = text.toStdString();
    body["background"] = statusBackgrounds()[background_].text.toStdString();
    body["caption"] = "";
  }
  // Holds the core for the whole request: if the page is closed meanwhile, the reply still updates
  // the list of statuses.
  std::shared_ptr<ChatCore> core = core_;
  try {
    Json reply = co_await core->api().post(QString::fromLatin1("status_post"), std::move(body));
    // A reply without the list leaves the status row as it was; the next poll brings the new item.
    if (const std::optional<Json> list = objectsAt(reply, "statuses"))
      core->setStatuses(std::vector<Json>(list->begin(), list->end()));
    if (self) {
      self->posting_ = false;
      self->finish(true);
    }
    co_return;
  } catch (const ApiException& error) {
    // The message is shown first, then control falls through to the end, where the button becomes
    // usable again.
    if (self) _say(self, error);
  } catch (...) {
    if (self) {
      // The same reset for other errors, done here because the rethrow skips the lines at the end.
      self->posting_ = false;
      self->_redraw();
    }
    throw;
  }
  if (!self) co_return;
  self->posting_ = false;
  self->_redraw();
}

}  // namespace zv

namespace zv {
namespace {

// The status screens are full pages on every width: a stray click or Escape never closes one with what
// the user typed or chose, as it would a window.
QCoro::Task<QVariant> openStatusPage(QWidget* context, ZvPage* page) {
  // Prefers the navigator around the context widget and falls back on the application's own.
  Navigator* stack = context ? Navigator::of(context) : nullptr;
  if (!stack) stack = appNavigator();
  if (!stack) {
    // No navigator takes the page over, so it is deleted here, and the caller gets an empty
    // result.
    delete page;
    co_return QVariant();
  }
  co_return co_await stack->push(page);
}

}  // namespace

// Registers how other screens open these two pages by key. Without a core neither page is built,
// and the opener returns an empty value.
void useStatusScreens() {
  setNeighbour(neighbour::addStatus, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    co_return co_await openStatusPage(context, new AddStatusScreen(std::move(args.core)));
  });
  setNeighbour(neighbour::statusViewer, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    const QString userId = args.extra.value(QStringLiteral("user_id")).toString();
    const QString name = args.extra.value(QStringLiteral("name")).toString();
    co_return co_await openStatusPage(context, new StatusViewer(std::move(args.core), userId, name));
  });
}

}  // namespace zv
