// The sign-in, registration and recovery pages, driven with input events against the fake server,
// from the first page of the app to the home shell and back.
#include <QCheckBox>
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>

#include "net/api.h"
#include "base/async.h"
#include "auth_actions.h"
#include "dev_server.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "account/native_kdf.h"
#include "qt_print.h"
#include "ui/account/login.h"
#include "ui/account/recovery.h"
#include "ui/account/register.h"
#include "ui/account/app_lock.h"
#include "ui/kit/frame.h"
#include "ui/home/home_shell.h"
#include "ui/home/me_pane.h"
#include "ui/kit/windows.h"
#include "ui/root.h"
#include "ui/startup.h"
#include "account/vault.h"
#include "main_menu_helpers.h"
#include "wait.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

// The same number in two forms: as a user types it, and as the server stores and shows it, with
// the leading 0 replaced by +255 and the spaces gone. Tests type the first and expect the second
// in the pages' texts, so the two must change together.
constexpr char kPhone[] = "0712 000 111";
constexpr char kServerPhone[] = "+255712000111";

// The host's derivation, made cheap: SHA-384 of password and salt, cut to 32 bytes. The app takes any
// 32-byte answer of the host, so every key still goes through the real wrapping.
void quickDerivation(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  // Only the one derivation is served; a call of another method is answered as not implemented, so
  // it cannot pass for a derived key.
  if (call.method != "pbkdf2Sha384") return result->notImplemented();
  const auto& arguments = *call.arguments.as<ChannelMap>();
  // The password is copied because the separator and the salt are appended to it. Nothing else
  // from the call enters the hash, so the same password and salt give the same key at every
  // sign-in, while another salt gives another key.
  ChannelBytes input = *arguments.at("password").as<ChannelBytes>();
  input.push_back('|');
  const auto& salt = *arguments.at("salt").as<ChannelBytes>();
  input.insert(input.end(), salt.begin(), salt.end());
  unsigned char hash[EVP_MAX_MD_SIZE];
  size_t size = 0;
  EVP_Q_digest(nullptr, "SHA384", nullptr, input.data(), input.size(), hash, &size);
  // SHA-384 fills 48 bytes of the buffer; the first 32 are the answer.
  result->success(ChannelBytes(hash, hash + 32));
}

// Stands in for the system's browser: each address is kept in the order it was opened and reported
// as a success, so a test can compare the list and no window opens.
class RecordingOpener : public UrlOpenerPlugin {
 public:
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<QUrl> opened;
};

// Types text into a field as key events, one character (code point) at a time.
void type(QLineEdit* edit, const QString& text) {
  // Selecting everything and pressing Backspace empties the field first, so a second call replaces
  // the text instead of adding to it, and an empty text leaves the field empty. The tables of
  // cases rely on both when they reuse one page.
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  // Splitting by code point keeps an emoji, which is two UTF-16 units, in one key event; going by
  // QChar would send its halves separately.
  for (const char32_t point : text.toUcs4())
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUcs4(&point, 1), Qt::NoModifier);
}

void click(QWidget* widget) {
  // A failed ASSERT leaves only this helper, not the calling test. The failure is recorded and the
  // test runs on, which is one reason why callers check the page or step that the click should
  // lead to.
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
  QTest::mouseClick(widget, Qt::LeftButton);
}

// Each test gets its own window, storage and fake server, but the language, the vault's storage,
// the host bridge and the lock's hook are shared by the whole process. SetUp sets what the app
// needs and TearDown puts these back, so no test sees what an earlier one left.
class AccountTest : public ::testing::Test {
 protected:
  // Read in SetUp and not in a constructor, so that the override of a derived fixture takes
  // effect.
  virtual bool quickHost() const { return true; }

  void SetUp() override {
    appLanguage().setValue("en");
    storage_ = std::make_shared<test::MemoryStorage>();
    Vault::setStorage(storage_);
    messenger_.setHandler(kCryptoChannel, quickDerivation);
    plugins_.registerPlugin(UrlOpenerPlugin::kName, opener_);
    // The bridge gets plain pointers to members of this fixture, so TearDown has to clear it
    // before they go. With a null messenger there is no host to ask for the derivation.
    setHostBridge(quickHost() ? &messenger_ : nullptr, &plugins_);
    // The server has to run before AppStartup is built below, because its base URL is handed over
    // there. A result of 0 or less ends the setup here.
    ASSERT_GT(server_.start(), 0);
    root_ = std::make_unique<ZelvoranApp>();
    root_->resize(1000, 800);
    root_->show();
    startup_ = std::make_unique<AppStartup>(root_->navigator(), QString::fromStdString(server_.baseUrl()));
    test::wait(startup_->_begin());
    // The storage is new and holds no session, so the app must open on the sign-in page. The tests
    // take this as their starting point.
    ASSERT_NE(top<LoginScreen>(), nullptr);
  }

  void TearDown() override {
    // The startup object was given the navigator of the root window, so it goes first. Both go
    // while the server, the bridge and the storage are still in place.
    startup_.reset();
    root_.reset();
    // Widgets released with deleteLater would otherwise outlive the window and be destroyed after
    // the bridge and the storage are unset, perhaps in the middle of the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    server_.stop();
    AppLock::onTooManyWrong = nullptr;
    setHostBridge(nullptr, nullptr);
    Vault::setStorage(nullptr);
    appLanguage().setValue("en");
  }

  // The top page once it is of this kind; null when it does not come.
  template <class Page>
  Page* top() {
    // Filled by the condition itself, so the pointer returned is the one that ended the wait.
    // Waiting is needed because a page may come only after an answer of the server.
    Page* page = nullptr;
    if (!test::waitUntil([&] { return (page = qobject_cast<Page*>(root_->navigator()->top())) != nullptr; }))
      return nullptr;
    return page;
  }

  // The signed-in shell on top once its first load (and with it the key check) is done.
  HomeShell* shell() {
    HomeShell* home = nullptr;
    const bool loaded =
        test::waitUntil([&] { return (home = qobject_cast<HomeShell*>(root_->navigator()->top())) && home->loaded(); });
    if (!loaded) return nullptr;
    // Events still queued after the load can change the page on top. The top is therefore looked
    // up again, and the result is null when the shell is no longer there, rather than a pointer to
    // a page that has gone.
    QCoreApplication::processEvents();
    return qobject_cast<HomeShell*>(root_->navigator()->top());
  }

  static bool idle(AccountScreen* page) {
    // A successful request can close the page and delete it during the wait. The guard then turns
    // null, which counts as idle, so true means "not busy or gone"; a test that goes on using the
    // page must expect it to stay open.
    QPointer<AccountScreen> guard(page);
    return test::waitUntil([&] { return !guard || !guard->busy(); });
  }

  template <class W>
  static W* part(QWidget* page, const char* name = nullptr) {
    // Without a name the first child of that type is taken, which suits the parts a page has once.
    // Pages with several links or fields of one type need the object name.
    auto* found = name ? page->findChild<W*>(name) : page->findChild<W*>();
    // The ASSERT macros work only in functions that return void, so helpers that return a value
    // use EXPECT or return null and leave the stopping to the caller.
    EXPECT_NE(found, nullptr) << (name ? name : "part");
    return found;
  }

  static QLineEdit* phoneOf(QWidget* page) { return part<PhoneField>(page)->edit(); }
  static QLineEdit* passwordOf(QWidget* page) { return part<PasswordField>(page)->edit(); }
  static QLineEdit* codeOf(QWidget* page) { return part<CodeField>(page)->edit(); }
  static QWidget* buttonOf(QWidget* page) { return part<BrandButton>(page); }
  static QString subtitleOf(QWidget* page) { return part<QLabel>(page, "zvAccountSubtitle")->text(); }
  static QString titleOf(QWidget* page) { return part<QLabel>(page, "zvAccountTitle")->text(); }

  QString smsCode(const std::string& phone = kPhone) {
    return QString::fromStdString(dev::lastSmsCode(server_, phone));
  }
  QString wrongCode(const std::string& phone = kPhone) {
    // The fixed guess could by chance be the code that was sent. For a sent code of 123456 this
    // gives 000000, and only for 000000 itself does it give 111111.
    return smsCode(phone) == "000000" ? QStringLiteral("111111") : QStringLiteral("000000");
  }

  dev::User user(const std::string& phone = kPhone) {
    // Returns a copy, so a value taken before an action can be compared with the account
    // afterwards. The number is brought to the stored form first, and an account with it must
    // already exist.
    return server_.withWorld([&](dev::World& world) { return *world.userByPhone(dev::normalPhone(phone)); });
  }

  // The body of the last request of an action.
  dev::Json lastBody(const std::string& action) {
    dev::Json body;
    for (const dev::Request& request : server_.requests())
      if (request.action == action) body = dev::Json::parse(request.body);
    return body;
  }

  // An account with keys made the way the app makes them, and a recovery wrap when a code is given.
  QByteArray seedAccount(const QString& password, std::optional<QString> recoveryCode = std::nullopt) {
    // The keys are made and wrapped before the world is entered, so the callback below only copies
    // finished values into the account.
    AccountKeys keys = test::wait(createAccountKeys(password));
    std::optional<LockedPrivateKey> recovery;
    // The recovery wrap is a second lock around the same private key, which is why a recovery can
    // bring back the old key without the old password. The code is cleaned first, as the app does
    // with what the user types; otherwise the two would derive different keys.
    if (recoveryCode) recovery = test::wait(lockPrivateKey(ZvCrypto::cleanCode(*recoveryCode), keys.privateKey));
    server_.withWorld([&](dev::World& world) {
      dev::User& user = world.addUser(kServerPhone, "Neema Joseph", password.toStdString());
      user.publicKey = keys.upload["public_key"].get<std::string>();
      user.privateKeyWrapped = keys.upload["private_key_wrapped"].get<std::string>();
      user.keySalt = keys.upload["key_salt"].get<std::string>();
      // Without a code the recovery fields are left alone, and the recovery page then offers the
      // path without a recovery code.
      if (recovery) {
        user.recoveryWrapped = recovery->wrapped.toStdString();
        user.recoverySalt = recovery->salt.toStdString();
        user.recoverySetAt = "2024-05-01T09:00:00Z";
      }
    });
    return keys.privateKey;
  }

  QByteArray savedKey() {
    const auto session = test::wait(Vault::read());
    // An empty key stands for no saved session, which lets the check below report that case
    // separately from a key that does not match.
    return session ? session->privateKey : QByteArray();
  }

  // The saved key is the account's key on the server.
  ::testing::AssertionResult savedKeyIsTheAccountsKey() {
    const QByteArray key = savedKey();
    if (key.isEmpty()) return ::testing::AssertionFailure() << "no saved session";
    // The saved key is private and the server's is public, so they are not compared byte by byte;
    // the check is whether they form a pair.
    if (!ZvCrypto::keyMatches(key, QString::fromStdString(user().publicKey)))
      return ::testing::AssertionFailure() << "the saved key is not the account's";
    return ::testing::AssertionSuccess();
  }

  void signIn(const QString& phone, const QString& password) {
    LoginScreen* page = top<LoginScreen>();
    ASSERT_NE(page, nullptr);
    type(phoneOf(page), phone);
    type(passwordOf(page), password);
    // Returns right after Enter, with the request possibly still running. Callers follow with
    // idle() when they expect an error or a further step, and with shell() when they expect
    // success.
    QTest::keyClick(passwordOf(page), Qt::Key_Return);
  }

  void signOut() {
    // Waits for the shell to finish loading, since its sign-out button is pressed next. On return
    // the sign-in page is on top, ready for another signIn().
    HomeShell* home = shell();
    ASSERT_NE(home, nullptr);
    click(test::signOutButton(home));
    ASSERT_NE(top<LoginScreen>(), nullptr);
  }

  // From the sign-in page through the number and the SMS code to the new-password step.
  ForgotScreen* toNewPassword() {
    // Needs the sign-in page on top and an account with the test number, as the code is read back
    // from the server. The page is returned even when a step check failed, so the null check in
    // the tests covers only a page that never opened.
    click(part<TextLink>(top<LoginScreen>(), "zvForgotLink"));
    ForgotScreen* page = top<ForgotScreen>();
    if (!page) return nullptr;
    type(phoneOf(page), kPhone);
    click(buttonOf(page));
    EXPECT_TRUE(idle(page));
    EXPECT_EQ(page->step(), ForgotScreen::Step::Code) << page->message().toStdString();
    type(codeOf(page), smsCode());
    click(buttonOf(page));
    EXPECT_TRUE(idle(page));
    EXPECT_EQ(page->step(), ForgotScreen::Step::Password) << page->message().toStdString();
    return page;
  }

  // Presses the answer button of the open confirm window.
  void answerConfirm(const char* button) {
    QAbstractButton* found = nullptr;
    // The question may open some events after the press that asks it, so the button is waited for.
    // It is searched from the root because the window is not part of the page that asked.
    ASSERT_TRUE(test::waitUntil([&] { return (found = root_->findChild<QAbstractButton*>(button)) != nullptr; }));
    click(found);
  }

  // Shared with the vault, so a test can make the storage refuse an entry while the app is
  // running. Members are destroyed from the last to the first, which puts the startup object and
  // the window before the server they talk to, the same order as in TearDown.
  std::shared_ptr<test::MemoryStorage> storage_;
  Messenger messenger_;
  PluginRegistry plugins_;
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  dev::DevServer server_;
  std::unique_ptr<ZelvoranApp> root_;
  std::unique_ptr<AppStartup> startup_;
};

// The one test with the full-strength derivation (600,000 rounds, twice): registration makes the
// account keys, sign-in opens them again.
class AccountFullStrengthTest : public AccountTest {
 protected:
  bool quickHost() const override { return false; }
};

TEST_F(AccountFullStrengthTest, RegisterSignOutAndSignInAgain) {
  click(part<TextLink>(top<LoginScreen>(), "zvCreateLink"));
  RegisterScreen* page = top<RegisterScreen>();
  ASSERT_NE(page, nullptr);
  type(phoneOf(page), kPhone);
  type(passwordOf(page), "mama neema 2024");
  click(part<QCheckBox>(page, "zvConsentBox"));
  click(buttonOf(page));
  ASSERT_TRUE(idle(page));
  ASSERT_TRUE(page->codeSent()) << page->message().toStdString();
  // The number is shown in the server's form although it was typed with spaces and a leading 0.
  EXPECT_EQ(subtitleOf(page), QString("We sent a 6-digit code by SMS to ") + kServerPhone);

  type(codeOf(page), smsCode());
  QTest::keyClick(codeOf(page), Qt::Key_Return);
  ASSERT_NE(shell(), nullptr);
  // Registration uploads the account's keys once. The count must still be 1 after the later
  // sign-in: a second upload would mean that the app replaced the keys instead of opening them
  // with the password.
  EXPECT_EQ(server_.count("api", "set_keys"), 1);
  EXPECT_TRUE(savedKeyIsTheAccountsKey());
  const QByteArray key = savedKey();

  signOut();
  // Signing out has to remove the saved session, so the equal key found after the next sign-in can
  // only come from the server's wrapped copy.
  EXPECT_FALSE(test::wait(Vault::read()).has_value());
  signIn(kPhone, "mama neema 2024");
  ASSERT_NE(shell(), nullptr);
  EXPECT_EQ(savedKey(), key);
  EXPECT_EQ(server_.count("api", "set_keys"), 1);
  EXPECT_EQ(server_.count("app_auth", "logout"), 1);
}

TEST_F(AccountTest, SignOutFromTheMeWindowClosesEveryWindowAndMenuAtOnce) {
  seedAccount("mama neema 2024");
  signIn(kPhone, "mama neema 2024");
  HomeShell* home = shell();
  ASSERT_NE(home, nullptr);
  home->_showMe();
  auto* me = root_->findChild<_MePane*>();
  ASSERT_NE(me, nullptr);
  // Opens a menu over the Me window, which makes two layers. The count of 2 is asserted before
  // signing out, so the later 0 shows that something was really closed.
  launch(showZvActions(home, {ZvAction{"x", icons::user, "X"}}));
  const auto shownLayers = [&] {
    int shown = 0;
    // Counts only visible layers, because a closed one may still exist until its deferred deletion
    // runs; the bool adds 0 or 1.
    for (ZvLayer* layer : root_->findChildren<ZvLayer*>()) shown += layer->isVisible();
    return shown;
  };
  ASSERT_EQ(shownLayers(), 2);
  // A slow server: the windows close before it answers.
  server_.control("app_auth", "logout", dev::Control::delayed(std::chrono::milliseconds(1500)));
  click(me->findChild<QAbstractButton*>("zvSignOut"));
  // Queued events are processed once, without waiting. The logout answer takes 1.5 seconds, so
  // layers that waited for it would still be visible here.
  QCoreApplication::processEvents();
  EXPECT_EQ(shownLayers(), 0);
  ASSERT_NE(top<LoginScreen>(), nullptr);
  // Hidden is not enough: once the deferred deletions have run, no layer, pane or shell may be
  // left under the root.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(root_->findChildren<ZvLayer*>().isEmpty());
  EXPECT_EQ(root_->findChild<_MePane*>(), nullptr);
  EXPECT_EQ(root_->findChild<HomeShell*>(), nullptr);
}

TEST_F(AccountTest, RecoveryWithTheCodeKeepsTheOldKeyAndOldMessages) {
  const QString code = ZvCrypto::newRecoveryCode();
  const QByteArray oldKey = seedAccount("old password", code);
  // A chat key that a friend sealed for this account before the password was lost.
  const ZvIdentity friendKeys = ZvCrypto::generateIdentity();
  const QByteArray chatKey = ZvCrypto::randomBytes(32);
  // Sealed with the friend's private key and the account's public key, and opened further down
  // with the account's private key and the friend's public key. The second step works only if the
  // account's key pair survived the recovery.
  const QString sealed = ZvCrypto::wrapChatKey(chatKey, ZvCrypto::privateScalar(friendKeys.privateKey),
                                               QString::fromStdString(user().publicKey));

  ForgotScreen* page = toNewPassword();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->withRecovery());
  EXPECT_EQ(subtitleOf(page), "Your recovery code keeps your old messages.");
  // Lower case and without hyphens: the code is cleaned before use.
  type(part<AccountField>(page, "zvRecoveryField")->edit(), code.toLower().remove('-'));
  type(passwordOf(page), "new password");
  click(buttonOf(page));
  ASSERT_NE(shell(), nullptr);

  const dev::Json reset = lastBody("forgot_reset");
  // The app opens the recovery wrap, locks the same private key under the new password and sends
  // that wrap and its salt with the reset. The public key therefore stays as it was, and set_keys
  // is never called.
  EXPECT_TRUE(reset.contains("private_key_wrapped") && reset.contains("key_salt"));
  EXPECT_EQ(savedKey(), oldKey);
  EXPECT_TRUE(savedKeyIsTheAccountsKey());
  EXPECT_EQ(ZvCrypto::unwrapChatKey(sealed, ZvCrypto::privateScalar(savedKey()), friendKeys.publicKey), chatKey);
  // The server's copy now opens with the new password.
  const dev::User after = user();
  EXPECT_EQ(test::wait(unlockPrivateKey("new password", QString::fromStdString(after.keySalt),
                                        QString::fromStdString(after.privateKeyWrapped))),
            oldKey);
  EXPECT_EQ(server_.count("api", "set_keys"), 0);
}

TEST_F(AccountTest, RecoveryWithoutTheCodeMakesNewKeysAndSignInWorksAgain) {
  const QByteArray oldKey = seedAccount("old password", ZvCrypto::newRecoveryCode());
  const std::string oldPublicKey = user().publicKey;
  ForgotScreen* page = toNewPassword();
  ASSERT_NE(page, nullptr);
  click(part<TextLink>(page, "zvNoRecoveryLink"));
  EXPECT_FALSE(page->withRecovery());
  EXPECT_FALSE(part<AccountField>(page, "zvRecoveryField")->isVisible());
  EXPECT_EQ(subtitleOf(page), "You will be signed out on your other devices.");
  type(passwordOf(page), "brand new password");
  click(buttonOf(page));
  answerConfirm("zvConfirmAction");
  ASSERT_NE(shell(), nullptr);

  // With no recovery code there is no way to the old private key, so the reset carries no wrap.
  // The app makes a new pair and uploads it in one set_keys call, and the old recovery wrap must
  // be gone.
  EXPECT_FALSE(lastBody("forgot_reset").contains("private_key_wrapped"));
  EXPECT_EQ(server_.count("api", "set_keys"), 1);
  EXPECT_NE(user().publicKey, oldPublicKey);
  EXPECT_TRUE(user().recoveryWrapped.empty());
  EXPECT_NE(savedKey(), oldKey);
  EXPECT_TRUE(savedKeyIsTheAccountsKey());

  // Signing in again shows that the uploaded wrap opens with the new password; the count staying
  // at 1 shows that this sign-in did not make another pair.
  signOut();
  signIn(kPhone, "brand new password");
  ASSERT_NE(shell(), nullptr);
  EXPECT_TRUE(savedKeyIsTheAccountsKey());
  EXPECT_EQ(server_.count("api", "set_keys"), 1);
}

// A server that hands the old keys back after a reset without the recovery code: the new password
// cannot open them, so the app makes new keys rather than leave the account unusable.
TEST_F(AccountTest, ReturnedKeysThatTheNewPasswordCannotOpenAreReplaced) {
  seedAccount("old password");
  const dev::User before = user();
  ForgotScreen* page = toNewPassword();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->withRecovery());
  // The prepared answer below carries this token, and the server must know it as a session of the
  // account so that the app's set_keys call with it is accepted.
  server_.addSession("tok-kept", before.id);
  // The keys in this answer are well formed but locked under "old password", while the app holds
  // only "brand new password". This differs from the next test, where the values themselves cannot
  // be read.
  const dev::Json answer{{"success", true},
                         {"token", "tok-kept"},
                         {"user_id", before.id},
                         {"keys", {{"key_salt", before.keySalt}, {"private_key_wrapped", before.privateKeyWrapped}}}};
  server_.control("app_auth", "forgot_reset", dev::Control::answer(200, answer.dump(), 1));
  type(passwordOf(page), "brand new password");
  click(buttonOf(page));
  answerConfirm("zvConfirmAction");
  ASSERT_NE(shell(), nullptr);
  EXPECT_EQ(server_.count("api", "set_keys"), 1);
  EXPECT_NE(user().publicKey, before.publicKey);
  EXPECT_TRUE(savedKeyIsTheAccountsKey());
}

// Key material that cannot be read at all is no sign of a changed password: nothing is replaced.
TEST_F(AccountTest, ReturnedKeysThatCannotBeReadStopWithAnError) {
  seedAccount("old password");
  const dev::User before = user();
  ForgotScreen* page = toNewPassword();
  ASSERT_NE(page, nullptr);
  server_.addSession("tok-kept", before.id);
  // Each row spoils either the salt or the wrap and keeps the account's real value for the other,
  // so an error points to the spoiled one. Replacing the keys in such a case would destroy a pair
  // that may still be good.
  const struct {
    const char* what;
    std::string salt, wrapped;
  } cases[] = {
      {"a salt that is not base64", "not base64!", before.privateKeyWrapped},
      {"an empty salt", "", before.privateKeyWrapped},
      {"a wrap that is not JSON", before.keySalt, "not json"},
      {"a wrap without its sealed part", before.keySalt, R"({"v":1,"iv":"AAECAwQFBgcICQoL"})"},
      {"a wrap with a short IV", before.keySalt, R"({"v":1,"iv":"AAEC","ct":"AAECAwQFBgcICQoLDA0ODxAREhM="})"},
  };
  int resets = server_.count("app_auth", "forgot_reset");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const dev::Json answer{{"success", true},
                           {"token", "tok-kept"},
                           {"user_id", before.id},
                           {"keys", {{"key_salt", c.salt}, {"private_key_wrapped", c.wrapped}}}};
    server_.control("app_auth", "forgot_reset", dev::Control::answer(200, answer.dump(), 1));
    type(passwordOf(page), "brand new password");
    click(buttonOf(page));
    answerConfirm("zvConfirmAction");
    ++resets;
    const QString unreadable = "The server gave an answer that could not be read. Try again.";
    // The message from the previous row may still be on the page, so the text alone could end the
    // wait too early. The count of resets shows that this row's request has arrived, and busy()
    // that its answer was dealt with.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return server_.count("app_auth", "forgot_reset") == resets && page->message() == unreadable &&
                 !page->busy();
        },
        15000))
        << page->message().toStdString();
    // The failure must leave nothing behind: no new keys, the same public key and no saved
    // session. The page also stays usable, as the next row types into it again.
    EXPECT_EQ(server_.count("api", "set_keys"), 0);
    EXPECT_EQ(user().publicKey, before.publicKey);
    EXPECT_FALSE(test::wait(Vault::read()).has_value());
  }
}

// The server's side of a reset: a new wrap keeps the keys; without one the old key material goes.
TEST_F(AccountTest, AResetWithoutANewWrapDropsTheOldKeysOnTheServer) {
  for (const bool rewrapped : {true, false}) {
    SCOPED_TRACE(rewrapped ? "with a new wrap" : "without");
    // Both passes use the same number, so the account of the first is removed before the second
    // seeds a new one.
    server_.withWorld([](dev::World& world) { world.users.clear(); });
    seedAccount("old password", ZvCrypto::newRecoveryCode());
    const dev::User before = user();
    ZeloApi api(std::nullopt, QString::fromStdString(server_.baseUrl()));
    // This session is opened before the reset only so that its token can be tried afterwards and
    // must be refused.
    const Json signedIn = test::wait(api.auth("login", Json{{"phone", kPhone}, {"password", "old password"}}));
    test::wait(api.auth("forgot_send", Json{{"phone", kPhone}}));
    const Json verified = test::wait(api.auth("forgot_verify", Json{{"phone", kPhone}, {"code", smsCode()}}));
    EXPECT_EQ(verified["recovery_wrapped"], before.recoveryWrapped);
    Json reset{{"phone", kPhone}, {"reset_token", verified["reset_token"]}, {"password", "new password"}};
    // The server does not open the wrap, it only stores it, so a plain word will do and must come
    // back unchanged. The same flag then decides the expected values: kept or replaced with a
    // wrap, empty without one.
    if (rewrapped) reset.update(Json{{"private_key_wrapped", "rewrapped"}, {"key_salt", "salt"}});
    const Json answer = test::wait(api.auth("forgot_reset", reset));

    const dev::User after = user();
    EXPECT_EQ(answer.contains("keys"), rewrapped);
    EXPECT_EQ(after.publicKey, rewrapped ? before.publicKey : "");
    EXPECT_EQ(after.privateKeyWrapped, rewrapped ? "rewrapped" : "");
    EXPECT_EQ(after.recoveryWrapped, rewrapped ? before.recoveryWrapped : "");
    // Signed out everywhere else; the reset token is used up.
    ZeloApi other(signedIn["token"].get<QString>(), QString::fromStdString(server_.baseUrl()));
    EXPECT_TRUE(test::failureOf<ApiException>(other.post("set_keys", Json::object())).value().signIn());
    // Sends exactly the body that has just succeeded, so the used reset token is what makes it
    // fail.
    EXPECT_TRUE(test::failureOf<ApiException>(api.auth("forgot_reset", reset)).has_value());
  }
}

TEST_F(AccountTest, WrongPasswordAndWrongCodesShowTheServersMessage) {
  seedAccount("right password");
  LoginScreen* login = top<LoginScreen>();
  signIn(kPhone, "wrong password");
  ASSERT_TRUE(idle(login));
  EXPECT_EQ(login->message(), "Wrong phone number or password.");
  EXPECT_EQ(login->step(), LoginScreen::Step::Password);
  EXPECT_FALSE(test::wait(Vault::read()).has_value());

  // In Swahili the page and the server speak Swahili.
  click(part<FilterChipZv>(login, "zvLanguageSw"));
  EXPECT_EQ(appLanguage().value(), "sw");
  EXPECT_EQ(titleOf(login), "Karibu tena");
  EXPECT_TRUE(part<FilterChipZv>(login, "zvLanguageSw")->selected());
  // Nothing is typed again: Enter sends the wrong password still in the field, so switching the
  // language must keep what was entered. Only the language of the answer differs from the first
  // attempt.
  QTest::keyClick(passwordOf(login), Qt::Key_Return);
  ASSERT_TRUE(idle(login));
  EXPECT_EQ(login->message(), "Namba ya simu au nenosiri si sahihi.");
  click(part<FilterChipZv>(login, "zvLanguageEn"));
  EXPECT_EQ(titleOf(login), "Welcome back");

  ForgotScreen* forgot = nullptr;
  click(part<TextLink>(login, "zvForgotLink"));
  ASSERT_NE(forgot = top<ForgotScreen>(), nullptr);
  type(phoneOf(forgot), kPhone);
  click(buttonOf(forgot));
  ASSERT_TRUE(idle(forgot));
  type(codeOf(forgot), wrongCode());
  QTest::keyClick(codeOf(forgot), Qt::Key_Return);
  ASSERT_TRUE(idle(forgot));
  EXPECT_EQ(forgot->message(), "This code is not right. Check it and try again.");
  EXPECT_EQ(forgot->step(), ForgotScreen::Step::Code);
  // The first press leaves the code step, the second closes the page and uncovers the sign-in page
  // used next.
  click(part<QWidget>(forgot, "zvAccountBack"));
  click(part<QWidget>(forgot, "zvAccountBack"));

  click(part<TextLink>(top<LoginScreen>(), "zvCreateLink"));
  RegisterScreen* reg = top<RegisterScreen>();
  ASSERT_NE(reg, nullptr);
  type(phoneOf(reg), "0712 000 999");
  type(passwordOf(reg), "a good password");
  click(part<QCheckBox>(reg, "zvConsentBox"));
  click(buttonOf(reg));
  ASSERT_TRUE(idle(reg));
  // Codes belong to a number, so the wrong one is chosen against the code sent to this second
  // number.
  type(codeOf(reg), wrongCode("0712 000 999"));
  click(buttonOf(reg));
  ASSERT_TRUE(idle(reg));
  EXPECT_EQ(reg->message(), "This code is not right. Check it and try again.");
  EXPECT_TRUE(reg->codeSent());
  EXPECT_EQ(server_.count("api", "set_keys"), 0);
}

// A new device (code) and an unconfirmed number (verify): the sign-in page asks for the SMS code.
TEST_F(AccountTest, SignInAsksForTheCodeWhenTheServerNamesTheStep) {
  const struct {
    const char* what;
    bool unconfirmed;
    LoginScreen::Step step;
    const char* subtitle;
    const char* finishedBy;
  } cases[] = {
      {"new device", false, LoginScreen::Step::Code,
       "This is a new device for your account. Enter the 6-digit code sent to ", "login"},
      {"unconfirmed number", true, LoginScreen::Step::Verify,
       "Your number is not confirmed yet. Enter the 6-digit code sent to ", "register_verify"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.withWorld([&](dev::World& world) {
      world.users.clear();
      dev::User& user = world.addUser(kServerPhone, "Neema Joseph", "right password");
      // Each case switches on just one reason to ask for a code: an unconfirmed number, or a
      // confirmed one with the new-device check. The step, the text and the finishing request can
      // then be traced to that reason.
      user.confirmed = !c.unconfirmed;
      user.askCodeOnSignIn = !c.unconfirmed;
    });
    // Forgets the requests of the previous case, so that the bodies and counts below belong to
    // this one.
    server_.clearRequests();
    LoginScreen* page = top<LoginScreen>();
    signIn(kPhone, "right password");
    ASSERT_TRUE(idle(page));
    ASSERT_EQ(page->step(), c.step) << page->message().toStdString();
    // The number as the server wrote it, not as typed.
    EXPECT_EQ(subtitleOf(page), QString(c.subtitle) + kServerPhone);
    EXPECT_EQ(root_->focusWidget(), codeOf(page));

    click(part<TextLink>(page, "zvResendLink"));
    ASSERT_TRUE(idle(page));
    // In both cases a resend is another login request marked with resend and without a code, and
    // the page stays on its step. Only the request that finishes differs: login for a new device,
    // register_verify for an unconfirmed number.
    const dev::Json resend = lastBody("login");
    EXPECT_EQ(resend.value("resend", false), true);
    EXPECT_FALSE(resend.contains("code"));
    EXPECT_EQ(page->step(), c.step);

    const QString code = smsCode();
    type(codeOf(page), code);
    click(buttonOf(page));
    ASSERT_NE(shell(), nullptr);
    EXPECT_EQ(lastBody(c.finishedBy)["code"], code.toStdString());
    EXPECT_EQ(server_.count("app_auth", "register_verify"), c.unconfirmed ? 1 : 0);
    EXPECT_TRUE(savedKeyIsTheAccountsKey());
    // Brings the sign-in page back for the next case, which looks it up afresh.
    signOut();
  }
}

TEST_F(AccountTest, SignInSendsThePasswordAsTypedAndTheNumberTrimmed) {
  seedAccount("  two spaces  ");
  LoginScreen* page = top<LoginScreen>();
  PasswordField* field = part<PasswordField>(page);
  EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);
  QWidget* eye = part<QWidget>(page, "zvPasswordEye");
  EXPECT_EQ(eye->toolTip(), "Show password");
  click(eye);
  EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(eye->toolTip(), "Hide password");

  // Enter in the phone field does nothing.
  type(phoneOf(page), "  0712000111  ");
  QTest::keyClick(phoneOf(page), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->busy());
  EXPECT_EQ(server_.count("app_auth", "login"), 0);

  type(passwordOf(page), "  two spaces  ");
  click(buttonOf(page));
  ASSERT_NE(shell(), nullptr);
  const dev::Json sent = lastBody("login");
  // Spaces around the number are typing noise and are cut off, but in a password they count. The
  // account was seeded with them, so a trimmed password would fail to sign in.
  EXPECT_EQ(sent["phone"], "0712000111");
  EXPECT_EQ(sent["password"], "  two spaces  ");
  EXPECT_EQ(sent["device"], "windows");
}

TEST_F(AccountTest, ABrokenKeyringStopsSignInBeforeAnyRequest) {
  // No account is seeded, as none is needed: the storage refuses the entry, and sign-in has to
  // stop with a message before the password leaves the device.
  storage_->refused.insert("probe");
  LoginScreen* page = top<LoginScreen>();
  signIn(kPhone, "whatever password");
  ASSERT_TRUE(idle(page));
  EXPECT_TRUE(page->message().startsWith("This computer has no working password keyring"))
      << page->message().toStdString();
  EXPECT_EQ(server_.count("app_auth", "login"), 0);
}

TEST_F(AccountTest, RegistrationChecksThePasswordThenTheConsent) {
  click(part<TextLink>(top<LoginScreen>(), "zvCreateLink"));
  RegisterScreen* page = top<RegisterScreen>();
  ASSERT_NE(page, nullptr);
  type(phoneOf(page), kPhone);
  const struct {
    const char* password;
    bool tick;
    const char* message;  // none: the number is registered
  } cases[] = {
      {"seven77", false, "Password must be at least 8 characters."},
      {"seven77", true, "Password must be at least 8 characters."},
      {"eight888", false, "Please agree to the Terms of Service and Privacy Policy."},
      // Five characters, eight UTF-16 code units.
      {"ab\U0001F600\U0001F600\U0001F600", true, nullptr},
  };
  auto* box = part<QCheckBox>(page, "zvConsentBox");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    type(passwordOf(page), QString::fromUtf8(c.password));
    // A click toggles the box, so it is clicked only when its state differs from the one this row
    // wants.
    if (box->isChecked() != c.tick) click(box);
    click(buttonOf(page));
    ASSERT_TRUE(idle(page));
    if (c.message) {
      EXPECT_EQ(page->message(), c.message);
      EXPECT_EQ(server_.count("app_auth", "register"), 0);
    } else {
      EXPECT_TRUE(page->codeSent()) << page->message().toStdString();
      EXPECT_EQ(lastBody("register")["password"], c.password);
      EXPECT_EQ(lastBody("register")["terms"], true);
    }
  }

  // Resending registers again and says so; back keeps the fields, and a new press registers again.
  click(part<TextLink>(page, "zvResendLink"));
  ASSERT_TRUE(idle(page));
  EXPECT_EQ(page->message(), QString("A new code was sent to ") + kServerPhone + ".");
  // The last row of the table registered once and the resend makes two. Going back sends nothing,
  // and the press after it makes three.
  EXPECT_EQ(server_.count("app_auth", "register"), 2);
  click(part<QWidget>(page, "zvAccountBack"));
  EXPECT_FALSE(page->codeSent());
  EXPECT_EQ(phoneOf(page)->text(), kPhone);
  click(buttonOf(page));
  ASSERT_TRUE(idle(page));
  EXPECT_TRUE(page->codeSent());
  EXPECT_EQ(server_.count("app_auth", "register"), 3);

  // The consent line's links open the server's pages; "Sign in" closes the page.
  click(part<QWidget>(page, "zvAccountBack"));
  // The signal is emitted directly, so the test does not depend on where the link's text lies
  // inside the label.
  emit part<QLabel>(page, "zvConsentText")->linkActivated("terms");
  emit part<QLabel>(page, "zvConsentText")->linkActivated("privacy");
  // ASSERT, because the next lines index into the list.
  ASSERT_EQ(opener_->opened.size(), 2u);
  EXPECT_EQ(opener_->opened[0].toString(), QString::fromStdString(server_.baseUrl() + "/terms"));
  EXPECT_EQ(opener_->opened[1].toString(), QString::fromStdString(server_.baseUrl() + "/privacy"));
  click(part<TextLink>(page, "zvSignInLink"));
  EXPECT_NE(top<LoginScreen>(), nullptr);
}

TEST_F(AccountTest, RecoveryChecksBeforeAnythingIsSent) {
  seedAccount("old password", ZvCrypto::newRecoveryCode());
  ForgotScreen* page = toNewPassword();
  ASSERT_NE(page, nullptr);
  auto* recovery = part<AccountField>(page, "zvRecoveryField")->edit();
  const struct {
    const char* password;
    const char* code;
    const char* message;
  } cases[] = {
      // The length comes first, before the recovery field is looked at.
      {"seven77", "", "Password must be at least 8 characters."},
      {"long enough", "", "Enter your recovery code."},
      // A wrong code fails on the device.
      {"long enough", "AAAA-BBBB-CCCC-DDDD-EEEE", "This recovery code is not right. Check it and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    type(passwordOf(page), c.password);
    type(recovery, c.code);
    click(buttonOf(page));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(page->message(), c.message);
    EXPECT_EQ(page->step(), ForgotScreen::Step::Password);
  }

  // Without the code the confirm question comes first; declining sends nothing.
  click(part<TextLink>(page, "zvNoRecoveryLink"));
  // The password field still holds "long enough" from the last row, so the length check passes and
  // the question is reached.
  click(buttonOf(page));
  answerConfirm("zvConfirmCancel");
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->busy());
  EXPECT_EQ(server_.count("app_auth", "forgot_reset"), 0);

  // Back leads to the number; sending again moves on to the code.
  click(part<QWidget>(page, "zvAccountBack"));
  EXPECT_EQ(page->step(), ForgotScreen::Step::Phone);
  EXPECT_EQ(phoneOf(page)->text(), kPhone);
  click(buttonOf(page));
  ASSERT_TRUE(idle(page));
  EXPECT_EQ(page->step(), ForgotScreen::Step::Code);
  // One send came from toNewPassword() and one from the press above. The number was kept when
  // going back, so it did not have to be typed again.
  EXPECT_EQ(server_.count("app_auth", "forgot_send"), 2);
}

}  // namespace
}  // namespace zv
