/*
 * Seals texts for later posting, sends them to the server, and lists or cancels those still
 * waiting. load opens each body and replaces the chat's cached list; schedule sends a request but
 * leaves the cache alone, so the new item shows up there only after another load, while cancel
 * edits the cached list directly. schedule and cancel bump the shared change counter once their
 * request has succeeded. Times go out as UTC+3 wall-clock text and come back through an ISO
 * reader.
 */
#include "tools/scheduled.h"

#include <algorithm>
#include <chrono>

#include "account/account_store.h"
#include "net/api.h"
#include "base/dates.h"
#include "net/json_values.h"
#include "base/lang.h"

namespace zv {
namespace {

// Whatever the server wrote, as text: texts as they are, numbers in decimal, other values as JSON.
QString anyText(const Json* value) {
  if (!value || value->is_null()) return QString();
  if (auto text = valueText(*value)) return *text;
  return QString::fromStdString(value->dump());
}

// Digits come out lowest first, so each is put in front: 71 gives 'z' (35), then 1, hence "1z".
// Zero and negatives give "0", as the loop would otherwise leave the text empty.
QString base36(qint64 n) {
  if (n <= 0) return QStringLiteral("0");
  QString out;
  while (n > 0) {
    const int digit = static_cast<int>(n % 36);
    out.prepend(QChar(digit < 10 ? '0' + digit : 'a' + digit - 10));
    n /= 36;
  }
  return out;
}

qint64 nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The text of an opened body; empty when it does not open or holds no text.
QString openedText(ChatCore& core, const ChatThread& thread, const QString& body) {
  // A body that cannot be opened becomes an empty text, so one bad item does not make load fail
  // for the whole chat.
  try {
    const Json payload = core.openFor(thread, core.userId(), body);
    return text(payload, "text").value_or(QString());
  } catch (...) {
    return QString();
  }
}

}  // namespace

void ScheduledChanges::bump() {
  // Raised before the signal, so a listener that reads value() in its slot sees the new count.
  ++value_;
  emit changed();
}

QHash<QString, std::vector<ScheduledMessage>>& Scheduled::cache() {
  static QHash<QString, std::vector<ScheduledMessage>> lists;
  // A static initialiser runs once, so the sign-out handler is registered a single time, on first
  // use of the cache.
  static const bool cleared = (onSignOut([] { Scheduled::clear(); }), true);
  (void)cleared;
  return lists;
}

ScheduledChanges& Scheduled::changes() {
  static auto* changes = new ScheduledChanges;  // lives as long as the app
  return *changes;
}

void Scheduled::clear() { cache().clear(); }

QCoro::Task<std::vector<ScheduledMessage>> Scheduled::load(std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  const QString conversationId = thread->id();
  ApiQuery query;
  query.emplace_back(QStringLiteral("conv"), conversationId);
  const Json reply = co_await core->api().get(QStringLiteral("scheduled"), std::move(query));
  std::vector<ScheduledMessage> items;
  const Json* listed = member(reply, "scheduled");
  if (listed && listed->is_array()) {
    items.reserve(listed->size());
    for (const Json& entry : *listed) {
      if (!entry.is_object()) continue;
      ScheduledMessage item;
      item.id = anyText(member(entry, "id"));
      item.text = openedText(*core, *thread, anyText(member(entry, "body")));
      // An item with an unreadable time stays in the list, dated by the core's clock, so it can
      // still be cancelled.
      item.at = _readTime(anyText(member(entry, "send_at"))).value_or(core->clock());
      items.push_back(std::move(item));
    }
  }
  cache().insert(conversationId, items);
  co_return items;
}

QCoro::Task<> Scheduled::schedule(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString text, QDateTime at) {
  Json payload = Json::object();
  payload["t"] = "text";
  payload["text"] = text.toStdString();
  const QString body = core->sealFor(*thread, payload);
  Json request = Json::object();
  request["conv"] = thread->id().toStdString();
  request["body"] = body.toStdString();
  request["client_id"] = _clientId(nowMicros()).toStdString();
  request["send_at"] = serverTime(at).toStdString();
  co_await core->api().post(QStringLiteral("schedule_send"), std::move(request));
  changes().bump();
}

QCoro::Task<> Scheduled::cancel(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString id) {
  Json request = Json::object();
  request["id"] = id.toStdString();
  co_await core->api().post(QStringLiteral("schedule_cancel"), std::move(request));
  const auto found = cache().find(thread->id());
  // The chat may never have been loaded, in which case there is no list to trim; listeners are
  // told either way.
  if (found != cache().end())
    std::erase_if(found.value(), [&id](const ScheduledMessage& item) { return item.id == id; });
  changes().bump();
}

QString Scheduled::serverTime(const QDateTime& at) {
  // Shifting the UTC value makes its date and time fields read as UTC+3, with the day rolling over
  // too: 22:30 UTC on 31 January becomes 01:30 on 1 February.
  const QDateTime eat = at.toUTC().addSecs(3 * 3600);
  const QDate day = eat.date();
  const QTime time = eat.time();
  return QString::number(day.year()) + u'-' + _pad(day.month()) + u'-' + _pad(day.day()) + u' ' +
         _pad(time.hour()) + u':' + _pad(time.minute());
}

std::optional<QDateTime> Scheduled::_readTime(const QString& text) {
  // Any ISO 8601 form: a date alone is its midnight, local time.
  const std::optional<QDateTime> parsed = parseIso(text.trimmed());
  if (!parsed) return std::nullopt;
  return parsed->toLocalTime();
}

QString Scheduled::_clientId(qint64 micros) {
  // Counts for the life of the process, so two ids made in the same microsecond still differ.
  static qint64 counter = 0;
  return QStringLiteral("app") + base36(micros) + u's' + QString::number(++counter);
}

QString scheduledWhen(const QDateTime& at) {
  static const char* const weekdaysEn[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const weekdaysSw[] = {"Jumatatu", "Jumanne", "Jumatano", "Alhamisi",
                                           "Ijumaa",   "Jumamosi", "Jumapili"};
  static const char* const monthsEn[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const monthsSw[] = {"Jan", "Feb", "Mac", "Apr", "Mei", "Jun",
                                         "Jul", "Ago", "Sep", "Okt", "Nov", "Des"};
  const bool sw = isSwahili();
  const QDate day = at.date();
  // An invalid date has day and month 0, which would index the tables at -1.
  if (!day.isValid()) return QString();
  const int weekday = day.dayOfWeek() - 1, month = day.month() - 1;
  return QString::fromLatin1(sw ? weekdaysSw[weekday] : weekdaysEn[weekday]) + u' ' + QString::number(day.day()) +
         u' ' + QString::fromLatin1(sw ? monthsSw[month] : monthsEn[month]) + QStringLiteral(", ") + clock(at);
}

bool canSchedule(const ChatThread& thread) {
  const QString type = thread.type();
  return thread.sealedHere() && (type == QLatin1String("direct") || type == QLatin1String("group"));
}

QString _pad(int n) { return QString::number(n).rightJustified(2, u'0'); }

}  // namespace zv
