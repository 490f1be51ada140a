#pragma once
// Saving a picture or a video into the user's photos: the folder "Zelvoran" inside the Pictures
// folder, under "Zelvoran-" and the time in milliseconds. Blocking file work: call it on a worker.
#include <QByteArray>
#include <QString>

namespace zv {

// The Pictures folder: "Pictures" under USERPROFILE when that is set (Windows), else the desktop's
// own pictures folder; "" when there is none.
QString picturesFolder();
// ".png", ".gif", ".webp" or ".jpg", from the first bytes.
QString pictureExtension(const QByteArray& bytes);
// True when the bytes were saved; never throws.
bool saveToGallery(const QByteArray& bytes);
// A copy of the video file, keeping its extension (".mp4" when it has none).
bool saveVideoToGallery(const QString& path);

}  // namespace zv
