// The app library's entry point: start-up inside a guard, then the root view.
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "guard.h"
#include "host_bridge.h"
#include "ui/fonts.h"
#include "ui/placeholder.h"
#include "zv/platform/host_context.h"

namespace {

void startApp(zv::AppHostContext* context) {
  zv::setHostBridge(context->messenger, context->plugins);
  zv::loadAppFonts(context->assetsPath);
  QWidget* view = context->view;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(zv::makePlaceholderRoot(view));
  layout->activate();
  // The root view is laid out; the host may show the window once the event loop runs.
  auto firstFrame = context->firstFrameDrawn;
  QTimer::singleShot(0, view, [firstFrame] {
    if (firstFrame) firstFrame();
  });
}

}  // namespace

extern "C" Q_DECL_EXPORT int zelvoran_app_main(zv::AppHostContext* context) {
  if (!context || !context->view) return 1;
  return zv::guarded([context] { startApp(context); }) ? 0 : 1;
}
