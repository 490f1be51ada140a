#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "base/app_time.h"
#include "chat_core/chat_core.h"
#include "dev_server.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "account/native_kdf.h"
#include "qt_print.h"
#include "ui/account/login.h"
#include "ui/account/app_lock.h"
#include "ui/kit/frame.h"
#include "ui/kit/wallpaper.h"
#include "ui/home/home_shell.h"
#include "ui/root.h"
#include "ui/start.h"
#include "ui/thread/thread_pane.h"
#include "ui/startup.h"
#include "account/vault.h"
#include "main_menu_helpers.h"
#include "wait.h"
#include "zv_crypto/zv_crypto.h"
#include "time_zone.h"

namespace zv {
namespace {

using dev::Json;
using dev::Reply;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = std::make_shared<test::MemoryStorage>();
    Vault::setStorage(storage_);
    identity_ = ZvCrypto::generateIdentity();
    serverKey_ = identity_.publicKey;
    server_.addSession("tok-1", "u1");
    server_.handle("api", "bootstrap", [this](const dev::Request&) {
      return Reply::ok({{"me", {{"id", "u1"}, {"name", "Asha"}, {"public_key", serverKey_.toStdString()}}}});
    });
    server_.handle("app_auth", "logout", [](const dev::Request&) { return Reply::ok(); });
    ASSERT_GT(server_.start(), 0);
    startup_ = std::make_unique<AppStartup>(&nav_, QString::fromStdString(server_.baseUrl()));
  }

  void TearDown() override {
    startup_.reset();
    server_.stop();
    AppLock::onTooManyWrong = nullptr;
    Vault::setStorage(nullptr);
  }

  void saveSession() { test::wait(Vault::save("tok-1", "u1", identity_.privateKey)); }

  // Runs the first screen's routine and lets the new top page settle.
  void begin() {
    test::wait(startup_->_begin());
    QCoreApplication::processEvents();
  }

  template <class Page>
  bool topIs() {
    return test::waitUntil([&] { return qobject_cast<Page*>(nav_.top()) != nullptr; });
  }

  // The shell has loaded and made its first poll: no request of it is left open.
  bool shellLoaded() {
    return test::waitUntil([&] {
      HomeShell* shell = startup_->shell();
      return shell && shell->loaded() && !shell->state()._polling;
    });
  }

  dev::DevServer server_;
  std::shared_ptr<test::MemoryStorage> storage_;
  ZvIdentity identity_;
  QString serverKey_;
  Navigator nav_;
  std::unique_ptr<AppStartup> startup_;
};

TEST_F(StartupTest, VersionCheckDecidesBetweenUpdateAndSession) {
  struct Case {
    const char* what;
    std::optional<std::string> versionBody;  // nullopt: the built-in answer (min_build 1)
    int status;
    bool update;
  };
  const Case cases[] = {
      {"min_build 1", std::nullopt, 200, false},
      {"no min_build", R"({"success":true})", 200, false},
      {"null min_build", R"({"success":true,"min_build":null})", 200, false},
      {"min_build 2", R"({"success":true,"min_build":2})", 200, true},
      {"min_build 1.9 is cut to 1", R"({"success":true,"min_build":1.9})", 200, false},
      {"server failure is skipped", R"({"success":false})", 500, false},
  };
  for (const auto& c : cases) {
    server_.clearControls();
    if (c.versionBody) server_.control("app_auth", "version", dev::Control::answer(c.status, *c.versionBody));
    begin();
    if (c.update)
      EXPECT_TRUE(topIs<UpdateScreen>()) << c.what;
    else
      EXPECT_TRUE(topIs<LoginScreen>()) << c.what;
  }
}

// The logo is in place from the first turn, for a window that has to show before the first screen.
TEST_F(StartupTest, TheLogoPageIsInPlaceBeforeTheFirstFrameAndTheStartGoesOn) {
  QCoro::Task<> started = startup_->start();
  EXPECT_NE(qobject_cast<StartScreen*>(nav_.top()), nullptr);
  test::wait(std::move(started));
  EXPECT_TRUE(topIs<LoginScreen>());
}

TEST_F(StartupTest, SavedSessionOpensTheShellEvenWithoutConnectionForTheVersion) {
  saveSession();
  server_.control("app_auth", "version", dev::Control::dropped(dev::Control::Drop::BeforeReading));
  begin();
  ASSERT_TRUE(topIs<HomeShell>());
  ASSERT_TRUE(shellLoaded());
  EXPECT_EQ(startup_->shell()->core().userId(), "u1");
  EXPECT_EQ(nav_.depth(), 1);
}

TEST_F(StartupTest, IncompleteOrUnreadableSessionsLeadToSignIn) {
  test::wait(Vault::save("tok-1", "u1", identity_.privateKey));
  test::wait(storage_->remove("token"));
  begin();
  EXPECT_TRUE(topIs<LoginScreen>());

  // A stored key that is not a private key: sign in again rather than a start that never ends.
  test::wait(Vault::save("tok-1", "u1", QByteArray("not a key")));
  begin();
  EXPECT_TRUE(topIs<LoginScreen>());
}

TEST_F(StartupTest, AnEmptyServerKeyPassesTheKeyCheck) {
  serverKey_.clear();
  saveSession();
  begin();
  ASSERT_TRUE(shellLoaded());
  EXPECT_EQ(server_.count("app_auth", "logout"), 0);
  EXPECT_TRUE(topIs<HomeShell>());
}

enum class Trigger { User, SignInFlag, KeyMismatch, TooManyWrongPins };

class SignOutTest : public StartupTest, public ::testing::WithParamInterface<Trigger> {};

TEST_P(SignOutTest, EndsTheSessionAndKeepsSettings) {
  test::wait(Vault::saveLanguage("en"));
  test::wait(Vault::saveSetting("theme", "dark"));
  saveSession();
  switch (GetParam()) {
    case Trigger::SignInFlag:
      server_.control("api", "bootstrap", dev::Control::answer(200, R"({"success":false,"signin":true})"));
      break;
    case Trigger::KeyMismatch:
      serverKey_ = ZvCrypto::generateIdentity().publicKey;
      break;
    default:
      break;
  }
  begin();
  ASSERT_TRUE(topIs<HomeShell>());
  if (GetParam() == Trigger::User) {
    ASSERT_TRUE(shellLoaded());
    QTest::mouseClick(test::signOutButton(startup_->shell()), Qt::LeftButton);
  } else if (GetParam() == Trigger::TooManyWrongPins) {
    ASSERT_TRUE(shellLoaded());
    ASSERT_TRUE(AppLock::onTooManyWrong);
    EXPECT_TRUE(test::wait(AppLock::onTooManyWrong()));
  }
  EXPECT_TRUE(topIs<LoginScreen>());
  EXPECT_TRUE(test::waitUntil([&] { return server_.count("app_auth", "logout") == 1; }));
  EXPECT_FALSE(test::wait(Vault::read()).has_value());
  EXPECT_EQ(test::wait(Vault::language()), QString("en"));
  EXPECT_EQ(test::wait(Vault::setting("theme")), QString("dark"));
}

INSTANTIATE_TEST_SUITE_P(Triggers, SignOutTest,
                         ::testing::Values(Trigger::User, Trigger::SignInFlag, Trigger::KeyMismatch,
                                           Trigger::TooManyWrongPins));

TEST_F(StartupTest, SignOutWithoutTheServerStillSignsOutLocally) {
  saveSession();
  begin();
  ASSERT_TRUE(shellLoaded());
  server_.control("app_auth", "logout", dev::Control::dropped(dev::Control::Drop::BeforeReading));
  QTest::mouseClick(test::signOutButton(startup_->shell()), Qt::LeftButton);
  EXPECT_TRUE(topIs<LoginScreen>());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !test::wait(Vault::read()).has_value(); }, 5000));
}

// A keyring that refuses to let go of the session: the shell stays usable, says why, and a second try
// after the keyring gives way signs out.
TEST_F(StartupTest, ASignOutTheKeyringRefusesLeavesTheShellUsableAndCanBeTriedAgain) {
  appLanguage().setValue("en");
  saveSession();
  begin();
  ASSERT_TRUE(shellLoaded());
  HomeShell* shell = startup_->shell();
  storage_->refused.insert("token");
  QTest::mouseClick(test::signOutButton(shell), Qt::LeftButton);
  QLabel* bar = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (bar = nav_.findChild<QLabel*>("zvSayBar")) != nullptr; }, 5000));
  EXPECT_EQ(bar->text(),
            "You are still signed in: this computer's keyring would not remove your sign-in. Unlock the keyring, "
            "then log out again.");
  EXPECT_EQ(nav_.top(), shell);
  EXPECT_FALSE(shell->core().closed());
  EXPECT_TRUE(shell->core().keepingKeys());
  EXPECT_TRUE(test::wait(Vault::read()).has_value());

  storage_->refused.clear();
  QTest::mouseClick(test::signOutButton(shell), Qt::LeftButton);
  EXPECT_TRUE(topIs<LoginScreen>());
  EXPECT_FALSE(test::wait(Vault::read()).has_value());
}

// A save of the chat keys the load opened is on its way when the user signs out. Whether the keyring
// lets it land while the sign-out waits for it, or only once the sign-out has stopped waiting, no chat
// key of the ended session is left in the keyring.
enum class HeldSave { LandsWhileSignOutWaits, LandsAfterSignOutWentOn };

class KeptKeysSignOutTest : public StartupTest, public ::testing::WithParamInterface<HeldSave> {
 protected:
  // The bootstrap brings a sealed chat with one message: the load opens the chat's key and keeps it.
  void sealedChat() {
    const ZvIdentity peer = ZvCrypto::generateIdentity();
    const QByteArray key = ZvCrypto::randomBytes(32);
    const std::string wrapped =
        ZvCrypto::wrapChatKey(key, ZvCrypto::privateScalar(peer.privateKey), identity_.publicKey).toStdString();
    const std::string body =
        ZvCrypto::encryptMessage(key, "c-1", "u2", Json{{"t", "text"}, {"text", "Habari"}}, 1).toStdString();
    const Json other{{"id", "u2"}, {"name", "Baraka"}, {"public_key", peer.publicKey.toStdString()}};
    server_.handle("api", "bootstrap", [this, wrapped, body, other](const dev::Request&) {
      const Json chat{{"id", "c-1"},         {"type", "direct"},        {"e2e", true},
                      {"key_version", 1},    {"wrapped_key", wrapped},  {"wrapped_by_key", other["public_key"]},
                      {"my_role", "member"}, {"sort_at", "2024-05-01T06:30:00.000Z"}, {"other", other}};
      const Json message{{"id", "1"},          {"conversation_id", "c-1"}, {"type", "encrypted"},
                         {"body", body},       {"sender_id", "u2"},        {"sender_name", "Baraka"},
                         {"created_at", "2024-05-01T06:30:00.000Z"}};
      return Reply::ok({{"me", {{"id", "u1"}, {"name", "Asha"}, {"public_key", serverKey_.toStdString()}}},
                        {"conversations", Json::array({chat})},
                        {"messages", Json::array({message})}});
    });
  }
};

TEST_P(KeptKeysSignOutTest, NoChatKeyOfTheEndedSessionStaysInTheKeyring) {
  sealedChat();
  auto held = std::make_shared<test::HeldWriteStorage>(storage_, "chat_keys");
  Vault::setStorage(held);
  saveSession();
  begin();
  ASSERT_TRUE(shellLoaded());
  ASSERT_TRUE(test::waitUntil([&] { return held->begun() == 1; })) << "the load keeps the key it opened";
  const std::shared_ptr<ChatCore> core = startup_->shell()->core().shared_from_this();
  std::optional<ManualTime> time;
  if (GetParam() == HeldSave::LandsAfterSignOutWentOn) setAppTime(&time.emplace());

  QTest::mouseClick(test::signOutButton(startup_->shell()), Qt::LeftButton);
  // The sign-out goes as far as it goes while the keyring holds the write.
  ASSERT_TRUE(test::waitUntil([&] { return !core->keepingKeys() || qobject_cast<LoginScreen*>(nav_.top()); }));
  if (time) {
    time->advance(std::chrono::minutes(1));
    ASSERT_TRUE(topIs<LoginScreen>()) << "the sign-out does not wait for the keyring for ever";
    EXPECT_EQ(held->landed(), 0);
  }
  held->release();
  EXPECT_TRUE(topIs<LoginScreen>());
  ASSERT_TRUE(test::waitUntil([&] { return held->landed() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(std::any_of(storage_->written.begin(), storage_->written.end(),
                          [](const auto& write) { return write.first == "chat_keys"; }))
      << "the held save landed";
  EXPECT_EQ(storage_->entries.count("chat_keys"), 0u) << "a chat key was written back after the sign-out";
  EXPECT_FALSE(test::wait(Vault::read()).has_value());
  setAppTime(nullptr);
}

INSTANTIATE_TEST_SUITE_P(HeldSaves, KeptKeysSignOutTest,
                         ::testing::Values(HeldSave::LandsWhileSignOutWaits, HeldSave::LandsAfterSignOutWentOn),
                         [](const ::testing::TestParamInfo<HeldSave>& info) {
                           return info.param == HeldSave::LandsWhileSignOutWaits ? "LandsWhileSignOutWaits"
                                                                                 : "LandsAfterSignOutWentOn";
                         });

// After the tenth wrong PIN the keypad stays up and says the phone is being signed out until the sign-in
// page is in place; if the sign-out does not finish it stays and tries again. At no moment is any part
// of the account's chats on screen.
enum class SignOutGoes { Slowly, FailingFirst };

class TenthPinTest : public StartupTest, public ::testing::WithParamInterface<SignOutGoes> {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    appLanguage().setValue("en");
    AppLock::resetForTests();
    AppLock::setSignOutRetry(std::chrono::milliseconds(50));
    startup_ = std::make_unique<AppStartup>(root_.navigator(), QString::fromStdString(server_.baseUrl()));
    root_.resize(1200, 800);
    root_.show();
  }
  void TearDown() override {
    probe_.reset();
    StartupTest::TearDown();
    AppLock::resetForTests();
  }

  // A chat (the shell with its list, or an open conversation) that shows, with no keypad over the
  // whole window in front of it.
  bool chatOnScreen() {
    _LockScreen* lock = root_.findChild<AppLockGate*>()->lockScreen();
    const bool covered = lock && lock->isVisible() && lock->geometry() == root_.rect() &&
                         root_.children().last() == lock;
    for (QWidget* w : root_.findChildren<QWidget*>()) {
      const bool chat = qobject_cast<HomeShell*>(w) || qobject_cast<ThreadPane*>(w);
      if (chat && w->isVisible() && (!covered || AppLock::signingOut().value())) return true;
    }
    return false;
  }

  QString lockMessage() {
    _LockScreen* lock = root_.findChild<AppLockGate*>()->lockScreen();
    auto* label = lock ? lock->findChild<QLabel*>("zvLockMessage") : nullptr;
    return label && label->isVisible() ? label->text() : QString();
  }

  ZelvoranApp root_;
  std::unique_ptr<QObject> probe_;
};

TEST_P(TenthPinTest, TheKeypadCoversTheAppUntilSignOutHasFinished) {
  saveSession();
  test::wait(AppLock::turnOn("2468", 60, false));
  Json record = parseJson(storage_->entries["set_applock"].toUtf8()).value();
  record["wrong"] = 9;
  storage_->entries["set_applock"] = QString::fromUtf8(dumpJson(record));
  test::wait(AppLock::load());
  test::wait(startup_->_begin());
  ASSERT_TRUE(shellLoaded());
  ASSERT_TRUE(startup_->shell()->isVisible()) << "the shell is there, under the keypad";

  // Every turn of the event loop from here on looks for a chat on screen.
  bool seen = false;
  probe_ = std::make_unique<QObject>();
  for (auto turn : {&QAbstractEventDispatcher::aboutToBlock, &QAbstractEventDispatcher::awake})
    QObject::connect(QAbstractEventDispatcher::instance(), turn, probe_.get(), [&] { seen = seen || chatOnScreen(); });
  if (GetParam() == SignOutGoes::Slowly)
    server_.control("app_auth", "logout", dev::Control::delayed(std::chrono::milliseconds(1500)));
  else
    storage_->refused.insert("token");

  _LockScreen* lock = root_.findChild<AppLockGate*>()->lockScreen();
  ASSERT_NE(lock, nullptr);
  QTest::keyClicks(lock, "1111");
  QTest::keyClick(lock, Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([] { return AppLock::signingOut().value(); }, std::chrono::seconds(30)));
  EXPECT_EQ(lockMessage(), "Too many wrong PINs. Signing this phone out…");
  if (GetParam() == SignOutGoes::Slowly) {
    EXPECT_TRUE(AppLock::isOn()) << "the lock stays on until the sign-out is done";
    EXPECT_EQ(root_.findChild<AppLockGate*>()->lockScreen(), lock);
  } else {
    ASSERT_TRUE(test::waitUntil([] { return AppLock::signOutFailed().value(); }));
    EXPECT_EQ(lockMessage(), "This phone is not signed out yet. Trying again…");
    EXPECT_TRUE(test::wait(Vault::read()).has_value());
    EXPECT_EQ(parseJson(storage_->entries["set_applock"].toUtf8()).value().value("wrong", 0), 10)
        << "closed now, the next start is covered and signs out";
    // Keys do nothing meanwhile.
    QTest::keyClick(lock, Qt::Key_5);
    EXPECT_TRUE(lock->digits().isEmpty());
    // It tries again, and keeps the app covered while the keyring refuses.
    ASSERT_TRUE(test::waitUntil([&] { return server_.count("app_auth", "logout") >= 3; }));
    EXPECT_NE(root_.findChild<AppLockGate*>()->lockScreen(), nullptr);
    storage_->refused.clear();
  }
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<LoginScreen*>(root_.navigator()->top()) != nullptr; },
                              std::chrono::seconds(30)));
  ASSERT_TRUE(test::waitUntil([&] { return root_.findChild<AppLockGate*>()->lockScreen() == nullptr; }));
  probe_.reset();
  EXPECT_FALSE(seen) << "a chat was on screen";
  EXPECT_FALSE(AppLock::signingOut().value());
  EXPECT_FALSE(AppLock::isOn());
  EXPECT_FALSE(test::wait(Vault::read()).has_value());
  EXPECT_TRUE(root_.navigator()->top()->isVisible()) << "the sign-in page shows";
}

// The app was closed while the sign-out of the tenth wrong PIN had not finished: the next start covers the
// app from the first frame and signs out once the session is in place.
TEST_F(TenthPinTest, AStartAfterAnUnfinishedSignOutSignsOutBeforeAnyChatShows) {
  saveSession();
  test::wait(AppLock::turnOn("2468", 60, false));
  Json record = parseJson(storage_->entries["set_applock"].toUtf8()).value();
  record["wrong"] = 10;
  storage_->entries["set_applock"] = QString::fromUtf8(dumpJson(record));
  test::wait(AppLock::load());
  EXPECT_TRUE(AppLock::signingOut().value());
  bool seen = false;
  probe_ = std::make_unique<QObject>();
  for (auto turn : {&QAbstractEventDispatcher::aboutToBlock, &QAbstractEventDispatcher::awake})
    QObject::connect(QAbstractEventDispatcher::instance(), turn, probe_.get(), [&] { seen = seen || chatOnScreen(); });
  // A slow sign-out lets the shell finish loading under the cover, so nothing of it is left waiting.
  server_.control("app_auth", "logout", dev::Control::delayed(std::chrono::milliseconds(1500)));
  test::wait(startup_->_begin());
  ASSERT_TRUE(shellLoaded());
  EXPECT_TRUE(AppLock::signingOut().value());
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<LoginScreen*>(root_.navigator()->top()) != nullptr; },
                              std::chrono::seconds(30)));
  ASSERT_TRUE(test::waitUntil([&] { return root_.findChild<AppLockGate*>()->lockScreen() == nullptr; }));
  probe_.reset();
  EXPECT_FALSE(seen) << "a chat was on screen";
  EXPECT_EQ(server_.count("app_auth", "logout"), 1);
  EXPECT_FALSE(AppLock::isOn());
  EXPECT_FALSE(test::wait(Vault::read()).has_value());
}

INSTANTIATE_TEST_SUITE_P(SignOuts, TenthPinTest, ::testing::Values(SignOutGoes::Slowly, SignOutGoes::FailingFirst));

// The window is shown on `ready`: by then the stored look and language are in force, and the first
// screen after the logo is in place.
TEST_F(StartupTest, TheStoredThemeAndLanguageApplyBeforeTheFirstFrame) {
  appTheme().setValue("light");
  appLanguage().setValue("en");
  test::wait(Vault::saveLanguage("sw"));
  test::wait(Vault::saveSetting("theme", "dark"));
  struct Seen {
    int times = 0;
    QString theme, language;
    bool signIn = false;
  } seen;
  QObject::connect(startup_.get(), &AppStartup::ready, [&] {
    ++seen.times;
    seen.theme = appTheme().value();
    seen.language = appLanguage().value();
    seen.signIn = qobject_cast<LoginScreen*>(nav_.top()) != nullptr;
  });
  test::wait(startup_->start());
  ASSERT_TRUE(test::waitUntil([&] { return seen.times > 0; }));
  EXPECT_EQ(seen.times, 1);
  EXPECT_EQ(seen.theme, "dark");
  EXPECT_EQ(seen.language, "sw");
  EXPECT_TRUE(seen.signIn);

  // An unreadable keyring still gets the window shown, in the defaults.
  storage_->unreadable.insert("set_theme");
  appTheme().setValue("light");
  test::wait(startup_->start());
  ASSERT_TRUE(test::waitUntil([&] { return seen.times > 1; }));
  EXPECT_EQ(seen.times, 2);
  EXPECT_EQ(seen.theme, "light");
  appLanguage().setValue("en");
}

// Paint once: the window's first frame is the first screen as it settles, never the logo first. By
// `ready` the hidden window is laid out, the page fills it and its background picture is drawn; the
// logo page never told it.
TEST_F(StartupTest, TheFirstFrameIsTheSettledPageNotTheLogo) {
  appLanguage().setValue("en");
  nav_.resize(1366, 860);
  struct Seen {
    int times = 0;
    QString page;
    QSize size;
    bool pictureDrawn = false;
  } seen;
  QObject::connect(startup_.get(), &AppStartup::ready, [&] {
    ++seen.times;
    ZvPage* top = nav_.top();
    seen.page = top ? top->objectName() : QString();
    seen.size = top ? top->size() : QSize();
    const QList<ChatWallpaper*> pictures = top ? top->findChildren<ChatWallpaper*>() : QList<ChatWallpaper*>();
    seen.pictureDrawn = !pictures.isEmpty() && std::all_of(pictures.begin(), pictures.end(), [](ChatWallpaper* w) {
      return w->pictureReady();
    });
  });
  test::wait(startup_->start());
  ASSERT_TRUE(test::waitUntil([&] { return seen.times > 0; }));
  EXPECT_FALSE(nav_.isVisible());
  EXPECT_EQ(seen.page, "zvLoginScreen");
  EXPECT_EQ(seen.size, QSize(1366, 860));
  EXPECT_TRUE(seen.pictureDrawn);

  // A later change of screen (a sign-out, say) does not tell it again.
  startup_->_go([&] { return startup_->_loginScreen(); });
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.times, 1);
}

TEST(StartupGuard, APageThatThrowsWhileBuiltShowsTheReplacementView) {
  appLanguage().setValue("en");
  QWidget parent;
  QWidget* view = buildGuarded([]() -> QWidget* { throw std::runtime_error("broken page"); }, &parent);
  auto* label = qobject_cast<QLabel*>(view);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "This part could not be shown. Go back and try again.");
  EXPECT_EQ(view->parentWidget(), &parent);
  appLanguage().setValue("sw");
  std::unique_ptr<QWidget> swahili(makeFailedView());
  EXPECT_EQ(qobject_cast<QLabel*>(swahili.get())->text(), "Sehemu hii haikuweza kuonyeshwa. Rudi nyuma ujaribu tena.");
}

TEST(StartupGuard, APageThatThrowsBecomesAPageWithTheReplacementView) {
  appLanguage().setValue("en");
  Navigator nav;
  nav.replaceAll(guardedPage([]() -> ZvPage* { throw std::runtime_error("broken page"); }));
  ASSERT_NE(nav.top(), nullptr);
  auto* label = nav.top()->findChild<QLabel*>("zvFailedView");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "This part could not be shown. Go back and try again.");
}

TEST(StartupLanguage, TheDeviceTimeZoneIsNeverAsked) {
  const test::TimeZoneScope zone("Africa/Nairobi");
  EXPECT_EQ(deviceTimeZone(), std::nullopt);
  // So an East African zone alone does not pick Swahili; the device language decides.
  EXPECT_EQ(startingLanguage(std::nullopt, deviceTimeZone(), "en"), "en");
}

TEST(StartupLanguage, SetLanguageStoresTheChoice) {
  auto storage = std::make_shared<test::MemoryStorage>();
  Vault::setStorage(storage);
  Navigator nav;
  AppStartup startup(&nav, "http://127.0.0.1:9");
  startup.setLanguage("en");
  EXPECT_EQ(appLanguage().value(), "en");
  EXPECT_TRUE(QTest::qWaitFor([] { return test::wait(Vault::language()) == QString("en"); }, 5000));
  startup.setLanguage("sw");
  EXPECT_EQ(appLanguage().value(), "sw");
  Vault::setStorage(nullptr);
}

}  // namespace
}  // namespace zv
