/*
 * Holds the app-wide wallpaper look as one JSON map, moves it to and from the stored settings, and
 * turns chosen pictures into files of the app's own. loadChatLook fills the shared notifier and
 * saveChatLook replaces its value; the small readers work on whichever look map they are given and
 * supply defaults for absent values. keepWallpaperPhoto decodes and rewrites a picture on a
 * worker, apart from the look itself. saveChatLook deletes a replaced photo only when
 * isOwnWallpaperPhoto accepts its path.
 */
#include "chat/chat_look.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <stdexcept>


#include <qcoro/qcorofuture.h>

#include "base/guard.h"
#include "base/private_files.h"
#include "account/vault.h"
#include "base/work_pool.h"

namespace zv {
namespace {

constexpr QRgb kDefaultColor = 0x26262B;
constexpr int kPhotoSide = 1600;
constexpr int kPhotoQuality = 78;
constexpr qint64 kLargestSource = 64 * 1024 * 1024;

// The text form of a member: a string as it is, another value as its JSON text; nullopt when absent.
std::optional<QString> textForm(const Json& look, std::string_view key) {
  const Json* value = member(look, key);
  // A JSON null counts as absent, so the caller's default applies; the number 5 would come back as
  // "5".
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string()) return text(*value);
  return QString::fromUtf8(dumpJson(*value));
}

// The picture made ready as JPEG bytes, or nothing when it does not decode.
QByteArray fittedJpeg(const QString& source) {
  QFile file(source);
  // The size is checked before reading, so a file above 64 MiB is not loaded into memory; exactly
  // 64 MiB still passes.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestSource) return {};
  QByteArray bytes = file.readAll();
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  // Applies the orientation stored in the picture, so the width and height compared below are
  // those of the upright image.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Only ever shrinks: 4000 x 3000 becomes 1600 x 1200, while 800 x 600 keeps its size.
  if (image.width() > kPhotoSide || image.height() > kPhotoSide)
    image = image.scaled(kPhotoSide, kPhotoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // JPEG has no transparency, so see-through parts are laid over white first.
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    image = flat;
  }
  QByteArray jpeg;
  QBuffer out(&jpeg);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "jpeg");
  writer.setQuality(kPhotoQuality);
  if (!writer.write(image)) return {};
  return jpeg;
}

// Runs on a worker: strings in, the kept file's path (empty on failure) out.
QString keepOnWorker(QString source, QString folder, qint64 stamp) {
  const QByteArray jpeg = fittedJpeg(source);
  if (jpeg.isEmpty() || !makePrivateFolder(folder)) return {};
  for (int attempt = 0; attempt < 8; ++attempt) {
    // With stamp 1000 the first name is wallpaper_1000.jpg, the next wallpaper_1001.jpg, up to
    // eight names.
    const QString path = QDir(folder).filePath(QStringLiteral("wallpaper_%1.jpg").arg(stamp + attempt));
    if (writeNewPrivateFile(path, jpeg)) return path;
    // Only a name already taken is worth another try; a different error ends the loop with an
    // empty path.
    if (errno != EEXIST) break;
  }
  return {};
}

}  // namespace

JsonNotifier& chatLook() {
  // Allocated once and not deleted, so the reference stays valid until the process ends.
  static auto* notifier = new JsonNotifier(Json{{"wallpaper", "dots"}});
  return *notifier;
}

QCoro::Task<> loadChatLook() {
  try {
    const std::optional<QString> stored = co_await Vault::setting(QStringLiteral("wallpaper"));
    // A missing setting is read as "null", which parses but is not an object, so the current look
    // stays.
    const std::optional<Json> look = parseJson(stored ? stored->toUtf8() : QByteArrayLiteral("null"));
    if (look && look->is_object()) chatLook().setValue(*look);
  } catch (...) {
    logException(std::current_exception());
  }
}

QCoro::Task<> saveChatLook(Json look) {
  // Must be read before setValue, which replaces the map that holds the old path.
  const std::optional<QString> before = text(chatLook().value(), "photo");
  chatLook().setValue(look);
  co_await Vault::saveSetting(QStringLiteral("wallpaper"), QString::fromUtf8(dumpJson(look)));
  // Reached only once the write has succeeded; if it throws, the stored look still names the old
  // photo, whose file must then remain.
  if (before && *before != text(look, "photo") && isOwnWallpaperPhoto(*before)) QFile::remove(*before);
}

QString lookKind(const Json& look) { return textForm(look, "wallpaper").value_or(QStringLiteral("dots")); }

double lookDim(const Json& look) { return std::clamp(number(look, "dim").value_or(0.3), 0.0, 1.0); }

QColor lookColor(const Json& look) { return colorFromHex(textForm(look, "color").value_or(QStringLiteral("#26262b"))); }

std::optional<QString> lookPhoto(const Json& look) {
  if (lookKind(look) != QLatin1String("photo")) return std::nullopt;
  const std::optional<QString> path = text(look, "photo");
  if (!path || path->isEmpty() || !QFileInfo(*path).isFile()) return std::nullopt;
  return path;
}

QColor colorFromHex(const QString& text) {
  QString digits = text;
  const qsizetype hash = digits.indexOf(QLatin1Char('#'));
  if (hash >= 0) digits.remove(hash, 1);
  static const QRegularExpression kHex(QStringLiteral("^[0-9A-Fa-f]+$"));
  // Empty text fails this match too and gets the default. For "#80FF0000" the last six digits,
  // FF0000, give opaque red.
  if (!kHex.match(digits).hasMatch()) return QColor::fromRgb(kDefaultColor);
  // The low 24 bits are the last six digits, however long the text is.
  return QColor::fromRgb(static_cast<QRgb>(digits.right(6).toUInt(nullptr, 16)));
}

QString wallpaperFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QCoro::Task<QString> keepWallpaperPhoto(QString source) {
  const QString folder = wallpaperFolder();
  if (folder.isEmpty()) throw std::runtime_error("there is no data folder for the picture");
  // The arguments are handed over by value, so the worker shares no strings with this coroutine
  // while it waits.
  const QString kept =
      co_await QtConcurrent::run(&workPool(), keepOnWorker, source, folder, QDateTime::currentMSecsSinceEpoch());
  if (kept.isEmpty()) throw std::runtime_error("the picture could not be used");
  co_return kept;
}

bool isOwnWallpaperPhoto(const QString& path) {
  static const QRegularExpression kName(QStringLiteral("^wallpaper_[0-9]+\\.jpg$"));
  const QString folder = wallpaperFolder();
  if (folder.isEmpty()) return false;
  const QFileInfo file(path);
  // The path must be absolute, match the name pattern and lie directly in the wallpaper folder; a
  // file in a subfolder is refused.
  return file.isAbsolute() && kName.match(file.fileName()).hasMatch() &&
         QDir(file.absolutePath()) == QDir(folder);
}

}  // namespace zv
