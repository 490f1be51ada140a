#include "ui/kit/system_alert.h"

#include <QApplication>
#include <QFileInfo>

#include "net/host_bridge.h"

namespace zv {

namespace {

// The first alert sound of the freedesktop sound theme found on this machine.
QString themeAlertFile() {
  static const char* const candidates[] = {
      "/usr/share/sounds/freedesktop/stereo/bell.oga",
      "/usr/share/sounds/freedesktop/stereo/dialog-warning.oga",
      "/usr/share/sounds/freedesktop/stereo/message.oga",
  };
  for (const char* path : candidates)
    if (QFileInfo(QString::fromLatin1(path)).isReadable()) return QString::fromLatin1(path);
  return {};
}

// The host's audio player plays the theme's sound; a machine without one, or a sound that fails,
// rings the bell.
class DeviceAlert final : public SystemAlert {
 public:
  void play() override {
    static const QString file = themeAlertFile();
    if (!player_ && !file.isEmpty()) {
      const auto playback = hostPlugin<AudioPlaybackPlugin>();
      player_ = playback ? playback->newPlayer() : nullptr;
      if (player_) player_->onError = [](const QString&) { QApplication::beep(); };
    }
    if (!player_) {
      QApplication::beep();
      return;
    }
    player_->play(file);
  }

 private:
  std::unique_ptr<AudioPlayer> player_;
};

}  // namespace

std::shared_ptr<SystemAlert>& systemAlert() {
  static std::shared_ptr<SystemAlert> alert = std::make_shared<DeviceAlert>();
  return alert;
}

}  // namespace zv
