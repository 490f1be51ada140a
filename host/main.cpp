// The host program: opens the window, loads the app library from data/ beside the program, registers
// the plugins and serves the "zelvoran/crypto" channel.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimeZone>

#include <ctime>

#include <exception>

#include "host_support.h"
#include "host_window.h"

namespace {

// Errors that escape an event handler end here instead of unwinding through Qt.
class HostApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      qCritical("Zelvoran error: %s", e.what());
    } catch (...) {
      qCritical("Zelvoran error: unknown error");
    }
    return false;
  }
};

}  // namespace

// With TZ unset, glibc checks /etc/localtime again on every local-time conversion; the message list
// converts thousands of times at start. Name the zone once, before any thread exists.
static void pinTimeZone() {
  if (!qEnvironmentVariableIsEmpty("TZ")) return;
  const QByteArray zone = QTimeZone::systemTimeZoneId();
  if (zone.isEmpty()) return;
  qputenv("TZ", zone);
  tzset();
}

int main(int argc, char** argv) {
  using namespace zv::host;
  pinTimeZone();
  std::vector<std::string> arguments = ReadCommandLine(argc, argv);
  HostApplication app(argc, argv);
  app.setApplicationName("Zelvoran");
  app.setOrganizationName("Zelvoran");
  app.setDesktopFileName("zelvoran");

  const QString data = QDir(QCoreApplication::applicationDirPath()).filePath("data");
  EngineProject project;
  project.assetsPath = data + "/assets";
  project.appLibraryPath = data + "/app.so";
  project.entryArguments = std::move(arguments);

  auto window = std::make_unique<HostWindow>(std::move(project));
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect first = FirstWindowGeometry(screen ? screen->availableGeometry() : QRect(),
                                          QRect(kOriginX, kOriginY, kWidth, kHeight), QSize(kMinWidth, kMinHeight));
  if (!window->Open("Zelvoran", first.topLeft(), first.size())) return 1;
  const int code = app.exec();
  window.reset();
  return code;
}
