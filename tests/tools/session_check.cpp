// zv_session_check: signs in as a demo account through the system keyring, the way the app does, and
// signs out again. Run by `./zv session-check` inside the session services that ./zv run starts; the
// server's address comes from ZV_DEV_PORT. Exits 0 when every step worked.
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

#include "net/api.h"
#include "base/async.h"
#include "auth_actions.h"
#include "base/lang.h"
#include "sealed_seed.h"
#include "ui/account/login.h"
#include "ui/home/home_shell.h"
#include "ui/root.h"
#include "ui/startup.h"
#include "account/vault.h"
#include "main_menu_helpers.h"
#include "wait.h"
#include "zv/platform/linux_plugins.h"
#include "zv_crypto/zv_crypto.h"

namespace {

// Drives the real app through one sign-in and sign-out and checks the keyring after both. The
// check function probes the keyring, starts the app, fills in the sign-in page with simulated keys
// and waits for the home page, then signs out by the button. Waiting is done by polling in a
// running event loop, and the first step that fails ends the check with an exit code of 1.
void step(const char* what) { std::fprintf(stderr, "zv_session_check: %s\n", what); }

// Returns 1 so that a caller can report and leave in one statement.
int fail(const char* what) {
  std::fprintf(stderr, "zv_session_check: %s\n", what);
  return 1;
}

// Runs the app's own event loop until the condition holds or the time is up. (The keyring's replies
// arrive only while a real event loop runs, as in the app.)
bool waitUntil(const std::function<bool()>& done, int waitMs) {
  // Tested first so that a condition already met costs no wait, and once more at the end, so the
  // answer reflects the state then and not which timer stopped the loop.
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(20);
  QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

template <class Page>
Page* top(zv::ZelvoranApp& root, int waitMs) {
  Page* page = nullptr;
  // The condition stores the cast result as it tests it, so after a timeout the pointer is null
  // unless the right page is on top.
  waitUntil([&] { return (page = qobject_cast<Page*>(root.navigator()->top())) != nullptr; }, waitMs);
  return page;
}

void type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  // Clears what the field holds before typing. Key events are used so that the field's own input
  // handling runs, as for a user.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

int check() {
  zv::appLanguage().setValue("en");
  step("probing the keyring");
  if (!zv::test::wait(zv::Vault::works())) return fail("the keyring does not work");
  step("the keyring works; starting the app");
  zv::ZelvoranApp root;
  root.resize(1000, 800);
  root.show();
  zv::AppStartup startup(root.navigator(), zv::ZeloApi::defaultBase());
  zv::test::wait(startup._begin(), std::chrono::seconds(30));
  step("waiting for the sign-in page");
  auto* login = top<zv::LoginScreen>(root, 30000);
  if (!login) return fail("no sign-in page");
  const zv::dev::DemoAccount& demo = zv::dev::demoAccounts().front();
  auto* phone = login->findChild<zv::PhoneField*>();
  auto* password = login->findChild<zv::PasswordField*>();
  if (!phone || !password) return fail("the sign-in page has no fields");
  type(phone->edit(), QString::fromUtf8(demo.phone));
  type(password->edit(), QString::fromUtf8(demo.password));
  step("signing in");
  QTest::keyClick(password->edit(), Qt::Key_Return);
  zv::HomeShell* home = nullptr;
  waitUntil([&] { return (home = qobject_cast<zv::HomeShell*>(root.navigator()->top())) && home->loaded(); }, 90000);
  if (!home) return fail(("not signed in: " + login->message().toStdString()).c_str());
  const auto session = zv::test::wait(zv::Vault::read());
  if (!session || session->token.isEmpty() || session->privateKey.size() != zv::ZvCrypto::kPrivateKeySize)
    return fail("the keyring does not hold the session");
  std::printf("zv_session_check: signed in as %s; the keyring holds the session\n", demo.name);
  auto* signOut = zv::test::signOutButton(home);
  if (!signOut) return fail("no sign-out button");
  signOut->click();
  if (!top<zv::LoginScreen>(root, 30000)) return fail("sign-out did not come back to the sign-in page");
  // Here a session that can still be read is the failure, the reverse of the check after signing
  // in.
  if (zv::test::wait(zv::Vault::read())) return fail("the session stayed in the keyring after sign-out");
  std::printf("zv_session_check: signed out; the keyring is empty again\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zv::Vault::setStorage(zv::makeLinuxSecureStorage(QStringLiteral("Zelvoran-session-check")));
  int rc = 1;
  try {
    rc = check();
  } catch (const std::exception& e) {
    rc = fail(e.what());
  }
  // No event loop is running any more, so pending deleteLater calls are carried out here, before
  // the storage is taken away and the application object goes.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  zv::Vault::setStorage(nullptr);
  return rc;
}
