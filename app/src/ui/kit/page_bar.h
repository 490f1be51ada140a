#pragma once
// The bar at the top of a page: back, the title, and the page's own buttons at the right end.
#include <QHBoxLayout>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <optional>

#include "ui/kit/controls.h"

class QLabel;

namespace zv {

class ZvPage;

// What the bars of the pages differ in. The colours are taken when the bar is built; an unset colour
// follows the look's text colour.
struct PageBarLook {
  QMargins margins{12, 10, 16, 10};
  int spacing = -1;  // the layout's own when negative
  std::optional<QColor> backInk = Zv::text();
  QString backName;
  std::optional<QColor> titleInk = Zv::screenText();
  QString titleName = QStringLiteral("zvPageTitle");

  // The bar of the tool and settings pages: tighter, its back named "zvBack", its title in the text colour.
  static PageBarLook tool();

  PageBarLook& withMargins(QMargins value) {
    margins = value;
    return *this;
  }
  PageBarLook& withSpacing(int value) {
    spacing = value;
    return *this;
  }
  PageBarLook& withBack(std::optional<QColor> ink, QString name = {}) {
    backInk = ink;
    backName = std::move(name);
    return *this;
  }
  PageBarLook& withTitle(std::optional<QColor> ink, QString name = {}) {
    titleInk = ink;
    titleName = std::move(name);
    return *this;
  }
};

class PageBar : public QWidget {
  Q_OBJECT
 public:
  PageBar(const QString& title, Action back, QWidget* parent, const PageBarLook& look = {});
  // Back finishes the page, once it is still there.
  PageBar(const QString& title, ZvPage* page, const PageBarLook& look = {});

  ToolButton* back() const { return back_; }
  QLabel* title() const { return title_; }
  // Puts a widget at the right end, after those put there before.
  void addAction(QWidget* action);

 private:
  QHBoxLayout* row_;
  ToolButton* back_;
  QLabel* title_;
};

}  // namespace zv
