#pragma once
#include <QUrl>
#include "zv/platform/plugins.h"
#include "zv/platform/webrtc.h"

namespace zv {

// Registers the nine Linux plugins in the host's fixed order: audio playback, file selection, secure
// storage, WebRTC, geolocation, local authentication, audio recording, opening URLs, video playback.
void registerLinuxPlugins(PluginRegistry& registry);

// The same nine as the host registers them: file selection, local authentication and opening URLs at
// once; audio playback and recording, video playback, WebRTC and geolocation from the media module,
// and secure storage from the keyring module, each module loaded from `modulesDir` the first time one
// of its plugins is used (the keyring's library on a worker thread). Qt Multimedia, Qt Positioning,
// GStreamer and QtKeychain are mapped only then; reading an entry that the Secret Service says is not
// there needs no module. ZELVORAN_FIXED_POSITION's place needs no module.
void registerLazyLinuxPlugins(PluginRegistry& registry, const QString& modulesDir);

// The modules of the platform layer, in the folder of the app library.
inline constexpr const char* kMediaModule = "media.so";
inline constexpr const char* kKeyringModule = "keyring.so";
// What a module exports: the entry that registers its plugins, and optionally a step run first, on the
// worker thread that opened it, to load what its plugins will load anyway.
using PlatformModuleEntry = void (*)(PluginRegistry*);
using PlatformModulePrepare = void (*)();
inline constexpr const char* kPlatformModuleEntry = "zelvoran_platform_module";
inline constexpr const char* kPlatformModulePrepare = "zelvoran_platform_module_prepare";

// Whether the desktop has a program for the link: a file by its kind (or a kind it derives from), a
// "tel:" link by its scheme handler, read from the freedesktop application lists. Other links: true.
bool desktopHasHandler(const QUrl& url);

// The service name under which secrets are kept in the system keyring.
inline constexpr const char* kKeyringService = "Zelvoran";

// The service name the registered store uses: kKeyringService, or kKeyringService + "-" + the value of
// ZELVORAN_PROFILE when that is set (a second copy of the app with its own sign-in).
QString keyringService();

// Whether an application of this desktop takes links of the scheme ("http", "mailto", ...), by the
// freedesktop.org association files; "file" always counts. The URL opener reports a link it cannot
// hand to anyone as not opened.
bool hasUrlHandler(const QString& scheme);

// The WebRTC stack over GStreamer. Real: the sound server's microphone and loudspeaker and the V4L2
// cameras. Test: live test sources (two "cameras"), sound out to a fake sink, ICE on 127.0.0.1 only (and
// on ICE servers of the loopback net).
// Failing: like test, but no microphone and no camera.
enum class WebRtcBackend { Real, Test, Failing };
std::shared_ptr<WebRtcPlugin> makeLinuxWebRtc(WebRtcBackend backend);
// Tests: loses (true) or lets through again (false) every packet that reaches this peer from the far
// side (media, their reports, data channels), so the link goes quiet as in a network drop and the
// peer's watchdog reports it. False for a peer of another stack.
bool cutPeerPacketsForTest(const rtc::PeerPtr& peer, bool cut);

// Tests: takes the test backend's two cameras away (false) or plugs them in again (true). Without them
// a picture is refused as on a machine without a camera ("no device"); one asked for after they are back
// starts at once. False for a stack other than the test backend.
bool plugTestCamerasForTest(const std::shared_ptr<WebRtcPlugin>& stack, bool plugged);

// Tests: the test backend's captures of a kind made from now on open but fail once they stream, as a
// camera held by another program does (true), or work again (false). False for another stack.
bool makeTestCaptureBusyForTest(const std::shared_ptr<WebRtcPlugin>& stack, rtc::MediaKind kind, bool busy);

// Tests: the test backend moves to another address of the loopback net, as after a network change:
// peers made from now on gather there, and every peer made before loses its packets both ways, as its
// address is gone. False for another stack or an address off the loopback net.
bool moveTestAddressForTest(const std::shared_ptr<WebRtcPlugin>& stack, const std::string& address);

// The keyring store under a service name of its own.
std::shared_ptr<SecureStoragePlugin> makeLinuxSecureStorage(const QString& service);

}  // namespace zv
