/*
 * Holds two host pointers that setHostBridge replaces together without freeing the old ones; the
 * app's own messenger is built on first use.
 */
#include "net/host_bridge.h"

namespace zv {
namespace {
Messenger* g_messenger = nullptr;
const PluginRegistry* g_plugins = nullptr;
}  // namespace

void setHostBridge(Messenger* messenger, const PluginRegistry* plugins) {
  g_messenger = messenger;
  g_plugins = plugins;
}

Messenger* hostMessenger() { return g_messenger; }
const PluginRegistry* hostPlugins() { return g_plugins; }

Messenger& appMessenger() {
  static Messenger messenger;
  return messenger;
}

}  // namespace zv
