/*
 * Builds box layouts without margins, arranges items in wrapping lines or equal shares, and
 * empties or activates layouts on demand. In both custom layouts heightForWidth and setGeometry
 * run the same place(), the first only measuring and the second also moving the items, so the
 * height promised and the height used come from one calculation. Empty items, such as those of
 * hidden widgets, take no room. The layouts own their items, and takeAt hands that ownership to
 * the caller.
 */
#include "ui/kit/layouts.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace zv {

namespace {
template <class Box>
Box* flushBox(QWidget* owner, int spacing) {
  auto* box = new Box(owner);
  // A box layout set on a widget otherwise takes its margins from the style.
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(spacing);
  return box;
}
}  // namespace

QVBoxLayout* flushColumn(QWidget* owner, int spacing) { return flushBox<QVBoxLayout>(owner, spacing); }
QHBoxLayout* flushRow(QWidget* owner, int spacing) { return flushBox<QHBoxLayout>(owner, spacing); }

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

// Gives null past the end, which is what stops the loops in the destructor and in clearLayout.
QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

// The widest item: the width comes from the layout around, the height from heightForWidth.
QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  // The base class records the rectangle that geometry() reports.
  QLayout::setGeometry(rect);
  place(rect, true);
}

// Items are collected in onLine and moved only when their line ends, since bottom alignment and
// centring need the finished line's height and width.
int FlowLayout::place(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int room = std::max(1, area.width());
  int x = area.x(), y = area.y(), line = 0;
  std::vector<std::pair<QLayoutItem*, QRect>> onLine;
  const auto endLine = [&] {
    // x already includes a gap after the last item, so it is taken off. With room 100, gap 8 and
    // items of 30 and 40, x stands 86 in, the line is 78 wide and the shift is 11.
    const int shift = line_ & Qt::AlignHCenter ? std::max(0, (room - (x - gap_ - area.x())) / 2) : 0;
    if (apply)
      for (auto& [item, box] : onLine) {
        // QRect's bottom edge is inclusive, hence the -1: in a line of 20 at y = 0, an item 12
        // high gets bottom 19 and top 8.
        if (line_ & Qt::AlignBottom) box.moveBottom(y + line - 1);
        item->setGeometry(box.translated(shift, 0));
      }
    onLine.clear();
  };
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    QSize size = item->sizeHint().boundedTo(QSize(room, QWIDGETSIZE_MAX));
    // Asked after the width is cut to the room, because a narrower item may need more height.
    if (item->hasHeightForWidth()) size.setHeight(item->heightForWidth(size.width()));
    // The first item of a line never wraps, so an item as wide as the room does not leave an empty
    // line above it.
    if (x > area.x() && x + size.width() > area.x() + room) {
      endLine();
      x = area.x();
      y += line + gap_;
      line = 0;
    }
    onLine.push_back({item, QRect(QPoint(x, y), size)});
    x += size.width() + gap_;
    line = std::max(line, size.height());
  }
  endLine();
  // y counts from rect's top and so includes the top margin already; only the bottom one is added.
  return y + line - rect.y() + contentsMargins().bottom();
}

EvenRowLayout::~EvenRowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

QLayoutItem* EvenRowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QLayoutItem*> EvenRowLayout::shown() const {
  std::vector<QLayoutItem*> out;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) out.push_back(item);
  return out;
}

int EvenRowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

QSize EvenRowLayout::sizeHint() const {
  QSize size;
  for (const QLayoutItem* item : shown()) {
    const QSize hint = item->sizeHint();
    size = QSize(size.width() + (size.width() > 0 ? gap_ : 0) + hint.width(), std::max(size.height(), hint.height()));
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Takes the widest minimum rather than the sum, since the items can stand one under the other.
QSize EvenRowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : shown()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void EvenRowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

int EvenRowLayout::place(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const std::vector<QLayoutItem*> items = shown();
  if (items.empty()) return 0;
  const int n = static_cast<int>(items.size());
  // Whole pixels: a width of 300 with gap 10 and 3 items gives (300 - 20) / 3 = 93, and the odd
  // pixel stays free at the end.
  const int share = (area.width() - gap_ * (n - 1)) / n;
  // One item wider than its share is enough to stack them all; with a share of 93, a hint of 95
  // does it.
  const bool side = std::all_of(items.begin(), items.end(), [&](QLayoutItem* item) { return item->sizeHint().width() <= share; });
  int x = area.x(), y = area.y(), line = 0;
  for (QLayoutItem* item : items) {
    const int width = side ? share : area.width();
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    if (apply) item->setGeometry(QRect(x, y, width, height));
    if (side) {
      x += share + gap_;
      line = std::max(line, height);
    } else {
      y += height + gap_;
    }
  }
  // Stacking leaves a gap after the last item, taken off here: two items of 30 with gap 10 bring y
  // to 80, and 70 is used.
  const int used = side ? line : y - area.y() - gap_;
  return used + contentsMargins().top() + contentsMargins().bottom();
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      clearLayout(inner);
    }
    // For a nested layout the item is the layout itself, so this deletes it, after the call above
    // has emptied it. Deleting a widget's item leaves the widget to deleteLater.
    delete item;
  }
}

void dropLayout(QWidget* widget) {
  QLayout* old = widget->layout();
  if (!old) return;
  clearLayout(old);
  // Deleted at once, because QWidget::setLayout refuses a new layout while an old one is set.
  delete old;
}

void layOutHidden(QWidget* window) {
  if (!window || window->isVisible()) return;
  // A lambda cannot name itself, so it is passed along as `next` to recurse.
  const auto place = [window](QWidget* widget, const auto& next) -> void {
    // Qt sets this attribute when a hidden widget is resized. Clearing it after sending the event
    // keeps showing the widget from sending it again.
    if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
      QResizeEvent resized(widget->size(), QSize());
      QCoreApplication::sendEvent(widget, &resized);
      widget->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
    // Comes before the children, since activating sets their sizes and so their own pending
    // resizes.
    if (QLayout* layout = widget->layout()) layout->activate();
    for (QObject* child : widget->children()) {
      auto* inner = qobject_cast<QWidget*>(child);
      if (inner && !inner->isWindow() && inner->isVisibleTo(window)) next(inner, next);
    }
  };
  place(window, place);
}

}  // namespace zv
