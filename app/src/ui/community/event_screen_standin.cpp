/*
 * Puts up a plain event page filled once, in its constructor, from whatever record the events
 * cache holds for the id; it does not redraw when that record changes. With no record only the
 * back button, the heading and the notice appear. Otherwise the title, the time, an asked-for
 * ticket and the buttons for the invitation card and the photos join them. openEventScreen makes
 * the page, hands it to the navigator or to a window, and ends when that closes.
 */
#include "ui/community/event_screen_standin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "async.h"
#include "community/events.h"
#include "json_values.h"
#include "lang.h"
#include "ui/community/event_album.h"
#include "ui/community/invite_save.h"
#include "ui/controls.h"
#include "ui/frame.h"
#include "ui/windows.h"

namespace zv {
namespace {

QLabel* standInLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Set so that a title or ticket containing markup is shown as typed and not rendered as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(font);
  // name() gives the colour as #rrggbb, so any transparency it has is dropped here.
  label->setStyleSheet(QStringLiteral("color: %1").arg(colour.name()));
  return label;
}

class EventStandInPage : public ZvPage {
 public:
  EventStandInPage(std::shared_ptr<ChatCore> core, const QString& id, bool ticket) {
    setObjectName("zvStandIn");
    setProperty("screen", QStringLiteral("EventScreen"));
    setProperty("ticket", ticket);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    auto* head = new QWidget(this);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(8, 8, 16, 8);
    auto* back = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] { finish(); }, 18, std::nullopt, head);
    back->setObjectName("zvStandInBack");
    row->addWidget(back);
    auto* heading = new QLabel(zv::tr("Event", "Tukio"), head);
    heading->setObjectName("zvStandInTitle");
    heading->setFont(zvFont(17, QFont::Bold));
    row->addWidget(heading, 1);
    column->addWidget(head);
    column->addStretch(1);
    // Points into the cache and is used only while the constructor runs; the button handlers below
    // run later, so they capture copies of the record.
    const Json* record = EventsCache::instance().find(id);
    if (record) {
      auto* title = standInLabel(text(*record, "title").value_or(QString()), zvFont(18, QFont::Bold), Zv::screenText(), this);
      title->setObjectName("zvEventStandInTitle");
      column->addWidget(title);
      column->addWidget(standInLabel(eventWhen(text(*record, "starts_at")), zvFont(14), Zv::muted(), this));
      const std::optional<QString> held = valueText(*record, "ticket");
      // Both must hold: the caller asked for the ticket and the record carries one; otherwise the
      // page shows no ticket block.
      if (ticket && held) {
        column->addWidget(standInLabel(zv::tr("My ticket", "Tiketi yangu"), zvFont(15, QFont::Bold), Zv::screenText(), this));
        auto* code = standInLabel(*held, zvFont(14), Zv::muted(), this);
        code->setObjectName("zvEventStandInTicket");
        column->addWidget(code);
      }
    }
    column->addWidget(standInLabel(zv::tr("The full event screen comes in a later version of Zelvoran.",
                                          "Skrini kamili ya tukio itakuja kwenye toleo lijalo la Zelvoran."),
                                   zvFont(14), Zv::muted(), this));
    // A cancelled event offers no invitation card, while the photos button below depends only on
    // having a record.
    if (record && !isCancelled(*record)) {
      const Json event = *record;
      auto* save = new BrandButton(zv::tr("Save as an invitation card", "Hifadhi kama kadi ya mwaliko"),
                                   [this, core, event] { launch(saveInviteCard(this, core, event)); }, this);
      save->setObjectName("zvSaveInviteCard");
      auto* holder = new QHBoxLayout;
      holder->setContentsMargins(24, 12, 24, 0);
      holder->addWidget(save);
      column->addLayout(holder);
    }
    if (record) {
      const Json event = *record;
      auto* photos = new ZvWindowButton(zv::tr("Photos", "Picha"), [this, core, event] {
        launch(openEventAlbum(this, core, event));
      }, ZvWindowButton::Kind::Plain, icons::images, this);
      photos->setObjectName("zvEventPhotos");
      photos->setToolTip(zv::tr("Everyone invited sees them", "Kila aliyealikwa anaziona"));
      auto* holder = new QHBoxLayout;
      holder->setContentsMargins(24, 4, 24, 0);
      holder->addWidget(photos);
      column->addLayout(holder);
    }
    column->addStretch(2);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Zv::bg());
  }
};

}  // namespace

namespace {

// The page over the navigator of `context`, or as a window where there is none.
QCoro::Task<QVariant> showEventPage(QWidget* context, ZvPage* page) {
  if (Navigator* navigator = Navigator::of(context)) return navigator->push(page);
  // The title and icon serve only the window; a page pushed on the navigator shows its own
  // heading.
  return showZvWindow(context, trTitle("Event", "Tukio"), icons::info, Zv::avatar(1), page);
}

}  // namespace

QCoro::Task<> openEventScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString id, bool ticket) {
  // Without a context there is nothing to open the page over, so the task ends before a page is
  // made.
  if (!context) co_return;
  const QVariant closed = co_await showEventPage(context, new EventStandInPage(std::move(core), id, ticket));
}

}  // namespace zv
