#pragma once
// The Linux plugins one by one, for the registrations in plugins_linux.cpp, lazy_plugins.cpp and the
// modules.
#include <memory>

#include "zv/platform/linux_plugins.h"

namespace zv {

// Qt Multimedia, Qt Positioning and GStreamer: the media module's.
std::shared_ptr<AudioPlaybackPlugin> makeLinuxAudioPlayback();
std::shared_ptr<GeolocationPlugin> makeLinuxGeolocation();
std::shared_ptr<AudioRecordingPlugin> makeLinuxAudioRecording();
std::shared_ptr<VideoPlaybackPlugin> makeLinuxVideoPlayback();
// The calls' stack that ZELVORAN_CALL_MEDIA asks for.
WebRtcBackend webRtcBackendFromEnvironment();

// The desktop's own, with Qt Widgets alone.
std::shared_ptr<FileSelectionPlugin> makeLinuxFileSelection();
std::shared_ptr<LocalAuthPlugin> makeLinuxLocalAuth();
std::shared_ptr<UrlOpenerPlugin> makeLinuxUrlOpener();
// The place ZELVORAN_FIXED_POSITION names; null when it names none.
std::shared_ptr<GeolocationPlugin> makeFixedPositionGeolocation();

}  // namespace zv
