#pragma once
// The save button of the full-screen viewers: saves the shown photo (or video file) into the Pictures
// folder + "/Zelvoran" and says how it went in the short bar.
#include <QColor>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

#include "ui/kit/controls.h"

namespace zv {

class SaveToPhoneButton : public ZvPressable {
  Q_OBJECT
 public:
  using PhotoBytes = std::function<QCoro::Task<QByteArray>()>;
  using VideoFile = std::function<QCoro::Task<QString>()>;
  // Give one of the two: the bytes shown, or the path of the video file shown.
  explicit SaveToPhoneButton(PhotoBytes photoBytes, VideoFile videoFile = {}, QColor color = Qt::white,
                             QWidget* parent = nullptr);
  bool saving() const { return busy(); }
  QSize sizeHint() const override { return {40, 40}; }

 signals:
  // The outcome, after the short bar was shown: the saved file's path, or "" when it failed.
  void saved(const QString& path);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QCoro::Task<> _save();
  PhotoBytes photoBytes_;
  VideoFile videoFile_;
  QColor color_;
};

}  // namespace zv
