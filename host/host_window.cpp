#include "host_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <thread>

#include "crypto_channel.h"
#include "host_support.h"
#include "start_mark.h"
#include "window_theme.h"
#include "zv/platform/linux_plugins.h"

namespace zv::host {

std::unique_ptr<ViewController> ViewController::Create(const EngineProject& project, QWidget* parent) {
  std::unique_ptr<ViewController> controller(new ViewController());
  controller->project_ = project;
  controller->library_.setFileName(project.appLibraryPath);
  controller->library_.setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!controller->library_.load()) {
    qWarning("Zelvoran: the app library could not be loaded: %s",
             qPrintable(controller->library_.errorString()));
    return nullptr;
  }
  const QByteArray entry = project.entryPoint.isEmpty() ? QByteArray(kAppEntryPoint) : project.entryPoint.toUtf8();
  controller->entry_ = reinterpret_cast<AppEntryPoint>(controller->library_.resolve(entry.constData()));
  if (!controller->entry_) {
    qWarning("Zelvoran: the app library has no entry point %s", entry.constData());
    return nullptr;
  }
  controller->view_ = new QWidget(parent);
  controller->view_->setObjectName("zvContentView");
  return controller;
}

ViewController::~ViewController() {
  // The app's widgets go with the view. The library stays mapped: Qt may still hold its metadata.
  delete view_;
}

bool ViewController::Run(std::function<void()> firstFrameDrawn) {
  context_.view = view_;
  context_.arguments = project_.entryArguments;
  context_.assetsPath = project_.assetsPath;
  context_.messenger = &messenger_;
  context_.plugins = &plugins_;
  context_.firstFrameDrawn = std::move(firstFrameDrawn);
  return entry_(&context_) == 0;
}

void RegisterPlugins(PluginRegistry& registry, const QString& modulesDir) {
  registerLazyLinuxPlugins(registry, modulesDir.isEmpty()
                                         ? QDir(QCoreApplication::applicationDirPath()).filePath("data")
                                         : modulesDir);
}

QRect FirstWindowGeometry(const QRect& available, const QRect& wanted, const QSize& minimum) {
  if (available.isEmpty() || available.contains(wanted)) return wanted;
  // The place, brought into the area; the size, bounded by the room from there.
  const int x = std::clamp(wanted.x(), available.left(), available.right());
  const int y = std::clamp(wanted.y(), available.top(), available.bottom());
  const QSize room(available.right() + 1 - x, available.bottom() + 1 - y);
  const QSize size = wanted.size().boundedTo(room).expandedTo(minimum);
  // A minimum wider or taller than the room moves the window back, as far as the area's corner.
  return {QPoint(std::max(available.left(), std::min(x, available.right() + 1 - size.width())),
                 std::max(available.top(), std::min(y, available.bottom() + 1 - size.height()))),
          size};
}

HostWindow::HostWindow(EngineProject project) : project_(std::move(project)) {
  setAttribute(Qt::WA_DontShowOnScreen, false);
}

HostWindow::~HostWindow() { OnDisposing(); }

bool HostWindow::Open(const QString& title, QPoint origin, QSize size) {
  OnDisposing();
  setWindowTitle(title);
  // Qt works in logical pixels and scales by the screen's DPI itself.
  move(origin);
  resize(size);
  setMinimumSize(kMinWidth, kMinHeight);
  return OnOpened();
}

bool HostWindow::OnOpened() {
  // The session bus opens on a helper thread while the app library loads: the window theme and the
  // app's first keyring questions then find it open instead of waiting here for it.
  std::thread opening([] { QDBusConnection::sessionBus(); });
  controller_ = ViewController::Create(project_, this);
  opening.join();
  if (!theme_) theme_ = new WindowTheme(this);
  if (!controller_) return false;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(controller_->view());

  // The modules sit beside the app library.
  RegisterPlugins(controller_->plugins(), QFileInfo(project_.appLibraryPath).absolutePath());
  channel_ = std::make_unique<MethodChannel>(&controller_->messenger(), kCryptoChannel);
  channel_->setMethodCallHandler(HandleCryptoCall);

  QPointer<HostWindow> self(this);
  if (!controller_->Run([self] {
        if (self) self->Show();
      })) {
    OnDisposing();
    return false;
  }
  return true;
}

void HostWindow::Show() {
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  if (startMarkWanted()) {
    create();
    QPointer<HostWindow> self(this);
    windowHandle()->installEventFilter(new StartMarker(
        windowHandle(),
        [self] {
          const auto* pages = self ? self->findChild<QStackedWidget*>(QStringLiteral("zvNavigator")) : nullptr;
          return pages && pages->currentWidget() ? pages->currentWidget()->objectName() : QString();
        },
        QStringLiteral("zvStartScreen")));
  }
  show();
}

void HostWindow::OnDisposing() {
  if (channel_) channel_->setMethodCallHandler(nullptr);
  channel_.reset();
  controller_.reset();
  delete layout();
}

void HostWindow::closeEvent(QCloseEvent* event) {
  OnDisposing();
  event->accept();
}

}  // namespace zv::host
