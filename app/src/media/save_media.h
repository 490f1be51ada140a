#pragma once
// Saving a photo or a video the user is looking at into the Pictures folder + "/Zelvoran". A save
// always makes a new file: it is written under a temporary name and renamed into place, taking the
// next free name ("Zelvoran-<ms>-2.jpg") when one exists, so saves never overwrite or leave half files.
#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zv {

// The extension of picture bytes by their first bytes: ".png", ".gif", ".webp", else ".jpg".
QString pictureExtension(const QByteArray& bytes);
// A video's extension from its file name (".mov"), ".mp4" when it has none or a strange one.
QString videoExtension(const QString& path);

// The user's Pictures folder (XDG); none when there is none.
std::optional<QString> _picturesFolder();

// Saves the video file when videoPath is given, else the bytes; the saved file's path, or none on any
// failure. Never throws.
QCoro::Task<std::optional<QString>> saveToPictures(QByteArray bytes, QString videoPath = {});
// The same as a flag: true when saved.
QCoro::Task<bool> saveToGallery(QByteArray bytes, QString videoPath = {});

// Tests: another Pictures folder ("" brings back the real one) and a fixed clock in milliseconds (0: real).
void setPicturesFolderForTests(const QString& folder);
void setSaveClockForTests(qint64 ms);

}  // namespace zv
