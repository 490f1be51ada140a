// The demo's money and shield as Neema meets them: her wallet, the stranger's chat that the scam shield
// marks, and the shop's pay link.
#include <gtest/gtest.h>

#include <memory>

#include "net/api.h"
#include "account/app_codes.h"
#include "chat_core/chat_core.h"
#include "demo_codes.h"
#include "dev_server.h"
#include "base/lang.h"
#include "chat/links.h"
#include "memory_storage.h"
#include "money/amounts.h"
#include "qt_print.h"
#include "account/scam_shield.h"
#include "sealed_seed.h"
#include "account/vault.h"
#include "wait.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

// Neema's client is built by hand here, from her stored key to a loaded ChatCore, instead of
// through a sign-in helper. The lambda seeds the people, then the codes on top of them, and hands
// back what the client needs. After load() the same core answers for the wallet, the shield and
// the pay link.
TEST(DemoCodes, NeemaMeetsTheShieldAndAPayLink) {
  auto storage = std::make_shared<test::MemoryStorage>();
  Vault::setStorage(storage);
  ShieldTrust::_reset();
  dev::DevServer server;
  ASSERT_GT(server.start(), 0);
  const std::string base = server.baseUrl();
  // std::tuple copies the strings, so they stay usable after the lambda has returned.
  const auto [id, wrapped, salt, shopId] = server.withWorld([&](dev::World& world) {
    const auto people = dev::seedDemoWorld(world);
    dev::seedDemoCodes(world, people, base);
    const dev::User* neema = world.userById(people[0].userId);
    return std::tuple(neema->id, neema->privateKeyWrapped, neema->keySalt, world.userByPhone("+255712000012")->id);
  });
  // The salt is stored as Base64 and is decoded before the key is derived; that key then opens the
  // wrapped private key.
  const QByteArray passwordKey = ZvCrypto::passwordKey(
      QString::fromUtf8(dev::demoAccounts()[0].password), QByteArray::fromBase64(QByteArray::fromStdString(salt)));
  const QByteArray privateKey = ZvCrypto::openWrappedKey(passwordKey, QString::fromStdString(wrapped));
  // The session carries the same token as the ZeloApi below and must exist before load() sends its
  // requests.
  server.addSession("demo-neema", id);
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(QStringLiteral("demo-neema"), QString::fromStdString(base)),
                                         QString::fromStdString(id), ZvCrypto::privateScalar(privateKey));
  test::wait(core->load());
  EXPECT_EQ(walletBalance(*core), 50000);

  // Picked by name, as the order of conversations is not relied on; a missing one stays null and
  // stops the test.
  ThreadPtr stranger, shop, family;
  for (const ThreadPtr& thread : core->conversations()) {
    if (thread->name() == "Juma Mgeni") stranger = thread;
    if (thread->name() == "Mama Amina Duka") shop = thread;
    if (thread->name() == "Zawadi Said") family = thread;
  }
  ASSERT_TRUE(stranger && shop && family);
  EXPECT_TRUE(shieldNew(*core, *stranger));
  // The shield is asked about one message, here the first in the stranger's chat.
  EXPECT_EQ(shieldWarning(*core, *stranger, stranger->messages.front()), shieldTrickWarning());
  EXPECT_FALSE(shieldNew(*core, *shop)) << "Neema started it";
  EXPECT_FALSE(shieldNew(*core, *family)) << "family knows each other";

  // The link is taken from the shop's last message and must decode to the shop's user id and the
  // amount 3500.
  const ZeloCode code = readZeloCode(firstLink(shop->messages.back().text));
  EXPECT_EQ(code.pay, QString::fromStdString(shopId));
  EXPECT_EQ(code.amount, 3500);
  EXPECT_TRUE(onSiteHost(QUrl(firstLink(shop->messages.back().text))));
  core->close();
  server.stop();
  // ShieldTrust is static state, so it is reset here as well as at the start.
  ShieldTrust::_reset();
  Vault::setStorage(nullptr);
}

}  // namespace
}  // namespace zv
