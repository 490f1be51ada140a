#pragma once
// What the host program hands to the app library's entry point.
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace zv {

class Messenger;
class PluginRegistry;

struct AppHostContext {
  QWidget* view = nullptr;              // the content view that fills the window; the app draws into it
  std::vector<std::string> arguments;   // command-line arguments as UTF-8, program name skipped
  QString assetsPath;                   // the bundle's assets folder
  Messenger* messenger = nullptr;       // channels to the host ("zelvoran/crypto")
  const PluginRegistry* plugins = nullptr;
  std::function<void()> firstFrameDrawn;  // the host shows its window when this runs
};

// The app library's default entry point; returns 0 when the app started.
using AppEntryPoint = int (*)(AppHostContext*);
inline constexpr const char* kAppEntryPoint = "zelvoran_app_main";
inline constexpr const char* kCryptoChannel = "zelvoran/crypto";

}  // namespace zv
