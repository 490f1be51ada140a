// Opens a photo in the editor, for trying it by hand: ./zv_photo_editor photo.jpg [result-file]
// Done saves the result (PNG, or JPEG when a host encodes one) to the result file, by default next to the
// photo with "-edited" and the result's extension.
#include <QApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "base/async.h"
#include "base/lang.h"
#include "ui/kit/fonts.h"
#include "ui/kit/frame.h"
#include "ui/status/photo_editor.h"
#include "ui/kit/tokens.h"

namespace {

// Runs one editing session as a coroutine: it reads the photo, waits for the editor, writes the
// result and ends the event loop with the exit code. The main function builds the window and
// starts it once the loop is running. The paths are taken by value because they are needed again
// after the wait.
QCoro::Task<> editThenQuit(QWidget* context, QString path, QString out) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    QCoreApplication::exit(1);
    co_return;
  }
  const std::optional<zv::PhotoResult> result = co_await zv::editPhoto(context, file.readAll());
  if (!result) {
    std::printf("nothing saved\n");
    QCoreApplication::exit(0);
    co_return;
  }
  if (out.isEmpty()) {
    const QFileInfo info(path);
    // The photo a.b.jpg with a PNG result becomes a.b-edited.png, because only the last extension
    // is dropped.
    out = info.dir().filePath(info.completeBaseName() + "-edited" +
                              (result->mime == QLatin1String("image/png") ? ".png" : ".jpg"));
  }
  QFile saved(out);
  // A short write counts as a failure too, hence the comparison with the full size.
  const bool ok = saved.open(QIODevice::WriteOnly) && saved.write(result->bytes) == result->bytes.size();
  std::printf(ok ? "saved %s (%s)\n" : "cannot write %s (%s)\n", qPrintable(out), qPrintable(result->mime));
  QCoreApplication::exit(ok ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s photo [result-file]\n", argv[0]);
    return 2;
  }
  zv::loadAppFonts(QStringLiteral(ZV_TOOL_ASSETS_DIR));
  if (qEnvironmentVariable("LANG").startsWith("sw")) zv::appLanguage().setValue("sw");
  zv::zvTheme(app);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Photo editor"));
  window.resize(1000, 760);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* stack = new zv::Navigator(&window);
  auto* home = new zv::ZvPage;
  stack->open(home);
  layout->addWidget(stack);
  window.show();
  const QString path = QString::fromLocal8Bit(argv[1]);
  const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  // Deferred until app.exec runs, because exit has no effect before that: an unreadable photo
  // would leave the window open.
  QTimer::singleShot(0, home, [home, path, out] { zv::launch(editThenQuit(home, path, out)); });
  return app.exec();
}
