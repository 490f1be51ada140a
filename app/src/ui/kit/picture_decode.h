#pragma once
// Pictures decoded on a worker at the size they are shown, under a pixel limit, and kept scaled in a
// small cache shared by every photo body, so a photo scrolled past again is not decoded twice.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zv {

// Pictures larger than this many pixels are refused before decoding.
inline constexpr qint64 kPictureMaxPixels = 100'000'000;

struct DecodedPicture {
  QImage image;       // null when the bytes are no picture (or too large)
  QSize original;     // the picture's own size, from its header
};

// How a picture is fitted, in device pixels.
struct PictureFit {
  int width = 0;        // a bubble: this wide, its height from the picture's shape within min..max,
  int minHeight = 0;    // the picture scaled to cover that box and cut to it
  int maxHeight = 0;
  int maxSide = 0;      // else (width 0): the whole picture, its longer side at most this (0: as it is)
};
// The box a picture of this size gets in a bubble of the fit.
QSize bubbleBox(QSize original, const PictureFit& fit);

// Decodes on a worker at the fitted size. A null image when the bytes do not decode.
QCoro::Task<DecodedPicture> decodePicture(QByteArray bytes, PictureFit fit);
// The same decode on the calling thread (workers, tests).
DecodedPicture decodePictureNow(const QByteArray& bytes, PictureFit fit);

// The scaled pictures kept by key (a media id and size), least recently used out past ~64 MB.
std::optional<QImage> keptPicture(const QString& key);
void keepPicture(const QString& key, const QImage& image);
// How many pictures were decoded since the start (benchmarks and tests).
qint64 pictureDecodes();
void clearKeptPictures();

}  // namespace zv
