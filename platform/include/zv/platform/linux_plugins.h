#pragma once
#include "zv/platform/plugins.h"

namespace zv {

// Registers the nine Linux plugins in the host's fixed order: audio playback, file selection, secure
// storage, WebRTC, geolocation, local authentication, audio recording, opening URLs, video playback.
void registerLinuxPlugins(PluginRegistry& registry);

// The service name under which secrets are kept in the system keyring.
inline constexpr const char* kKeyringService = "Zelvoran";

}  // namespace zv
