#pragma once
// The chat tools' start data: one `tool_boot` reply per signed-in user, shared by folders, broadcast
// lists, emergency contacts and reminders. Readers take their own key; some write their key back.
#include <qcoro/qcorotask.h>

#include <QStringList>
#include <memory>
#include <vector>

#include "net/json.h"

namespace zv {

class ChatCore;
class ChatThread;

class Tools {
 public:
  // The last reply, changed in place by the tools that write back; an empty map before the first fetch.
  static Json& data();
  // The user the data was fetched for; empty before the first fetch.
  static const QString& userId();
  // The data itself when it is ready for this user and no fresh copy is asked for; else a new fetch,
  // which becomes the data. A failed fetch leaves everything as it was and throws its ApiException.
  static QCoro::Task<Json> boot(std::shared_ptr<ChatCore> core, bool fresh = false);
  // Whether a boot map says the tool tables are there (`ready` exactly true).
  static bool isReady(const Json& boot);

  // The emergency contacts' user ids as texts; empty when there are none.
  static QStringList sos();
  // The police number as text; "112" when the data has none.
  static QString police();
  // The direct chat (not archived) of each emergency contact, in the contacts' order; contacts without
  // one are left out.
  static std::vector<std::shared_ptr<ChatThread>> sosPeople(const ChatCore& core);
};

}  // namespace zv
