#pragma once
// Push messages. The desktop registers nothing: the service is inert and never calls back.
// The server's push formats are read here all the same, as pure functions.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

class ZeloApi;

struct PushService {
  using OpenChat = std::function<void(const QString& conversationId)>;
  using Ring = std::function<void(const QString& conversationId, const QString& callId, const QString& kind,
                                  const QString& callerName, bool answer)>;

  static QCoro::Task<bool> launchedForCall() { co_return false; }
  static QCoro::Task<> start(std::shared_ptr<ZeloApi>, OpenChat, Ring) { co_return; }
  static QCoro::Task<> stop() { co_return; }
  static void callRunning() {}
  static void callStopped() {}
};

// The notification id of a tag: FNV-1a over its UTF-16 units, kept to 31 bits; never 0.
int _numberOf(const QString& tag);

// The conversation named by the query parameter `open` of a link; none without a link, when it does
// not parse, or when it has no such parameter.
std::optional<QString> _convOf(const QString& url);

// Opens the `c` of an alert push: base64 IV "." base64 ciphertext with its 16-byte tag, AES-GCM under
// the base64 push key, no additional data. Gives the alert map with `tag` ("alert"), `title`
// ("Zelvoran") and `body` ("") always texts, and `url` only when it is one.
// Throws ZvCryptoException(kCannotOpen) for a malformed text, a wrong key or a tampered alert.
Json openPushAlert(const QString& sealed, const QString& pushKey);

}  // namespace zv
