#include "linux_parts.h"

namespace zv {

void registerLinuxPlugins(PluginRegistry& registry) {
  registry.registerPlugin(AudioPlaybackPlugin::kName, makeLinuxAudioPlayback());
  registry.registerPlugin(FileSelectionPlugin::kName, makeLinuxFileSelection());
  registry.registerPlugin(SecureStoragePlugin::kName, makeLinuxSecureStorage(keyringService()));
  registry.registerPlugin(WebRtcPlugin::kName, makeLinuxWebRtc(webRtcBackendFromEnvironment()));
  const std::shared_ptr<GeolocationPlugin> fixed = makeFixedPositionGeolocation();
  registry.registerPlugin(GeolocationPlugin::kName, fixed ? fixed : makeLinuxGeolocation());
  registry.registerPlugin(LocalAuthPlugin::kName, makeLinuxLocalAuth());
  registry.registerPlugin(AudioRecordingPlugin::kName, makeLinuxAudioRecording());
  registry.registerPlugin(UrlOpenerPlugin::kName, makeLinuxUrlOpener());
  registry.registerPlugin(VideoPlaybackPlugin::kName, makeLinuxVideoPlayback());
}

}  // namespace zv
