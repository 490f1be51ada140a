/*
 * Stacks the outermost widget of the app and routes language and theme changes into one rebuild
 * path. The constructor publishes the navigator before it builds the frames round it.
 */
#include "ui/root.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "base/lang.h"
#include "ui/account/app_lock.h"
#include "ui/calls/call_frame.h"
#include "ui/kit/frame.h"
#include "ui/kit/tokens.h"

namespace zv {
ZelvoranApp::ZelvoranApp(QWidget* parent) : QWidget(parent), navigator_(new Navigator) {
  setObjectName("zvApp");
  setAppNavigator(navigator_);
  auto* gate = new AppLockGate(new CallReturnFrame(navigator_));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(gate);
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) zvTheme(*app);
  connect(&appLanguage(), &TextNotifier::changed, this, &ZelvoranApp::rebuildAll);
  // The theme goes onto the application first, so the pages are rebuilt under the new one.
  connect(&appTheme(), &TextNotifier::changed, this, [this] {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) zvTheme(*app);
    rebuildAll();
  });
}

void ZelvoranApp::rebuildAll() {
  for (int i = 0; i < navigator_->depth(); ++i) navigator_->page(i)->rebuild();
  // The pages shown in windows over the app follow too; a page inside another is rebuilt by it.
  for (ZvPage* page : ZvLayer::pagesOver(window())) page->rebuild();
  // Rebuilding covers pages only; widgets outside them that paint their own colours still need a
  // repaint.
  for (QWidget* w : window()->findChildren<QWidget*>()) w->update();
}

}  // namespace zv
