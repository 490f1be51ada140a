/*
 * Saves the content of a full-screen viewer when pressed and reports how it went. A press runs one
 * coroutine that asks the video source first and turns to the photo source only when that gives no
 * path. It then shows the result text and emits saved. The busy state lasts for the whole run and
 * replaces the icon with a spinner.
 */
#include "ui/thread/media/save_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "base/async.h"
#include "base/lang.h"
#include "media/save_media.h"
#include "ui/kit/frame.h"

namespace zv {
namespace {
constexpr ZvIcon kDownload{0xf019};
}

SaveToPhoneButton::SaveToPhoneButton(PhotoBytes photoBytes, VideoFile videoFile, QColor color, QWidget* parent)
    : ZvPressable({}, parent), photoBytes_(std::move(photoBytes)), videoFile_(std::move(videoFile)), color_(color) {
  setObjectName("zvSaveToPhone");
  const QString tip = zv::tr("Save to this computer", "Hifadhi kwenye kompyuta");
  setToolTip(tip);
  setAccessibleName(tip);
  setFixedSize(40, 40);
  setCursor(Qt::PointingHandCursor);
  setAction([this] { launch(_save()); });
}

QCoro::Task<> SaveToPhoneButton::_save() {
  QPointer<SaveToPhoneButton> self(this);
  setBusy(true);
  // Copied into the frame so that the sources outlive the button during the awaits.
  const PhotoBytes photoBytes = photoBytes_;
  const VideoFile videoFile = videoFile_;
  // Stays empty when there is no content to save or an exception is thrown; the text and the
  // signal below read that as failure.
  std::optional<QString> saved;
  try {
    QString video;
    if (videoFile) video = co_await videoFile();
    if (!video.isEmpty()) {
      saved = co_await saveToPictures(QByteArray(), video);
    } else if (photoBytes) {
      const QByteArray bytes = co_await photoBytes();
      if (!bytes.isEmpty()) saved = co_await saveToPictures(bytes);
    }
  } catch (...) {
    saved.reset();
  }
  if (!self) co_return;
  self->setBusy(false);
  zv::_say(self, saved ? zv::tr("Saved to Pictures > Zelvoran", "Imehifadhiwa kwenye Pictures > Zelvoran")
                       : zv::tr("It could not be saved on this computer.", "Haikuweza kuhifadhiwa kwenye kompyuta hii."));
  emit self->saved(saved.value_or(QString()));
}

void SaveToPhoneButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath round;
  round.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  p.fillPath(round, stateWash(true));
  if (busy())
    paintSpinner(p, QRectF(rect()).center(), 18, 2, color_);
  else
    paintIcon(p, rect(), kDownload, 18, color_);
}

}  // namespace zv
