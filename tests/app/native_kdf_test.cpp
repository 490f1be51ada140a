/*
 * Checks how keys are derived from passwords, PINs and codes, first by a host asked over the
 * crypto channel and otherwise by the app itself. The fixture installs a messenger whose handler
 * records each call and answers as host_ says, so a test picks the host's behaviour, awaits a
 * derivation, then compares the key and the recorded calls. Later tests build on this to wrap and
 * unwrap private keys. The bridge and the host wait are global, so they are put back after each
 * fixture test. The last test leaves the host out and seals media on a worker.
 */
#include <QCoreApplication>
#include <QMetaObject>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto_channel.h"
#include "fixed_random.h"
#include "net/host_bridge.h"
#include "account/native_kdf.h"
#include "qt_print.h"
#include "wait.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

using test::wait;

// The (English) text of the ZvCryptoException that the task ends with.
template <class T>
QString failureText(QCoro::Task<T> task) {
  const auto failure = test::failureOf<ZvCryptoException>(std::move(task));
  // A task that succeeds gives "no failure", which matches none of the expected messages, so the
  // comparison fails readably.
  return failure ? QString::fromUtf8(failure->what()) : QStringLiteral("no failure");
}

QByteArray bytesOf(const ChannelBytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}
ChannelBytes channelBytes(const QByteArray& bytes) { return ChannelBytes(bytes.cbegin(), bytes.cend()); }

const QByteArray kSalt("NaCl-salt-16byte");
// PBKDF2-HMAC-SHA-384 of "pässword" (UTF-8) and kSalt, 1000 rounds, 32 bytes.
const QByteArray kKey1000 = QByteArray::fromHex("e6a5c49ceb2793fc9188cc2b9046f54940c816e5840faa0bd5fda19bb9888e9b");
// The right length but not a derived key: a result equal to it proves the host's answer was used,
// while kKey1000 can also come from the app's own derivation.
const QByteArray kHostSentinel(32, 'h');

// Sentinel and Quick give usable 32-byte answers without the slow rounds; the values from Refuses
// to Silent are the ways a host can fail to give a key.
enum class Host { Real, Sentinel, Quick, Refuses, NotImplemented, Bytes31, Bytes64, Text, Silent };

// A host on the crypto channel that answers in one of the ways above and records every call.
class NativeKdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messenger_.setHandler(kCryptoChannel, [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      // Recorded before answering, so calls that are refused or left unanswered count too.
      calls_.push_back(call);
      answer(call, std::move(result));
    });
    setHostBridge(&messenger_, nullptr);
  }
  // The bridge points at messenger_, a member of this fixture, so it must be cleared before the
  // fixture is destroyed. One test shortens the wait, which would otherwise carry over to later
  // tests.
  void TearDown() override {
    setHostBridge(nullptr, nullptr);
    setHostKeyWait(kHostKeyWait);
  }

  void answer(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    switch (host_) {
      case Host::Real:
        return host::HandleCryptoCall(call, std::move(result));
      case Host::Sentinel:
        return result->success(channelBytes(kHostSentinel));
      case Host::Quick:
        return result->success(channelBytes(quickKey(call)));
      case Host::Refuses:
        return result->error("no_sha384", "SHA-384 is not available");
      case Host::NotImplemented:
        return result->notImplemented();
      case Host::Bytes31:
        return result->success(ChannelBytes(31, 7));
      case Host::Bytes64:
        return result->success(ChannelBytes(64, 7));
      case Host::Text:
        // 32 characters: the right length in the wrong type, so a check of size alone would not
        // reject it.
        return result->success(std::string(32, 'k'));
      case Host::Silent:
        // Keeping the result lets the test answer it after the wait has run out.
        held_.push_back(std::move(result));
        return;
    }
  }

  // A cheap stand-in for the derivation: SHA-384 of password and salt, cut to 32 bytes.
  static QByteArray quickKey(const MethodCall& call) {
    // The rounds are left out of the hash, so equal passwords and salts give equal keys at any
    // count; tests must check the counts through roundsAsked.
    const auto& arguments = *call.arguments.as<ChannelMap>();
    const QByteArray input =
        bytesOf(*arguments.at("password").as<ChannelBytes>()) + '|' + bytesOf(*arguments.at("salt").as<ChannelBytes>());
    unsigned char hash[EVP_MAX_MD_SIZE];
    size_t size = 0;
    EVP_Q_digest(nullptr, "SHA384", nullptr, input.constData(), input.size(), hash, &size);
    return QByteArray(reinterpret_cast<const char*>(hash), 32);
  }

  std::vector<std::int64_t> roundsAsked() const {
    std::vector<std::int64_t> rounds;
    for (const MethodCall& call : calls_)
      rounds.push_back(host::IntegerArgument(*call.arguments.as<ChannelMap>(), "rounds"));
    return rounds;
  }

  Messenger messenger_;
  Host host_ = Host::Real;
  std::vector<MethodCall> calls_;
  std::vector<std::unique_ptr<MethodResult>> held_;
};

// Notes when the key arrives, after whatever the event loop ran in the meantime.
QCoro::Task<QByteArray> noteKey(QCoro::Task<QByteArray> derivation, std::shared_ptr<std::vector<std::string>> order) {
  QByteArray key = co_await std::move(derivation);
  order->push_back("key");
  co_return key;
}

TEST_F(NativeKdfTest, TheRealHostKeepsTheEventLoopTurningDuringADerivation) {
  host_ = Host::Real;
  auto order = std::make_shared<std::vector<std::string>>();
  // The task starts at once, before the event below is queued. A derivation that blocked this
  // thread would note "key" first and give key, event instead of event, key.
  QCoro::Task<QByteArray> derivation = noteKey(passwordKey(QStringLiteral("pässword"), kSalt), order);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [order] { order->push_back("event"); }, Qt::QueuedConnection);
  // The queued event can run only once this wait turns the event loop. The long limit leaves time
  // for the full 600000 rounds.
  const QByteArray key = wait(std::move(derivation), 120s);
  EXPECT_EQ(*order, (std::vector<std::string>{"event", "key"}));
  EXPECT_EQ(key.toHex(), ZvCrypto::pbkdf2Sha384(QStringLiteral("pässword"), kSalt, ZvCrypto::kPasswordRounds).toHex());
  EXPECT_EQ(roundsAsked(), (std::vector<std::int64_t>{600000}));
}

TEST_F(NativeKdfTest, AsksTheHostWithTheDerivationArguments) {
  host_ = Host::Sentinel;
  wait(deriveKey(QStringLiteral("pässword"), kSalt, 1000));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].method, "pbkdf2Sha384");
  // The comparison covers types as well as values: the password travels as UTF-8 bytes, 9 for
  // these 8 letters because "ä" takes two, and both numbers as 32-bit integers.
  const ChannelMap expected{{"password", channelBytes(QStringLiteral("pässword").toUtf8())},
                            {"salt", channelBytes(kSalt)},
                            {"rounds", std::int32_t{1000}},
                            {"length", std::int32_t{32}}};
  EXPECT_TRUE(calls_[0].arguments == ChannelValue(expected));
}

TEST_F(NativeKdfTest, UsesTheHostKeyOnlyWhenItIsExactly32Bytes) {
  const struct {
    const char* what;
    Host host;
    QByteArray key;
  } cases[] = {
      {"the real host handler", Host::Real, kKey1000},
      {"a host key of 32 bytes", Host::Sentinel, kHostSentinel},
      {"an error", Host::Refuses, kKey1000},
      {"not implemented", Host::NotImplemented, kKey1000},
      {"31 bytes", Host::Bytes31, kKey1000},
      {"64 bytes", Host::Bytes64, kKey1000},
      {"a text", Host::Text, kKey1000},
  };
  for (const auto& c : cases) {
    host_ = c.host;
    calls_.clear();
    EXPECT_EQ(wait(deriveKey(QStringLiteral("pässword"), kSalt, 1000)).toHex(), c.key.toHex()) << c.what;
    // One call per row: after an unusable answer the key is derived in the app and the host is not
    // asked again.
    EXPECT_EQ(calls_.size(), 1u) << c.what;
  }
}

TEST_F(NativeKdfTest, DerivesOnAWorkerWithoutAHost) {
  setHostBridge(nullptr, nullptr);
  EXPECT_EQ(wait(deriveKey(QStringLiteral("pässword"), kSalt, 1000)).toHex(), kKey1000.toHex());
}

TEST_F(NativeKdfTest, AHostThatDoesNotAnswerInTimeIsPassedOver) {
  host_ = Host::Silent;
  setHostKeyWait(20ms);
  EXPECT_EQ(wait(deriveKey(QStringLiteral("pässword"), kSalt, 1000)).toHex(), kKey1000.toHex());
  ASSERT_EQ(held_.size(), 1u);
  held_[0]->success(channelBytes(kHostSentinel));  // a late answer changes nothing
}

// The sentinel answer spares the test the real rounds. A different count gives a different key, so
// a changed count would no longer open what was locked before.
TEST_F(NativeKdfTest, KeysAskForTheirRoundCounts) {
  host_ = Host::Sentinel;
  EXPECT_EQ(wait(pinKey("1234", kSalt)), kHostSentinel);
  EXPECT_EQ(wait(passwordKey("password", kSalt)), kHostSentinel);
  EXPECT_EQ(wait(backupKey("backup password", kSalt)), kHostSentinel);
  EXPECT_EQ(roundsAsked(), (std::vector<std::int64_t>{150000, 600000, 600000}));
}

TEST_F(NativeKdfTest, AccountKeysUnlockWithTheirPasswordOnly) {
  // Quick rather than Sentinel, because a wrong password has to lead to a different key.
  host_ = Host::Quick;
  const AccountKeys made = wait(createAccountKeys("open sesame"));
  std::vector<std::string> members;
  for (const auto& item : made.upload.items()) members.push_back(item.key());
  // The order matters here: members are expected as they were added, not alphabetically.
  EXPECT_EQ(members, (std::vector<std::string>{"public_key", "private_key_wrapped", "key_salt"}));
  const QString publicKey = QString::fromStdString(made.upload["public_key"].get<std::string>());
  const QString wrapped = QString::fromStdString(made.upload["private_key_wrapped"].get<std::string>());
  const QString salt = QString::fromStdString(made.upload["key_salt"].get<std::string>());
  EXPECT_EQ(QByteArray::fromBase64(salt.toLatin1()).size(), 16);
  EXPECT_TRUE(ZvCrypto::keyMatches(made.privateKey, publicKey));

  EXPECT_EQ(wait(unlockPrivateKey("open sesame", salt, wrapped)), made.privateKey);
  EXPECT_EQ(failureText(unlockPrivateKey("open sesame!", salt, wrapped)), kPasswordNotRight);
  EXPECT_EQ(failureText(unlockPrivateKey("open sesame", "not base64!", wrapped)), kPasswordNotRight);
  // Three derivations for four operations: creating, the right password and the wrong one. The
  // salt that is not base64 fails before the host is asked, yet with the same message as a wrong
  // password.
  EXPECT_EQ(roundsAsked(), (std::vector<std::int64_t>{600000, 600000, 600000}));
}

TEST_F(NativeKdfTest, RecoveryWrapOpensWithTheCodeTypedLoosely) {
  host_ = Host::Quick;
  const QByteArray privateKey = ZvCrypto::generateIdentity().privateKey;
  const QString code = ZvCrypto::newRecoveryCode();
  const LockedPrivateKey first = wait(lockPrivateKey(ZvCrypto::cleanCode(code), privateKey));
  const LockedPrivateKey second = wait(lockPrivateKey(ZvCrypto::cleanCode(code), privateKey));
  // Locking the same key with the same code twice draws a new salt each time, so the stored forms
  // differ.
  EXPECT_NE(first.salt, second.salt);
  EXPECT_NE(first.wrapped, second.wrapped);

  const QString typed = ZvCrypto::cleanCode(code.toLower().remove('-'));
  EXPECT_EQ(wait(unlockPrivateKey(typed, first.salt, first.wrapped)), privateKey);
  // The code must be cleaned before unlocking as it was before locking; unlockPrivateKey does not
  // do it, so the code as first generated fails.
  EXPECT_EQ(failureText(unlockPrivateKey(code, first.salt, first.wrapped)), kPasswordNotRight);
}

TEST_F(NativeKdfTest, LockedPrivateKeyIsExactForFixedSaltAndIv) {
  setHostBridge(nullptr, nullptr);  // derived here, at the full round count
  // Bytes 40 to 4f become the 16-byte salt and 00 to 0b the 12-byte IV, so the salt must be drawn
  // first. Together they make the 28 bytes checked at the end, which also shows that nothing else
  // random is drawn.
  QByteArray stream = QByteArray::fromHex("404142434445464748494a4b4c4d4e4f000102030405060708090a0b");
  test::FixedRandom random(stream);
  const LockedPrivateKey locked = wait(lockPrivateKey(QStringLiteral("pässword"), "private key bytes"), 120s);
  EXPECT_EQ(locked.salt, "QEFCQ0RFRkdISUpLTE1OTw==");
  EXPECT_EQ(locked.wrapped, R"({"v":1,"iv":"AAECAwQFBgcICQoL","ct":"Toy4Awc6a5cPQ9V7pefhqWzr6ZWF+mTxgSFOgh08dFS2"})");
  EXPECT_EQ(random.used(), 28);
}

TEST(ZvCryptoWorker, MediaSealsAndOpensOnAWorker) {
  const QByteArray key = ZvCrypto::randomBytes(32);
  const QByteArray data = ZvCrypto::randomBytes(4096);
  const ZvSealedBytes sealed = wait(ZvCrypto::encryptBytesOnWorker(key, data));
  EXPECT_EQ(wait(ZvCrypto::decryptBytesOnWorker(key, sealed.iv, sealed.sealed)), data);
  // Data cut to its first 100 bytes must fail as a whole, not return the part that arrived.
  EXPECT_EQ(failureText(ZvCrypto::decryptBytesOnWorker(key, sealed.iv, sealed.sealed.left(100))), kCannotOpen);
}

}  // namespace
}  // namespace zv
