#pragma once
// The chat engine of one signed-in account. It lives from sign-in to sign-out; pending work checks
// the closed flag before it touches the engine again.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_keys.h"
#include "chat_core/models.h"
#include "json.h"

namespace zv {

class ZeloApi;

class ChatCore : public std::enable_shared_from_this<ChatCore> {
 public:
  ChatCore(std::shared_ptr<ZeloApi> api, QString userId, QByteArray privateScalar);
  ~ChatCore();

  ZeloApi& api() const { return *api_; }
  const std::shared_ptr<ZeloApi>& apiHandle() const { return api_; }
  const QString& userId() const { return userId_; }

  // The signed-in user's server record.
  const Json& me() const { return me_; }
  void setMe(Json me) { me_ = std::move(me); }
  // The profile's public key text; empty when the server has none.
  QString publicKey() const;

  // Opened chat keys, by conversation and key version.
  ChatKeys& keyCache() { return keys_; }
  // A message record of a conversation as a message, or none (see decodeMessage).
  std::optional<ChatMessage> _decode(ChatThread& thread, const Json& record);
  // The chat key of a conversation and key version; ZvCryptoException when there is none.
  QByteArray _key(const ChatThread& thread, int version);

  // Runs after every successful load.
  std::function<void()> afterLoad;

  // Fetches the account's state from the server (bootstrap).
  QCoro::Task<> load();

  bool closed() const { return closed_; }
  void close();

 private:
  std::shared_ptr<ZeloApi> api_;
  QString userId_;
  QByteArray scalar_;
  ChatKeys keys_;
  Json me_ = Json::object();
  bool closed_ = false;
};

}  // namespace zv
