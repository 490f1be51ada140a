#pragma once
// The app's view of its host: the method channels and the registered plugins. The entry point sets
// them once; tests set their own.
#include "zv/platform/channel.h"
#include "zv/platform/plugins.h"

namespace zv {

void setHostBridge(Messenger* messenger, const PluginRegistry* plugins);
Messenger* hostMessenger();               // null when no host is attached
const PluginRegistry* hostPlugins();      // null when no host is attached
// The calls the host makes to the app: the app installs its handlers here, the host sends through it.
Messenger& appMessenger();

template <class T>
std::shared_ptr<T> hostPlugin() {
  const PluginRegistry* plugins = hostPlugins();
  return plugins ? plugins->get<T>() : nullptr;
}

}  // namespace zv
