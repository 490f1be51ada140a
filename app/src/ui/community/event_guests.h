#pragma once
// The guest list of an event: four tallies, a search and one painted row per guest.
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/community/event_parts.h"
#include "ui/kit/frame.h"

namespace zv {

// A guest of the guest list, prepared once for drawing and searching.
struct EventGuestRow {
  QString id, name, second, status;
  bool inside = false;
  QString haystack;  // name, a blank and phone, lower-cased
};
// The rows of an `event_guests` reply's `guests`, in its order (a missing list gives none).
std::vector<EventGuestRow> eventGuestRows(const Json& guests);
// The status at a row's end: "Inside", or the answer's label with " · n" for a "yes" of 2 or more.
QString eventGuestStatus(const Json& guest);
// The indexes of the rows that contain the search text (already trimmed and lower-cased).
std::vector<int> matchingGuests(const std::vector<EventGuestRow>& rows, const QString& search);

class GuestRowsView;

// The guest list: four tallies, a search and one painted row per guest.
class EventGuestsScreen : public EventsPage {
  Q_OBJECT
 public:
  EventGuestsScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent = nullptr);
  bool pending() const { return pending_; }
  const std::vector<EventGuestRow>& rows() const { return rows_; }
  const std::vector<int>& shown() const { return shown_; }
  void search(const QString& typed);
  // Takes a reply as the screen's list (the benchmark feeds one directly).
  void take(const Json& reply);
  void rebuild() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<> _fetch();
  void build();

  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool asked_ = false;
  bool pending_ = true;
  QString failure_;
  Json counts_ = Json::object();
  Json guests_;
  std::vector<EventGuestRow> rows_;
  std::vector<int> shown_;
  QString search_;
  QPointer<GuestRowsView> view_;
};

}  // namespace zv
