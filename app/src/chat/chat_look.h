#pragma once
// The chat look: what lies behind the messages of every chat, kept on the device as the setting
// "wallpaper" (the JSON text of a map: "wallpaper" kind, "color", "photo", "dim").
#include <QColor>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "base/notifiers.h"

namespace zv {

// The app-wide look; starts as {"wallpaper": "dots"}.
JsonNotifier& chatLook();
// Reads the stored look into chatLook(); anything but a stored JSON object leaves it as it is. Never fails.
QCoro::Task<> loadChatLook();
// Makes `look` the app-wide look at once, stores it, then deletes the photo file of the previous look
// when the new one names another. A failed write is passed on; the look stays in force for this run.
QCoro::Task<> saveChatLook(Json look);

// Readers of a look map.
QString lookKind(const Json& look);  // "dots" when absent
double lookDim(const Json& look);    // 0.3 when absent, held within 0..1
QColor lookColor(const Json& look);  // "color", "#26262b" when absent
// The photo to draw: the kind is "photo" and its path names an existing file now.
std::optional<QString> lookPhoto(const Json& look);
// The opaque colour of a colour text: the first "#" is dropped, the rest read as hexadecimal and its low
// 24 bits kept. Text that is not hexadecimal gives 0x26262B.
QColor colorFromHex(const QString& text);

// The private folder of the photo files (the app's data folder).
QString wallpaperFolder();
// Reads and decodes the picture at `source` on a worker, fits it within 1600 x 1600 and keeps it as a
// private JPEG "wallpaper_<ms>.jpg" in the wallpaper folder. Gives the new path; throws
// std::runtime_error when the picture cannot be used.
QCoro::Task<QString> keepWallpaperPhoto(QString source);
// A photo file that this app made, and so may delete.
bool isOwnWallpaperPhoto(const QString& path);

}  // namespace zv
