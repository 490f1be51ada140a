/*
 * Draws built-in stickers from their ids, shows picture stickers fetched for a message, and runs
 * the panel where the user picks, makes or removes one. paintSticker renders an id by its prefix
 * and keeps the result in one hash shared by StickerView and StickerGrid. StickerPanel holds the
 * list of files and says what a cell number means, while StickerGrid turns mouse positions into
 * cell numbers and calls tap or hold on the panel. Loading runs in coroutines that check a
 * QPointer after a wait, as the widget may be gone by then.
 */
#include "ui/thread/stickers/stickers.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include <qcoro/qcorofuture.h>

#include "base/async.h"
#include "base/lang.h"
#include "status/my_stickers.h"
#include "ui/kit/controls.h"
#include "ui/kit/fonts.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"
#include "ui/kit/picture_decode.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "base/work_pool.h"

namespace zv {
namespace {

constexpr ZvIcon kStickerIcon{0xf5a4, true};  // the note-sticky face
constexpr int kHoldMs = 500;
constexpr int kPictureSide = 80;  // my stickers in the panel, before the 6 px around them

// The design is drawn for a 200 square and scaled.
constexpr qreal kDesign = 200;

// The 40 is in design units. wordStickerShape measures with this font and paintWordDesign draws
// with it, so the fitted scale holds only while both use the same one.
QFont stickerTitleFont() {
  needFace(QString::fromLatin1(kFontTitle), QFont::ExtraBold);
  QFont font(QString::fromLatin1(kFontTitle));
  font.setPixelSize(40);
  font.setWeight(QFont::ExtraBold);
  return font;
}

QFont emojiFont(qreal size) { return emojiOnlyFont(emojiStickerFontSize(size)); }

// The result indexes wordStickers(), so a caller must rule out -1 first.
int wordRow(const QString& key) {
  const auto& table = wordStickers();
  for (int r = 0; r < int(table.size()); ++r)
    if (key == QLatin1String(table[r].key)) return r;
  return -1;
}

// The fallback: the sticker icon and "Sticker", in the muted colour, centred in the box.
void paintUnknownSticker(QPainter& p, const QRectF& box) {
  const QFont font = zvFont(13);
  const QString word = zv::tr("Sticker", "Sticker");
  // 14 for the icon and 6 for the gap, which is why the word starts 20 to the right of the icon
  // below.
  const qreal width = 14 + 6 + QFontMetricsF(font).horizontalAdvance(word);
  const QPointF at(box.center().x() - width / 2, box.center().y());
  paintIcon(p, QRectF(at.x(), at.y() - 9, 14, 18), kStickerIcon, 14, Zv::muted());
  p.setFont(font);
  p.setPen(Zv::muted());
  p.drawText(QRectF(at.x() + 20, at.y() - 10, width, 20), Qt::AlignLeft | Qt::AlignVCenter, word);
}

// The word sticker drawn in design units (a 200 square), centred on the origin.
void paintWordDesign(QPainter& p, const WordStickerShape& shape, const WordSticker& row) {
  // The same two heights stand in wordStickerShape, which fits the text to them. Change both
  // together, or the text scale no longer suits the card.
  const qreal tall = shape.lines.size() == 2 ? 132 : 108;
  const QRectF outer(-88, -tall / 2, 176, tall);
  QPainterPath outerPath;
  outerPath.addRoundedRect(outer, 34, 34);
  p.fillPath(outerPath, Qt::white);
  const QRectF inner = outer.adjusted(8, 8, -8, -8);
  QLinearGradient fill(inner.topLeft(), inner.bottomRight());
  fill.setColorAt(0, QColor::fromRgba(row.from));
  fill.setColorAt(1, QColor::fromRgba(row.to));
  QPainterPath innerPath;
  innerPath.addRoundedRect(inner, 27, 27);
  p.fillPath(innerPath, fill);

  const QFont font = stickerTitleFont();
  const QFontMetricsF metrics(font);
  const qreal step = 40 * 1.08;
  // Only the centre of this rectangle is used here. Its width, 176 - 16 - 16 = 144, is the room
  // wordStickerShape has already fitted the text to.
  const QRectF room = inner.adjusted(8, 0, -8, 0);
  p.save();
  p.translate(room.center());
  p.scale(shape.textScale, shape.textScale);
  const qreal blockHeight = step * shape.lines.size();
  QPainterPath text;
  for (int i = 0; i < shape.lines.size(); ++i) {
    const qreal width = metrics.horizontalAdvance(shape.lines[i]);
    // Each line is centred in a step of 43.2. With two lines the block is 86.4 high, so the steps
    // start at -43.2 and 0, and half of what the font height leaves over in the step is added to
    // each.
    const qreal top = -blockHeight / 2 + i * step + (step - metrics.height()) / 2;
    text.addText(QPointF(-width / 2, top + metrics.ascent()), font, shape.lines[i]);
  }
  // The shadow: black at alpha 0x29, 1.5 down, softened over a few passes in place of a blur of 2.
  p.setPen(Qt::NoPen);
  // The painter is already scaled by textScale, so the shift is divided by it to stay 1.5 design
  // units: at a scale of 0.75 it is 2 here and comes out as 1.5.
  const qreal down = 1.5 / shape.textScale;
  const QPointF passes[] = {{0, down}, {-0.7, down}, {0.7, down}, {0, down - 0.7}, {0, down + 0.7}};
  // Whole-number division gives each pass an alpha of 13, and the passes add up where they
  // overlap.
  for (const QPointF& shift : passes) p.fillPath(text.translated(shift), QColor(0, 0, 0, 0x29 / 3));
  p.fillPath(text, Qt::white);
  p.restore();
}

// One cache for the whole process. It has no lock and holds pixmaps, so it belongs to the GUI
// thread.
QHash<QString, QPixmap>& stickerPictures() {
  static QHash<QString, QPixmap> held;
  return held;
}

QPixmap renderSticker(const QString& id, int side, qreal dpr) {
  // The pixmap is sized in device pixels while the drawing below works in logical ones: a side of
  // 84 at a ratio of 2 makes 168 pixels. The ratio has to be set before the painter opens on it.
  QPixmap picture(QSize(side, side) * dpr);
  picture.setDevicePixelRatio(dpr);
  // A new pixmap has undefined contents, so it is cleared before the sticker is drawn over it.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF square(0, 0, side, side);
  switch (stickerKind(id)) {
    case StickerKind::Emoji: {
      p.setFont(emojiFont(side));
      p.setPen(Zv::screenText());
      p.drawText(square, Qt::AlignCenter, id.mid(3));
      break;
    }
    case StickerKind::Word: {
      // The shape is read without a check because stickerKind gives Word only for a key that
      // wordRow finds. mid(3) drops the "sw:" prefix.
      const auto shape = wordStickerShape(id.mid(3), side);
      // The last transform applies first: the design is scaled around its own centre, then tilted,
      // then moved to the middle of the square. In another order the card would turn or scale
      // around the wrong point.
      p.translate(square.center());
      p.rotate(shape->tilt);
      p.scale(side / kDesign, side / kDesign);
      paintWordDesign(p, *shape, wordStickers()[shape->row]);
      break;
    }
    case StickerKind::Unknown:
      paintUnknownSticker(p, square);
      break;
  }
  return picture;
}

}  // namespace

QFont emojiOnlyFont(qreal pixelSize) {
  // Text of emoji alone: the colour font first, so that a heart or a sun with the emoji selector is
  // not taken from the text font's plain glyph.
  QFont font = zvFont(pixelSize);
  font.setFamilies({QStringLiteral("Noto Color Emoji"), QString::fromLatin1(kFontText)});
  return font;
}

// The order matters: a row's index picks its tilt and its cell in the panel. The key is part of
// the sticker id, so renaming one turns ids with the old key into the fallback. StickerPanel
// repeats the count of 16 in its cell arithmetic.
const std::array<WordSticker, 16>& wordStickers() {
  static const std::array<WordSticker, 16> table{{
      {"mambo", "Mambo!", 0xFF7C5CFF, 0xFFA855F7},
      {"poa", "Poa!", 0xFF22D3EE, 0xFF0284C7},
      {"asante", "Asante", 0xFF34D399, 0xFF059669},
      {"karibu", "Karibu!", 0xFFFFD34E, 0xFFFF9F1C},
      {"hongera", "Hongera!", 0xFFF472B6, 0xFFE11D74},
      {"safi", "Safi sana!", 0xFFFB923C, 0xFFEA580C},
      {"sawa", "Sawa", 0xFF60A5FA, 0xFF2563EB},
      {"twende", "Twende!", 0xFFF43F5E, 0xFFBE123C},
      {"pole", "Pole sana", 0xFF94A3B8, 0xFF475569},
      {"nakupenda", "Nakupenda", 0xFFFB7185, 0xFFE11D48},
      {"asubuhi", "Asubuhi njema", 0xFFFDE047, 0xFFF59E0B},
      {"usiku", "Usiku mwema", 0xFF6366F1, 0xFF312E81},
      {"hakuna", "Hakuna matata", 0xFF2DD4BF, 0xFF0F766E},
      {"hahaha", "Hahaha!", 0xFFFACC15, 0xFFCA8A04},
      {"subiri", "Subiri kidogo", 0xFFA78BFA, 0xFF6D28D9},
      {"nimefika", "Nimefika!", 0xFF4ADE80, 0xFF15803D},
  }};
  return table;
}

const QStringList& emojiStickers() {
  static const QStringList list = [] {
    // An entry is a list because some emoji take two code points, such as the heart with its emoji
    // selector and the flag made of two regional letters. stickerKind compares the whole string,
    // so a heart without the selector is Unknown.
    const std::vector<std::vector<char32_t>> points = {
        {0x1F602}, {0x1F60D}, {0x1F970}, {0x1F60E}, {0x1F929}, {0x1F62D}, {0x1F97A}, {0x1F621},
        {0x1F44D}, {0x1F64F}, {0x1F44F}, {0x1F389}, {0x2764, 0xFE0F}, {0x1F525}, {0x1F4AF}, {0x1F1F9, 0x1F1FF}};
    QStringList out;
    for (const auto& emoji : points) out << QString::fromUcs4(emoji.data(), qsizetype(emoji.size()));
    return out;
  }();
  return list;
}

QStringList stickerLines(const QString& text) {
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // "Safi sana!" has exactly 10 characters and is split, while "Pole sana" has 9 and stays on one
  // line.
  if (text.size() < 10 || words.size() < 2) return {text};
  // Rounded up, so three words give two on the first line and one on the second. Two words give
  // one on each.
  const qsizetype first = (words.size() + 1) / 2;
  return {words.mid(0, first).join(QLatin1Char(' ')), words.mid(first).join(QLatin1Char(' '))};
}

qreal stickerTilt(int row) {
  static constexpr qreal tilts[] = {-6, 4, -3, 5};
  // Adding 4 after the first remainder keeps a negative row inside the array: -1 becomes 3 and
  // gives 5 degrees. Row 5 becomes 1 and gives 4.
  return tilts[((row % 4) + 4) % 4];
}

std::optional<WordStickerShape> wordStickerShape(const QString& key, qreal size) {
  const int row = wordRow(key);
  if (row < 0) return std::nullopt;
  // The measures below are design units times this factor: for a size of 100 it is 0.5 and the
  // outer card is 88 wide. textScale is a plain ratio and is not multiplied by it.
  const qreal c = size / kDesign;
  WordStickerShape shape;
  shape.row = row;
  shape.lines = stickerLines(QString::fromUtf8(wordStickers()[row].text));
  shape.outer = QSizeF(176 * c, (shape.lines.size() == 2 ? 132 : 108) * c);
  shape.outerRadius = 34 * c;
  shape.margin = 8 * c;
  shape.innerRadius = 27 * c;
  shape.textPad = 8 * c;
  shape.fontSize = 40 * c;
  shape.tilt = stickerTilt(row);
  // Fitting is the same at every size: measured in design units.
  const QFontMetricsF metrics(stickerTitleFont());
  qreal widest = 0;
  for (const QString& line : shape.lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  const qreal tall = 40 * 1.08 * shape.lines.size();
  const qreal roomWide = 176 - 16 - 16, roomTall = (shape.lines.size() == 2 ? 132 : 108) - 16;
  shape.textScale = std::min({qreal(1), widest > 0 ? roomWide / widest : 1, roomTall / tall});
  return shape;
}

// Both the prefix and the lookup must match. renderSticker and StickerView rely on this when they
// index the word table without checking for -1.
StickerKind stickerKind(const QString& id) {
  if (id.startsWith(QLatin1String("em:")) && emojiStickers().contains(id.mid(3))) return StickerKind::Emoji;
  if (id.startsWith(QLatin1String("sw:")) && wordRow(id.mid(3)) >= 0) return StickerKind::Word;
  return StickerKind::Unknown;
}

void paintSticker(QPainter& p, const QRectF& square, const QString& id) {
  // At least 1, because a painter cannot open on a pixmap of no size.
  const int side = qMax(1, qRound(square.width()));
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // The muted colour is in the key because the fallback is painted with it, so a picture made in
  // an earlier colour is not found again. The device ratio keeps screens of different scale apart.
  const QString key = id + QLatin1Char('|') + QString::number(side) + QLatin1Char('|') + QString::number(dpr) +
                      QLatin1Char('|') + zv::tr("en", "sw") + QLatin1Char('|') + Zv::muted().name();
  QHash<QString, QPixmap>& held = stickerPictures();
  auto found = held.constFind(key);
  if (found == held.cend()) {
    // No record is kept of which pictures were used last, so the whole cache is emptied once it
    // holds more than 400. This comes before the insert, which keeps the iterator taken from it
    // valid for the drawing below.
    if (held.size() > 400) held.clear();
    found = held.insert(key, renderSticker(id, side, dpr));
  }
  p.drawPixmap(square.topLeft(), *found);
}

// ---- StickerView ----

StickerView::StickerView(QString id, int size, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), size_(size), kind_(stickerKind(id_)) {
  setObjectName("zvStickerView");
  // A kind of Word means the key is in the table, so wordRow cannot give -1 here.
  setAccessibleName(kind_ == StickerKind::Word ? QString::fromUtf8(wordStickers()[wordRow(id_.mid(3))].text)
                                               : zv::tr("Sticker", "Sticker"));
  // Uses kind_ and size_, which the initialiser list has already set. kind_ is worked out from the
  // member id_, since the parameter has been moved from by then.
  setFixedSize(sizeHint());
}

QSize StickerView::sizeHint() const {
  // The fallback is a row and not a square: at least 110 wide, to hold the icon and the word even
  // when the sticker size is small.
  if (kind_ == StickerKind::Unknown) return {qMax(size_, 110), 28};
  return {size_, size_};
}

void StickerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Painted directly because the box is not square, while paintSticker renders and caches squares.
  if (kind_ == StickerKind::Unknown) {
    p.setRenderHint(QPainter::Antialiasing);
    paintUnknownSticker(p, rect());
    return;
  }
  paintSticker(p, QRectF(0, 0, size_, size_), id_);
}

// ---- PictureStickerView ----

PictureStickerView::PictureStickerView(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media, int size,
                                       QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)), media_(std::move(media)), size_(size) {
  setObjectName("zvPictureSticker");
  setFixedSize(size_, size_);
  launch(_load());
}

// Copies what it needs into locals before the first wait, so the core, thread and media stay
// usable if the widget is deleted while the picture is fetched. After a wait, members are reached
// through self once it has been checked.
QCoro::Task<> PictureStickerView::_load() {
  QPointer<PictureStickerView> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  const ChatMedia media = media_;
  const qreal dpr = devicePixelRatioF();
  PictureFit fit;
  // The limit is in device pixels: a size of 120 at a ratio of 1.5 decodes to at most 180.
  fit.maxSide = qRound(size_ * dpr);
  QImage image;
  try {
    QByteArray bytes = co_await core->openMedia(thread, media);
    if (!self) co_return;
    const DecodedPicture decoded = co_await decodePicture(std::move(bytes), fit);
    image = decoded.image;
  } catch (const std::exception&) {
    // Shown as the fallback below.
  }
  if (!self) co_return;
  // A failed fetch and a picture that does not decode both arrive here as a null image.
  if (image.isNull()) {
    self->failed_ = true;
  } else {
    self->picture_ = QPixmap::fromImage(image);
    self->picture_.setDevicePixelRatio(dpr);
  }
  self->update();
}

void PictureStickerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Tested before the null picture, because picture_ is also null after a failure and the ring
  // would then stay for good.
  if (failed_) {
    // The sticky-note outline, in the muted colour.
    paintIcon(p, QRectF(rect()), ZvIcon{0xf249, true}, std::min(width(), height()) * 0.28, Zv::muted());
    return;
  }
  if (picture_.isNull()) {
    // A small ring while the sticker is fetched.
    const QPointF centre = QRectF(rect()).center();
    p.setPen(QPen(Zv::muted(), 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree. The arc starts at twelve o'clock and the
    // negative span runs three quarters of the way round clockwise.
    p.drawArc(QRectF(centre - QPointF(9, 9), QSizeF(18, 18)), 90 * 16, -270 * 16);
    return;
  }
  // The picture fills the square as far as its proportions allow: 200 x 100 in a square of 120
  // becomes 120 x 60, with 30 free above and below.
  const QSizeF shown = picture_.deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), picture_,
               QRectF(QPointF(0, 0), picture_.size()));
}

// ---- StickerPanel ----

namespace {

// My sticker files read and decoded at the panel's size; a file that does not decode is left out.
QHash<QString, QImage> readStickerPictures(QStringList files, int side) {
  QHash<QString, QImage> out;
  PictureFit fit;
  fit.maxSide = side;
  for (const QString& path : files) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    DecodedPicture decoded = decodePictureNow(file.readAll(), fit);
    if (!decoded.image.isNull()) out.insert(path, decoded.image);
  }
  return out;
}

// An empty result stands for a file that cannot be opened as well as for an empty one. _send
// treats both alike.
QByteArray readStickerFile(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

StickerPanel::StickerPanel(StickerAction onSticker, PictureAction onPicture, QWidget* parent)
    : QWidget(parent), onSticker_(std::move(onSticker)), onPicture_(std::move(onPicture)) {
  setObjectName("zvStickerPanel");
  setFixedHeight(230);
  fillPanel(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  grid_ = new StickerGrid(this);
  scroll_ = zvScrollArea(grid_, this);
  column->addWidget(scroll_);
}

int StickerPanel::cellCount() const { return 1 + int(files_.size()) + 16 + 16; }

// Takes off one section at a time. With 3 files, cell 0 is "make", 1 to 3 are files, 4 to 19 words
// and 20 to 35 emoji. Cell 20 becomes 19, then 16, and so the first emoji. The sections must add
// up to cellCount, or the last index runs past a table.
QString StickerPanel::cellAt(int n) const {
  if (n < 0 || n >= cellCount()) return {};
  if (n == 0) return QStringLiteral("make");
  n -= 1;
  if (n < files_.size()) return QStringLiteral("file:") + files_[n];
  n -= int(files_.size());
  if (n < 16) return QStringLiteral("sw:") + QLatin1String(wordStickers()[n].key);
  return QStringLiteral("em:") + emojiStickers()[n - 16];
}

void StickerPanel::tap(int n) {
  const QString cell = cellAt(n);
  // A number outside the cells gives an empty string and does nothing.
  if (cell.isEmpty()) return;
  if (cell == QLatin1String("make")) {
    launch(_make());
  } else if (cell.startsWith(QLatin1String("file:"))) {
    launch(_send(cell.mid(5)));
  } else if (onSticker_) {
    onSticker_(cell);
  }
}

// Only the user's own files react to a long press; "make" and the built-in stickers ignore it.
void StickerPanel::hold(int n) {
  const QString cell = cellAt(n);
  if (cell.startsWith(QLatin1String("file:"))) launch(_remove(cell.mid(5)));
}

void StickerPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  launch(reload());
}

QCoro::Task<> StickerPanel::reload() {
  QPointer<StickerPanel> self(this);
  // Numbers the reloads so that overlapping ones can be told apart: if a second starts while the
  // first still reads, loads_ is 2 and the first, holding 1, drops its result.
  const int load = ++loads_;
  const QStringList files = co_await MyStickers::list();
  if (!self) co_return;
  // 80 logical pixels is a full cell of 92 less 6 on each side, taken here in device pixels.
  const int side = qRound(kPictureSide * devicePixelRatioF());
  QHash<QString, QImage> pictures = co_await QtConcurrent::run(&workPool(), readStickerPictures, files, side);
  // A later reload wins; a panel hidden meanwhile keeps what it shows.
  if (!self || load != self->loads_ || !self->isVisible()) co_return;
  // The list goes in first because setPictures works out the grid's height from cellCount. No wait
  // lies between the two, so cell numbers and pictures change together.
  self->files_ = files;
  self->grid_->setPictures(std::move(pictures));
}

QCoro::Task<> StickerPanel::_make() {
  QPointer<StickerPanel> self(this);
  std::optional<QByteArray> png;
  if (maker)
    png = co_await maker(this);
  else
    png = co_await makeSticker(this);
  if (!self || !png) co_return;
  if (self->onPicture_) self->onPicture_(*png);
  // Checked again because the callback may have closed and deleted the panel.
  if (self) co_await self->reload();
}

QCoro::Task<> StickerPanel::_send(QString file) {
  QPointer<StickerPanel> self(this);
  const QByteArray bytes = co_await QtConcurrent::run(&workPool(), readStickerFile, file);
  if (!self) co_return;
  // Nothing is sent for a file that could not be read. The list is read again instead.
  if (bytes.isEmpty()) {
    co_await self->reload();
    co_return;
  }
  if (self->onPicture_) self->onPicture_(bytes);
}

QCoro::Task<> StickerPanel::_remove(QString file) {
  QPointer<StickerPanel> self(this);
  const bool sure = co_await zvConfirm(
      this, icons::trash, trTitle("Remove this sticker?", "Ondoa sticker hii?"),
      zv::tr("It goes from My stickers on this device.", "Itaondoka kwenye Sticker zangu kwenye kifaa hiki."),
      zv::tr("Remove", "Ondoa"));
  if (!self || !sure) co_return;
  // The removal needs nothing from the panel, so once confirmed it goes on even if the panel
  // closes during it; only the reload depends on self.
  co_await MyStickers::remove(file);
  if (self) co_await self->reload();
}

// ---- StickerGrid ----

StickerGrid::StickerGrid(StickerPanel* panel) : QWidget(panel), panel_(panel) {
  setObjectName("zvStickerGrid");
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setCursor(Qt::PointingHandCursor);
}

// Rounded up, so a cell is never wider than 92: a width of 360 gives 3.91, hence 4 columns of 90.
// At least one column keeps cellSide from dividing by zero.
int StickerGrid::columns() const { return qMax(1, int(std::ceil(width() / double(kMaxCell)))); }

qreal StickerGrid::cellSide() const { return width() / double(columns()); }

QRectF StickerGrid::cellRect(int n) const {
  const qreal side = cellSide();
  return {(n % columns()) * side, (n / columns()) * side, side, side};
}

int StickerGrid::cellAt(QPoint point) const {
  // A point past the right edge must be refused here, or the sum below would place it in the next
  // row. A width of 0 also ends here, before the division by the side.
  if (point.x() < 0 || point.y() < 0 || point.x() >= width()) return -1;
  const qreal side = cellSide();
  const int n = int(point.y() / side) * columns() + int(point.x() / side);
  return n < panel_->cellCount() ? n : -1;
}

// Uses the width it is given and not the current one, but must follow the same column rule as
// columns(). With no files there are 33 cells: at 360 wide that is 9 rows of 90, so 810.
int StickerGrid::heightForWidth(int width) const {
  const int cols = qMax(1, int(std::ceil(width / double(kMaxCell))));
  const int rows = (panel_->cellCount() + cols - 1) / cols;
  return int(std::ceil(rows * (width / double(cols))));
}

QSize StickerGrid::sizeHint() const { return {360, heightForWidth(360)}; }

void StickerGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Raising the minimum can resize the widget and bring another resize event. The comparison ends
  // that once the height fits.
  if (height() != heightForWidth(width())) setMinimumHeight(heightForWidth(width()));
}

void StickerGrid::setPictures(QHash<QString, QImage> pictures) {
  pictures_.clear();
  const qreal dpr = devicePixelRatioF();
  for (auto it = pictures.cbegin(); it != pictures.cend(); ++it) {
    QPixmap pixmap = QPixmap::fromImage(it.value());
    pixmap.setDevicePixelRatio(dpr);
    pictures_.insert(it.key(), pixmap);
  }
  // The number of files may have changed while the width did not, so no resize event would correct
  // the height.
  setMinimumHeight(heightForWidth(width()));
  updateGeometry();
  update();
}

void StickerGrid::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int count = panel_->cellCount();
  const qreal side = cellSide();
  for (int n = 0; n < count; ++n) {
    const QRectF cell = cellRect(n);
    if (!cell.intersects(QRectF(event->rect()))) continue;
    const QString what = panel_->cellAt(n);
    if (what == QLatin1String("make")) {
      // The circle of 52 and the 18 below it for the label are centred as one block: in a cell of
      // 90, 10 stays free above and below.
      const QRectF circle(cell.center().x() - 26, cell.top() + (side - 52 - 18) / 2, 52, 52);
      QLinearGradient green(circle.topLeft(), circle.bottomRight());
      green.setColorAt(0, QColor(0xFF34D399));
      green.setColorAt(1, QColor(0xFF059669));
      p.setPen(Qt::NoPen);
      p.setBrush(green);
      p.drawEllipse(circle);
      paintIcon(p, circle, icons::plus, 22, Qt::white);
      p.setFont(zvFont(11.5));
      p.setPen(Zv::muted());
      p.drawText(QRectF(cell.left(), circle.bottom() + 2, cell.width(), 16), Qt::AlignCenter,
                 zv::tr("Make", "Tengeneza"));
    } else if (what.startsWith(QLatin1String("file:"))) {
      const auto found = pictures_.constFind(what.mid(5));
      // A listed file without a picture leaves its cell blank, though the cell can still be tapped
      // or held.
      if (found == pictures_.cend()) continue;
      const QRectF room = cell.adjusted(6, 6, -6, -6);
      const QSizeF shown = found->deviceIndependentSize().scaled(room.size(), Qt::KeepAspectRatio);
      p.drawPixmap(QRectF(room.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), *found,
                   QRectF(QPointF(0, 0), found->size()));
    } else {
      const qreal want = what.startsWith(QLatin1String("sw:")) ? 84 : 70;
      // A cell can be smaller than the wanted size: a width of 100 makes two columns of 50, so
      // both kinds shrink to 50.
      const qreal s = std::min(want, side);
      paintSticker(p, QRectF(cell.center() - QPointF(s / 2, s / 2), QSizeF(s, s)), what);
    }
  }
}

void StickerGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = cellAt(event->position().toPoint());
  held_ = false;
  // A timer left from an earlier press is stopped first, so at most one hold is pending. A
  // holdTimer_ of 0 means none.
  if (holdTimer_) killTimer(holdTimer_);
  holdTimer_ = pressed_ >= 0 ? startTimer(kHoldMs) : 0;
}

void StickerGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (holdTimer_) killTimer(holdTimer_);
  holdTimer_ = 0;
  const int at = cellAt(event->position().toPoint());
  const int pressed = pressed_;
  pressed_ = -1;
  // A tap needs the press and the release on the same cell, and no hold in between. Sliding to
  // another cell before letting go does nothing.
  if (!held_ && at >= 0 && at == pressed) panel_->tap(at);
}

// A right click does the same as a long press.
void StickerGrid::contextMenuEvent(QContextMenuEvent* event) {
  const int at = cellAt(event->pos());
  if (at >= 0) panel_->hold(at);
}

void StickerGrid::timerEvent(QTimerEvent* event) {
  if (event->timerId() != holdTimer_) return QWidget::timerEvent(event);
  // Qt timers repeat, so this one is stopped at its first tick.
  killTimer(holdTimer_);
  holdTimer_ = 0;
  if (pressed_ >= 0) {
    // Set before the call so that the release that follows a long press is not taken as a tap too.
    held_ = true;
    panel_->hold(pressed_);
  }
}

}  // namespace zv
