#pragma once
// What the community screens share: the kind's icon and label, the light poll, the page frame, bars,
// tiles and rows, and the painted list of rows that a search narrows.
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

// The icon and label (current language) of a kind.
std::pair<ZvIcon, QString> jumuiyaKindOf(const Json* kind);
// One light poll; failures are swallowed.
QCoro::Task<> _sync(std::shared_ptr<ChatCore> core);

namespace jumuiya {
// The violet gradient of action rows and the join page.
const Gradient& violet();
// A 40 square with rounded corners and the icon: white on the gradient, or gold on the surface tint.
QWidget* _icon(ZvIcon icon, const Gradient* gradient, QWidget* parent);
// A spinner while the error is empty, else the error centred in the failure colour.
QWidget* _loading(const QString& error, QWidget* parent);
QLabel* _hint(const QString& text, QWidget* parent, Qt::Alignment align = Qt::AlignLeft);
QWidget* _head(const QString& text, QWidget* parent);
// The page's top bar: back, the title, and a refresh button when given.
QWidget* _bar(ZvPage* page, QLabel*& title, std::function<void()> refresh);
// The page's frame: the top bar over a scrolling column with these margins and spacing; gives the column.
QVBoxLayout* _scrollPage(ZvPage* page, QLabel*& title, std::function<void()> refresh, const QMargins& margins,
                         int spacing);
// A search field with the magnifier at its start.
QLineEdit* _search(QWidget* parent);
// A side x side tile with rounded corners: the icon in white on the gradient, or gold on the tint.
QWidget* _tile(ZvIcon icon, const Gradient* gradient, int side, qreal radius, qreal iconSize, QWidget* parent);
// A tappable row: icon, title and (when not empty) the subtitle.
QWidget* _row(QWidget* icon, const QString& title, const QString& subtitle, std::function<void()> onTap,
              QWidget* parent, bool danger = false);
// A row of the community page: the icon tile, the title on one line and the subtitle when not empty;
// at its end a spinner while busy, else the actions.
QWidget* _chatRow(ZvIcon icon, const QString& title, const QString& subtitle, std::function<void()> onTap,
                  QWidget* parent, std::vector<QWidget*> actions = {}, bool busy = false);
// Starts the save of a named form: with no name, the error asks for one and it gives false; otherwise
// busy, the error cleared. The form draws again either way.
bool _startNamedSave(const QString& name, bool& busy, QString& error);
}  // namespace jumuiya

// A painted list of rows that a search narrows: only the rows in sight are drawn. A subclass holds the
// rows and says how tall each is and whether it matches; the list keeps the shown rows and their tops.
class JumuiyaRowList : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // The search text, trimmed and lower-cased here.
  void setSearch(const QString& text);
  int shownCount() const { return int(shown_.size()); }
  // The names of the rows shown, in order.
  QStringList names() const;
  QSize sizeHint() const override { return {320, height()}; }

 protected:
  virtual int rowCount() const = 0;
  // Whether a row matches a search that is not empty.
  virtual bool rowMatches(int row, const QString& search) const = 0;
  virtual int rowHeight(int row) const = 0;
  virtual QString rowName(int row) const = 0;
  // Told each time the rows were placed again.
  virtual void rowsPlaced() {}
  // Places the rows that match the search one under the other and sets the list's height to them.
  void layoutRows();
  // The shown row at y, or -1.
  int rowAt(int y) const;
  // The row behind a shown one.
  int rowOf(int shown) const { return shown_[std::size_t(shown)]; }
  // Where a shown row stands.
  QRect rowRect(int shown) const;
  // The first shown row that meets a rectangle and the one after the last.
  std::pair<int, int> shownIn(const QRect& rect) const;

 private:
  std::vector<int> shown_;
  std::vector<int> tops_;  // top of each shown row, then the end
  QString search_;
};

}  // namespace zv
