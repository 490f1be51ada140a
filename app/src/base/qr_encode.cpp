/*
 * Turns text into a grid of QR modules through two libqrencode functions looked up at run time.
 * qrEncode gets both pointers from encoder(), encodes the UTF-8 bytes, and copies the library's
 * flat buffer into rows before the buffer is released.
 */
#include "base/qr_encode.h"

#include <QLibrary>
#include <memory>

#include <qrencode.h>

namespace zv {
namespace {

struct Encoder {
  decltype(&QRcode_encodeString) encode = nullptr;
  decltype(&QRcode_free) release = nullptr;
};

// Opened once, by whichever thread asks first.
const Encoder& encoder() {
  static const Encoder loaded = [] {
    Encoder e;
    // Destroying a QLibrary does not unload the library, so the pointers stay valid after this
    // local is gone.
    QLibrary library(QStringLiteral("qrencode"), 4);
    if (library.load()) {
      e.encode = reinterpret_cast<decltype(&QRcode_encodeString)>(library.resolve("QRcode_encodeString"));
      e.release = reinterpret_cast<decltype(&QRcode_free)>(library.resolve("QRcode_free"));
    }
    if (!e.encode || !e.release) {
      qWarning("Zelvoran: QR codes cannot be made: libqrencode could not be loaded: %s",
               qPrintable(library.errorString()));
      // Both pointers are set or neither is, which is why qrEncode tests only encode.
      e = {};
    }
    return e;
  }();
  return loaded;
}

}  // namespace

std::vector<std::vector<bool>> qrEncode(const QString& text, QrLevel level) {
  const QByteArray bytes = text.toUtf8();
  const Encoder& qr = encoder();
  if (bytes.isEmpty() || !qr.encode) return {};
  std::unique_ptr<QRcode, decltype(qr.release)> code(
      qr.encode(bytes.constData(), 0, level == QrLevel::M ? QR_ECLEVEL_M : QR_ECLEVEL_L, QR_MODE_8, 1), qr.release);
  if (!code || code->width <= 0) return {};
  const int width = code->width;
  const auto side = static_cast<std::size_t>(width);
  std::vector<std::vector<bool>> rows(side, std::vector<bool>(side));
  // The buffer is row by row and bit 0 means dark: at width 21, x = 3, y = 2 is byte 45.
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x) rows[y][x] = code->data[y * width + x] & 1;
  return rows;
}

}  // namespace zv
