// The settings page against the in-process fake server: language and theme for the whole app, privacy
// that follows the server's answer, the test alert, the local settings, data use and every row's page.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "account_actions.h"
#include "account/app_lock_store.h"
#include "base/async.h"
#include "chat_fixture.h"
#include "net/data_saver.h"
#include "chat/desktop_alerts.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "base/local_settings.h"
#include "net/media_cache.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/home/chat_list_column.h"
#include "ui/home/home_shell.h"
#include "ui/home/me_pane.h"
#include "ui/account/account_pages.h"
#include "ui/root.h"
#include "ui/settings/settings_screen.h"
#include "ui/thread/composer.h"
#include "ui/thread/thread_pane.h"
#include "account/vault.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

class SettingsOpener : public UrlOpenerPlugin {
 public:
  // Answers true, so the caller sees a successful open, and keeps the addresses in call order,
  // which the link checks compare index by index.
  bool open(const QUrl& url) override {
    opened.push_back(url.toString());
    return true;
  }
  std::vector<QString> opened;
};

// Holds one settings page at a time for Amina. The bridge and the vault are process-wide while the
// registry and the storage belong to the fixture, so both must be detached before the fixture goes
// away.
class SettingsScreenTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");  // before the engines' server clients are made
    ChatFixture::SetUp();
    storage_ = std::make_shared<test::MemoryStorage>();
    // Memory storage goes in before a page can save a setting, so the tests write to storage_ and
    // can read their settings back through Vault.
    Vault::setStorage(storage_);
    // Set once more after the base set-up, so the pages start in English whatever that set-up left
    // behind.
    appLanguage().setValue("en");
    appTheme().setValue("light");
    setDesktopForTest(true);
    plugins_.registerPlugin(UrlOpenerPlugin::kName, opener_);
    // The bridge takes the address of plugins_, so the opener has to be registered in it and the
    // registry must live until TearDown passes null.
    setHostBridge(nullptr, &plugins_);
    // Gives the engine the server's own record of Amina, since the privacy and call tune rows draw
    // from core->me(). The user must exist in the world, because the pointer is dereferenced
    // unchecked.
    amina().core->setMe(server_.withWorld([&](dev::World& world) { return world.me(*world.userById(amina().id.toStdString())); }));
    nav_ = std::make_unique<Navigator>();
    nav_->resize(900, 700);
    // A bare page lies at the bottom of the stack, so the settings page is opened over something,
    // as in the app.
    nav_->open(new ZvPage);
    nav_->show();
  }

  // Pages go first, while the bridge, the vault storage and the fake server they may use are still
  // in place. The shared notifiers are reset next, and the storage is detached after them.
  void TearDown() override {
    QCoreApplication::processEvents();
    nav_.reset();
    // processEvents does not run deferred deletes from this level, so they are delivered by hand.
    // Otherwise a page could outlive the objects it refers to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setHostBridge(nullptr, nullptr);
    setDesktopForTest(false);
    DesktopAlerts::resetForTest();
    appTheme().setValue("light");
    appLanguage().setValue("en");
    messageTextSize().setValue("medium");
    linkPreviewsOn().setValue(true);
    dataSaverOn().setValue(false);
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Gives the page a language callback that sets the notifier directly and a sign-out callback
  // that just counts. The event loop turns once before the page is returned, so work queued while
  // opening it has run. The navigator holds the page; callers must not delete it.
  SettingsScreen* openSettings() {
    auto* page = new SettingsScreen(amina().core, [](const QString& code) { appLanguage().setValue(code); },
                                    [this]() -> QCoro::Task<> { return countSignOut(); });
    nav_->open(page);
    QCoreApplication::processEvents();
    return page;
  }

  // Finishes without suspending, so signOuts_ has already gone up when the awaiting code
  // continues.
  QCoro::Task<> countSignOut() {
    ++signOuts_;
    co_return;
  }

  // The chips under a label row, by value; which one is chosen.
  static QString chosen(QWidget* page, const char* row) {
    auto* chips = page->findChild<QWidget*>(QString::fromLatin1(row) + "Chips");
    if (!chips) return "(no row)";
    // Joins the values of the selected chips instead of stopping at the first. Two chosen at once
    // would read "lightdark" and fail the comparison, and none chosen gives an empty string.
    QString out;
    for (auto* chip : chips->findChildren<FilterChipZv*>())
      if (chip->selected()) out += chip->property("value").toString();
    return out;
  }
  // Returns null when either the row or the value is missing. The tests click the result directly,
  // so the names passed here must match the page exactly.
  static FilterChipZv* chip(QWidget* page, const char* row, const char* value) {
    auto* chips = page->findChild<QWidget*>(QString::fromLatin1(row) + "Chips");
    if (!chips) return nullptr;
    for (auto* chip : chips->findChildren<FilterChipZv*>())
      if (chip->property("value").toString() == value) return chip;
    return nullptr;
  }
  // Gives "(none)" when the row is missing as well as when it has no second line, which keeps both
  // apart from a second line that is there but empty.
  static QString subOf(QWidget* page, const char* row) {
    auto* found = page->findChild<QWidget*>(row);
    auto* sub = found ? found->findChild<QLabel*>("zvRowSub") : nullptr;
    return sub ? sub->text() : "(none)";
  }
  // Searches from the window down, so the bar is found wherever in the window it was put. An empty
  // string means no bar, or one without text.
  QString sayBar() const {
    auto* bar = nav_->window()->findChild<QLabel*>("zvSayBar");
    return bar ? bar->text() : QString();
  }
  // Returns the bodies sent to one action in the order the server lists its requests. Parsing is
  // told not to throw, so a body that is not JSON becomes a discarded value and fails the
  // comparison instead of ending the test.
  std::vector<Json> bodiesOf(const std::string& action) const {
    std::vector<Json> out;
    for (const dev::Request& request : server_.requests())
      if (request.action == action) out.push_back(Json::parse(request.body, nullptr, false));
    return out;
  }
  // Reads the server's side, not the engine's copy. A key that was never set comes back as null,
  // which is how the malformed-change test sees that nothing was stored.
  Json extraOf(const QString& id, const char* key) {
    return server_.withWorld([&](dev::World& world) { return world.userById(id.toStdString())->extra.value(key, Json()); });
  }

  std::shared_ptr<test::MemoryStorage> storage_;
  PluginRegistry plugins_;
  std::shared_ptr<SettingsOpener> opener_ = std::make_shared<SettingsOpener>();
  std::unique_ptr<Navigator> nav_;
  int signOuts_ = 0;
};

// ---- language and theme ----

TEST_F(SettingsScreenTest, LanguageFromTheSettingsRetranslatesTheOpenChatAndListKeepingTheDraft) {
  useThreadPane();
  const QString id = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  ZelvoranApp root;
  root.resize(1000, 700);
  root.show();
  auto* shell = new HomeShell([](const QString& code) { appLanguage().setValue(code); }, amina().core,
                              [this]() -> QCoro::Task<> { return countSignOut(); }, QByteArray());
  // An hour between polls keeps the shell's polling out of a test that lasts seconds. It is set
  // before the shell enters the navigator.
  shell->hooks.pollEvery = 1h;
  root.navigator()->replaceAll(shell);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell->loaded(); }, 10000));
  shell->_openThread(amina().core->thread(id));
  // A QPointer turns null when its widget is deleted, so asserting it again after the language
  // change proves that the pane survived and was not rebuilt.
  QPointer<ThreadPane> pane = qobject_cast<ThreadPane*>(shell->pane());
  ASSERT_TRUE(pane);
  pane->composer()->setText("Nitakuja kesho saa nne");
  auto* search = shell->column()->findChild<QLineEdit*>("zvChatSearch");
  ASSERT_NE(search, nullptr);
  const QString englishSearch = search->placeholderText();
  EXPECT_EQ(pane->composer()->field()->placeholderText(), "Type a message...");

  // The Me pane opens the settings page over the shell.
  shell->_showMe();
  auto* me = root.window()->findChild<_MePane*>();
  ASSERT_NE(me, nullptr);
  me->findChild<QAbstractButton*>("zvOpenSettings")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return root.navigator()->top()->objectName() == "zvSettingsScreen"; }, 5000));
  ZvPage* settings = root.navigator()->top();
  EXPECT_EQ(chosen(settings, "zvRowLanguage"), "en");

  // The chip is looked up afresh for each click, so the test keeps no chip pointer across a
  // language change that may redraw the row.
  chip(settings, "zvRowLanguage", "sw")->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(appLanguage().value(), "sw");
  EXPECT_EQ(chosen(settings, "zvRowLanguage"), "sw");
  EXPECT_EQ(settings->findChild<QLabel*>("zvSectionTitle")->text(), "LUGHA");
  // The conversation and the list underneath are the same widgets, retranslated, the draft kept.
  ASSERT_TRUE(pane);
  EXPECT_EQ(shell->pane(), pane.data());
  EXPECT_EQ(pane->composer()->field()->placeholderText(), "Andika ujumbe...");
  EXPECT_EQ(pane->composer()->text(), "Nitakuja kesho saa nne");
  EXPECT_NE(search->placeholderText(), englishSearch);
  EXPECT_FALSE(search->placeholderText().isEmpty());

  // And back, from the same page.
  chip(settings, "zvRowLanguage", "en")->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(pane->composer()->field()->placeholderText(), "Type a message...");
  EXPECT_EQ(search->placeholderText(), englishSearch);
  EXPECT_EQ(pane->composer()->text(), "Nitakuja kesho saa nne");
  // The shell leaves while root and the fake server still exist, and its deferred deletes are run
  // at once so that none is left for TearDown.
  root.navigator()->replaceAll(new ZvPage);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Checks each change in three places: the notifier, the page's own controls and the stored
// setting.
TEST_F(SettingsScreenTest, ThemeTextSizeAndSwitchesSetTheirNotifiersAndSettings) {
  SettingsScreen* page = openSettings();
  EXPECT_EQ(chosen(page, "zvRowTheme"), "light");
  EXPECT_EQ(chosen(page, "zvRowTextSize"), "medium");
  chip(page, "zvRowTheme", "dark")->click();
  chip(page, "zvRowTextSize", "large")->click();
  // Link previews start on and the data saver starts off, so one click on each leads to opposite
  // results: off and on.
  page->findChild<QAbstractButton*>("zvRowLinkPreviewsSwitch")->click();
  page->findChild<QAbstractButton*>("zvRowDataSaverSwitch")->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(appTheme().value(), "dark");
  EXPECT_EQ(messageTextSize().value(), "large");
  EXPECT_FALSE(linkPreviewsOn().value());
  EXPECT_TRUE(dataSaverOn().value());
  // The page follows the notifiers at once.
  EXPECT_EQ(chosen(page, "zvRowTextSize"), "large");
  EXPECT_FALSE(page->findChild<QAbstractButton*>("zvRowLinkPreviewsSwitch")->isChecked());
  EXPECT_TRUE(page->findChild<QAbstractButton*>("zvRowDataSaverSwitch")->isChecked());
  const std::pair<const char*, const char*> saved[] = {
      {"theme", "dark"}, {"text_size", "large"}, {"link_previews", "off"}, {"data_saver", "on"}};
  for (const auto& [name, value] : saved) {
    // Declared outside the polling lambda so that a failure message can show the last value read.
    // The write to the vault may finish after the click returns, hence the wait.
    std::optional<QString> stored;
    ASSERT_TRUE(test::waitUntil([&] {
      stored = test::wait(Vault::setting(QString::fromLatin1(name)));
      return stored == QString::fromLatin1(value);
    })) << name << " " << stored.value_or("(none)").toStdString();
  }
  // The chosen chip again sets the same value again.
  chip(page, "zvRowTheme", "dark")->click();
  EXPECT_EQ(appTheme().value(), "dark");
}

// ---- privacy ----

TEST_F(SettingsScreenTest, PrivacyMovesOnlyWithTheServersAnswer) {
  SettingsScreen* page = openSettings();
  // A new account: "Everyone", and read receipts on.
  EXPECT_EQ(chosen(page, "zvRowLastSeen"), "everyone");
  EXPECT_TRUE(page->findChild<QAbstractButton*>("zvRowReadReceiptsSwitch")->isChecked());

  // Holding the answer back 300 ms leaves a window in which the old choice can be seen. A page
  // that moved the chip on the click itself would already show "nobody" at the next check.
  server_.control("api", "privacy", dev::Control::delayed(300ms, 1));
  chip(page, "zvRowLastSeen", "nobody")->click();
  EXPECT_EQ(chosen(page, "zvRowLastSeen"), "everyone") << "nothing moves before the answer";
  ASSERT_TRUE(test::waitUntil([&] { return chosen(page, "zvRowLastSeen") == "nobody"; }));
  EXPECT_EQ(text(amina().core->me(), "last_seen_privacy"), "nobody");

  page->findChild<QAbstractButton*>("zvRowReadReceiptsSwitch")->click();
  // No delay is needed here: the answer can't be handled until the event loop turns, so right
  // after the click the switch must still be on.
  EXPECT_TRUE(page->findChild<QAbstractButton*>("zvRowReadReceiptsSwitch")->isChecked());
  ASSERT_TRUE(test::waitUntil([&] { return !page->findChild<QAbstractButton*>("zvRowReadReceiptsSwitch")->isChecked(); }));
  EXPECT_EQ(extraOf(amina().id, "read_receipts"), Json(false));

  // The chosen chip sends the same change again.
  chip(page, "zvRowLastSeen", "nobody")->click();
  // The server's list keeps the two earlier changes, so the repeated choice makes three: last
  // seen, read receipts, then last seen again with the same body as the first.
  ASSERT_TRUE(test::waitUntil([&] { return bodiesOf("privacy").size() == 3; }));
  const std::vector<Json> bodies = bodiesOf("privacy");
  EXPECT_EQ(bodies[0], Json({{"last_seen", "nobody"}}));
  EXPECT_EQ(bodies[1], Json({{"read_receipts", false}}));
  EXPECT_EQ(bodies[2], Json({{"last_seen", "nobody"}}));

  // A refusal is said, and the page keeps what it showed.
  server_.control("api", "privacy", dev::Control::answer(500, R"({"success":false,"error":"Imeshindikana"})", 1));
  chip(page, "zvRowLastSeen", "contacts")->click();
  ASSERT_TRUE(test::waitUntil([&] { return sayBar() == "Imeshindikana"; }));
  EXPECT_EQ(chosen(page, "zvRowLastSeen"), "nobody");
  // Read from the server's world to show that "contacts" was not stored either; page and server
  // still agree on "nobody".
  EXPECT_EQ(extraOf(amina().id, "last_seen_privacy"), Json("nobody"));
}

TEST_F(SettingsScreenTest, TheFakeServerRefusesMalformedPrivacyChanges) {
  // In order: two changes in one request, an unknown value, a string where a boolean belongs, and
  // no change at all.
  const Json cases[] = {
      Json({{"last_seen", "nobody"}, {"read_receipts", false}}),
      Json({{"last_seen", "friends"}}),
      Json({{"read_receipts", "yes"}}),
      Json::object(),
  };
  for (const Json& body : cases) {
    SCOPED_TRACE(body.dump());
    // Posts through the engine's API and not the page, because the page's chips and switches can't
    // produce these bodies. failureOf holds a value only when the call threw an ApiException.
    EXPECT_TRUE(test::failureOf<ApiException>(amina().core->api().post("privacy", body)).has_value());
  }
  // Both stay null, so the first case was not half applied, although "nobody" and false are each
  // accepted when sent alone.
  EXPECT_TRUE(extraOf(amina().id, "last_seen_privacy").is_null());
  EXPECT_TRUE(extraOf(amina().id, "read_receipts").is_null());
}

// ---- alerts ----

TEST_F(SettingsScreenTest, TheTestAlertGoesThroughTheServer) {
  SettingsScreen* page = openSettings();
  // Without a notification service the desktop row shows the pop-up text, no mark and no test row.
  EXPECT_EQ(page->alerts(), SettingsScreen::Alerts::NotAsked);
  EXPECT_EQ(subOf(page, "zvRowAlerts"), "Messages, calls and money pop up even when Zelvoran is closed");
  EXPECT_EQ(page->findChild<QWidget*>("zvAlertsAllowed"), nullptr);
  EXPECT_EQ(page->findChild<QWidget*>("zvRowTestAlert"), nullptr);

  // The row that would start this is absent here, so the coroutine is called directly and awaited;
  // the request and its message are complete when the checks run.
  test::wait(page->_testAlert());
  EXPECT_EQ(bodiesOf("push_test").size(), 1u);
  EXPECT_EQ(bodiesOf("push_test")[0], Json::object());
  EXPECT_EQ(sayBar(), "Test alert sent. It should pop up in a few seconds.");

  // The text on the bar comes from the "error" field of the refusal, in place of the success
  // sentence.
  server_.control("api", "push_test", dev::Control::answer(503, R"({"success":false,"error":"Push is down"})", 1));
  test::wait(page->_testAlert());
  EXPECT_EQ(sayBar(), "Push is down");
}

// ---- rows ----

TEST_F(SettingsScreenTest, EveryRowOpensItsPage) {
  SettingsScreen* page = openSettings();
  const std::pair<const char*, const char*> rows[] = {
      {"zvRowBackground", "zvChatBackgroundScreen"}, {"zvRowCallTune", "zvCallTuneScreen"},
      {"zvRowDevices", "zvDevicesScreen"},           {"zvRowUseOnComputer", "zvQrScanScreen"},
      {"zvRowAppLock", "zvAppLockScreen"},           {"zvRowBackup", "zvBackupScreen"},
      {"zvRowChangeNumber", "zvChangeNumberScreen"}, {"zvRowMyData", "zvMyDataScreen"},
      {"zvRowDeleteAccount", "zvDeleteAccountScreen"}, {"zvRowReport", "zvReportScreen"},
  };
  for (const auto& [row, screen] : rows) {
    SCOPED_TRACE(row);
    auto* button = page->findChild<QAbstractButton*>(row);
    ASSERT_NE(button, nullptr);
    button->click();
    // Some rows may open their page after the click returns, so the test waits for the top page to
    // change.
    ASSERT_TRUE(test::waitUntil([&] { return nav_->top() != page; }));
    EXPECT_EQ(nav_->top()->objectName(), screen);
    nav_->top()->finish();
    QCoreApplication::processEvents();
    // Stops the test if the settings page is not back on top. With another page left there, the
    // next row's wait would pass at once and the wrong name would be compared.
    ASSERT_EQ(nav_->top(), page);
  }
  // The help pages open on the server's site.
  const std::pair<const char*, const char*> links[] = {{"zvRowHelp", "support"},   {"zvRowContact", "contact"},
                                                       {"zvLink_about", "about"},  {"zvLink_privacy", "privacy"},
                                                       {"zvLink_terms", "terms"}};
  for (const auto& [name, path] : links) page->findChild<QAbstractButton*>(name)->click();
  // The size is asserted before the loop indexes opened. A missing or doubled open would also
  // shift the later addresses away from their links.
  ASSERT_EQ(opener_->opened.size(), std::size(links));
  for (std::size_t i = 0; i < std::size(links); ++i)
    EXPECT_EQ(opener_->opened[i], QString::fromStdString(server_.baseUrl()) + "/" + links[i].second);
  EXPECT_EQ(page->findChild<QLabel*>("zvPoweredBy")->text(), "Powered by Fenwarik Marduvel");
}

TEST_F(SettingsScreenTest, CallTuneAndAppLockRowsReadWhatHoldsWhenDrawn) {
  // Only an object counts as a tune: the plain string "Bongo" gives the same line as no tune at
  // all. An object without a title still counts and reads "Your song".
  const struct {
    Json tune;
    const char* sub;
  } cases[] = {
      {Json(), "A song for your calls"},
      {Json("Bongo"), "A song for your calls"},
      {Json::object(), "Your song"},
      {Json({{"title", "Bongo Flava Mix"}}), "Bongo Flava Mix"},
  };
  SettingsScreen* page = openSettings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tune.dump());
    Json me = amina().core->me();
    // The null case removes the key, so it tests a record without a tune and not one holding an
    // explicit null.
    if (c.tune.is_null()) me.erase("tune");
    else me["tune"] = c.tune;
    amina().core->setMe(me);
    // Redraws the page so that the row reads the record just set.
    page->rebuild();
    EXPECT_EQ(subOf(page, "zvRowCallTune"), c.sub);
  }
  ASSERT_FALSE(AppLock::isOn());
  EXPECT_EQ(subOf(page, "zvRowAppLock"), "Off: ask for a PIN to open Zelvoran");
}

TEST_F(SettingsScreenTest, DeletingTheAccountFromTheSettingsSignsOut) {
  SettingsScreen* page = openSettings();
  page->findChild<QAbstractButton*>("zvRowDeleteAccount")->click();
  ASSERT_TRUE(test::waitUntil([&] { return nav_->top()->objectName() == "zvDeleteAccountScreen"; }));
  auto* remove = qobject_cast<DeleteAccountScreen*>(nav_->top());
  ASSERT_NE(remove, nullptr);
  // The named widget wraps the real input, so the line edit is looked up inside it. The password
  // and the tick are both in place before _delete runs.
  remove->findChild<QWidget*>("zvDeletePassword")->findChild<QLineEdit*>()->setText("pw");
  remove->findChild<QAbstractButton*>("zvUnderstand")->setChecked(true);
  // Awaited to its end, so the single sign-out and the user's removal on the server can be checked
  // without polling.
  test::wait(remove->_delete());
  EXPECT_EQ(signOuts_, 1);
  EXPECT_TRUE(server_.withWorld([&](dev::World& world) { return world.userById(amina().id.toStdString()) == nullptr; }));
}

// ---- data use ----

TEST_F(SettingsScreenTest, DataUseShowsTheCacheUntilItIsFreed) {
  QTemporaryDir folder;
  MediaCache::setFolderForTests(folder.path());
  // Written before the page opens, so the row's first measurement already includes these 3 MiB,
  // 3145728 bytes.
  test::wait(MediaCache::write("m1", QByteArray(3 * 1024 * 1024, 'x')));
  SettingsScreen* page = openSettings();
  auto* row = page->findChild<_DataUseRow*>();
  ASSERT_NE(row, nullptr);
  // The count is negative until the cache has been measured, so zero already means a finished
  // measurement of an empty cache.
  ASSERT_TRUE(test::waitUntil([&] { return row->cacheBytes() >= 0; }));
  // Greater than 3145727 means at least the 3145728 bytes written, and leaves room for anything
  // the cache adds when it stores a file.
  EXPECT_GT(row->cacheBytes(), 3 * 1024 * 1024 - 1);
  EXPECT_TRUE(row->findChild<QLabel*>("zvDataUseTitle")->text().startsWith("Data used this month: about "));
  EXPECT_TRUE(row->findChild<QLabel*>("zvDataUseSub")->text().endsWith(". Counted on this device only."));
  auto* kept = row->findChild<QLabel*>("zvDataUseCache");
  auto* free = row->findChild<QAbstractButton*>("zvFreeSpace");
  // isVisible is true only when all parents are shown too, so this depends on SetUp having shown
  // the navigator.
  EXPECT_TRUE(kept->isVisible());
  EXPECT_TRUE(kept->text().endsWith(" of photos and files are kept on this device, still locked, so they are not downloaded again."));
  EXPECT_TRUE(free->isVisible());
  free->click();
  // Checked with no wait: freeing the space is finished, and the row redrawn, before click()
  // returns.
  EXPECT_EQ(row->cacheBytes(), 0);
  EXPECT_FALSE(kept->isVisible());
  EXPECT_FALSE(free->isVisible());
  EXPECT_EQ(MediaCache::size(), 0);
  MediaCache::setFolderForTests(QString());
}

}  // namespace
}  // namespace zv
