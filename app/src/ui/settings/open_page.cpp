#include "ui/settings/open_page.h"

#include <QWidget>

#include "ui/kit/frame.h"
#include "ui/kit/windows.h"

namespace zv {

void openAccountPage(QWidget* from, ZvPage* page, std::function<void(QVariant)> closed) {
  Navigator* nav = from ? Navigator::of(from) : nullptr;
  if (!nav && from && from->window()) nav = from->window()->findChild<Navigator*>();
  if (!nav) {
    delete page;
    return;
  }
  if (closed) QObject::connect(page, &ZvPage::finished, nav, std::move(closed));
  // The window goes first (and `from` with it, when it lives in the window).
  closeZvWindow(from);
  nav->open(page);
}

}  // namespace zv
