#include "ui/startup.h"

#include <QElapsedTimer>
#include <qcoro/qcorotimer.h>

#include <algorithm>

#include "account/account_store.h"
#include "net/api.h"
#include "base/async.h"
#include "calls/call_manager.h"
#include "chat_core/chat_core.h"
#include "base/config.h"
#include "chat/drafts.h"
#include "base/guard.h"
#include "net/json.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/local_settings.h"
#include "account/native_kdf.h"
#include "media/voice_texts.h"
#include "base/private_files.h"
#include "ui/kit/assets.h"
#include "ui/kit/picture_decode.h"
#include "ui/kit/tokens.h"
#include "net/push.h"
#include "ui/account/app_lock.h"
#include "ui/account/login.h"
#include "ui/community/event_card.h"
#include "ui/community/event_create.h"
#include "ui/community/jumuiya_screens.h"
#include "ui/community/mtaa_screens.h"
#include "ui/shop/order_card.h"
#include "ui/shop/shop_lists.h"
#include "ui/shop/shop_screens.h"
#include "ui/money/michango_screens.h"
#include "ui/money/michango_list_screens.h"
#include "ui/money/my_qr_screen.h"
#include "ui/tools/sos_screens.h"
#include "ui/money/send_money_screen.h"
#include "ui/money/pesa_group_screens.h"
#include "ui/shop/daftari_screens.h"
#include "ui/kit/avatar_pictures.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"
#include "ui/kit/wallpaper.h"
#include "ui/money/wallet_screens.h"
#include "ui/status/memories_screen.h"
#include "ui/tools/assistant.h"
#include "ui/games/football_screen.h"
#include "tools/folders.h"
#include "ui/thread/cards/link_preview_card.h"
#include "ui/thread/text/app_links.h"
#include "ui/start.h"
#include "account/vault.h"
#include "ui/tools/broadcast_screens.h"
#include "ui/tools/reminders_screen.h"
#include "ui/status/add_status_screen.h"
#include "zv_crypto/zv_crypto.h"
#include "ui/home/home_text.h"
#include "ui/home/chat_search.h"
#include "ui/shop/business_screens.h"
#include "ui/account/scan_screens.h"
#include "ui/home/info/contact_info.h"
#include "ui/home/info/security_cards.h"
#include "ui/tools/folder_screens.h"

namespace zv {
namespace {
// How long the first screen waits for its pictures before it shows without them.
constexpr std::chrono::milliseconds kSettleBound{1000};
// How long sign-out waits for a save of the kept chat keys that is on its way before it clears the keyring.
constexpr std::chrono::milliseconds kKeptKeysBound{5000};

QPointer<HomeShell>& liveShell() {
  static QPointer<HomeShell> shell;
  return shell;
}
}  // namespace

HomeShell* homeShell() { return liveShell().data(); }

namespace {
// The sign-out after ten wrong PINs while nobody is signed in: there is nothing to end.
QCoro::Task<bool> nobodySignedIn() { co_return true; }

// The sign-out as the shell and the key check start it: it shows its own outcome.
QCoro::Task<> runSignOut(QCoro::Task<bool> signOut) { co_await std::move(signOut); }
}  // namespace

AppStartup::AppStartup(Navigator* navigator, QString base, QObject* parent)
    : QObject(parent), navigator_(navigator), base_(std::move(base)) {
  registerEventCard();
  registerShopScreens();
  useMichangoPayCard();
  useMichangoScreens();
  useSendMoney();
  useMyQr();
  useDharura();
  usePesaGroupScreens();
  registerDebtCard();
  registerOrderScreens();
  useWalletScreens();
  useBroadcasts();
  useReminders();
  useNearbyScreen();
  useMemories();
  useAssistant();
  useJumuiyaScreens();
  useCreateEvent();
  useMtaaScreens();
  useFootball();
  useStatusScreens();
  useFolderScreens();
  useContactInfo();
  useInfoCards();
  useChatSearch();
  useBusinessScreen();
  useScanScreens();
  useAppLinks();
}

QCoro::Task<> AppStartup::start() {
  QPointer<AppStartup> self(this);
  settled_ = false;
  // The logo page is in place should the window have to show before the first screen; the start goes
  // on once the saved settings are read.
  _go([] { return new StartScreen(nullptr); });
  // The saved settings are all asked for at once; each answer is taken in turn.
  QCoro::Task<std::optional<QString>> language = Vault::language();
  QCoro::Task<> settings = loadLocalSettings();
  QCoro::Task<> lock = AppLock::load();
  std::optional<QString> saved;
  try {
    saved = co_await std::move(language);
  } catch (...) {
    saved.reset();
  }
  appLanguage().setValue(startingLanguage(saved, deviceTimeZone(), deviceLanguage()));
  try {
    co_await std::move(settings);
  } catch (...) {
  }
  bool lockLoaded = true;
  try {
    co_await std::move(lock);
  } catch (...) {
    lockLoaded = false;
  }
  if (!lockLoaded) {
    try {
      co_await AppLock::turnOff();  // a broken lock record starts the app unlocked
    } catch (...) {
    }
  }
  if (!self) co_return;
  // The logo page again, now in the stored look; it goes on to the first screen, which sends `ready`.
  _go([self] {
    return new StartScreen([self] {
      if (self) launch(self->_begin());
    });
  });
}

QCoro::Task<> AppStartup::_begin() {
  QPointer<AppStartup> self(this);
  // The server is asked for the minimum build while the saved session is read.
  std::shared_ptr<ZeloApi> api;
  std::optional<QCoro::Task<Json>> version;
  if (!co_await PushService::launchedForCall()) {
    callWindowOff();
    api = _newApi();
    version.emplace(api->version());
  }
  std::optional<VaultSession> session;
  try {
    session = co_await Vault::read();
  } catch (...) {
    session.reset();
  }
  if (version) {
    try {
      const Json reply = co_await std::move(*version);
      // Absent or null counts as 1; fractions are cut.
      const qint64 minBuild = cutWhole(reply, "min_build").value_or(1);
      if (minBuild > kBuildNumber) {
        if (self) self->_go([] { return new UpdateScreen; });
        co_return;
      }
    } catch (const ApiException&) {
      // No connection or a server failure: the start goes on.
    }
  }
  if (!self) co_return;
  if (!session) {
    callWindowOff();
    // The sign-in page shows the logo of the stored look: it is read while the page is built.
    readAssetImageAhead(zvLogo());
    self->_go([self] { return self->_loginScreen(); });
    co_return;
  }
  // A session kept from an earlier run: its account takes the drafts kept before they were per account.
  inheritOldDrafts(session->userId);
  // The home screen's fonts are made ready while its chats load: its first frame then draws without
  // loading them.
  readyHomeFonts();
  co_await self->_home(session->token, session->userId, session->privateKey);
}

void AppStartup::setLanguage(const QString& code) {
  appLanguage().setValue(code == QLatin1String("sw") ? QStringLiteral("sw") : QStringLiteral("en"));
  launch(Vault::saveLanguage(appLanguage().value()));
}

std::shared_ptr<ZeloApi> AppStartup::_newApi(std::optional<QString> token) const {
  return std::make_shared<ZeloApi>(std::move(token), base_);
}

void AppStartup::_go(const std::function<ZvPage*()>& build) {
  if (!navigator_) return;
  navigator_->replaceAll(guardedPage(build));
  if (!qobject_cast<StartScreen*>(navigator_->top())) launch(_settle());
}

QCoro::Task<> AppStartup::_settle() {
  if (settled_) co_return;
  settled_ = true;
  QPointer<AppStartup> self(this);
  QPointer<Navigator> navigator = navigator_;
  QWidget* window = navigator ? navigator->window() : nullptr;
  if (window && !window->isVisible()) {
    layOutHidden(window);
    QList<QPointer<ChatWallpaper>> pictures;
    for (ChatWallpaper* picture : window->findChildren<ChatWallpaper*>())
      if (picture->isVisibleTo(window)) pictures.append(picture);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kSettleBound.count()) {
      const bool drawn = std::all_of(pictures.begin(), pictures.end(), [](const QPointer<ChatWallpaper>& picture) {
        return !picture || picture->drawAhead();
      });
      if (drawn) break;
      co_await QCoro::sleepFor(std::chrono::milliseconds(4));
      if (!self) co_return;
    }
  }
  if (self) emit self->ready();
}

ZvPage* AppStartup::_loginScreen() {
  QPointer<AppStartup> self(this);
  AppLock::onTooManyWrong = nobodySignedIn;
  AppLock::resumeSignOut();
  auto newApi = [self](std::optional<QString> token) -> std::shared_ptr<ZeloApi> {
    return self ? self->_newApi(std::move(token)) : nullptr;
  };
  auto signedIn = [self](QString token, QString userId, QByteArray key) -> QCoro::Task<> {
    return self ? self->onSignedIn(std::move(token), std::move(userId), std::move(key)) : QCoro::Task<>();
  };
  auto language = [self](const QString& code) {
    if (self) self->setLanguage(code);
  };
  return new LoginScreen(newApi, signedIn, language);
}

QCoro::Task<> AppStartup::onSignedIn(QString token, QString userId, QByteArray privateKey) {
  QPointer<AppStartup> self(this);
  readyHomeFonts();  // the home screen comes next
  co_await Vault::save(token, userId, privateKey);
  if (self) co_await self->_home(std::move(token), std::move(userId), std::move(privateKey));
}

QCoro::Task<> AppStartup::_home(QString token, QString userId, QByteArray privateKey) {
  QByteArray scalar;
  try {
    scalar = ZvCrypto::privateScalar(privateKey);
  } catch (const ZvCryptoException&) {
    // A stored key that cannot be read cannot open a session: sign in again.
    logError("the saved private key could not be read");
    _go([this] { return _loginScreen(); });
    co_return;
  }
  auto core = std::make_shared<ChatCore>(_newApi(token), userId, std::move(scalar));
  QPointer<AppStartup> self(this);
  std::weak_ptr<ChatCore> weak = core;
  core->afterLoad = [self, weak, privateKey] {
    auto core = weak.lock();
    if (!self || !core) return;
    const QString key = core->publicKey();
    if (!key.isEmpty() && !ZvCrypto::keyMatches(privateKey, key)) launch(self->_signOut(core));
  };
  AppLock::onTooManyWrong = [self, weak]() -> QCoro::Task<bool> {
    auto core = weak.lock();
    // A session that has ended leaves nothing to sign out.
    if (!self || !core || core->closed()) return nobodySignedIn();
    return self->_signOut(core);
  };
  auto signOut = [self, weak]() -> QCoro::Task<> {
    auto core = weak.lock();
    return self && core ? runSignOut(self->_signOut(core)) : QCoro::Task<>();
  };
  auto language = [self](const QString& code) {
    if (self) self->setLanguage(code);
  };
  if (!navigator_) co_return;
  // The shell is built in one turn of the loop and shown in the next, while the start screen stays.
  QPointer<ZvPage> built = guardedPage([&]() -> ZvPage* {
    auto* shell = new HomeShell(language, core, signOut, privateKey);
    shell_ = shell;
    liveShell() = shell;
    return shell;
  });
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!built) co_return;
  if (!self || !self->navigator_) {
    delete built.data();
    co_return;
  }
  self->navigator_->replaceAll(built);
  launch(self->_settle());
  launch(PushService::start(
      core->apiHandle(),
      [](const QString& id) {
        if (HomeShell* shell = homeShell()) launch(shell->openChatById(id));
      },
      [](const QString& conversationId, const QString& callId, const QString& kind, const QString& name, bool answer) {
        calls().ringFromNotification(conversationId, callId, kind, name, answer);
      }));
  // A sign-out left unfinished by the tenth wrong PIN goes on now that the session is in place.
  AppLock::resumeSignOut();
}

QCoro::Task<bool> AppStartup::_signOut(std::shared_ptr<ChatCore> core) {
  // One sign-out per session at a time, whatever triggered it.
  if (!core || core->closed()) co_return true;
  if (signingOut_) co_return false;
  signingOut_ = true;
  // The windows and menus of the shell close at once, not after the server answers.
  if (navigator_) ZvLayer::closeAll(navigator_->window());
  QPointer<AppStartup> self(this);
  try {
    co_await core->api().auth(QStringLiteral("logout"), Json::object());
  } catch (const ApiException&) {
    // The device signs out without the server.
  }
  try {
    co_await PushService::stop();
  } catch (...) {
  }
  // The engine stops saving chat keys before the keyring is cleared, so that none is written back after.
  co_await core->stopKeepingKeys(kKeptKeysBound);
  bool cleared = true;
  // The session goes first: a lock left on afterwards is turned off by the next start, while a lock gone
  // with the session still kept would leave it open.
  try {
    co_await Vault::clear();
    co_await AppLock::turnOff();
  } catch (const std::exception& error) {
    logError(std::string("sign-out could not clear this device: ") + error.what());
    cleared = false;
  }
  if (!cleared) core->keepKeysAgain();
  if (!self) co_return cleared;
  self->signingOut_ = false;
  if (!cleared) {
    // The session stays open and usable; the user can try again. After ten wrong PINs the keypad
    // says so itself, and tries again.
    HomeShell* shell = AppLock::signingOut().value() ? nullptr : self->shell_.data();
    if (shell)
      _say(shell, zv::tr("You are still signed in: this computer's keyring would not remove your sign-in. "
                         "Unlock the keyring, then log out again.",
                         "Bado umeingia: hifadhi ya siri ya kompyuta hii haikuondoa taarifa zako za kuingia. "
                         "Fungua hifadhi hiyo, kisha utoke tena."));
    co_return false;
  }
  core->close();
  clearPrivateFiles();  // opened media of this account
  clearKeptPictures();
  VoiceTexts::forget();
  forgetDrafts(core->userId());  // written first when a change waits; kept for the next sign-in
  AvatarPictures::instance().clear();
  Folders::clear();
  PreviewThumbs::instance().clear();
  clearAccountStores();  // carts, fetched link previews, events and the other records kept for this account
  self->_go([self] { return self->_loginScreen(); });
  co_return true;
}

}  // namespace zv
