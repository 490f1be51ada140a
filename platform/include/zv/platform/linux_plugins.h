#pragma once
#include "zv/platform/plugins.h"

namespace zv {

// Registers the nine Linux plugins in the host's fixed order: audio playback, file selection, secure
// storage, WebRTC, geolocation, local authentication, audio recording, opening URLs, video playback.
void registerLinuxPlugins(PluginRegistry& registry);

// The service name under which secrets are kept in the system keyring.
inline constexpr const char* kKeyringService = "Zelvoran";

// The keyring store under a service name of its own; the registered one uses kKeyringService.
std::shared_ptr<SecureStoragePlugin> makeLinuxSecureStorage(const QString& service);

}  // namespace zv
