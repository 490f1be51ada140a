// The plugins that need no more than Qt Widgets and the desktop's files: file dialogs, local
// authentication, opening links, and the fixed position for machines without a location service.
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

#include <cmath>

#include "linux_parts.h"

namespace zv {
namespace {

// Every file dialog opens in the folder of the last file chosen in one, else in the user's Documents,
// else at home; never in the program's working folder.
class LinuxFileSelection final : public FileSelectionPlugin {
 public:
  QCoro::Task<QStringList> openFiles(QString title, QStringList filters, bool many) override {
    const Dialog dialog = newDialog(title);
    dialog->setFileMode(many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    co_return co_await chosen(dialog.get());
  }

  QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) override {
    const Dialog dialog = newDialog(title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(suggestedName);
    const QStringList files = co_await chosen(dialog.get());
    if (files.isEmpty() || files.front().isEmpty()) co_return std::nullopt;
    co_return files.front();
  }

 private:
  // The answer arrives in one of the dialog's own events: it goes later, not in the middle of one.
  struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
  };
  using Dialog = std::unique_ptr<QFileDialog, DeleteLater>;

  Dialog newDialog(const QString& title) const {
    Dialog dialog(new QFileDialog(nullptr, title));
    dialog->setDirectory(startFolder());
    return dialog;
  }

  QString startFolder() const {
    for (const QString& folder : {lastFolder_, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)})
      if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QDir::homePath();
  }

  // The files taken, or none when the dialog is cancelled. Waits for the dialog's end, which comes
  // either way: a cancelled dialog sends no selection.
  QCoro::Task<QStringList> chosen(QFileDialog* dialog) {
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (result != QDialog::Accepted) co_return QStringList{};
    const QStringList files = dialog->selectedFiles();
    if (!files.isEmpty() && !files.front().isEmpty()) lastFolder_ = QFileInfo(files.front()).absolutePath();
    co_return files;
  }

  QString lastFolder_;
};

// Linux desktops offer no biometric prompt to applications.
class LinuxLocalAuth final : public LocalAuthPlugin {
 public:
  bool available() const override { return false; }
  QCoro::Task<bool> authenticate(QString) override { co_return false; }
};

// The desktop files named for each mime type in the caches and lists of the freedesktop folders.
bool desktopHandles(const QStringList& mimes) {
  QStringList files;
  for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
    files << folder + QStringLiteral("/mimeinfo.cache") << folder + QStringLiteral("/mimeapps.list");
    // Programs installed for one user often have no cache: their desktop files say what they open.
    for (const QFileInfo& entry : QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files))
      if (entry.size() < 256 * 1024) files << entry.absoluteFilePath();
  }
  for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
    files << folder + QStringLiteral("/mimeapps.list");
  for (const QString& path : files) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    const bool desktopFile = path.endsWith(QLatin1String(".desktop"));
    bool removed = false;
    while (!file.atEnd()) {
      const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
      if (line.startsWith(QLatin1Char('['))) removed = line == QLatin1String("[Removed Associations]");
      if (removed) continue;
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq <= 0) continue;
      const QString key = line.left(eq).trimmed();
      QString value = line.mid(eq + 1).trimmed();
      if (desktopFile) {
        if (key != QLatin1String("MimeType")) continue;
        for (const QString& mime : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
          if (mimes.contains(mime)) return true;
      } else if (mimes.contains(key) && !value.remove(QLatin1Char(';')).isEmpty()) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool desktopHasHandler(const QUrl& url) {
  if (url.isLocalFile()) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.toLocalFile());
    QStringList mimes{type.name()};
    mimes << type.aliases() << type.allAncestors();
    return desktopHandles(mimes);
  }
  if (url.scheme().compare(QLatin1String("tel"), Qt::CaseInsensitive) == 0)
    return desktopHandles({QStringLiteral("x-scheme-handler/tel")});
  return true;
}

namespace {

class LinuxUrlOpener final : public UrlOpenerPlugin {
 public:
  // xdg-open counts as success once it starts: a link no application takes is refused here first.
  bool open(const QUrl& url) override {
    return url.isValid() && hasUrlHandler(url.scheme()) && desktopHasHandler(url) && QDesktopServices::openUrl(url);
  }
};

// A place given as "lat,lng"; none for anything else.
std::optional<GeoPosition> fixedPositionFrom(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 2) return std::nullopt;
  bool latOk = false, lngOk = false;
  const double lat = parts[0].trimmed().toDouble(&latOk);
  const double lng = parts[1].trimmed().toDouble(&lngOk);
  if (!latOk || !lngOk || !std::isfinite(lat) || !std::isfinite(lng) || std::abs(lat) > 90 || std::abs(lng) > 180)
    return std::nullopt;
  return GeoPosition{lat, lng, 25};
}

class FixedPositionGeolocation final : public GeolocationPlugin {
 public:
  explicit FixedPositionGeolocation(GeoPosition place) : place_(place) {}
  bool available() const override { return true; }
  QCoro::Task<std::optional<GeoPosition>> currentPosition(int timeoutMs) override {
    co_return co_await positionAt(timeoutMs, Accuracy::Medium);
  }
  QCoro::Task<std::optional<GeoPosition>> positionAt(int, Accuracy) override {
    const std::optional<GeoPosition> out = place_;
    co_return out;
  }
  QCoro::Task<GeoFix> locate(int) override {
    const GeoFix out{place_, GeoError::None};
    co_return out;
  }

 private:
  GeoPosition place_;
};

}  // namespace

std::shared_ptr<FileSelectionPlugin> makeLinuxFileSelection() { return std::make_shared<LinuxFileSelection>(); }
std::shared_ptr<LocalAuthPlugin> makeLinuxLocalAuth() { return std::make_shared<LinuxLocalAuth>(); }
std::shared_ptr<UrlOpenerPlugin> makeLinuxUrlOpener() { return std::make_shared<LinuxUrlOpener>(); }

// ZELVORAN_FIXED_POSITION="lat,lng" answers every position request with that place (demos, machines
// without a location service).
std::shared_ptr<GeolocationPlugin> makeFixedPositionGeolocation() {
  const std::optional<GeoPosition> fixed = fixedPositionFrom(qEnvironmentVariable("ZELVORAN_FIXED_POSITION"));
  return fixed ? std::make_shared<FixedPositionGeolocation>(*fixed) : nullptr;
}

}  // namespace zv
