#pragma once
// The events screens: one event in full (EventScreen), its guest list (EventGuestsScreen), the user's
// events (EventsScreen) and the form that posts an event card into a group (CreateEventScreen).
#include <QDate>
#include <QPointer>
#include <QStringList>
#include <QTime>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace zv {

class BrandButton;
class FilterChipZv;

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

// The user's events, with the way to make a new event card.
class EventsScreen : public EventsPage {
  Q_OBJECT
 public:
  explicit EventsScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  bool loaded() const { return events_.has_value(); }
  int loads() const { return loads_; }
  void rebuild() override { redraw(); }
  void redraw();
  QCoro::Task<> _load();
  QCoro::Task<> _openEvent(QString id);
  QCoro::Task<> _make();

 protected:
  void reload() override;

 private:
  std::shared_ptr<ChatCore> core_;
  std::optional<std::vector<Json>> events_;
  QString error_;
  int loads_ = 0;
};

// The picture chooser of the form: a file path, or none when cancelled.
using EventCoverPicker = std::function<QCoro::Task<std::optional<QString>>()>;

// The data URI of a picture's bytes: PNG when the first two bytes are 0x89 and "P", else JPEG.
QString eventCoverUri(const QByteArray& bytes);
// A picture file scaled down to at most 1200 x 1200 and encoded again at quality 80, PNG staying PNG;
// none when the file cannot be read as a picture.
std::optional<QByteArray> prepareEventCover(const QString& path);
// The local start in the form "YYYY-MM-DD HH:MM".
QString eventStartText(QDate day, QTime time);

// The form that posts an event card into a group.
class CreateEventScreen : public EventsPage {
  Q_OBJECT
 public:
  CreateEventScreen(std::shared_ptr<ChatCore> core, ThreadPtr conversation = nullptr, EventCoverPicker picker = {},
                    QWidget* parent = nullptr);
  const std::vector<ThreadPtr>& groups() const { return groups_; }
  const QString& conversationId() const { return conv_; }
  const QString& kind() const { return kind_; }
  QDate day() const { return day_; }
  QTime time() const { return time_; }
  const QString& cover() const { return cover_; }
  const QString& error() const { return error_; }
  bool busy() const { return busy_; }

  void setKind(const QString& key);
  void setConversation(const QString& id);
  void setDay(QDate day);
  void setTime(QTime time);
  void setCollect(bool on);
  void setNetwork(const QString& key);
  // The request of the current form (the checks aside).
  Json body() const;
  // The first failed check's text; none when the form may be sent.
  std::optional<QString> check() const;
  void rebuild() override;

  QCoro::Task<> _post();
  QCoro::Task<> _pickCover();
  QCoro::Task<> _pickDay();
  QCoro::Task<> _pickTime();

 private:
  void build();
  void refresh();
  void setError(const QString& text);

  std::shared_ptr<ChatCore> core_;
  bool fromConversation_;
  EventCoverPicker picker_;
  std::vector<ThreadPtr> groups_;
  QString conv_;
  QString kind_ = QStringLiteral("harusi");
  QDate day_;
  QTime time_{16, 0};
  QString cover_;
  bool collect_ = false;
  QString network_ = QStringLiteral("mpesa");
  bool busy_ = false;
  QString error_;
  // The typed texts live across drawings.
  QLineEdit* label_;
  QLineEdit* title_;
  QLineEdit* venue_;
  QPlainTextEdit* details_;
  QLineEdit* target_;
  QLineEdit* perPerson_;
  QLineEdit* number_;
  QPointer<BrandButton> post_;
};

// The small window standing in for the Michango page until it is built.
QCoro::Task<> openMichangoStandIn(QWidget* context, std::shared_ptr<ChatCore> core, QString michangoId);

}  // namespace zv
