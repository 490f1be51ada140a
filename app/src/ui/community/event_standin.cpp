/*
 * Shows a page with a back button and one action, which pushes the ticket scanner for the same
 * event and chat core on the navigator that holds the page.
 */
#include "ui/community/event_standin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "async.h"
#include "lang.h"
#include "ui/account/scan_screens.h"
#include "ui/controls.h"

namespace zv {

EventScreen::EventScreen(std::shared_ptr<ChatCore> core, QString eventId, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), eventId_(std::move(eventId)) {
  setObjectName("zvEventScreen");
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(12);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] { finish(); }, 17, Zv::text(), this));
  auto* title = new QLabel(zv::tr("Event", "Tukio"), this);
  title->setFont(Zv::titleFont(18));
  bar->addWidget(title, 1);
  column->addLayout(bar);
  auto* scan = new ZvWindowButton(zv::tr("Scan tickets at the door", "Scan tiketi mlangoni"), [this] {
    launch(_scanTickets());
  }, ZvWindowButton::Kind::Primary, ZvIcon{0xf029}, this);
  scan->setObjectName("zvScanTickets");
  scan->setToolTip(zv::tr("Each ticket gets in once", "Kila tiketi inaingia mara moja"));
  column->addWidget(scan);
  column->addStretch();
}

QCoro::Task<> EventScreen::_scanTickets() {
  Navigator* nav = Navigator::of(this);
  // Outside a navigator the button does nothing; there is no fallback to a window here.
  if (!nav) co_return;
  // No member is read after the wait, so the page may be gone by the time the scanner closes.
  co_await nav->push(new EventScanScreen(core_, eventId_));
}

}  // namespace zv
