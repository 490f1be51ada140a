#pragma once
// One event in full (EventScreen), opening it, and the map links and party sizes it uses.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/community/event_parts.h"
#include "ui/kit/frame.h"

namespace zv {

// Opens the event screen of an id over `context` and waits until it closes; `ticket` brings the ticket
// into view once the event is loaded.
QCoro::Task<> openEventScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString id, bool ticket = false);

// The web map service's origin (a setting: ZV_MAP_ORIGIN at start, else Google Maps; setMapSearchBase
// changes it) and its search page for a place, the query encoded as a URI component.
QString mapSearchBase();
void setMapSearchBase(QString origin);
QUrl mapSearchLink(const QString& place);

// The party size after plus (+1) or minus (-1) from `size` (1 when unset), kept between 1 and 10.
qint64 steppedParty(std::optional<qint64> size, int step);
// One event in full, drawn from eventsCache under its id.
class EventScreen : public EventsPage {
  Q_OBJECT
 public:
  EventScreen(std::shared_ptr<ChatCore> core, QString id, bool ticket = false, QWidget* parent = nullptr);
  const QString& eventId() const { return id_; }
  // The parts drawn last, top to bottom, by their object names.
  const QStringList& parts() const { return parts_; }
  std::optional<qint64> party() const { return party_; }
  const QString& error() const { return error_; }
  int draws() const { return draws_; }

  void redraw();
  void rebuild() override { redraw(); }
  // Plus (+1) or minus (-1); a held answer is sent again with the new size.
  void stepParty(int step);

  QCoro::Task<> _load();
  QCoro::Task<> _answer(QString answer);
  // One organiser request, then a reload; failures in the short bar.
  QCoro::Task<> _act(QString action, Json fields);
  QCoro::Task<> _cancelEvent();
  QCoro::Task<> _scanTickets();
  QCoro::Task<> _contribute(QString michangoId);
  void copyLink();
  void openMap(const QString& venue);

 protected:
  void reload() override;

 private:
  QCoro::Task<> _fetch();
  QCoro::Task<> _michango(QString michangoId);
  void build();
  void showTicket();
  QWidget* part(QWidget* widget, const char* name);

  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool ticket_;
  QString error_;
  std::optional<qint64> party_;
  QPointer<QWidget> ticketBox_;
  QStringList parts_;
  int draws_ = 0;
};

// The small window standing in for the Michango page until it is built.
QCoro::Task<> openMichangoStandIn(QWidget* context, std::shared_ptr<ChatCore> core, QString michangoId);

}  // namespace zv
