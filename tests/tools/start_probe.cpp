// zv_start_probe: the host as the launcher runs it (HostWindow, the lazy plugins, the app library of
// this build), started fresh. Once the sign-in page has been painted and a second has passed, it writes
// "sign-in page" and then every shared object mapped into it, one path a line, and ends. It ends with 1
// when the app does not start and with 3 when no sign-in page is painted within a minute.
// Usage: zv_start_probe APP_LIBRARY ASSETS_DIR
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "host_window.h"

namespace {

// Sets `painted` at the first paint of the page or of anything on it (opaque parts that cover the
// page leave the page itself nothing to paint).
class PaintWatch final : public QObject {
 public:
  QPointer<QWidget> page;
  bool painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && page && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget == page || page->isAncestorOf(widget)) painted = true;
    }
    return QObject::eventFilter(watched, event);
  }
};

void printMappedObjects() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return;
  QSet<QByteArray> seen;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const qsizetype slash = line.indexOf('/');
    if (slash < 0) continue;
    const QByteArray path = line.mid(slash).trimmed();
    if (path.contains(".so") && !seen.contains(path)) {
      seen.insert(path);
      std::printf("%s\n", path.constData());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zv_start_probe APP_LIBRARY ASSETS_DIR\n");
    return 2;
  }
  QApplication app(argc, argv);
  zv::host::EngineProject project;
  project.appLibraryPath = QString::fromLocal8Bit(argv[1]);
  project.assetsPath = QString::fromLocal8Bit(argv[2]);
  zv::host::HostWindow window(project);
  if (!window.Open(QStringLiteral("Zelvoran"), QPoint(10, 10), QSize(1366, 860))) return 1;

  PaintWatch watch;
  QWidget* page = nullptr;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (!page) {
      page = window.findChild<QWidget*>(QStringLiteral("zvLoginScreen"));
      if (page) {
        watch.page = page;
        app.installEventFilter(&watch);
        page->update();
      }
      return;
    }
    if (!watch.painted || !window.isVisible()) return;
    look.stop();
    QTimer::singleShot(1000, [] {
      std::printf("sign-in page\n");
      printMappedObjects();
      std::fflush(stdout);
      std::_Exit(0);  // as it is: no teardown
    });
  });
  look.start(10);
  QTimer::singleShot(60000, [&] {
    std::fprintf(stderr, "zv_start_probe: no sign-in page painted (window %s, page %s, painted %s)\n",
                 window.isVisible() ? "shown" : "hidden", page ? "made" : "not made", watch.painted ? "yes" : "no");
    std::_Exit(3);
  });
  return app.exec();
}
