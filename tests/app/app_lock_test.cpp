/*
 * Exercises the app lock end to end: the stored record, the background timer, the PIN and
 * biometric checks, the keypad over the app and the settings page. AppLock, Vault, the language
 * and the theme are shared by the whole process, so the fixture installs fresh storage, a clock
 * moved by hand and a call flag before a test, and takes them out afterwards. The store tests
 * write or edit the JSON under set_applock, load it as a restart would, then compare memory with
 * storage. The screen tests drive real widgets with clicks and key events, and run the event loop
 * wherever a key derivation, a deferred delete or a page result has to arrive first.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include "account/app_lock_store.h"
#include "base/async.h"
#include "fixed_random.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/account/app_lock.h"
#include "ui/kit/frame.h"
#include "ui/root.h"
#include "account/vault.h"
#include "wait.h"
#include "zv/platform/plugins.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// Storage whose reads fail.
class BrokenStorage final : public SecureStoragePlugin {
 public:
  QCoro::Task<std::optional<QString>> read(QString) override {
    throw std::runtime_error("the keyring is gone");
    // Never reached, but it makes the function a coroutine: the exception is then kept in the task
    // and comes out where the task is awaited, not at the call.
    co_return std::nullopt;
  }
  QCoro::Task<bool> write(QString, QString) override { co_return false; }
  QCoro::Task<bool> remove(QString) override { co_return false; }
};

// Local authentication with chosen answers; a gated prompt waits until the test opens it.
class FakeAuth final : public LocalAuthPlugin {
 public:
  bool supported = true;
  bool biometrics = true;
  QStringList kinds{"fingerprint"};
  bool answer = true;
  bool throws = false;
  bool gated = false;
  // Raised on entry, before the gate and the throw, so refused and failed prompts count as well as
  // accepted ones.
  int prompts = 0;
  // The test calls start() before the prompt and finish() to let it go on. A finished future stays
  // finished, so later gated prompts on the same object pass straight through.
  QPromise<void> gate;

  bool available() const override { return supported; }
  bool canCheckBiometrics() const override { return biometrics; }
  QStringList enrolledKinds() const override { return kinds; }
  QCoro::Task<bool> authenticate(QString) override {
    ++prompts;
    // Waiting comes before throws and answer are read, so a test can still change the outcome
    // while the prompt is open.
    if (gated) co_await gate.future();
    if (throws) throw std::runtime_error("prompt failed");
    co_return answer;
  }
};

// A sign-out that finishes on the try given (1 = the first), counting its tries.
QCoro::Task<bool> countCall(int* calls, int finishesOn = 1) {
  // With finishesOn = 3 the answers are false, false, true, and true from then on. The counter is
  // used through a pointer, so it must outlive the sign-out that counts in it.
  ++*calls;
  co_return *calls >= finishesOn;
}

// Gives a test an unlocked, empty start in English and the light look. The helpers below work on
// the raw storage entries, so a test can see what was really written and can damage it at will.
class AppLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    appTheme().setValue("light");
    storage = std::make_shared<test::MemoryStorage>();
    Vault::setStorage(storage);
    AppLock::resetForTests();
    // Both this callback and the call check capture the fixture, so TearDown has to replace them
    // before the fixture is destroyed.
    AppLock::setClock([this] { return clockNow; });
    AppLock::setCallCheck([this] { return inCall; });
    // Without a plugin there are no biometrics; tests that need them install a FakeAuth
    // themselves.
    AppLock::setAuth(nullptr);
  }
  void TearDown() override {
    AppLock::resetForTests();
    AppLock::setClock(nullptr);
    AppLock::setCallCheck(nullptr);
    AppLock::setAuth(nullptr);
    Vault::setStorage(nullptr);
    // Widgets given to deleteLater() wait for an event loop that no longer runs once the test body
    // ends. Delivering the deletes here keeps them from reaching into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Reads the entry behind AppLock's back. "absent" and "unreadable" are strings, so neither can
  // be mistaken for the JSON null that turning the lock off writes.
  Json stored() const {
    const auto it = storage->entries.find("set_applock");
    if (it == storage->entries.end()) return Json("absent");
    return parseJson(it->second.toUtf8()).value_or(Json("unreadable"));
  }
  // Changes storage alone; what AppLock holds in memory stays as it was until the next load().
  void setStored(const Json& record) { storage->entries["set_applock"] = QString::fromUtf8(dumpJson(record)); }
  // The lock on with a PIN, as after a restart: loaded, so locked.
  void lockWith(const QString& pin, int delay = 60, int wrong = 0) {
    // turnOn() makes a real salt and hash for the PIN, the wrong count is then edited in storage,
    // and load() brings both into memory and locks. The PIN and delay must be ones turnOn()
    // accepts, or the helper throws.
    test::wait(AppLock::turnOn(pin, delay, false));
    Json record = stored();
    record["wrong"] = wrong;
    setStored(record);
    test::wait(AppLock::load());
  }
  // Away in the background for a while, then back.
  void away(std::chrono::milliseconds time) {
    AppLock::hidden();
    clockNow += time;
    AppLock::shown();
  }

  std::shared_ptr<test::MemoryStorage> storage;
  // Moved by the tests alone, so an hour in the background costs no real time.
  std::chrono::milliseconds clockNow{1'000'000};
  bool inCall = false;
};

// ---- the store ----

TEST_F(AppLockTest, LoadTurnsOnOnlyForAStoredMap) {
  const struct {
    const char* name;
    std::optional<QString> stored;
    bool on;
  } cases[] = {
      {"absent", std::nullopt, false},
      {"null", QStringLiteral("null"), false},
      {"damaged", QStringLiteral("{\"salt\":"), false},
      {"list", QStringLiteral("[1,2]"), false},
      {"text", QStringLiteral("\"on\""), false},
      {"number", QStringLiteral("7"), false},
      {"empty map", QStringLiteral("{}"), true},
      {"record", QStringLiteral("{\"salt\":\"AA==\",\"hash\":\"AA==\",\"delay\":1800,\"wrong\":0,\"bio\":false}"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared first, so that the "absent" case truly has no entry and nothing is left from the
    // case before.
    storage->entries.clear();
    if (c.stored) storage->entries["set_applock"] = *c.stored;
    test::wait(AppLock::load());
    EXPECT_EQ(AppLock::isOn(), c.on);
    // A stored record starts the app locked, whatever the delay.
    EXPECT_EQ(AppLock::locked().value(), c.on);
  }

  // Storage that cannot be read leaves the lock off, without a failure.
  setStored(Json::object());
  // The lock is switched on by a good load first. Otherwise the checks below would pass even if a
  // failing load left the earlier state untouched.
  test::wait(AppLock::load());
  Vault::setStorage(std::make_shared<BrokenStorage>());
  EXPECT_NO_THROW(test::wait(AppLock::load()));
  EXPECT_FALSE(AppLock::isOn());
  EXPECT_FALSE(AppLock::locked().value());
}

TEST_F(AppLockTest, TurnOnStoresSaltHashDelayWrongBioInOrder) {
  {
    // The salt comes from the secure random source: fixed bytes here.
    QByteArray bytes;
    for (int i = 0; i < 16; ++i) bytes += char(i);
    // Replaces the random source for this block only, so the expected record can be written out in
    // full. The next turnOn() runs outside the block and has to draw another salt.
    test::FixedRandom random(bytes);
    test::wait(AppLock::turnOn("2580", 300, true));
    EXPECT_EQ(random.used(), 16);
  }
  const Json record = stored();
  // PBKDF2-HMAC-SHA-384, 150000 rounds, 32 bytes, of "2580" and the bytes 0..15.
  EXPECT_EQ(storage->entries["set_applock"],
            "{\"salt\":\"AAECAwQFBgcICQoLDA0ODw==\",\"hash\":\"IPfg5wtZ0QWlM4XjrvweRAV3VZlv0H6LWcC1k15HMfg=\","
            "\"delay\":300,\"wrong\":0,\"bio\":true}");
  EXPECT_EQ(AppLock::record(), record);
  EXPECT_FALSE(AppLock::locked().value()) << "turning on does not lock";

  // A fresh salt every time.
  test::wait(AppLock::turnOn("2580", 300, true));
  EXPECT_NE(stored()["salt"], record["salt"]);

  // The store refuses what the page would refuse, and the old record stays.
  const Json before = stored();
  // Three and nine digits lie just outside the range of 4 to 8. The leading space shows that the
  // store does not trim, which is the page's work, and the last PIN has digits that are not ASCII.
  for (const QString& pin : {QString("123"), QString("123456789"), QString("12a4"), QString(" 1234"), QString("١٢٣٤")})
    EXPECT_THROW(test::wait(AppLock::turnOn(pin, 60, false)), std::invalid_argument) << pin.toStdString();
  // The delay must be one of a fixed set, not just a number in range: 61 lies between 60 and 300,
  // which are both accepted.
  EXPECT_THROW(test::wait(AppLock::turnOn("1234", 61, false)), std::invalid_argument);
  EXPECT_EQ(stored(), before);
}

TEST_F(AppLockTest, ReturningFromTheBackgroundLocksAfterTheDelay) {
  // The time away is cut to whole seconds and the limit is inclusive: 59999 ms counts as 59 and
  // stays open, while 60 s locks. A delay of 0 locks even if the clock has not moved, since 0 has
  // reached 0. A call in progress outweighs even an hour away.
  const struct {
    const char* name;
    int delay;
    std::chrono::milliseconds away;
    bool call;
    bool locks;
  } cases[] = {
      {"59 s of 60", 60, 59s, false, false},
      {"59.999 s of 60 (whole seconds)", 60, 59999ms, false, false},
      {"60 s of 60", 60, 60s, false, true},
      {"right away, no time at all", 0, 0ms, false, true},
      {"4 min 59 of 5 min", 300, 299s, false, false},
      {"30 min of 30 min", 1800, 1800s, false, true},
      {"a call in progress", 60, 3600s, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::wait(AppLock::turnOn("1234", c.delay, false));
    // Starts the case unlocked, whatever state the one before it ended in.
    AppLock::locked().setValue(false);
    inCall = c.call;
    away(c.away);
    EXPECT_EQ(AppLock::locked().value(), c.locks);
  }
}

TEST_F(AppLockTest, BackgroundTimeIsForgottenAfterEachReturn) {
  test::wait(AppLock::turnOn("1234", 60, false));
  // Back during a call: no lock, and that trip is forgotten.
  inCall = true;
  away(120s);
  inCall = false;
  // A second return with no hidden() before it. If the 120 s trip had only been put off by the
  // call, it would lock here.
  AppLock::shown();
  EXPECT_FALSE(AppLock::locked().value());
  // The next trip is measured from its own start.
  clockNow += 600s;
  // Had the old mark survived, the 600 s spent in front would count too and 630 s would lock.
  // Measured from its own start the trip is 30 s, under the delay of 60.
  away(30s);
  EXPECT_FALSE(AppLock::locked().value());

  // Minimised and then unmapped: the second report keeps the first mark.
  AppLock::hidden();
  // 40 s and 20 s add up to exactly the 60 s delay from the first report. If the second report
  // restarted the mark, only 20 s would count and nothing would lock.
  clockNow += 40s;
  AppLock::hidden();
  clockNow += 20s;
  AppLock::shown();
  EXPECT_TRUE(AppLock::locked().value());

  // With the lock off nothing locks.
  test::wait(AppLock::turnOff());
  away(3600s);
  EXPECT_FALSE(AppLock::locked().value());
}

TEST_F(AppLockTest, WrongPinsAreCountedInStorageAndSurviveARestart) {
  lockWith("1234");
  EXPECT_EQ(AppLock::wrongLeft(), 10);
  EXPECT_FALSE(test::wait(AppLock::check("9999")));
  EXPECT_EQ(AppLock::wrongLeft(), 9);
  EXPECT_EQ(stored()["wrong"], 1);
  EXPECT_TRUE(AppLock::locked().value());

  // A restart keeps the count.
  AppLock::resetForTests();
  test::wait(AppLock::load());
  EXPECT_EQ(AppLock::wrongLeft(), 9);

  // The right PIN unlocks and puts the count back to 0 in storage.
  EXPECT_TRUE(test::wait(AppLock::check("1234")));
  EXPECT_FALSE(AppLock::locked().value());
  EXPECT_EQ(stored()["wrong"], 0);
  EXPECT_EQ(AppLock::wrongLeft(), 10);
}

TEST_F(AppLockTest, TheTryIsStoredBeforeTheKeyIsDerived) {
  lockWith("1234", 60, 3);
  // A QCoro task runs at the call up to its first suspension, so storage can be looked at without
  // running the event loop: the count is already 3 + 1 = 4.
  auto pending = AppLock::check("1234");
  // The derivation runs on a worker; the try is already in storage, so quitting now gives no free try.
  EXPECT_EQ(stored()["wrong"], 4);
  EXPECT_TRUE(AppLock::locked().value());
  EXPECT_TRUE(test::wait(std::move(pending)));
  EXPECT_EQ(stored()["wrong"], 0);
}

TEST_F(AppLockTest, TheTenthWrongPinSignsOutOnceThenTheLockIsOff) {
  int signOuts = 0;
  AppLock::onTooManyWrong = [&signOuts]() { return countCall(&signOuts); };
  lockWith("1234", 60, 8);
  // From 8, this try makes 9 and leaves one; the next one makes 10 and signs out.
  EXPECT_FALSE(test::wait(AppLock::check("0000")));
  EXPECT_EQ(AppLock::wrongLeft(), 1);
  EXPECT_EQ(signOuts, 0);
  EXPECT_TRUE(AppLock::isOn());

  EXPECT_FALSE(test::wait(AppLock::check("0000")));
  EXPECT_EQ(signOuts, 1);
  EXPECT_EQ(storage->entries["set_applock"], "null");
  EXPECT_FALSE(AppLock::isOn());
  EXPECT_FALSE(AppLock::locked().value());
  // Nothing further happens with the lock off.
  EXPECT_TRUE(test::wait(AppLock::check("0000")));
  EXPECT_EQ(signOuts, 1);

  // Two checks racing at the limit still sign out once.
  lockWith("1234", 60, 9);
  // Both checks are started before either is awaited. The total goes from 1 to 2, so the pair
  // brings one sign-out, not two.
  auto first = AppLock::check("0000");
  auto second = AppLock::check("0000");
  test::wait(std::move(first));
  test::wait(std::move(second));
  EXPECT_EQ(signOuts, 2);

  // A count already at the limit (the app was closed during the tenth check) gives no further try,
  // not even the right PIN.
  lockWith("1234", 60, 10);
  // With the count at 10 the PIN no longer matters: the check answers false and goes to the
  // sign-out.
  EXPECT_FALSE(test::wait(AppLock::check("1234")));
  EXPECT_EQ(signOuts, 3);
  EXPECT_EQ(storage->entries["set_applock"], "null");
}

// A sign-out that does not finish is tried again, later each time; the app stays covered until one
// does, and only then is the keypad free to go.
TEST_F(AppLockTest, ASignOutThatDoesNotFinishIsTriedAgainWhileTheAppStaysCovered) {
  // A short first pause, so that the repeated tries below take milliseconds.
  AppLock::setSignOutRetry(10ms);
  int tries = 0;
  // The flag is noted inside the callback because it is already down again by the time the check
  // returns.
  std::vector<bool> coveredOnEachTry;
  AppLock::onTooManyWrong = [&tries, &coveredOnEachTry]() {
    coveredOnEachTry.push_back(AppLock::signingOut().value());
    return countCall(&tries, 3);
  };
  lockWith("1234", 60, 9);
  // The check does not return until a sign-out has finished, so all three tries have been made
  // when the wait ends.
  EXPECT_FALSE(test::wait(AppLock::check("0000")));
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(coveredOnEachTry, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(AppLock::signingOut().value());
  EXPECT_FALSE(AppLock::signOutFailed().value());

  // No sign-out in place yet (the session is still being opened): covered until one is.
  lockWith("1234", 60, 9);
  // Taken away before the check starts, so the sign-out has nothing to call: signOutFailed goes up
  // while the check itself stays pending.
  AppLock::onTooManyWrong = nullptr;
  auto pending = AppLock::check("0000");
  ASSERT_TRUE(test::waitUntil([] { return AppLock::signOutFailed().value(); }));
  EXPECT_TRUE(AppLock::signingOut().value());
  tries = 0;
  // Installed while the retries are going on. The pending check picks it up, which shows that the
  // callback is looked up anew for a retry and not kept from the first one.
  AppLock::onTooManyWrong = [&tries]() { return countCall(&tries); };
  EXPECT_FALSE(test::wait(std::move(pending)));
  EXPECT_EQ(tries, 1);
  EXPECT_FALSE(AppLock::signingOut().value());

  // Closed while the sign-out keeps failing: the lock stays stored with its full count, so the next start
  // is covered from the load and signs out once a sign-out is in place.
  lockWith("1234", 60, 9);
  AppLock::onTooManyWrong = nullptr;
  auto unfinished = AppLock::check("0000");
  ASSERT_TRUE(test::waitUntil([] { return AppLock::signOutFailed().value(); }));
  EXPECT_EQ(stored()["wrong"], 10);
  AppLock::resetForTests();  // the app closes
  // The reset must let the retrying check come to an end by itself. It is awaited before load(),
  // so that it is not still running when the new start begins.
  test::wait(std::move(unfinished));
  test::wait(AppLock::load());
  EXPECT_TRUE(AppLock::locked().value());
  EXPECT_TRUE(AppLock::signingOut().value());
  tries = 0;
  AppLock::onTooManyWrong = [&tries]() { return countCall(&tries); };
  // load() only covers the app; the sign-out starts here, after the callback is in place. There is
  // no task to await, so the test watches signingOut go down.
  AppLock::resumeSignOut();
  ASSERT_TRUE(test::waitUntil([] { return !AppLock::signingOut().value(); }));
  EXPECT_EQ(tries, 1);
  // A default Json is null, so this means the entry is there and holds "null"; a missing entry
  // would read as "absent".
  EXPECT_EQ(stored(), Json());
  EXPECT_FALSE(AppLock::locked().value());
}

// Turning the lock off writes "null" before memory forgets the record: a refused write leaves the lock
// on in both, and the settings page still offers to turn it off.
TEST_F(AppLockTest, ARefusedTurnOffLeavesTheLockOnInStorageAndInMemory) {
  test::wait(AppLock::turnOn("1234", 300, false));
  const Json before = stored();
  // Makes storage turn down writes to this key until the set is cleared, further down.
  storage->refused.insert("set_applock");
  EXPECT_THROW(test::wait(AppLock::turnOff()), VaultError);
  EXPECT_TRUE(AppLock::isOn());
  EXPECT_EQ(stored(), before);

  Navigator navigator;
  navigator.open(new ZvPage);
  auto* page = new AppLockScreen;
  auto result = navigator.push(page);
  page->findChild<QAbstractButton*>("zvTurnOffLock")->click();
  // The click only starts the work. The bar appearing is the sign that the refused write has come
  // back and been reported.
  ASSERT_TRUE(test::waitUntil([&] { return navigator.window()->findChild<QLabel*>("zvSayBar") != nullptr; }));
  // Children waiting for deletion are still found by name. They are removed first, so the button
  // found next is one that stays.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(navigator.top(), page);
  EXPECT_NE(page->findChild<QAbstractButton*>("zvTurnOffLock"), nullptr);
  EXPECT_TRUE(AppLock::isOn());

  storage->refused.clear();
  // Looked up again instead of keeping a pointer from before, as the page may have replaced its
  // widgets since. This time the write goes through, so the page closes with true.
  page->findChild<QAbstractButton*>("zvTurnOffLock")->click();
  EXPECT_EQ(test::wait(std::move(result)), QVariant(true));
  EXPECT_FALSE(AppLock::isOn());
  EXPECT_EQ(storage->entries["set_applock"], "null");
}

TEST_F(AppLockTest, ARecordThatCannotBeReadNeverOpens) {
  test::wait(AppLock::turnOn("1234", 60, false));
  const Json good = stored();
  // A row spoils a single field of a good record. Since the PIN tried below is the right one, a
  // refusal can come only from the damage.
  const struct {
    const char* name;
    const char* key;
    Json value;
  } cases[] = {
      {"salt not Base64", "salt", "not*base64"},
      {"hash not Base64", "hash", "%%%%"},
      {"salt a number", "salt", 1234},
      {"hash missing", "hash", nullptr},
      {"salt empty", "salt", ""},
      {"hash of another length", "hash", "AAAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json bad = good;
    // A null in the table means leaving the key out altogether, not storing JSON null under it.
    if (c.value.is_null())
      bad.erase(c.key);
    else
      bad[c.key] = c.value;
    setStored(bad);
    test::wait(AppLock::load());
    EXPECT_FALSE(test::wait(AppLock::check("1234")));
    EXPECT_TRUE(AppLock::locked().value());
    // An unreadable record still costs a try. The count is 1 in each case, not rising, because the
    // good copy was taken with wrong at 0.
    EXPECT_EQ(stored()["wrong"], 1);
  }
}

TEST_F(AppLockTest, DelayAndBioAreStoredOnlyWhileOn) {
  // With the lock off the setters must neither fail nor create a record: an entry holding a map
  // would count as a lock at the next load.
  test::wait(AppLock::setDelay(300));
  test::wait(AppLock::setBio(true));
  EXPECT_EQ(storage->entries.count("set_applock"), 0u);

  test::wait(AppLock::turnOn("1234", 60, false));
  test::wait(AppLock::setDelay(1800));
  test::wait(AppLock::setBio(true));
  EXPECT_EQ(stored()["delay"], 1800);
  EXPECT_EQ(stored()["bio"], true);
  EXPECT_TRUE(AppLock::bio());
  EXPECT_EQ(AppLock::delay(), 1800);
  EXPECT_THROW(test::wait(AppLock::setDelay(-5)), std::invalid_argument);

  test::wait(AppLock::turnOff());
  EXPECT_EQ(storage->entries["set_applock"], "null");
  EXPECT_FALSE(AppLock::bio());
}

TEST_F(AppLockTest, BiometricsNeedSupportACheckAndAnEnrolledKind) {
  EXPECT_FALSE(test::wait(AppLock::canBio())) << "no plugin";
  // The first row meets all three conditions and the others miss just one, so no condition can be
  // dropped without a row failing.
  const struct {
    bool supported, biometrics;
    QStringList kinds;
    bool can;
  } cases[] = {
      {true, true, {"fingerprint"}, true},
      {false, true, {"fingerprint"}, false},
      {true, false, {"fingerprint"}, false},
      {true, true, {}, false},
  };
  for (const auto& c : cases) {
    auto auth = std::make_shared<FakeAuth>();
    auth->supported = c.supported;
    auth->biometrics = c.biometrics;
    auth->kinds = c.kinds;
    AppLock::setAuth(auth);
    EXPECT_EQ(test::wait(AppLock::canBio()), c.can);
  }
}

TEST_F(AppLockTest, TryBioUnlocksResetsTheCountAndIgnoresItsOwnLifecycle) {
  auto auth = std::make_shared<FakeAuth>();
  AppLock::setAuth(auth);
  // The delay of 0 makes any trip that is counted lock on return, which the end of the test relies
  // on. The count of 4 makes the later reset to 0 visible.
  lockWith("1234", 0, 4);
  EXPECT_FALSE(test::wait(AppLock::tryBio())) << "bio is off";
  EXPECT_EQ(auth->prompts, 0);

  test::wait(AppLock::setBio(true));
  auth->answer = false;
  EXPECT_FALSE(test::wait(AppLock::tryBio()));
  EXPECT_TRUE(AppLock::locked().value());
  auth->answer = true;
  // A prompt that throws must look like a refusal to the caller, and must still lower the busy
  // flag, or no later prompt could start.
  auth->throws = true;
  EXPECT_FALSE(test::wait(AppLock::tryBio()));
  EXPECT_FALSE(AppLock::bioBusy());

  auth->throws = false;
  EXPECT_TRUE(test::wait(AppLock::tryBio()));
  EXPECT_FALSE(AppLock::locked().value());
  EXPECT_EQ(stored()["wrong"], 0);

  // While a prompt runs, a second one does not start, and the window changes the prompt itself
  // causes are not a trip to the background ("right away" would lock otherwise).
  auth->answer = false;
  auth->gated = true;
  // The promise has to be started before the prompt waits on its future.
  auth->gate.start();
  auto prompt = AppLock::tryBio();
  EXPECT_TRUE(AppLock::bioBusy());
  EXPECT_FALSE(test::wait(AppLock::tryBio()));
  // Refused, failed, accepted and the one now waiting make 4; the attempt made during the wait
  // adds none.
  EXPECT_EQ(auth->prompts, 4);
  AppLock::hidden();
  clockNow += 10s;
  auth->gate.finish();
  EXPECT_FALSE(test::wait(std::move(prompt)));
  EXPECT_FALSE(AppLock::bioBusy());
  // The prompt is over, so this return is judged as usual. The 10 s would lock with a delay of 0
  // if hidden() had left a mark during the prompt.
  AppLock::shown();
  EXPECT_FALSE(AppLock::locked().value());
}

// ---- the screens ----

QAbstractButton* keyOf(QWidget* screen, const QString& key) {
  for (auto* b : screen->findChildren<QAbstractButton*>("zvLockKey"))
    if (b->property("key").toString() == key) return b;
  // No such key on the keypad; tap() turns this into a failure that names the key.
  return nullptr;
}

// Keys are separated by spaces because "ok" is one key with two letters. A missing key ends this
// helper but not the test that called it.
void tap(QWidget* screen, const QString& keys) {
  for (const QString& key : keys.split(' ', Qt::SkipEmptyParts)) {
    QAbstractButton* b = keyOf(screen, key);
    ASSERT_NE(b, nullptr) << key.toStdString();
    b->click();
  }
}

TEST_F(AppLockTest, KeypadTakesFourToEightDigits) {
  _LockScreen screen;
  EXPECT_EQ(screen.findChildren<QAbstractButton*>("zvLockKey").size(), 12);
  // Backspace on an empty keypad does nothing, "ok" with three digits starts no check, and a ninth
  // digit is dropped.
  const struct {
    const char* keys;
    const char* digits;
  } cases[] = {
      {"<", ""},
      {"1 2 3 ok", "123"},
      {"1 2 3 4 5 6 7 8 9", "12345678"},
      {"1 2 < 3", "13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    while (!screen.digits().isEmpty()) screen._press("<");
    tap(&screen, c.keys);
    EXPECT_EQ(screen.digits(), c.digits);
    EXPECT_FALSE(screen.busy());
    // Four dots are shown even for fewer digits, and above that one for each digit: "13" gives 4
    // and "12345678" gives 8.
    EXPECT_EQ(screen.findChild<QWidget*>("zvLockDots")->property("dots").toInt(), qMax(4, int(qstrlen(c.digits))));
  }
  // The keyboard works the keypad too.
  while (!screen.digits().isEmpty()) screen._press("<");
  // After 4, 2 and 7 the Backspace takes out the 7, and the letter is ignored, which leaves "42".
  QTest::keyClicks(&screen, "42");
  QTest::keyClick(&screen, Qt::Key_7);
  QTest::keyClick(&screen, Qt::Key_Backspace);
  QTest::keyClick(&screen, Qt::Key_A);
  EXPECT_EQ(screen.digits(), "42");
}

// A page with typed text, under the navigator, under the gate.
struct GatedApp {
  GatedApp() {
    auto* page = new ZvPage;
    field = new QLineEdit(page);
    (new QVBoxLayout(page))->addWidget(field);
    navigator->open(page);
    window.resize(500, 800);
    (new QVBoxLayout(&window))->addWidget(gate);
    window.show();
    field->setFocus();
    // Typed as key events rather than set as text, so that with the lock already on the typing
    // lands on the keypad. The test of a locked start depends on this.
    QTest::keyClicks(field, "half a message");
  }
  QWidget window;
  Navigator* navigator = new Navigator;
  // Members are initialised in the order they are declared, so this must stay below navigator,
  // which it takes. Adding it to the layout makes the window its parent, and the window then
  // deletes it.
  AppLockGate* gate = new AppLockGate(navigator);
  QLineEdit* field = nullptr;
};

TEST_F(AppLockTest, KeypadUnlocksOverAPageThatKeepsItsText) {
  GatedApp app;
  lockWith("2468");
  _LockScreen* lock = app.gate->lockScreen();
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->isVisible());
  EXPECT_EQ(lock->geometry(), app.window.rect()) << "the keypad covers the whole window";

  // Keys aimed at the page go to the keypad; the page's text stays as it was.
  QTest::keyClick(app.field, Qt::Key_5);
  QTest::keyClick(app.field, Qt::Key_Backspace);
  EXPECT_EQ(app.field->text(), "half a message");
  EXPECT_TRUE(lock->digits().isEmpty());

  // A wrong PIN: the message stays while new digits are typed.
  tap(lock, "1 1 1 1 ok");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock->busy(); }, 10000));
  const QString wrong = "Wrong PIN. 9 tries left before this phone is signed out.";
  EXPECT_EQ(lock->message(), wrong);
  tap(lock, "2 4");
  EXPECT_EQ(lock->message(), wrong);
  // Together with the 2 and 4 typed above this makes 2468, the right PIN.
  tap(lock, "6 8 ok");

  // The check runs off the UI thread: the keypad shows its spinner, ignores keys and stays responsive.
  EXPECT_TRUE(lock->busy());
  EXPECT_TRUE(lock->findChild<QWidget*>("zvLockSpinner")->isVisible());
  EXPECT_TRUE(AppLock::locked().value());
  tap(lock, "9");
  EXPECT_EQ(lock->digits(), "2468");
  bool ticked = false;
  // A zero timer fires only when the event loop gets a turn, so it would not tick if the
  // derivation blocked this thread.
  QTimer::singleShot(0, [&ticked] { ticked = true; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(ticked);

  ASSERT_TRUE(QTest::qWaitFor([] { return !AppLock::locked().value(); }, 10000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(app.gate->lockScreen(), nullptr);
  EXPECT_EQ(app.field->text(), "half a message");
  EXPECT_EQ(stored()["wrong"], 0);
  QTest::keyClicks(app.field, "!");
  EXPECT_EQ(app.field->text(), "half a message!") << "the page takes keys again";
}

TEST_F(AppLockTest, AStartWithTheLockOnShowsTheKeypadAtOnce) {
  // Locked before the gate exists, so the gate has to look at the present state when it is made
  // and not only wait for a change.
  lockWith("2468", 1800);
  GatedApp app;
  _LockScreen* lock = app.gate->lockScreen();
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->isVisible());
  // The keypad is a child of the window, not of the gate, so it can cover everything in the
  // window.
  EXPECT_EQ(lock->parentWidget(), &app.window);
  EXPECT_EQ(lock->geometry(), app.window.rect());
  EXPECT_EQ(app.field->text(), "") << "typing went to the keypad, not the page";
}

TEST_F(AppLockTest, KeypadStaysAboveWindowsAndTheShortBar) {
  GatedApp app;
  lockWith("2468");
  _LockScreen* lock = app.gate->lockScreen();
  ASSERT_NE(lock, nullptr);
  _say(app.field, QStringLiteral("Something happened"));
  auto* content = new QLabel("a window");
  auto shown = ZvLayer::show(app.field, content);
  QCoreApplication::processEvents();
  const auto stack = app.window.children();
  // Qt keeps child widgets in stacking order, so the last one is on top.
  EXPECT_EQ(stack.last(), lock) << "the keypad is raised above what shows later";
  ZvLayer::close(content);
  test::wait(std::move(shown));
}

TEST_F(AppLockTest, MinimisingOrHidingTheWindowIsTheBackgroundLosingFocusIsNot) {
  GatedApp app;
  test::wait(AppLock::turnOn("1234", 60, false));

  // Only losing focus: never locks.
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(&app.window, &deactivate);
  clockNow += 600s;
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(&app.window, &activate);
  EXPECT_FALSE(AppLock::locked().value());

  // Minimised past the delay, then restored: locked.
  app.window.setWindowState(Qt::WindowMinimized);
  clockNow += 61s;
  app.window.setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(AppLock::locked().value());
  EXPECT_NE(app.gate->lockScreen(), nullptr);

  // Hidden and shown again before the delay: stays as it is.
  AppLock::locked().setValue(false);
  app.window.hide();
  clockNow += 59s;
  app.window.show();
  EXPECT_FALSE(AppLock::locked().value());
  // The second trip is measured from its own start: 59 s left the app open, 60 s reaches the delay
  // and locks.
  app.window.hide();
  clockNow += 60s;
  app.window.show();
  EXPECT_TRUE(AppLock::locked().value());
}

// The settings page.
struct SettingsCase {
  const char* name;
  const char* pin;
  const char* again;
  const char* error;  // empty: the lock turns on with the trimmed PIN
};

TEST_F(AppLockTest, SettingsPageChecksTheTwoPinsBeforeTurningOn) {
  const SettingsCase cases[] = {
      {"trimmed", "  1234 ", " 1234  ", ""},
      {"eight digits", "12345678", "12345678", ""},
      {"a letter", "12a4", "12a4", "The PIN is 4 to 8 numbers."},
      {"three digits", "123", "123", "The PIN is 4 to 8 numbers."},
      {"not the same", "1234", "1243", "The two PINs are not the same."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storage->entries.clear();
    // A case that succeeds leaves the lock on, and with it on the page has no field for a new PIN.
    AppLock::resetForTests();
    Navigator navigator;
    navigator.open(new ZvPage);
    auto* page = new AppLockScreen;
    auto result = navigator.push(page);
    QPointer<AppLockScreen> alive(page);
    page->findChild<QLineEdit*>("zvNewPin")->setText(c.pin);
    page->findChild<QLineEdit*>("zvPinAgain")->setText(c.again);
    page->findChild<QAbstractButton*>("zvTurnOnLock")->click();
    if (*c.error) {
      EXPECT_EQ(page->error(), c.error);
      EXPECT_FALSE(AppLock::isOn());
      EXPECT_EQ(storage->entries.count("set_applock"), 0u);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      auto* shown = page->findChild<QLabel*>("zvLockError");
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->text(), c.error);
      // Closes the page by hand, since an error leaves it open, and lets the pushed result end
      // before the navigator is destroyed.
      page->finish();
      test::wait(std::move(result));
      continue;
    }
    EXPECT_EQ(test::wait(std::move(result)), QVariant(true));
    EXPECT_TRUE(AppLock::isOn());
    EXPECT_EQ(stored()["delay"], 60) << "the default delay";
    const QString trimmed = QString(c.pin).trimmed();
    // Read back from storage and checked with the trimmed PIN, which proves that the spaces did
    // not go into the hash.
    test::wait(AppLock::load());
    EXPECT_TRUE(test::wait(AppLock::check(trimmed)));
  }
}

TEST_F(AppLockTest, SettingsPageWithoutBiometricsHidesTheSwitchAndStoresBioOff) {
  auto auth = std::make_shared<FakeAuth>();
  auth->supported = false;
  AppLock::setAuth(auth);
  Navigator navigator;
  navigator.open(new ZvPage);
  auto* page = new AppLockScreen;
  auto result = navigator.push(page);
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->bioOffered());
  EXPECT_EQ(page->findChild<QWidget*>("zvBioRow"), nullptr);
  // Set although the switch is not offered. The record must still say false, so the page cannot
  // simply store the switch as it stands.
  page->setBioSwitch(true);
  page->chooseDelay(0);
  EXPECT_EQ(storage->entries.count("set_applock"), 0u) << "off: choices wait for turning on";
  page->findChild<QLineEdit*>("zvNewPin")->setText("1357");
  page->findChild<QLineEdit*>("zvPinAgain")->setText("1357");
  // Started without waiting for it; the page's own result, awaited next, tells when it is done.
  launch(page->_turnOn());
  EXPECT_EQ(test::wait(std::move(result)), QVariant(true));
  EXPECT_EQ(stored()["bio"], false);
  EXPECT_EQ(stored()["delay"], 0);
}

TEST_F(AppLockTest, SettingsPageWhileOnStoresChoicesAtOnceAndTurnsOff) {
  auto auth = std::make_shared<FakeAuth>();
  AppLock::setAuth(auth);
  test::wait(AppLock::turnOn("1234", 300, false));
  Navigator navigator;
  navigator.open(new ZvPage);
  auto* page = new AppLockScreen;
  auto result = navigator.push(page);
  EXPECT_EQ(page->chosenDelay(), 300);
  // Whether biometrics can be used is answered by a task, so the switch may come only after the
  // page is up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->bioOffered(); }, 5000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* toggle = page->findChild<QAbstractButton*>("zvBioSwitch");
  ASSERT_NE(toggle, nullptr);
  toggle->click();
  // Nothing is awaited between the click and this look: with storage in memory, the write is done
  // before click() returns.
  EXPECT_EQ(stored()["bio"], true);
  for (auto* chip : page->findChildren<QAbstractButton*>("zvDelayChip"))
    if (chip->property("seconds").toInt() == 1800) chip->click();
  EXPECT_EQ(stored()["delay"], 1800);
  EXPECT_EQ(page->findChild<QLineEdit*>("zvNewPin"), nullptr);

  page->findChild<QAbstractButton*>("zvTurnOffLock")->click();
  EXPECT_EQ(test::wait(std::move(result)), QVariant(true));
  EXPECT_EQ(storage->entries["set_applock"], "null");
  EXPECT_FALSE(AppLock::isOn());
}

TEST_F(AppLockTest, TheRowInAWindowOpensThePageOnTheAppNavigator) {
  ZelvoranApp root;
  root.resize(900, 700);
  root.show();
  root.navigator()->open(new ZvPage);
  auto* pane = new QWidget;
  auto* row = new AppLockRow(pane);
  (new QVBoxLayout(pane))->addWidget(row);
  EXPECT_EQ(row->subtitle(), "Off: ask for a PIN to open Zelvoran");
  auto window = ZvLayer::show(root.navigator(), pane);
  row->click();
  test::wait(std::move(window));  // the window closes so the page is not under it
  // The page must open on the app's navigator although the row sat in a window above it.
  ASSERT_NE(qobject_cast<AppLockScreen*>(root.navigator()->top()), nullptr);
  root.navigator()->top()->finish();
  QCoreApplication::processEvents();
}

TEST_F(AppLockTest, ScreensSpeakSwahiliInTheDarkLook) {
  // Set before the widgets are made, so the texts checked are the ones they are built with.
  appLanguage().setValue("sw");
  appTheme().setValue("dark");
  lockWith("1234");
  _LockScreen lock;
  EXPECT_EQ(lock.findChild<QLabel*>("zvLockTitle")->text(), "Zelvoran imefungwa");
  lock.resize(420, 760);
  // grab() paints a widget that was never shown, so the drawing code runs in the dark look.
  EXPECT_FALSE(lock.grab().isNull());
  AppLockScreen page;
  QStringList texts;
  for (auto* label : page.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Kufuli ya app"));
  EXPECT_TRUE(texts.contains("Ifunge"));
  AppLockRow row;
  EXPECT_EQ(row.subtitle(), "Imewashwa: PIN inafungua Zelvoran kwenye simu hii");
  // SetUp resets these for this fixture only; other tests in the same process would otherwise
  // inherit Swahili and the dark look.
  appLanguage().setValue("en");
  appTheme().setValue("light");
}

}  // namespace
}  // namespace zv
