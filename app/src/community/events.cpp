/*
 * Reads event records from the server, turns them into text and icons for display, and keeps the
 * latest record of each event in one store. The readers tolerate missing or wrongly typed fields
 * by falling back to a default, so a damaged record can still be shown. Loading and answering both
 * take the record from the reply and put it into the store, which then signals the change to its
 * listeners. Loads are also counted by event id, so that a view can see one is under way. The
 * store lives for the whole run and is emptied on sign-out.
 */
#include "community/events.h"

#include <QStringList>
#include <QUrl>

#include "account/account_store.h"
#include "net/api.h"
#include "chat_core/chat_core.h"
#include "base/dates.h"
#include "net/json_values.h"
#include "base/lang.h"

namespace zv {

qint64 _i(const Json& value) {
  // A value that is not a number reads as 0, so that a record with a stray text still shows.
  return value.is_number() ? cutWhole(value).value_or(0) : 0;
}

qint64 _i(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? _i(*value) : 0;
}

const Json& _m(const Json& value) {
  // Static, so the returned reference outlives the call. It is shared by all callers and is handed
  // out const.
  static const Json empty = Json::object();
  return value.is_object() ? value : empty;
}

const Json& _m(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  // The temporary is no map, so _m returns the static empty map and not a reference to the
  // temporary itself.
  return value ? _m(*value) : _m(Json());
}

QString EventAnswer::label() const { return zv::tr(QString::fromUtf8(english), QString::fromUtf8(swahili)); }

const std::array<EventAnswer, 3>& eventAnswers() {
  static const std::array<EventAnswer, 3> answers{{
      {"yes", "Going", "Nitakuja"},
      {"maybe", "Maybe", "Labda"},
      {"no", "Not going", "Sitakuja"},
  }};
  return answers;
}

const std::array<EventKindRow, 14>& eventKinds() {
  static const std::array<EventKindRow, 14> kinds{{
      {"harusi", 0xf70b, false, "Wedding", "Harusi"},
      {"sendoff", 0xf79f, false, "Send-off", "Send-off"},
      {"kitchen_party", 0xe51a, false, "Kitchen party", "Kitchen party"},
      {"posa", 0xf004, true, "Engagement", "Posa"},
      {"birthday", 0xf1fd, false, "Birthday", "Siku ya kuzaliwa"},
      {"mahafali", 0xf19d, false, "Graduation", "Mahafali"},
      {"baby_shower", 0xf77d, false, "Baby shower", "Baby shower"},
      {"harambee", 0xf4be, false, "Fundraiser", "Harambee"},
      {"ibada", 0xf67f, false, "Prayers or service", "Ibada"},
      {"kikao", 0xe533, false, "Meeting", "Kikao"},
      {"sherehe", 0xf001, false, "Party", "Sherehe"},
      {"msiba", 0xf4ba, false, "Funeral", "Msiba"},
      {"arobaini", 0xf684, false, "Memorial", "Arobaini"},
      {"other", 0xf274, true, "Event", "Tukio"},
  }};
  return kinds;
}

EventKindShown eventKindOf(const Json& record) {
  const QString kind = text(record, "kind").value_or(QString());
  // Starts at the last row, "other", and stays there when no key matches.
  const EventKindRow* row = &eventKinds().back();
  for (const EventKindRow& candidate : eventKinds())
    if (kind == QLatin1String(candidate.key)) row = &candidate;
  EventKindShown shown{row->glyph, row->regular, zv::tr(QString::fromUtf8(row->english), QString::fromUtf8(row->swahili))};
  // The organiser's own label counts only for the kind "other". An unrecognised kind that carries
  // a kind_label still shows the table's "Event" or "Tukio".
  if (kind == u"other") {
    const QString own = text(record, "kind_label").value_or(QString());
    if (!own.isEmpty()) shown.label = own;
  }
  return shown;
}

bool isMourningKind(const Json& record) {
  const QString kind = text(record, "kind").value_or(QString());
  return kind == u"msiba" || kind == u"arobaini";
}

std::optional<QDateTime> eventStart(const QString& text) {
  const std::optional<QDateTime> start = parseIso(text);
  if (!start || !start->isValid()) return std::nullopt;
  return start->toLocalTime();
}

std::optional<QDateTime> eventStart(const Json& record) {
  return eventStart(text(record, "starts_at").value_or(QString()));
}

namespace {

const QStringList& swahiliWeekdays() {
  static const QStringList days{"Jumatatu", "Jumanne", "Jumatano", "Alhamisi", "Ijumaa", "Jumamosi", "Jumapili"};
  return days;
}

}  // namespace

// The Swahili form takes full weekday names but keeps the short English months. _longWhen is the
// one that translates the months too.
QString eventWhen(const std::optional<QString>& startsAt) {
  const std::optional<QDateTime> start = eventStart(startsAt.value_or(QString()));
  if (!start) return {};
  static const QStringList days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate date = start->date();
  // Qt counts weekdays from 1 for Monday to 7 for Sunday, so the lists begin with Monday and the
  // index is one less.
  const QString weekday = (isSwahili() ? swahiliWeekdays() : days).at(date.dayOfWeek() - 1);
  return weekday + u' ' + QString::number(date.day()) + u' ' + months.at(date.month() - 1) + u' ' +
         QString::number(date.year()) + QStringLiteral(", ") + clock(*start);
}

QString _longWhen(const std::optional<QString>& startsAt) {
  const std::optional<QDateTime> start = eventStart(startsAt.value_or(QString()));
  if (!start) return {};
  static const QStringList days{"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  static const QStringList months{"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  static const QStringList swahiliMonths{"Januari", "Februari", "Machi",    "Aprili",  "Mei",      "Juni",
                                         "Julai",   "Agosti",   "Septemba", "Oktoba",  "Novemba",  "Desemba"};
  const QDate date = start->date();
  const bool sw = isSwahili();
  return (sw ? swahiliWeekdays() : days).at(date.dayOfWeek() - 1) + QStringLiteral(", ") +
         QString::number(date.day()) + u' ' + (sw ? swahiliMonths : months).at(date.month() - 1) + u' ' +
         QString::number(date.year()) + QStringLiteral(", ") + clock(*start);
}

bool isCancelled(const Json& record) { return text(record, "status") == QStringLiteral("cancelled"); }

bool answersOpen(const Json& record, const QDateTime& now) {
  if (isCancelled(record)) return false;
  const std::optional<QDateTime> start = eventStart(record);
  // For a start at 16:00 answers stay open until 04:00 the next morning, that minute included, and
  // are closed at 04:01. The negated comparison is what keeps the exact boundary open.
  return !start || !(*start < now.addSecs(-12 * 3600));
}

// A record without an earlier answer reads as 0 people and so counts as 1; an earlier answer for 4
// gives 4.
qint64 partySize(const Json& record) {
  const qint64 people = _i(_m(record, "mine"), "people");
  return people >= 1 ? people : 1;
}

EventsCache& EventsCache::instance() {
  // The static initialiser runs once, so the sign-out handler is registered once. The store is
  // never deleted, which keeps the pointer held by that handler valid.
  static EventsCache* cache = [] {
    auto* made = new EventsCache;  // lives as long as the app
    onSignOut([made] { made->clear(); });
    return made;
  }();
  return *cache;
}

// The pointer leads into the hash and holds only until the next put() or clear(). A caller that
// waits or changes the store in between has to copy the record or look it up again.
const Json* EventsCache::find(const QString& id) const {
  const auto found = records_.constFind(id);
  return found == records_.cend() ? nullptr : &*found;
}

void EventsCache::put(const QString& id, Json record) {
  // Stored before the signal goes out, so a slot that calls find() already gets the new record.
  records_.insert(id, std::move(record));
  emit changed(id);
}

// No changed signal is sent here. Loads still running lose their count, which loadEvent allows for
// when it finishes.
void EventsCache::clear() {
  records_.clear();
  loading_.clear();
}

namespace {

// The reply's `event` map; a reply without one is a failed call.
Json eventOf(const Json& reply) {
  // The 200 says that the request itself succeeded and only the content could not be used.
  const Json* record = member(reply, "event");
  if (!record || !record->is_object()) throw ApiException::unreadable(200);
  return *record;
}

}  // namespace

QCoro::Task<Json> loadEvent(std::shared_ptr<ChatCore> core, QString id) {
  EventsCache& cache = EventsCache::instance();
  // A count and not a flag: with two loads of one event under way, the first to finish leaves 1
  // and the event still shows as loading.
  ++cache.loading_[id];
  std::optional<Json> record;
  // The failure is held back so that success and failure share the clean-up below before it is
  // thrown on.
  std::exception_ptr failure;
  try {
    ApiQuery query{{QStringLiteral("id"), id}, {QStringLiteral("code"), QString()}};
    const Json reply = co_await core->api().get(QStringLiteral("event"), std::move(query));
    record = eventOf(reply);
  } catch (...) {
    failure = std::current_exception();
  }
  // Done before either signal, so that a slot asking loading() no longer counts this call. After a
  // clear() in the meantime the lookup creates a 0 that drops to -1, which is why the test is "<=
  // 0" and not "== 0".
  if (--cache.loading_[id] <= 0) cache.loading_.remove(id);
  if (failure) {
    emit cache.loadFailed(id);
    std::rethrow_exception(failure);
  }
  // An answer that arrives after the core was closed still goes to the caller but not into the
  // store, which a sign-out may have emptied by then.
  if (!core->closed()) cache.put(id, *record);
  co_return Json(*record);
}

QCoro::Task<Json> postEventRsvp(std::shared_ptr<ChatCore> core, QString id, QString answer, qint64 people) {
  Json body = Json::object();
  body["id"] = id.toStdString();
  body["rsvp"] = answer.toStdString();
  body["people"] = people;
  body["code"] = "";
  const Json reply = co_await core->api().post(QStringLiteral("event_rsvp"), std::move(body));
  Json record = eventOf(reply);
  // The server's record replaces the stored one whole, so the new answer shows without another
  // load. It is filed under the id asked for, not one read from the reply.
  if (!core->closed()) EventsCache::instance().put(id, record);
  co_return record;
}

QString rsvpSaid(const QString& answer) {
  if (answer == u"yes") return zv::tr("See you there! Your ticket is ready.", "Tutaonana huko! Tiketi yako iko tayari.");
  if (answer == u"maybe") return zv::tr("Saved as maybe", "Imehifadhiwa kama labda");
  // Covers "no" and also an answer outside the known three.
  return zv::tr("Saved. Thank you for answering.", "Imehifadhiwa. Asante kwa kujibu.");
}

std::optional<QString> eventInviteLink(const QString& base, const Json& record) {
  const std::optional<QString> code = valueText(record, "invite_code");
  if (!code || code->isEmpty()) return std::nullopt;
  // Both parts come from the server: encoded, they cannot add parameters of their own.
  const auto encoded = [](const QString& part) { return QString::fromLatin1(QUrl::toPercentEncoding(part)); };
  // A code of "a&b=1" goes out as "a%26b%3D1" and stays one value. A record without an id still
  // gives a link, with an empty event parameter.
  return base + QStringLiteral("/chat/dashboard?event=") + encoded(valueText(record, "id").value_or(QString())) +
         QStringLiteral("&code=") + encoded(*code);
}

}  // namespace zv
