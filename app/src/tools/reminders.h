#pragma once
// Message reminders: the server keeps them and sends the alert; the app records one, lists the open
// ones from the tool data and removes them.
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

class ChatCore;

struct RemindChoice {
  QString label;
  QDateTime at;
};

// The quick choices at a local time: in an hour, this evening at 20:00 (only before 19:00), tomorrow at
// 08:00, in a week.
std::vector<RemindChoice> remindChoices(const QDateTime& now);
// Whole seconds since the epoch, the milliseconds' remainder dropped.
qint64 remindSeconds(const QDateTime& at);
// Records a reminder; afterwards the tool data is an empty map, so its next reader fetches again.
QCoro::Task<> addReminder(std::shared_ptr<ChatCore> core, QString conversationId, QString messageId, QDateTime at);
QCoro::Task<> removeReminder(std::shared_ptr<ChatCore> core, QString id);
// The reminder records of a boot map that are maps, sorted by the text of `at`.
std::vector<Json> sortedReminders(const Json& boot);
// A reminder's time in local time; none when its `at` cannot be read.
std::optional<QDateTime> reminderTime(const Json& record);

}  // namespace zv
