#pragma once
// The chat engine of one signed-in account. It lives from sign-in to sign-out; pending work checks
// the closed flag before it touches the engine again.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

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
  Json me_ = Json::object();
  bool closed_ = false;
};

}  // namespace zv
