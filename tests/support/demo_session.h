#pragma once
// Signing in to the fake server's demo world as a demo account, the way the app does: the account's
// private key opens with its password.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <string>
#include <tuple>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "dev_server.h"
#include "sealed_seed.h"
#include "wait.h"
#include "zv_crypto/zv_crypto.h"

namespace zv::test {

// The app's password key of a demo account, derived once per password and salt in this process: tests
// sign in again and again to the same keys.
inline QByteArray demoPasswordKey(const dev::DemoAccount& account, const std::string& salt) {
  static QHash<QByteArray, QByteArray> derived;
  const QByteArray id = QByteArray(account.password) + '\0' + QByteArray::fromStdString(salt);
  auto found = derived.find(id);
  if (found == derived.end())
    found = derived.insert(id, ZvCrypto::passwordKey(QString::fromUtf8(account.password),
                                                     QByteArray::fromBase64(QByteArray::fromStdString(salt))));
  return *found;
}

// The engine of the demo account with this place in dev::demoAccounts(), loaded, every history in.
inline std::shared_ptr<ChatCore> signInDemo(dev::DevServer& server, std::size_t demo) {
  const dev::DemoAccount& account = dev::demoAccounts().at(demo);
  const auto [id, wrapped, salt] = server.withWorld([&](dev::World& world) {
    const dev::User* user = world.userByPhone(dev::normalPhone(account.phone));
    return std::tuple(user->id, user->privateKeyWrapped, user->keySalt);
  });
  const QByteArray privateKey = ZvCrypto::openWrappedKey(demoPasswordKey(account, salt), QString::fromStdString(wrapped));
  const std::string token = "demo-" + id;
  server.addSession(token, id);
  auto api = std::make_shared<ZeloApi>(QString::fromStdString(token), QString::fromStdString(server.baseUrl()));
  auto core = std::make_shared<ChatCore>(api, QString::fromStdString(id), ZvCrypto::privateScalar(privateKey));
  wait(core->load());
  waitUntil([&] { return !core->decoding(); });
  return core;
}

}  // namespace zv::test
