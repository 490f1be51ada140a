#pragma once
// The main window: owns the view controller (the loaded app library and its content view) and the
// "zelvoran/crypto" channel. It stays hidden until the app has drawn its first frame.
#include <QLibrary>
#include <QRect>
#include <QWidget>
#include <memory>

#include "zv/platform/channel.h"
#include "zv/platform/host_context.h"
#include "zv/platform/plugins.h"

namespace zv::host {

// What the host tells the app engine: where the assets and the app library are, and its arguments.
struct EngineProject {
  QString assetsPath;
  QString appLibraryPath;
  QString entryPoint;  // empty: the app library's default entry point
  std::vector<std::string> entryArguments;
};

// Loads the app library and owns the content view it draws into.
class ViewController {
 public:
  // Null when the library or its entry point cannot be loaded.
  static std::unique_ptr<ViewController> Create(const EngineProject& project, QWidget* parent);
  ~ViewController();

  QWidget* view() const { return view_; }
  Messenger& messenger() { return messenger_; }
  PluginRegistry& plugins() { return plugins_; }
  // Runs the app's entry point; false when it reports a failure.
  bool Run(std::function<void()> firstFrameDrawn);

 private:
  ViewController() = default;
  QLibrary library_;
  AppEntryPoint entry_ = nullptr;
  QWidget* view_ = nullptr;  // child of the window
  Messenger messenger_;
  PluginRegistry plugins_;
  AppHostContext context_;
  EngineProject project_;
};

// Where the first window opens on a screen whose available area (without panels and docks) is
// `available`: the wanted place and size where the area holds them; else the size bounded by the area
// from that place, never below `minimum`, moved back into the area where the minimum does not fit.
// An empty area (no screen known) keeps what was wanted.
QRect FirstWindowGeometry(const QRect& available, const QRect& wanted, const QSize& minimum);

class HostWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HostWindow(EngineProject project);
  ~HostWindow() override;

  // Sets title, origin and size in logical pixels, then attaches the app; false when it cannot.
  bool Open(const QString& title, QPoint origin, QSize size);
  bool firstFrameSeen() const { return firstFrameSeen_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool OnOpened();
  void OnDisposing();
  void Show();

  EngineProject project_;
  std::unique_ptr<ViewController> controller_;
  std::unique_ptr<MethodChannel> channel_;
  class WindowTheme* theme_ = nullptr;
  bool firstFrameSeen_ = false;
};

// Registers the Linux plugins in the fixed order into a registry. Those behind audio, video, WebRTC,
// geolocation and the keyring load their modules from `modulesDir` (default: data/ beside the program)
// when first used.
void RegisterPlugins(PluginRegistry& registry, const QString& modulesDir = QString());

}  // namespace zv::host
