/*
 * Registers bundled font files with Qt when they are first needed. needFace picks the nearest face
 * from a fixed table, finds out once per family whether the system has it, and if not registers
 * that face or, for the text family, all its faces. One Registry holds the folder, the attempts
 * and the results; the public functions take its lock, and the helpers rely on it being held.
 */
#include "base/font_faces.h"

#include <QDir>
#include <QFontDatabase>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "base/guard.h"

namespace zv {
namespace {

// The bundled files as the build lays them out (tools/fonts.py).
struct Face {
  const char* family;
  int weight;
  bool italic;
  const char* file;
};
constexpr Face kFaces[] = {
    {kFontText, 400, false, "Inter-Regular.otf"},
    {kFontText, 500, false, "Inter-Medium.otf"},
    {kFontText, 600, false, "Inter-SemiBold.otf"},
    {kFontText, 700, false, "Inter-Bold.otf"},
    {kFontText, 800, false, "Inter-ExtraBold.otf"},
    {kFontText, 400, true, "Inter-Italic.otf"},
    {kFontTitle, 400, false, "PlusJakartaSans-400.ttf"},
    {kFontTitle, 500, false, "PlusJakartaSans-500.ttf"},
    {kFontTitle, 600, false, "PlusJakartaSans-600.ttf"},
    {kFontTitle, 700, false, "PlusJakartaSans-700.ttf"},
    {kFontTitle, 800, false, "PlusJakartaSans-800.ttf"},
    {kFontIcons, 900, false, "fa-solid-900.ttf"},
    {kFontIcons, 400, false, "fa-regular-400.ttf"},
};
constexpr std::size_t kFaceCount = std::size(kFaces);

struct Registry {
  std::mutex lock;
  QString folder;
  // Indexed like kFaces, so both keep the same order and length.
  bool tried[kFaceCount] = {};
  QStringList registered;
  // Per family, once asked: whether the system has it (then nothing of it is registered).
  std::vector<std::pair<QString, bool>> systemHas;
};

Registry& registry() {
  static Registry made;
  return made;
}

bool systemHasFamily(Registry& r, const QString& family) {
  for (const auto& [name, has] : r.systemHas)
    if (name == family) return has;
  // Asked before any face of the family is registered here, so only the system can have it.
  const bool has = QFontDatabase::families().contains(family, Qt::CaseInsensitive);
  // The answer must be kept: once a face is registered here, families() lists the family too, and
  // asking again would take it for the system's.
  r.systemHas.emplace_back(family, has);
  return has;
}

void registerFace(Registry& r, std::size_t index) {
  if (r.tried[index]) return;
  // Marked before the attempt, so a file that fails to load is logged once and not tried again.
  r.tried[index] = true;
  const QString path = QDir(r.folder).filePath(QString::fromLatin1(kFaces[index].file));
  if (QFontDatabase::addApplicationFont(path) >= 0)
    r.registered.append(QString::fromLatin1(kFaces[index].file));
  else
    logError(("font could not be loaded: " + path).toStdString());
}

// The bundled face nearest to a weight, upright or slanted as asked when the family has that slant.
std::optional<std::size_t> nearestFace(const QString& family, int weight, bool italic) {
  // When the family has no face of the wanted slant, slant is ignored instead of finding nothing:
  // an italic title font gets an upright face.
  bool slantFound = false;
  for (const Face& face : kFaces)
    slantFound = slantFound || (family == QLatin1String(face.family) && face.italic == italic);
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < kFaceCount; ++i) {
    const Face& face = kFaces[i];
    if (family != QLatin1String(face.family) || (slantFound && face.italic != italic)) continue;
    // The strict comparison keeps the earlier row on a tie: upright text at weight 450 is 50 away
    // from both 400 and 500, and gets 400.
    if (!best || std::abs(face.weight - weight) < std::abs(kFaces[*best].weight - weight)) best = i;
  }
  return best;
}

}  // namespace

void setFontFolder(const QString& folder) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  r.folder = folder;
}

void needFace(const QString& family, int weight, bool italic) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  // Returns before any face is marked as tried, so the same request can still succeed once a
  // folder is set.
  if (r.folder.isEmpty()) return;
  const std::optional<std::size_t> face = nearestFace(family, weight, italic);
  // A family outside the table has no nearest face and ends here without a look at the system's
  // fonts.
  if (!face || systemHasFamily(r, family)) return;
  if (family == QLatin1String(kFontText)) {
    for (std::size_t i = 0; i < kFaceCount; ++i)
      if (family == QLatin1String(kFaces[i].family)) registerFace(r, i);
    return;
  }
  registerFace(r, *face);
}

QStringList registeredFaces() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  return r.registered;
}

}  // namespace zv
