#pragma once
// Desktop flags and system notifications ("toasts") for chats that changed while the window is away.
// On Linux the toasts go to the freedesktop notification service on the session bus.
#include <QDBusConnection>
#include <QString>
#include <QUrl>
#include <functional>

namespace zv {

// True in the desktop program; false under the widget test runner unless a test turns it on.
bool kDesktop();
void setDesktopForTest(bool desktop);
// This build runs on Linux.
inline constexpr bool kLinux = true;
// The app's window is shown and active.
bool windowInFront();

class DesktopAlerts {
 public:
  using OpenChat = std::function<void(const QString& conversationId)>;
  // Remembers the click handler and, on the desktop, connects to the notification service once.
  // Never fails: without a service the alerts stay off. The service answers later; until then
  // `ready()` is false and `show` shows nothing.
  static void init(OpenChat openChat);
  // Shows one notification whose click opens the chat named by the payload. Never fails. With the
  // sound flag and no notification service to ring, the alert sound plays on its own.
  static void show(const QString& title, const QString& body, const QString& payload, bool sound);
  // The bundled alert sound; the entry point sets it from the assets folder.
  static void setAlertSound(const QUrl& sound);
  static bool ready();
  // Tests: forget the connection, the handler, the numbering and the bus given below.
  static void resetForTest();
  // Tests: the bus that the next `init` uses in place of the session bus.
  static void useBusForTest(const QDBusConnection& bus);
};

}  // namespace zv
