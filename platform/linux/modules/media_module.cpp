// The media module (media.so): audio playback and recording, video playback, WebRTC and geolocation,
// with Qt Multimedia, Qt Positioning and GStreamer. The host loads it when one of them is first used.
#include "../linux_parts.h"

extern "C" Q_DECL_EXPORT void zelvoran_platform_module(zv::PluginRegistry* registry) {
  using namespace zv;
  registry->registerPlugin(AudioPlaybackPlugin::kName, makeLinuxAudioPlayback());
  registry->registerPlugin(WebRtcPlugin::kName, makeLinuxWebRtc(webRtcBackendFromEnvironment()));
  registry->registerPlugin(GeolocationPlugin::kName, makeLinuxGeolocation());
  registry->registerPlugin(AudioRecordingPlugin::kName, makeLinuxAudioRecording());
  registry->registerPlugin(VideoPlaybackPlugin::kName, makeLinuxVideoPlayback());
}
