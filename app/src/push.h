#pragma once
// Push messages. The desktop registers nothing: the service is inert and never calls back.
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zv {

class ZeloApi;

struct PushService {
  using OpenChat = std::function<void(const QString& conversationId)>;
  using Ring = std::function<void(const QString& conversationId, const QString& callId, const QString& kind,
                                  const QString& callerName, bool answer)>;

  static QCoro::Task<bool> launchedForCall() { co_return false; }
  static QCoro::Task<> start(std::shared_ptr<ZeloApi>, OpenChat, Ring) { co_return; }
  static QCoro::Task<> stop() { co_return; }
};

}  // namespace zv
