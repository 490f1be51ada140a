/*
 * Lays out the bar as one row: the back button, the title, then the actions in the order they are
 * added. The look is read only during construction, so changing it later has no effect on a bar
 * already built.
 */
#include "ui/kit/page_bar.h"

#include <QLabel>
#include <QPointer>

#include "base/lang.h"
#include "ui/kit/frame.h"

namespace zv {

PageBarLook PageBarLook::tool() {
  return PageBarLook()
      .withMargins({8, 8, 12, 8})
      .withSpacing(6)
      .withBack(std::nullopt, QStringLiteral("zvBack"))
      .withTitle(Zv::text());
}

PageBar::PageBar(const QString& title, Action back, QWidget* parent, const PageBarLook& look) : QWidget(parent) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(look.margins);
  if (look.spacing >= 0) row_->setSpacing(look.spacing);
  back_ = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), std::move(back), 17, look.backInk, this);
  if (!look.backName.isEmpty()) back_->setObjectName(look.backName);
  row_->addWidget(back_);
  if (look.titleInk) {
    title_ = zvTextLabel(title, Zv::titleFont(18), *look.titleInk, this, false);
  } else {
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Zv::titleFont(18));
  }
  if (!look.titleName.isEmpty()) title_->setObjectName(look.titleName);
  // The title takes all the stretch, which pushes later actions to the right end.
  row_->addWidget(title_, 1);
}

// The page is both the parent and what back finishes. The QPointer turns null when the page is
// destroyed, so a late press does nothing.
PageBar::PageBar(const QString& title, ZvPage* page, const PageBarLook& look)
    : PageBar(title, [page = QPointer<ZvPage>(page)] {
        if (page) page->finish();
      }, page, look) {}

void PageBar::addAction(QWidget* action) {
  // The bar becomes the owner, so the action is deleted with it.
  if (action->parentWidget() != this) action->setParent(this);
  row_->addWidget(action);
}

}  // namespace zv
