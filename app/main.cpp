// The app library's entry point: start-up inside a guard, then the root view.
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/bootstrap.h"
#include "base/config.h"
#include "chat/desktop_alerts.h"
#include "base/guard.h"
#include "net/host_bridge.h"
#include "ui/kit/assets.h"
#include "ui/kit/fonts.h"
#include "ui/root.h"
#include "ui/startup.h"
#include "ui/games/drafti_screen.h"
#include "ui/games/game_cards.h"
#include "ui/thread/thread_pane.h"
#include "account/vault.h"
#include "account/scam_shield.h"
#include "ui/thread/message_layout.h"
#include "zv/platform/host_context.h"

namespace {

constexpr std::chrono::milliseconds kFirstFrameBound{1500};

void startApp(zv::AppHostContext* context) {
  zv::boundHeldMemory();
  zv::setHostBridge(context->messenger, context->plugins);
  // The messenger and plugins belong to the host's view: work still running when it goes finds no
  // host rather than freed ones.
  QObject::connect(context->view, &QObject::destroyed, [] { zv::setHostBridge(nullptr, nullptr); });
  zv::setAssetsRoot(context->assetsPath);
  zv::setFontFolder(context->assetsPath + QStringLiteral("/fonts"));  // faces come when first drawn
  zv::DesktopAlerts::setAlertSound(QUrl::fromLocalFile(context->assetsPath + QStringLiteral("/sounds/alert.wav")));
  zv::useThreadPane();
  zv::setMessageWarning(&zv::shieldWarning);  // the scam shield warns under suspicious texts
  zv::useGameCards();
  QWidget* view = context->view;
  auto* root = new zv::ZelvoranApp(view);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(root);
  layout->activate();
  auto* startup = new zv::AppStartup(root->navigator(), zv::ZeloApi::defaultBase(), root);
  // The window shows once the first screen after the logo is in place and drawn ahead, so that its first
  // frame is that screen as it settles; a keyring or server that is slow to answer holds it back no
  // longer than kFirstFrameBound (the logo shows then).
  auto firstFrame = context->firstFrameDrawn;
  auto showWindow = [firstFrame] {
    if (firstFrame) firstFrame();  // the host shows the window once
  };
  QObject::connect(startup, &zv::AppStartup::ready, view, showWindow, Qt::QueuedConnection);
  QTimer::singleShot(kFirstFrameBound, view, showWindow);
  zv::launch(startup->start());
}

}  // namespace

extern "C" Q_DECL_EXPORT int zelvoran_app_main(zv::AppHostContext* context) {
  if (!context || !context->view) return 1;
  return zv::guarded([context] { startApp(context); }) ? 0 : 1;
}
