// Whether the desktop has an application for a link's scheme, read from the freedesktop.org
// association files: mimeapps.list (user, then system) and the installed applications' mimeinfo.cache.
// Opening a link through xdg-open reports success as soon as xdg-open starts, also when nothing can
// take the link; this check is what tells the two apart.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

QStringList envDirs(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  QStringList dirs = (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return dirs;
}

QString homeDir(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? QDir::homePath() + fallback : value;
}

// The desktop ids listed for a mime type in the given sections of a key file; removed ones go into
// `removed`.
void readAssociations(const QString& path, const QString& mime, const QStringList& sections, QStringList& ids,
                      QSet<QString>& removed) {
  QFile file(path);
  if (file.size() > 4 * 1024 * 1024 || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  QTextStream in(&file);
  QString section;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0 || line.left(eq).trimmed() != mime) continue;
    const QStringList listed = line.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (section == QLatin1String("Removed Associations")) {
      for (const QString& id : listed) removed.insert(id.trimmed());
    } else if (sections.contains(section)) {
      for (const QString& id : listed) ids << id.trimmed();
    }
  }
}

// The desktop file of an id in one of the applications folders ("a-b.desktop" may live at "a/b.desktop").
bool desktopFileExists(const QString& id, const QStringList& appDirs) {
  if (!id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1String(".."))) return false;
  for (const QString& dir : appDirs) {
    if (QFileInfo::exists(dir + QLatin1Char('/') + id)) return true;
    QString nested = id;
    if (QFileInfo::exists(dir + QLatin1Char('/') + nested.replace(QLatin1Char('-'), QLatin1Char('/')))) return true;
  }
  return false;
}

}  // namespace

bool hasUrlHandler(const QString& scheme) {
  const QString lower = scheme.toLower();
  if (lower.isEmpty()) return false;
  if (lower == QLatin1String("file")) return true;  // files open by their own type
  // xdg-open hands web links to $BROWSER when it is set.
  if ((lower == QLatin1String("http") || lower == QLatin1String("https")) &&
      !qEnvironmentVariable("BROWSER").trimmed().isEmpty())
    return true;
  const QString mime = QStringLiteral("x-scheme-handler/") + lower;
  const QString configHome = homeDir("XDG_CONFIG_HOME", QStringLiteral("/.config"));
  const QString dataHome = homeDir("XDG_DATA_HOME", QStringLiteral("/.local/share"));
  QStringList appDirs{dataHome + QStringLiteral("/applications")};
  for (const QString& dir : envDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
    appDirs << dir + QStringLiteral("/applications");
  QStringList listFiles{configHome + QStringLiteral("/mimeapps.list")};
  for (const QString& dir : envDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
    listFiles << dir + QStringLiteral("/mimeapps.list");
  for (const QString& dir : appDirs) listFiles << dir + QStringLiteral("/mimeapps.list");

  QStringList ids;
  QSet<QString> removed;
  const QStringList listSections{QStringLiteral("Default Applications"), QStringLiteral("Added Associations")};
  for (const QString& path : listFiles) readAssociations(path, mime, listSections, ids, removed);
  for (const QString& dir : appDirs)
    readAssociations(dir + QStringLiteral("/mimeinfo.cache"), mime, {QStringLiteral("MIME Cache")}, ids, removed);
  for (const QString& id : ids)
    if (!removed.contains(id) && desktopFileExists(id, appDirs)) return true;
  return false;
}

}  // namespace zv
