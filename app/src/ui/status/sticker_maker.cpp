/*
 * Turns a gallery photo into PNG sticker bytes: makeSticker has the photo picked and decoded,
 * opens the maker page, hands the finished bytes to the store and returns them. The page holds the
 * scale, offset, shape and words, while the preview only turns mouse, wheel and pinch input into
 * gestureStart and gestureUpdate calls and paints from the page's getters. Offsets are fractions
 * of the square's side, not pixels, so a position chosen on a 320-pixel preview holds in the
 * 400-pixel PNG. Decoding and PNG rendering run on the work pool, and the QPointer guards are
 * checked after those waits because the widgets may be gone by then.
 */
#include "ui/status/sticker_maker.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include <qcoro/qcorofuture.h>

#include "base/async.h"
#include "base/guard.h"
#include "base/lang.h"
#include "status/my_stickers.h"
#include "base/text_cut.h"
#include "ui/kit/controls.h"
#include "base/text_lines.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/fonts.h"
#include "ui/thread/stickers/stickers.h"
#include "ui/thread/attach_panel.h"
#include "ui/kit/tokens.h"
#include "base/work_pool.h"

namespace zv {
namespace {

// Scale 1 makes the photo's shorter side exactly fill the square, so a lower minimum would leave
// bare strips inside the shape.
constexpr qreal kStickerMinScale = 1.0;
constexpr qreal kStickerMaxScale = 4.0;
constexpr QRgb kStickerInk = 0xFF1B1830;

// Wrapping, measuring and painting all take their font from here, so the widths they compute
// agree. The size is rounded to whole pixels (40.5 becomes 41) and kept at 1 or more, because
// QFont rejects a pixel size of zero.
QFont stickerWordsFont(qreal size) {
  needFace(QString::fromLatin1(kFontTitle), QFont::ExtraBold);
  QFont font(QString::fromLatin1(kFontTitle));
  font.setPixelSize(std::max(1, int(std::lround(size))));
  font.setWeight(QFont::ExtraBold);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// The words wrapped to the width at this size, every line they need.
QStringList stickerWrap(const QString& text, qreal fontSize, qreal width) {
  QTextLayout layout(text, stickerWordsFont(fontSize));
  QTextOption option(Qt::AlignHCenter);
  // A single word wider than the line is broken inside the word instead of running past the width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    // createLine gives an invalid line once the text is used up, which is the only way out of this
    // loop.
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The space at a wrap point belongs to the line before it; left in, it would count in the
    // line's width and push the centred words off the middle.
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// Both the clip and the white outline use this path, so they follow the same edge. At side 400 the
// margin is 18, the box runs from 18 to 382, and the square's corners have a radius of 64.
QPainterPath stickerShape(bool round, qreal side) {
  const qreal m = 0.045 * side;
  const QRectF box(m, m, side - 2 * m, side - 2 * m);
  QPainterPath path;
  if (round)
    path.addEllipse(box);
  else
    path.addRoundedRect(box, 0.16 * side, 0.16 * side);
  return path;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QStringList& stickerSuggestions() {
  static const QStringList phrases = {
      QStringLiteral("Poa kichizi"), QStringLiteral("Mambo vipi"), QStringLiteral("Hongera!"),
      QStringLiteral("Asante sana"), QStringLiteral("Nakupenda"),  QStringLiteral("Hahaha"),
      QStringLiteral("Twende kazi"), QStringLiteral("Pole sana"),  QStringLiteral("Safi sana"),
      QStringLiteral("Sawa mkuu"),   QStringLiteral("Karibu"),     QStringLiteral("Nimefika")};
  return phrases;
}

QString stickerWordsFilter(const QString& typed) {
  // A line break parts the words with a space, as the one line of the sticker shows them.
  QString out = oneLine(typed);
  out.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
  return out;
}

// The offset is the shift of the photo's centre as a fraction of the side, and each axis may move
// by half of what the photo overhangs. An 800 x 400 photo at scale 1 is two sides wide and one
// high, so x is held to -0.5..0.5 and y to 0; at scale 2 the limits become 1.5 and 0.5. A photo
// with no area gives a zero offset, which also avoids dividing by zero.
QPointF stickerClamp(QPointF offset, qreal scale, QSize photo) {
  const qreal w = photo.width(), h = photo.height();
  const qreal c = std::min(w, h);
  if (c <= 0) return {};
  const qreal maxX = std::max(0.0, (w * scale / c - 1) / 2);
  const qreal maxY = std::max(0.0, (h * scale / c - 1) / 2);
  return {std::clamp(offset.x(), -maxX, maxX), std::clamp(offset.y(), -maxY, maxY)};
}

// The shrinking has a floor, so the words may still need more than two lines at the returned size.
// At side 400 the sizes tried are 50, 45, 40.5 and so on down to about 26.6; if none fits, about
// 23.9 is returned untested, and stickerWordLines does the cutting.
qreal stickerFontSize(const QString& words, qreal side) {
  const QString text = words.trimmed();
  qreal f = 0.125 * side;
  while (f > 0.06 * side) {
    if (stickerWrap(text, f, 0.86 * side).size() <= 2) break;
    f *= 0.9;
  }
  return f;
}

QStringList stickerWordLines(const QString& words, qreal fontSize, qreal side) {
  const QString text = words.trimmed();
  const qreal width = 0.86 * side;
  QStringList lines = stickerWrap(text, fontSize, width);
  if (lines.size() <= 2) return lines;
  // The rest after the first line, cut to the width with "...".
  const QFontMetricsF metrics(stickerWordsFont(fontSize));
  // The first line was trimmed, so it is looked up in the text to find where it ends; everything
  // after that point is the material for the second line.
  QString rest = text.mid(text.indexOf(lines[0]) + lines[0].size()).trimmed();
  const QString dots = QStringLiteral("...");
  while (!rest.isEmpty() && metrics.horizontalAdvance(rest + dots) > width) rest = cutUnits(rest, rest.size() - 1);
  // Trimming again drops a space left at the cut, so the dots follow the last kept character
  // directly.
  return {lines[0], rest.trimmed() + dots};
}

namespace {

// The trimmed words near the bottom: the dark outline, then the white fill on top.
void paintStickerWords(QPainter& p, const QString& text, qreal side) {
  // The size and the line breaks are worked out from the side alone, so the preview and the PNG
  // each fit the words to their own square.
  const qreal f = stickerFontSize(text, side);
  const QStringList lines = stickerWordLines(text, f, side);
  const QFont font = stickerWordsFont(f);
  const QFontMetricsF metrics(font);
  const qreal lineHeight = 1.05 * f;
  qreal width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  const qreal height = lineHeight * lines.size();
  const qreal left = (side - width) / 2;
  // The block is anchored by its bottom at 0.92 of the side, so a second line pushes the first one
  // up. At side 400 with size 50, two lines are 105 high and start at 263, ending at 368.
  const qreal top = 0.92 * side - height;
  QPainterPath path;
  for (int i = 0; i < lines.size(); ++i) {
    const qreal lineWidth = metrics.horizontalAdvance(lines[i]);
    // The font's own height is centred in the 1.05 x size line slot, then the ascent is added
    // because addText places text by its baseline.
    const qreal baseline = top + i * lineHeight + (lineHeight - metrics.height()) / 2 + metrics.ascent();
    path.addText(QPointF(left + (width - lineWidth) / 2, baseline), font, lines[i]);
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen outline(QColor::fromRgba(kStickerInk), 0.22 * f);
  outline.setJoinStyle(Qt::RoundJoin);
  // The pen is centred on the letter edges, so the fill must come second: it covers the inner half
  // of the stroke and leaves an outline of 0.11 x size outside the letters. In the other order the
  // dark ink would eat into the white.
  p.strokePath(path, outline);
  p.fillPath(path, QColor(0xFFFFFFFF));
  p.restore();
}

// The last words drawn, with the side and pixel ratio they were drawn for. These three values are
// the key that decides whether the image can be reused.
struct StickerWordsLayer {
  QString text;
  qreal side = 0;
  qreal dpr = 0;
  QImage image;
};

}  // namespace

void _paintSticker(QPainter& p, const QImage& photo, QPointF offset, bool round, const QString& words, qreal side,
                   qreal scale) {
  const qreal m = 0.045 * side;
  const QPainterPath shape = stickerShape(round, side);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The clip is dropped by the restore below, before the outline is drawn; otherwise the outer
  // half of the white pen would be cut away.
  p.setClipPath(shape);
  if (!photo.isNull()) {
    // The shorter photo side is mapped onto the square. A 1200 x 800 photo at side 400 and scale 1
    // gets k = 0.5 and is drawn 600 x 400, with 100 pixels over on the left and right when the
    // offset is zero.
    const qreal k = side / std::min(photo.width(), photo.height()) * scale;
    const QSizeF drawn(photo.width() * k, photo.height() * k);
    const QPointF centre(side / 2 + offset.x() * side, side / 2 + offset.y() * side);
    p.drawImage(QRectF(centre - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), photo);
  }
  p.restore();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The pen is 1.6 margins wide and centred on the edge, so 0.8 of a margin falls outside the
  // shape and stays inside the square. At side 400 that is 14.4 of the 18 pixels.
  p.setPen(QPen(QColor(0xFFFFFFFF), 1.6 * m));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  p.restore();

  const QString text = words.trimmed();
  if (text.isEmpty()) return;
  // The words change far less often than the photo moves: they are drawn once into a layer of the
  // device's pixels and reused while the words and the side stay the same.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const QTransform& moved = p.worldTransform();
  // The layer matches the device pixel for pixel only under a shift by whole units. With scaling,
  // rotation or a fractional shift it would be resampled and blurred, so the words are then drawn
  // directly.
  const bool whole = moved.type() <= QTransform::TxTranslate && moved.dx() == std::round(moved.dx()) &&
                     moved.dy() == std::round(moved.dy());
  if (!whole || dpr <= 0) {
    paintStickerWords(p, text, side);
    return;
  }
  // One layer per thread: the preview paints on the interface thread while stickerPng paints on a
  // worker, so neither needs a lock or replaces the other's layer.
  thread_local StickerWordsLayer layer;
  if (layer.text != text || layer.side != side || layer.dpr != dpr || layer.image.isNull()) {
    // Rounded up so that a fractional size loses no edge pixels: side 250 at ratio 1.25 needs
    // 312.5 and gets 313.
    const int pixels = int(std::ceil(side * dpr));
    layer.image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    layer.image.setDevicePixelRatio(dpr);
    layer.image.fill(Qt::transparent);
    QPainter words(&layer.image);
    paintStickerWords(words, text, side);
    words.end();
    layer.text = text;
    layer.side = side;
    layer.dpr = dpr;
  }
  // The target is the layer's pixel size divided by the ratio, not the side itself, so the
  // rounding up causes no rescaling: 313 pixels are drawn 250.4 wide.
  p.drawImage(QRectF(0, 0, layer.image.width() / dpr, layer.image.height() / dpr), layer.image);
}

// The arguments are taken by value, so the render works on its own handles while the page lives on
// or goes away.
std::optional<QByteArray> stickerPng(QImage photo, QPointF offset, bool round, QString words, qreal scale) {
  if (photo.isNull()) return std::nullopt;
  QImage canvas(kStickerSide, kStickerSide, QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return std::nullopt;
  canvas.fill(Qt::transparent);
  {
    // The inner block ends the painter before the canvas is saved below.
    QPainter p(&canvas);
    _paintSticker(p, photo, offset, round, words, kStickerSide, scale);
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  if (!canvas.save(&buffer, "PNG") || out.isEmpty()) return std::nullopt;
  return out;
}

// The size is read before any pixels are decoded, so an oversized picture is turned down without
// allocating it. A null image is the one failure signal, whether the bytes are unreadable or the
// picture is too large.
QImage decodeStickerPhoto(const QByteArray& bytes) {
  QByteArray held = bytes;
  QBuffer buffer(&held);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Applies the orientation stored in the photo, so a phone picture comes out upright.
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid()) {
    // Widened to 64 bits so the product cannot overflow: 12000 x 9000 is 108 million pixels and is
    // refused, while 4000 x 3000 passes and is read at 1200 x 900.
    if (qint64(size.width()) * size.height() > 100'000'000) return {};
    if (std::max(size.width(), size.height()) > kStickerPhotoMax)
      reader.setScaledSize(size.scaled(kStickerPhotoMax, kStickerPhotoMax, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (image.isNull() || image.width() < 1 || image.height() < 1) return {};
  // Covers formats that could not tell their size beforehand and so were read in full.
  if (std::max(image.width(), image.height()) > kStickerPhotoMax)
    image = image.scaled(kStickerPhotoMax, kStickerPhotoMax, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// ---- the preview ----

StickerPreview::StickerPreview(_StickerMakerScreen* screen) : QWidget(screen), screen_(screen) {
  setObjectName("zvStickerPreview");
  setFixedSize(side(), side());
  setCursor(Qt::OpenHandCursor);
  grabGesture(Qt::PinchGesture);
  setAttribute(Qt::WA_AcceptTouchEvents, false);
}

// The window's width less 48, held to 120..320: a 360-pixel window gives 312. Without a usable
// window the fallback of 368 gives 320.
int StickerPreview::side() const {
  const QWidget* window = screen_ ? screen_->window() : nullptr;
  const int width = window && window->width() > 0 ? window->width() : 368;
  return std::clamp(width - 48, 120, 320);
}

void StickerPreview::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath ground;
  ground.addRoundedRect(QRectF(rect()), 16, 16);
  p.fillPath(ground, QColor::fromRgba(0x14000000));
  // The widget's width is passed as the side, the same figure gestureUpdate divides by, so the
  // photo follows the pointer one to one.
  _paintSticker(p, screen_->photo(), screen_->offset(), screen_->isRound(), screen_->words(), width(),
                screen_->scale());
}

void StickerPreview::mousePressEvent(QMouseEvent* event) {
  screen_->gestureStart(event->globalPosition());
  event->accept();
}

void StickerPreview::mouseMoveEvent(QMouseEvent* event) {
  // Factor 1 keeps the scale from the press, so a drag only pans. Positions are measured from the
  // press and not from the last move, so no rounding builds up.
  if (event->buttons() & Qt::LeftButton) screen_->gestureUpdate(1.0, event->globalPosition());
}

// Each wheel event is a complete gesture that starts and ends at one point, so it zooms without
// panning. A usual step of 120 multiplies the scale by about 1.2, and -120 by about 0.84.
// Accepting the event keeps the scroll area around the preview from scrolling too.
void StickerPreview::wheelEvent(QWheelEvent* event) {
  const QPointF at = event->globalPosition();
  screen_->gestureStart(at);
  screen_->gestureUpdate(std::pow(1.0015, event->angleDelta().y()), at);
  event->accept();
}

bool StickerPreview::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::BeginNativeGesture) {
      pinchFactor_ = 1.0;
      screen_->gestureStart(gesture->globalPosition());
    } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // Native zoom events carry the change since the previous event, but gestureUpdate wants the
      // factor since the start, so they are multiplied up: two events of 0.1 give 1.21.
      pinchFactor_ *= 1.0 + gesture->value();
      screen_->gestureUpdate(pinchFactor_, gesture->globalPosition());
    }
    return true;
  }
  if (event->type() == QEvent::Gesture) {
    auto* gestures = static_cast<QGestureEvent*>(event);
    if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
      const QPointF focal = mapToGlobal(mapFromGlobal(pinch->centerPoint()));
      if (pinch->state() == Qt::GestureStarted) screen_->gestureStart(focal);
      // totalScaleFactor already counts from the start of the pinch, so it needs no accumulating.
      screen_->gestureUpdate(pinch->totalScaleFactor(), focal);
      gestures->accept(pinch);
      return true;
    }
  }
  return QWidget::event(event);
}

// ---- the maker page ----

namespace {

QLabel* makerLine(const QString& text, const QFont& font, const QColor& ink, QWidget* parent) {
  QLabel* label = zvTextLabel(text, font, ink, parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

_StickerMakerScreen::_StickerMakerScreen(QImage photo, QWidget* parent) : ZvPage(parent), photo_(std::move(photo)) {
  setObjectName("zvStickerMaker");
  setAutoFillBackground(true);
  renderer = stickerPng;
  auto* column = flushColumn(this);
  // The callbacks below hold this guarded pointer and do nothing once the page has been destroyed.
  QPointer<_StickerMakerScreen> self(this);
  column->addWidget(new PageBar(zv::tr("Make a sticker", "Tengeneza sticker"), [self] {
    // Going back is ignored while a save is running, so the page closes through the save's own
    // result.
    if (self && !self->_busy) self->finish();
  }, this));

  auto* body = new QWidget;
  auto* inner = new QVBoxLayout(body);
  inner->setContentsMargins(24, 8, 24, 24);
  inner->setSpacing(12);
  preview_ = new StickerPreview(this);
  // Adding the preview to this layout makes body its parent, which is why StickerPreview keeps its
  // own pointer to the screen.
  inner->addWidget(preview_, 0, Qt::AlignHCenter);
  inner->addWidget(makerLine(zv::tr("Move and pinch the photo to choose the part you want.",
                                    "Sogeza na bana picha kuchagua sehemu unayotaka."),
                             zvFont(13), Zv::muted(), body));
  auto* shapes = new QWidget(body);
  auto* shapeRow = flushRow(shapes, 8);
  shapeRow->addStretch();
  roundChip_ = new FilterChipZv(zv::tr("Round", "Duara"), true, [self] {
    if (self) self->setRound(true);
  }, shapes);
  roundChip_->setObjectName("zvStickerRound");
  squareChip_ = new FilterChipZv(zv::tr("Square", "Mraba"), false, [self] {
    if (self) self->setRound(false);
  }, shapes);
  squareChip_->setObjectName("zvStickerSquare");
  shapeRow->addWidget(roundChip_);
  shapeRow->addWidget(squareChip_);
  shapeRow->addStretch();
  inner->addWidget(shapes);

  inner->addWidget(zvTextLabel(zv::tr("Words on the sticker (optional)", "Maneno kwenye sticker (si lazima)"),
                               zvFont(13, QFont::DemiBold), Zv::text(), body));
  _words = new QLineEdit(body);
  _words->setObjectName("zvStickerWords");
  limitField(_words, kStickerWordsMax);
  _words->setMinimumHeight(40);
  connect(_words, &QLineEdit::textChanged, this, [self](const QString& typed) {
    if (!self) return;
    const QString kept = stickerWordsFilter(typed);
    if (kept != typed) {
      // The cursor is worked out before setText, which moves it to the end. After pasting "<Safi>"
      // it stands at 6; two characters are dropped, so it goes to 4, the end of "Safi".
      const int cursor = std::max(0, int(self->_words->cursorPosition() - (typed.size() - kept.size())));
      self->_words->setText(kept);  // comes back here with the kept text
      self->_words->setCursorPosition(std::min(cursor, int(kept.size())));
      // The nested textChanged from setText has already redrawn for the kept text.
      return;
    }
    self->_redraw();
  });
  inner->addWidget(_words);

  auto* flow = new QWidget(body);
  auto* chipLines = new FlowLayout(flow, 8, Qt::AlignTop | Qt::AlignHCenter);
  chipLines->setContentsMargins(0, 0, 0, 0);
  for (const QString& phrase : stickerSuggestions()) {
    auto* chip = new FilterChipZv(phrase, false, [self, phrase] {
      if (self) self->tapSuggestion(phrase);
    });
    chip->setObjectName("zvStickerSuggestion");
    chipLines->addWidget(chip);
    chips_.append(chip);
  }
  inner->addWidget(flow);
  save_ = new BrandButton(zv::tr("Save and send", "Hifadhi na tuma"), [self] {
    if (self) self->save();
  }, body);
  save_->setObjectName("zvStickerSave");
  inner->addWidget(save_);
  inner->addStretch();
  column->addWidget(zvScrollArea(body, this), 1);
}

_StickerMakerScreen::~_StickerMakerScreen() = default;

QString _StickerMakerScreen::words() const { return _words ? _words->text() : QString(); }

// Freezes the state that later updates are measured against. Every gestureUpdate must follow a
// start, or it would work from the previous gesture's values.
void _StickerMakerScreen::gestureStart(QPointF focal) {
  _startScale = _scale;
  _startOffset = _offset;
  _startFocal = focal;
}

void _StickerMakerScreen::gestureUpdate(qreal factor, QPointF focal) {
  if (_busy) return;
  const qreal scale = std::clamp(_startScale * factor, kStickerMinScale, kStickerMaxScale);
  const qreal side = preview_ ? preview_->width() : 320;
  const QPointF offset = _clamp(_startOffset + (focal - _startFocal) / side, scale);
  if (scale == _scale && offset == _offset) return;
  _scale = scale;
  _offset = offset;
  _redraw();
}

void _StickerMakerScreen::setRound(bool round) {
  if (_busy || round == _round) return;
  _round = round;
  _redraw();
}

void _StickerMakerScreen::tapSuggestion(const QString& phrase) {
  if (_busy) return;
  // A second tap on the same phrase clears the field. No redraw is called here because a changed
  // text reaches _redraw through textChanged.
  _words->setText(_words->text() == phrase ? QString() : phrase);
}

void _StickerMakerScreen::_redraw() {
  if (roundChip_) roundChip_->setSelected(_round);
  if (squareChip_) squareChip_->setSelected(!_round);
  const QString now = words();
  // The chips are matched by text, so a phrase typed by hand lights its chip, and one more letter
  // puts it out.
  for (FilterChipZv* chip : chips_) chip->setSelected(chip->text() == now);
  if (save_) save_->setBusy(_busy);
  if (preview_) preview_->update();
}

void _StickerMakerScreen::save() {
  if (_busy) return;
  launch(_save());
}

// _busy is set before the first wait, so a second tap cannot start another render, and gestures,
// shape changes and suggestions are held off meanwhile. On success it stays set until the page
// closes; on failure it is cleared so the user can try again.
QCoro::Task<> _StickerMakerScreen::_save() {
  QPointer<_StickerMakerScreen> self(this);
  _busy = true;
  _redraw();
  // Copied out of the page, like the arguments given to run, so the worker does not reach into a
  // page that may be destroyed.
  std::function<std::optional<QByteArray>(QImage, QPointF, bool, QString, qreal)> render = renderer;
  if (!render) render = stickerPng;
  std::optional<QByteArray> png;
  try {
    png = co_await QtConcurrent::run(&workPool(), render, photo_, _offset, _round, words(), _scale);
  } catch (const std::exception& error) {
    logError(std::string("sticker: ") + error.what());
    png.reset();
  }
  // From here on only self may be used, since the page can have gone during the wait.
  if (!self) co_return;
  if (!png || png->isEmpty()) {
    // Nothing was made: the screen stays, ready for another try.
    self->_busy = false;
    self->_redraw();
    _say(self, zv::tr("This photo cannot be used.", "Picha hii haiwezi kutumika."));
    co_return;
  }
  self->finish(QVariant(*png));
}

// ---- making a sticker from the gallery ----

namespace {

// Runs on the work pool. A file that cannot be opened gives the same null image as one that cannot
// be decoded, so makeSticker has one case to handle.
QImage readStickerPhoto(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return decodeStickerPhoto(file.readAll());
}

// Looks for a page stack around the context, then anywhere in its window, and pushes the screen
// there. Either way the result is what the screen finished with.
QCoro::Task<QVariant> openStickerMaker(QWidget* context, _StickerMakerScreen* screen) {
  Navigator* navigator = Navigator::of(context);
  if (!navigator && context && context->window()) navigator = context->window()->findChild<Navigator*>();
  if (navigator) co_return co_await navigator->push(screen);
  // No page stack: a layer over the window that closes with the screen.
  screen->setFixedSize(420, 720);
  // In a layer nothing else listens for the page's end, so its finished signal is what closes the
  // layer and passes the result on.
  QObject::connect(screen, &ZvPage::finished, screen, [screen](const QVariant& result) { ZvLayer::close(screen, result); });
  co_return co_await ZvLayer::show(context, screen);
}

}  // namespace

// Gives nothing when the pick fails or is empty, the context goes away, the photo cannot be
// decoded, or the user goes back. Only an undecodable photo shows a message; a failed pick is just
// logged.
QCoro::Task<std::optional<QByteArray>> makeSticker(QWidget* context) {
  QPointer<QWidget> alive(context);
  QStringList picked;
  try {
    picked = co_await pickFiles(context, PickKind::gallery);
  } catch (const std::exception& error) {
    logError(std::string("sticker photo: ") + error.what());
    co_return std::nullopt;
  }
  if (!alive || picked.isEmpty()) co_return std::nullopt;
  QImage photo;
  try {
    // Only the first file is used, even if several were picked.
    photo = co_await QtConcurrent::run(&workPool(), readStickerPhoto, picked.first());
  } catch (const std::exception&) {
    photo = QImage();
  }
  if (!alive) co_return std::nullopt;
  if (photo.isNull()) {
    _say(alive, zv::tr("This photo cannot be used.", "Picha hii haiwezi kutumika."));
    co_return std::nullopt;
  }
  const QVariant result = co_await openStickerMaker(alive, new _StickerMakerScreen(std::move(photo)));
  // Leaving without saving yields no QByteArray, so the type tells a finished sticker from a
  // cancelled page.
  if (result.typeId() != QMetaType::QByteArray) co_return std::nullopt;
  const QByteArray png = result.toByteArray();
  if (png.isEmpty()) co_return std::nullopt;
  try {
    co_await MyStickers::add(png);
  } catch (const std::exception& error) {
    // The sticker still goes to the chat; only this device's copy is missing.
    logError(std::string("sticker store: ") + error.what());
  }
  co_return png;
}

}  // namespace zv
