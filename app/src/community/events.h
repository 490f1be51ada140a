#pragma once
// Events of group chats: reading an event record, the kinds and answers tables, the one store of
// records (eventsCache) and the two calls that fill it. The server keeps events in the clear; the
// client keeps each record as it came and never edits one.
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

class ChatCore;

// A whole number: a number cut toward zero; anything else (missing, text, null, a map) reads as 0.
qint64 _i(const Json& value);
qint64 _i(const Json& object, std::string_view key);
// A map: the value itself when it is one, else a shared empty map.
const Json& _m(const Json& value);
const Json& _m(const Json& object, std::string_view key);

// The answers, in this order: "yes", "maybe", "no".
struct EventAnswer {
  const char* key;
  const char* english;
  const char* swahili;
  QString label() const;
};
const std::array<EventAnswer, 3>& eventAnswers();

// The kinds, in the order of the creation form's chips; the last is "other". Glyphs are Font Awesome
// 6 Free code points, solid unless `regular`.
struct EventKindRow {
  const char* key;
  char32_t glyph;
  bool regular;
  const char* english;
  const char* swahili;
};
const std::array<EventKindRow, 14>& eventKinds();

struct EventKindShown {
  char32_t glyph = 0;
  bool regular = false;
  QString label;
};
// The icon and label of a record's kind; an unknown or missing kind shows as "other", whose own
// label is the organiser's `kind_label` when it is a non-empty text.
EventKindShown eventKindOf(const Json& record);
// Funerals and memorials.
bool isMourningKind(const Json& record);

// The start of an ISO-8601 date-time text in local time: without a zone it is local time already,
// with one it is converted. None when the text cannot be read.
std::optional<QDateTime> eventStart(const QString& text);
std::optional<QDateTime> eventStart(const Json& record);
// "Sat 14 Jun 2025, 16:00" / "Jumamosi 14 Jun 2025, 16:00"; "" when the text cannot be read.
QString eventWhen(const std::optional<QString>& startsAt);
// "Saturday, 16 August 2025, 16:00" / "Jumamosi, 16 Agosti 2025, 16:00"; "" when it cannot be read.
QString _longWhen(const std::optional<QString>& startsAt);

bool isCancelled(const Json& record);
// Whether answers are still taken from the card: not cancelled, and the start not more than 12 hours
// before `now` (an unreadable start keeps them open).
bool answersOpen(const Json& record, const QDateTime& now);
// The party size an answer from the card covers: the earlier answer's `people`, at least 1.
qint64 partySize(const Json& record);

// The one store of event records, by event id. Entries are replaced whole; sign-out empties it.
class EventsCache : public QObject {
  Q_OBJECT
 public:
  static EventsCache& instance();
  const Json* find(const QString& id) const;
  void put(const QString& id, Json record);
  void clear();
  int size() const { return records_.size(); }

  // Loads in flight, so that cards showing the same event wait for one answer instead of asking again.
  bool loading(const QString& id) const { return loading_.contains(id); }

 signals:
  void changed(const QString& id);
  // A load of the event failed; cards waiting on it may ask again later.
  void loadFailed(const QString& id);

 private:
  friend QCoro::Task<Json> loadEvent(std::shared_ptr<ChatCore> core, QString id);
  EventsCache() = default;
  QHash<QString, Json> records_;
  QHash<QString, int> loading_;
};

// Gets `event` and keeps the reply's record under the id asked for; a failure (a reply without a map
// included) throws ApiException and keeps nothing.
QCoro::Task<Json> loadEvent(std::shared_ptr<ChatCore> core, QString id);
// Posts `event_rsvp` and keeps the reply's record under the id; a failure throws and keeps nothing.
QCoro::Task<Json> postEventRsvp(std::shared_ptr<ChatCore> core, QString id, QString answer, qint64 people);
// The short-bar text after an answer.
QString rsvpSaid(const QString& answer);

// The invite link of a record with an `invite_code`; none without one.
std::optional<QString> eventInviteLink(const QString& base, const Json& record);

}  // namespace zv
