/*
 * Draws the emoji grid, finds which emoji was tapped, works out the text after an insert, and
 * switches between the grid and the stickers. The grid has no child widgets: painting and hit
 * testing both derive the columns and the cell size from the current width, so they must change
 * together. Taps leave through the callbacks, and insertEmoji works on plain values without
 * touching a text field. The panel's tab is one flag, and _redraw brings the chips, the visible
 * page and the height in line with it.
 */
#include "ui/thread/expressions.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QPointer>
#include <cmath>

#include "base/async.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/thread/stickers/stickers.h"
#include "ui/kit/tokens.h"

namespace zv {

// Built on the first call and kept, so the reference stays valid. A place in this list is also the
// cell number in the grid.
const QStringList& panelEmoji() {
  static const QStringList list = [] {
    // Each entry is a list because some emoji take two code points, such as those ending in the
    // variation selector 0xFE0F.
    const std::vector<std::vector<char32_t>> points = {
        {0x1F600}, {0x1F603}, {0x1F604}, {0x1F601}, {0x1F602}, {0x1F923}, {0x1F60A}, {0x1F60D}, {0x1F618}, {0x1F60E},
        {0x1F914}, {0x1F605}, {0x1F609}, {0x1F642}, {0x1F622}, {0x1F62D}, {0x1F621}, {0x1F631}, {0x1F634}, {0x1F917},
        {0x1F64F}, {0x1F44D}, {0x1F44E}, {0x1F44F}, {0x1F64C}, {0x1F4AA}, {0x270C, 0xFE0F}, {0x1F44C}, {0x1F91D},
        {0x2764, 0xFE0F}, {0x1F494}, {0x1F4AF}, {0x1F525}, {0x2728}, {0x1F389}, {0x1F381}, {0x1F339},
        {0x2600, 0xFE0F}, {0x1F319}, {0x2B50}, {0x1F1F9, 0x1F1FF}, {0x1F3E0}, {0x1F697}, {0x1F4DE}, {0x1F4B0},
        {0x1F4F7}, {0x1F3B5}, {0x26BD}, {0x1F35A}, {0x1F34C}};
    QStringList out;
    // Code points above 0xFFFF become two UTF-16 units, so a single emoji can have a size of 2 or
    // more.
    for (const auto& emoji : points) out << QString::fromUcs4(emoji.data(), qsizetype(emoji.size()));
    return out;
  }();
  return list;
}

EmojiInsert insertEmoji(const QString& text, int selectionStart, int selectionEnd, const QString& emoji) {
  // A negative end means there is no selection to use, and the emoji goes to the end.
  if (selectionStart < 0 || selectionEnd < 0) return {text + emoji, int(text.size() + emoji.size())};
  // The ends may come in either order and are held inside the text. With "abc", ends 2 and 1 and
  // an emoji of 2 units, "b" is replaced and the cursor lands at 1 + 2 = 3.
  const int from = std::clamp(std::min(selectionStart, selectionEnd), 0, int(text.size()));
  const int to = std::clamp(std::max(selectionStart, selectionEnd), 0, int(text.size()));
  return {text.left(from) + emoji + text.mid(to), from + int(emoji.size())};
}

// ---- EmojiGrid ----

EmojiGrid::EmojiGrid(std::function<void(QString)> onEmoji, QWidget* parent)
    : QWidget(parent), onEmoji_(std::move(onEmoji)) {
  setObjectName("zvEmojiGrid");
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts ask for heightForWidth only when the size policy carries this flag.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setCursor(Qt::PointingHandCursor);
}

// Rounding up keeps cells within kMaxCell: a width of 360 gives 8 columns of 45. At least one
// column, so the divisions by it hold at width 0.
int EmojiGrid::columns() const { return qMax(1, int(std::ceil(width() / double(kMaxCell)))); }

QRectF EmojiGrid::cellRect(int n) const {
  const qreal side = width() / double(columns());
  return {(n % columns()) * side, (n / columns()) * side, side, side};
}

int EmojiGrid::cellAt(QPoint point) const {
  // A point right of the grid would otherwise be counted as a cell of the next row. This also
  // turns away every point at width 0, before the division by side.
  if (point.x() < 0 || point.y() < 0 || point.x() >= width()) return -1;
  const qreal side = width() / double(columns());
  // At width 360 the point (100, 50) is in row 1, column 2, so cell 10. Places after the last
  // emoji give -1.
  const int n = int(point.y() / side) * columns() + int(point.x() / side);
  return n < panelEmoji().size() ? n : -1;
}

int EmojiGrid::heightForWidth(int width) const {
  // Works from the width passed in, not from columns(), since a layout asks about widths the grid
  // does not have yet. At 360 the 50 emoji need 7 rows of 45, so 315.
  const int cols = qMax(1, int(std::ceil(width / double(kMaxCell))));
  const int rows = int((panelEmoji().size() + cols - 1) / cols);
  return int(std::ceil(rows * (width / double(cols))));
}

void EmojiGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The minimum keeps all rows at full height and leaves the rest to scrolling. It is set only
  // when it differs, as a new minimum starts another layout pass.
  if (minimumHeight() != heightForWidth(width())) setMinimumHeight(heightForWidth(width()));
}

void EmojiGrid::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setFont(emojiOnlyFont(24));
  p.setPen(Zv::screenText());
  for (int n = 0; n < panelEmoji().size(); ++n) {
    const QRectF cell = cellRect(n);
    // Cells outside the area to be repainted are skipped, which saves text drawing while
    // scrolling.
    if (cell.intersects(QRectF(event->rect()))) p.drawText(cell, Qt::AlignCenter, panelEmoji()[n]);
  }
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int at = cellAt(event->position().toPoint());
  if (at >= 0 && onEmoji_) onEmoji_(panelEmoji()[at]);
}

// ---- ExpressionsPanel ----

ExpressionsPanel::ExpressionsPanel(std::function<void(QString)> onEmoji, std::function<void(QString)> onSticker,
                                   std::function<void(QByteArray)> onPicture, QWidget* parent)
    : QWidget(parent) {
  setObjectName("zvExpressions");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 6, 0, 0);
  column->setSpacing(6);
  auto* chips = new QHBoxLayout;
  chips->setContentsMargins(10, 0, 10, 0);
  chips->setSpacing(8);
  // The chips do not switch themselves; both go through setStickersTab, so the flag and the view
  // stay together.
  emojiChip_ = new FilterChipZv(QStringLiteral("Emoji"), true, [this] { setStickersTab(false); }, this);
  stickersChip_ = new FilterChipZv(QStringLiteral("Stickers"), false, [this] { setStickersTab(true); }, this);
  chips->addWidget(emojiChip_);
  chips->addWidget(stickersChip_);
  noDraft(emojiChip_);  // tabs
  noDraft(stickersChip_);
  chips->addStretch(1);
  column->addLayout(chips);
  stack_ = new QStackedLayout;
  grid_ = new EmojiGrid(std::move(onEmoji), this);
  emojiScroll_ = zvScrollArea(grid_, this);
  // _redraw counts on this 210 when it sets the panel's height.
  emojiScroll_->setFixedHeight(210);
  stack_->addWidget(emojiScroll_);
  stickerPanel_ = new StickerPanel(std::move(onSticker), std::move(onPicture), this);
  stack_->addWidget(stickerPanel_);
  column->addLayout(stack_);
  // Comes last, because it uses the chips, the stack and both pages.
  _redraw();
}

void ExpressionsPanel::setStickersTab(bool on) {
  stickers_ = on;
  _redraw();
}

void ExpressionsPanel::_redraw() {
  emojiChip_->setSelected(!stickers_);
  stickersChip_->setSelected(stickers_);
  // The cast gives both branches of the choice one common type.
  stack_->setCurrentWidget(stickers_ ? static_cast<QWidget*>(stickerPanel_) : emojiScroll_);
  // Top margin, chip row, spacing and page: with chips 30 high that is 252 for emoji and 272 for
  // stickers. Change it along with the margins above.
  setFixedHeight(6 + emojiChip_->sizeHint().height() + 6 + (stickers_ ? 230 : 210));
}

// The chip labels are fixed words, so they need no new text here.
void ExpressionsPanel::rebuild() { update(); }

void ExpressionsPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Zv::panel());
}

}  // namespace zv
