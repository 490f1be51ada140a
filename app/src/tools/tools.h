#pragma once
// The chat tools' start data: one `tool_boot` reply per signed-in user, shared by folders, broadcast
// lists, emergency contacts and reminders. Readers take their own key; some write their key back.
#include <qcoro/qcorotask.h>

#include <memory>

#include "json.h"

namespace zv {

class ChatCore;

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
};

}  // namespace zv
