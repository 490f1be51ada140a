/*
 * Offers times for a message reminder, sends additions and removals to the server, and reads the
 * stored reminders back out of the shared tool data. A chosen time goes out as whole epoch
 * seconds, while times read back are expected as ISO text. Adding empties the data held by Tools,
 * so the next Tools::boot asks the server again instead of answering from memory.
 */
#include "tools/reminders.h"

#include <algorithm>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "tools/tools.h"

namespace zv {

std::vector<RemindChoice> remindChoices(const QDateTime& now) {
  const QDateTime local = now.toLocalTime();
  std::vector<RemindChoice> choices;
  choices.push_back({zv::tr("In 1 hour", "Baada ya saa 1"), local.addSecs(3600)});
  // The hour is compared whole, so 18:59 still offers 20:00 and 19:00 does not.
  if (local.time().hour() < 19)
    choices.push_back({zv::tr("This evening at 20:00", "Leo jioni saa 20:00"),
                       QDateTime(local.date(), QTime(20, 0), Qt::LocalTime)});
  choices.push_back({zv::tr("Tomorrow morning at 08:00", "Kesho asubuhi saa 08:00"),
                     QDateTime(local.date().addDays(1), QTime(8, 0), Qt::LocalTime)});
  choices.push_back({zv::tr("In one week", "Baada ya wiki moja"), local.addSecs(604800)});
  return choices;
}

qint64 remindSeconds(const QDateTime& at) {
  const qint64 ms = at.toMSecsSinceEpoch();
  // Rounds down on both sides of the epoch, where plain division would round negatives towards
  // zero: 1500 ms gives 1, and -1500 ms gives -((1500 + 999) / 1000) = -2.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QCoro::Task<> addReminder(std::shared_ptr<ChatCore> core, QString conversationId, QString messageId, QDateTime at) {
  Json body = Json::object();
  body["conv"] = conversationId.toStdString();
  body["message"] = messageId.toStdString();
  body["at"] = remindSeconds(at);
  co_await core->api().post(QStringLiteral("tool_remind_add"), std::move(body));
  Tools::data() = Json::object();
}

QCoro::Task<> removeReminder(std::shared_ptr<ChatCore> core, QString id) {
  Json body = Json::object();
  body["id"] = id.toStdString();
  co_await core->api().post(QStringLiteral("tool_remind_done"), std::move(body));
}

std::vector<Json> sortedReminders(const Json& boot) {
  std::vector<Json> records;
  const auto listed = boot.is_object() ? boot.find("reminders") : boot.end();
  if (listed != boot.end() && listed->is_array())
    for (const Json& entry : *listed)
      if (entry.is_object()) records.push_back(entry);
  std::vector<std::pair<QString, Json>> keyed;
  keyed.reserve(records.size());
  // std::move is only a cast here; the record is moved inside emplace_back, after valueText has
  // read its key. Records without a usable `at` get an empty key and sort first.
  for (Json& record : records) keyed.emplace_back(valueText(record, "at").value_or(QString()), std::move(record));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  records.clear();
  for (auto& [at, record] : keyed) records.push_back(std::move(record));
  return records;
}

std::optional<QDateTime> reminderTime(const Json& record) {
  const auto at = record.is_object() ? record.find("at") : record.end();
  if (at == record.end() || !at->is_string()) return std::nullopt;
  const QString text = QString::fromStdString(at->get<std::string>());
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
  if (!time.isValid()) return std::nullopt;
  return time.toLocalTime();
}

}  // namespace zv
