/*
 * Checks how Vault stores a session, settings and kept keys, and what it answers when the storage
 * misbehaves. The fixture's tests put an in-memory storage behind Vault's static functions, so
 * they can look at the raw entries and make chosen names unreadable or refused. The last test runs
 * the same path against the desktop's Secret Service over D-Bus and skips when there is none. The
 * storage is shared by the whole process, so whoever sets it must set it back to null.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

#include "memory_storage.h"
#include "qt_print.h"
#include "account/vault.h"
#include "wait.h"
#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

using test::wait;

// The length is given because the bytes include a zero, at which a plain C string would end. A key
// cut short or treated as text would therefore fail the comparisons.
const QByteArray kPrivateKey("\x30\x81\xFF\x00\x01", 5);

class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override { Vault::setStorage(storage); }
  void TearDown() override { Vault::setStorage(nullptr); }

  // Names of the entries now stored. The expected lists are in sorted order, not in the order of
  // writing.
  std::vector<QString> keys() const {
    std::vector<QString> out;
    for (const auto& [key, value] : storage->entries) out.push_back(key);
    return out;
  }

  std::shared_ptr<test::MemoryStorage> storage = std::make_shared<test::MemoryStorage>();
};

TEST_F(VaultTest, SavesAndReadsTheSession) {
  wait(Vault::save("tok-1", "u1", kPrivateKey));
  EXPECT_EQ(storage->entries["token"], "tok-1");
  EXPECT_EQ(storage->entries["user"], "u1");
  // Binary bytes are stored as Base64 text: five bytes give eight characters, the last of them
  // padding.
  EXPECT_EQ(storage->entries["key"], "MIH/AAE=");
  const auto session = wait(Vault::read());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->token, "tok-1");
  EXPECT_EQ(session->userId, "u1");
  EXPECT_EQ(session->privateKey, kPrivateKey);
}

TEST_F(VaultTest, ASessionMissingAnyEntryReadsAsNone) {
  for (const char* missing : {"token", "user", "key"}) {
    // Saved afresh in each pass, so exactly one entry is missing at a time.
    wait(Vault::save("tok-1", "u1", kPrivateKey));
    storage->entries.erase(missing);
    EXPECT_FALSE(wait(Vault::read())) << missing;
  }
}

TEST_F(VaultTest, AKeyThatIsNotBase64FailsTheRead) {
  wait(Vault::save("tok-1", "u1", kPrivateKey));
  // A character outside the alphabet, missing padding and too much padding: decoding is strict,
  // and none of them may yield a shortened key.
  for (const char* bad : {"not base64!", "MIH/AAE", "MIH/AAE=="}) {
    storage->entries["key"] = bad;
    EXPECT_THROW(wait(Vault::read()), VaultError) << bad;
  }
}

// A keyring that cannot be read is not an empty one: the failure reaches the caller, never "none".
TEST_F(VaultTest, AnUnreadableKeyringFailsRatherThanReadingAsNone) {
  wait(Vault::save("tok-1", "u1", kPrivateKey));
  wait(Vault::saveLanguage("sw"));
  wait(Vault::saveSetting("theme", "dark"));
  for (const char* key : {"token", "user", "key"}) {
    // Assignment replaces the set, so only this one name fails in each pass.
    storage->unreadable = {key};
    EXPECT_THROW(wait(Vault::read()), VaultError) << key;
  }
  storage->unreadable = {"lang", "set_theme", "push_key"};
  EXPECT_THROW(wait(Vault::language()), VaultError);
  EXPECT_THROW(wait(Vault::setting("theme")), VaultError);
  EXPECT_THROW(wait(Vault::pushKey()), VaultError);
  storage->unreadable.insert("probe");
  EXPECT_FALSE(wait(Vault::works())) << "answers, never fails";
  storage->unreadable.clear();
  // A setting that was never written reads as nullopt, which callers can tell apart from the
  // VaultError above.
  EXPECT_EQ(wait(Vault::setting("never written")), std::nullopt);
  EXPECT_EQ(wait(Vault::setting("theme")), "dark");
}

TEST_F(VaultTest, ClearKeepsTheLanguageAndEverySetting) {
  wait(Vault::save("tok-1", "u1", kPrivateKey));
  // Written straight into the storage under its raw name, so that clear() has a push key to
  // remove.
  storage->entries["push_key"] = "cHVzaA==";
  wait(Vault::saveLanguage("en"));
  wait(Vault::saveSetting("theme", "dark"));
  wait(Vault::clear());
  EXPECT_FALSE(wait(Vault::read()));
  EXPECT_FALSE(wait(Vault::pushKey()));
  EXPECT_EQ(wait(Vault::language()), "en");
  EXPECT_EQ(wait(Vault::setting("theme")), "dark");
  EXPECT_EQ(keys(), (std::vector<QString>{"lang", "set_theme"}));
}

// The chat keys a session keeps between runs are secrets of that session: they go with it.
TEST_F(VaultTest, TheKeptChatKeysGoWithTheSession) {
  wait(Vault::save("tok-1", "u1", kPrivateKey));
  wait(Vault::saveKeptKeys(R"({"user":"u1","keys":{}})"));
  EXPECT_EQ(wait(Vault::keptKeys()), R"({"user":"u1","keys":{}})");
  wait(Vault::clear());
  EXPECT_FALSE(wait(Vault::keptKeys()));
  EXPECT_TRUE(keys().empty());
}

TEST_F(VaultTest, SettingsLiveUnderTheirPrefix) {
  wait(Vault::saveSetting("theme", "dark"));
  wait(Vault::saveSetting("outbox_u1", "[]"));
  EXPECT_EQ(keys(), (std::vector<QString>{"set_outbox_u1", "set_theme"}));
  EXPECT_EQ(wait(Vault::setting("theme")), "dark");
  EXPECT_EQ(wait(Vault::setting("text_size")), std::nullopt);
  storage->entries["push_key"] = "cHVzaA==";
  EXPECT_EQ(wait(Vault::pushKey()), "cHVzaA==");
}

TEST_F(VaultTest, StopsAtTheFirstRefusal) {
  // The token is written before the user, so a refusal there leaves a lone token behind. Such a
  // half-saved session must read as none.
  storage->refused = {"user"};
  EXPECT_THROW(wait(Vault::save("tok-1", "u1", kPrivateKey)), VaultError);
  EXPECT_EQ(keys(), std::vector<QString>{"token"});
  EXPECT_FALSE(wait(Vault::read()));

  storage->refused = {"key"};
  // Clearing goes through token, user, key and push_key in turn. The refusal at the third leaves
  // the last one untouched and reaches the caller.
  storage->entries = {{"token", "t"}, {"user", "u"}, {"key", "k"}, {"push_key", "p"}};
  EXPECT_THROW(wait(Vault::clear()), VaultError);
  EXPECT_EQ(keys(), (std::vector<QString>{"key", "push_key"}));
}

TEST_F(VaultTest, WorksAnswersWithoutFailing) {
  EXPECT_TRUE(wait(Vault::works()));
  // The probe entry used for the check has been removed again.
  EXPECT_TRUE(storage->entries.empty());

  storage->refused = {"probe"};
  EXPECT_FALSE(wait(Vault::works()));

  Vault::setStorage(nullptr);  // and no host plugin either
  EXPECT_FALSE(wait(Vault::works()));
  EXPECT_THROW(wait(Vault::language()), VaultError);
}

// Tells whether a keyring service is registered on the session bus. The connection is tested
// first, so the bus interface is not used when there is no bus.
bool secretServiceRunning() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

// Against the real keyring, under a service name of its own so that no app entry is touched.
TEST(VaultKeyring, KeepsTheSessionInTheSystemKeyring) {
  if (!secretServiceRunning()) GTEST_SKIP() << "no Secret Service on the session bus";
  const auto keyring = makeLinuxSecureStorage(QStringLiteral("Zelvoran tests"));
  Vault::setStorage(keyring);
  EXPECT_TRUE(wait(Vault::works()));
  wait(Vault::save("tok-1", "u1", kPrivateKey));
  const auto session = wait(Vault::read());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->privateKey, kPrivateKey);
  wait(Vault::saveSetting("theme", "dark"));
  wait(Vault::clear());
  EXPECT_FALSE(wait(Vault::read()));
  EXPECT_EQ(wait(Vault::setting("theme")), "dark");
  // clear() keeps settings, so the test removes its own entry by its raw, prefixed name and leaves
  // nothing in the user's real keyring.
  EXPECT_TRUE(wait(keyring->remove("set_theme")));
  EXPECT_EQ(wait(Vault::setting("theme")), std::nullopt);
  Vault::setStorage(nullptr);
}

}  // namespace
}  // namespace zv
