#include "ui/kit/system_alert.h"

#include <QApplication>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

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

class DeviceAlert final : public SystemAlert {
 public:
  void play() override {
    static const QString file = themeAlertFile();
    if (file.isEmpty()) {
      QApplication::beep();
      return;
    }
    if (!player_) {
      player_ = std::make_unique<QMediaPlayer>();
      output_ = std::make_unique<QAudioOutput>();
      player_->setAudioOutput(output_.get());
      player_->setSource(QUrl::fromLocalFile(file));
      QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(), [] { QApplication::beep(); });
    }
    player_->setPosition(0);
    player_->play();
  }

 private:
  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QAudioOutput> output_;
};

}  // namespace

std::shared_ptr<SystemAlert>& systemAlert() {
  static std::shared_ptr<SystemAlert> alert = std::make_shared<DeviceAlert>();
  return alert;
}

}  // namespace zv
