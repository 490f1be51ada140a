#pragma once
// Flush columns and rows, emptying layouts that are built again, and a layout that wraps its items onto
// further lines.
#include <QBoxLayout>
#include <QLayout>
#include <QList>
#include <vector>

class QWidget;

namespace zv {

// A column (or row) laid flush in `owner`, with no margins, its items `spacing` apart; without an owner,
// one to add to another layout.
QVBoxLayout* flushColumn(QWidget* owner = nullptr, int spacing = 0);
QHBoxLayout* flushRow(QWidget* owner = nullptr, int spacing = 0);

// Lays its items out left to right at their preferred sizes and wraps onto further lines, `gap` apart
// both ways; within a line the items stand at its top, or at its bottom (AlignBottom) so that texts of
// different sizes share a foot; with AlignHCenter each line is centred across the room. An item wider
// than the room gets the room.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(int gap, Qt::Alignment line = Qt::AlignTop) : gap_(gap), line_(line) {}
  FlowLayout(QWidget* parent, int gap, Qt::Alignment line = Qt::AlignTop) : QLayout(parent), gap_(gap), line_(line) {}
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items (or only measures); gives the height used.
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int gap_;
  Qt::Alignment line_;
};

// Its items side by side in equal shares of the width while each fits its share at its preferred
// width (buttons of a form); otherwise one under the other, each as wide as the row. `gap` apart.
class EvenRowLayout : public QLayout {
 public:
  explicit EvenRowLayout(int gap) : gap_(gap) {}
  ~EvenRowLayout() override;

  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  std::vector<QLayoutItem*> shown() const;
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int gap_;
};

// Empties a layout and the layouts inside it. Each widget is hidden and taken out of its parent at once
// (a tap may still be running inside it) and deleted when the event loop is next free.
void clearLayout(QLayout* layout);
// Empties the widget's layout that way and deletes it, so that a new one can be set.
void dropLayout(QWidget* widget);

// Lays out a window that is not shown yet as showing it would, top down: each widget in it that will
// show gets its pending resize and its layout places its children. Sizes are then known before the
// first frame (a hidden window's layouts wait for it to show).
void layOutHidden(QWidget* window);

}  // namespace zv
