/*
 * Follows the desktop's colour preference over D-Bus and writes it to the window as a theme hint.
 * The constructor subscribes to changes and then starts one asynchronous read. Both paths unwrap
 * the value to a number, map it to a dark flag and end in the same apply step, where a missing
 * flag changes nothing.
 */
#include "window_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "host_support.h"

namespace zv::host {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kGroup = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal wraps the value in one or two variants.
std::optional<std::uint32_t> schemeFrom(QVariant value) {
  // Peels wrappers until a plain value is left: a 1 inside two variants takes two turns and comes
  // out as 1.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = value.toUInt(&ok);
  if (!ok) return std::nullopt;
  return scheme;
}

}  // namespace

void ApplyWindowTheme(QWidget* window, std::optional<bool> dark) {
  if (!window || !dark) return;
  // Set ahead of the X11 checks, so the flag is also recorded on other platforms and on a window
  // with no native handle yet.
  window->setProperty("zvDarkTitleBar", *dark);
  // On X11 the window manager reads the GTK theme variant of the window for its decorations.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !window->windowHandle()) return;
  xcb_connection_t* connection = x11->connection();
  static const char kAtom[] = "_GTK_THEME_VARIANT";
  static const char kUtf8[] = "UTF8_STRING";
  // Both requests are sent before either reply is awaited, so the two lookups share one round
  // trip. The - 1 leaves out the terminating NUL, which is not part of an atom's name.
  auto atomCookie = xcb_intern_atom(connection, 0, sizeof kAtom - 1, kAtom);
  auto typeCookie = xcb_intern_atom(connection, 0, sizeof kUtf8 - 1, kUtf8);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, atomCookie, nullptr);
  xcb_intern_atom_reply_t* type = xcb_intern_atom_reply(connection, typeCookie, nullptr);
  if (atom && type) {
    const QByteArray variant = *dark ? "dark" : "light";
    // Format 8 makes the length a count of bytes: 4 for "dark", 5 for "light".
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        atom->atom, type->atom, 8, static_cast<uint32_t>(variant.size()), variant.constData());
    // xcb buffers requests; without the flush the change could sit unsent.
    xcb_flush(connection);
  }
  // Replies are malloc'd and owned by the caller; free also accepts the null of a failed lookup.
  free(atom);
  free(type);
}

WindowTheme::WindowTheme(QWidget* window) : QObject(window), window_(window) {
  // Subscribing before the first read leaves no gap in which a change could go unnoticed.
  QDBusConnection::sessionBus().connect(kPortal, kPath, kSettings, "SettingChanged", this,
                                        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  readNow();
}

void WindowTheme::readNow() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPath, kSettings, "Read");
  call << QString(kGroup) << QString(kKey);
  // The call does not block the window's thread; with no answer in 2000 ms it finishes as an
  // error.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QVariant> reply = *w;
    if (reply.isError()) return;  // no portal: the title bar stays as it is
    ApplyWindowTheme(window_, DarkTitleBarFor(schemeFrom(reply.value())));
  });
}

void WindowTheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  // The signal reports changes of other settings too, so both names must match.
  if (group != kGroup || key != kKey) return;
  ApplyWindowTheme(window_, DarkTitleBarFor(schemeFrom(value.variant())));
}

}  // namespace zv::host
