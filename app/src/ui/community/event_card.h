#pragma once
// The event card in group chats, the event cover, and answering an event from a screen.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "ui/community/event_cover.h"
#include "ui/kit/card_parts.h"

namespace zv {

class ChatCore;

// The card of an event message: a loading row until the record is in eventsCache, then the cover,
// kind, title, date, venue, counts, the answers while they are open, and the ticket, contribution and
// details buttons.
class EventCard : public RecordCard {
  Q_OBJECT
 public:
  EventCard(std::shared_ptr<ChatCore> core, QString id, bool own, QWidget* parent = nullptr);
  const QString& eventId() const { return id_; }
  bool loading() const { return loading_; }
  // How many times the card was drawn (tests).
  int draws() const { return draws_; }

  void answer(const QString& key);
  void contribute();
  void _open(bool ticket = false);

 private:
  // Draws the card from eventsCache (a fetch starts when the record is missing).
  void build() override;
  void fetchLater();
  QCoro::Task<> _load();
  QCoro::Task<> _answer(QString key);
  QCoro::Task<> _contribute(QString michangoId);
  QCoro::Task<> _openScreen(bool ticket);

  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool own_;
  bool loading_ = false;
  bool waitingRetry_ = false;
  int failures_ = 0;
  int draws_ = 0;
};

// Plugs the card into the conversation's card registry for messages of kind "event".
void registerEventCard();

}  // namespace zv
