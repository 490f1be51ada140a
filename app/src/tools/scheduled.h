#pragma once
// Scheduled messages: texts sealed now on this device and posted by the server later, as ordinary
// messages of the user, in direct chats and groups. The store lists a chat's waiting items (opening
// their bodies), schedules new ones and cancels them, and counts its changes for the listeners.
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

namespace zv {

// One waiting item; never changed once made.
struct ScheduledMessage {
  QString id;    // the server's id, as text whatever its type
  QDateTime at;  // local time of posting
  QString text;  // the opened text; empty when the body does not open
};

// Counts the store's changes; every successful schedule or cancel adds one and tells the listeners.
class ScheduledChanges : public QObject {
  Q_OBJECT
 public:
  int value() const { return value_; }
  void bump();

 signals:
  void changed();

 private:
  int value_ = 0;
};

class Scheduled {
 public:
  // Conversation id -> its waiting items, as the last load of that chat gave them.
  static QHash<QString, std::vector<ScheduledMessage>>& cache();
  static ScheduledChanges& changes();

  // The chat's waiting items, in server order; also kept in the cache. Throws the request's ApiException
  // and then leaves the cache as it was.
  static QCoro::Task<std::vector<ScheduledMessage>> load(std::shared_ptr<ChatCore> core, ThreadPtr thread);
  // Seals {t: "text", text} with the chat's current key and asks the server to post it at `at` (local).
  // Throws ZvCryptoException while the chat key is missing (nothing is sent) or ApiException.
  static QCoro::Task<> schedule(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString text, QDateTime at);
  // Cancels one waiting item and takes it out of the cached list.
  static QCoro::Task<> cancel(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString id);

  // The wall-clock time in East Africa (UTC+3) of a moment, as "yyyy-MM-dd HH:mm".
  static QString serverTime(const QDateTime& at);
  // A send_at text read as ISO 8601: with a zone turned into local time, without one taken as local;
  // none when it cannot be read.
  static std::optional<QDateTime> _readTime(const QString& text);
  // "app" + microseconds in base 36 + "s" + the counter, raised first.
  static QString _clientId(qint64 micros);
  // Forgets every cached list (sign-out), so the next account never sees these texts.
  static void clear();
};

// "<weekday> <day> <month>, HH:mm" in the current language.
QString scheduledWhen(const QDateTime& at);
// End-to-end direct chats and groups only.
bool canSchedule(const ChatThread& thread);
// The decimal text of n, left-filled with "0" to two characters.
QString _pad(int n);

}  // namespace zv
