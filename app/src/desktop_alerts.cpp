/*
 * Keeps the desktop flag and the chat-opening callback in function-local statics, each created on
 * first use.
 */
#include "desktop_alerts.h"

#include <QGuiApplication>

namespace zv {
namespace {
// The environment is read once, at the first call: an unset or empty variable gives true, and
// later only setDesktopForTest changes it.
bool& desktopFlag() {
  static bool desktop = qEnvironmentVariableIsEmpty("ZELVORAN_TEST_RUNNER");
  return desktop;
}
DesktopAlerts::OpenChat& handler() {
  static DesktopAlerts::OpenChat open;
  return open;
}
}  // namespace

bool kDesktop() { return desktopFlag(); }
void setDesktopForTest(bool desktop) { desktopFlag() = desktop; }

bool windowInFront() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void DesktopAlerts::init(OpenChat openChat) { handler() = std::move(openChat); }
void DesktopAlerts::show(const QString&, const QString&, const QString&, bool) {}
bool DesktopAlerts::ready() { return false; }
void DesktopAlerts::resetForTest() { handler() = nullptr; }

}  // namespace zv
