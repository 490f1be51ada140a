#pragma once
// Pieces the events screens share: labels, the display font, a rounded box, a wrapping row of chips, the
// spinner and opening a page over the navigator.
#include <QFont>
#include <QLabel>
#include <QVariant>
#include <QWidget>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"

class QScrollArea;
class QVBoxLayout;

namespace zv {

constexpr int kEvColumn = 620;
constexpr qint64 kEvCoverFileLargest = 40 * 1024 * 1024;
constexpr int kEvCoverSide = 1200;

QLabel* evText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
               const char* name = nullptr, bool wrap = true);
QFont evDisplayFont(qreal size, QFont::Weight weight);
QLabel* evIconLabel(ZvIcon icon, qreal size, const QColor& colour, QWidget* parent);

// A rounded box in a colour, holding a column.
class EvBox : public QWidget {
 public:
  EvBox(QColor fill, qreal radius, QWidget* parent, QColor border = Qt::transparent)
      : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor fill_, border_;
  qreal radius_;
};

// Children in rows from the left, wrapping to the width.
class EvFlow : public QWidget {
 public:
  explicit EvFlow(QWidget* parent);
  void add(QWidget* child);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override { return {320, place(320, false)}; }
  QSize minimumSizeHint() const override { return {120, place(120, false)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  int place(int width, bool move) const;
  static constexpr int kGap = 6;
  std::vector<QWidget*> items_;
};

// A centred gold spinner.
QWidget* evSpinner(QWidget* parent);
QString evString(const Json& record, std::string_view key);
// Pushes a page over the navigator of `context`, or shows it as a window where there is none.
QCoro::Task<QVariant> pushEventsPage(QWidget* context, ZvPage* page, ZvWindowTitle title);

// A page with a top bar (back button and title) over a body that is replaced whole on each drawing.
class EventsPage : public ZvPage {
  Q_OBJECT
 public:
  explicit EventsPage(QWidget* parent = nullptr);
  QString title() const;

 protected:
  void setTitle(const QString& text);
  // The body becomes `content`; a scrolling body keeps its place from the drawing before.
  void setBody(QWidget* content, bool scrolls);
  QScrollArea* scroller() const { return scroll_; }
  // A centred spinner or a centred text in the secondary colour.
  QWidget* centred(QWidget* inner);
  QWidget* centredText(const QString& text, const char* name);
  void keyPressEvent(QKeyEvent* event) override;
  // F5: the reload of pull-to-refresh.
  virtual void reload() {}

 private:
  QLabel* title_;
  QVBoxLayout* holder_;
  QWidget* body_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace zv
