/*
 * Sends chat notifications to the desktop's notification service over D-Bus and turns clicks on
 * them back into opened chats. DesktopAlerts::init stores the click handler and starts an
 * asynchronous handshake; until that is done, show can only fall back to the alert sound. Each
 * accepted notification is remembered by the id the service gave it, so that a later click can be
 * matched to its payload and passed to the handler. The handler, sound, test bus and service
 * pointer live in one static AlertState.
 */
#include "chat/desktop_alerts.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <QWindow>

#include <optional>
#include <utility>

#include "net/host_bridge.h"

namespace zv {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kAppName[] = "Zelvoran";
constexpr char kDefaultAction[] = "default";
constexpr int kCallTimeoutMs = 5000;

bool& desktopFlag() {
  // The environment is read once, on the first call; later changes come only through the returned
  // reference, as setDesktopForTest makes them.
  static bool desktop = qEnvironmentVariableIsEmpty("ZELVORAN_TEST_RUNNER");
  return desktop;
}

void print(const QString& line) { qWarning().noquote() << line; }

// Chat text is outside input: servers that read body markup must see it as plain text.
QString escapeMarkup(QString text) {
  // The ampersand must go first: otherwise a "<" already turned into "&lt;" would end up as
  // "&amp;lt;".
  return text.replace(u'&', QStringLiteral("&amp;"))
      .replace(u'<', QStringLiteral("&lt;"))
      .replace(u'>', QStringLiteral("&gt;"));
}

QString desktopEntry() {
  const QString name = QGuiApplication::desktopFileName();
  return name.isEmpty() ? QStringLiteral("zelvoran") : name;
}

// A click on one of our notifications brings the main window forward.
void raiseWindows() {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // Skips hidden windows and those of another type, such as dialogs and popups.
    if (window->type() != Qt::Window || !window->isVisible()) continue;
    // Clears only the minimized bit, so a window that was also maximized comes back maximized.
    if (window->windowStates() & Qt::WindowMinimized)
      window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
  }
}

QDBusMessage serviceCall(const char* method) {
  return QDBusMessage::createMethodCall(kService, kPath, kService, QString::fromLatin1(method));
}

// The connection to the notification service: its readiness, the toast numbering and which of the
// service's notification ids are ours, with their payloads.
class NotificationService : public QObject {
  Q_OBJECT

 public:
  NotificationService(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

  bool ready() const { return ready_; }

  // Asks the service who it is and what it can do; ready once both have answered.
  void start() {
    // init may be called repeatedly; a finished or running handshake is left alone, while a failed
    // one may be tried again.
    if (ready_ || starting_) return;
    if (!bus_.isConnected()) {
      const QString error = bus_.lastError().message();
      fail(error.isEmpty() ? QStringLiteral("no session bus") : error);
      return;
    }
    starting_ = true;
    // Stays true once both signals are connected, so a retry after a failed handshake does not
    // connect them twice.
    if (!listening_) {
      // Naming the service makes the bus deliver only the signals its owner sends.
      listening_ = bus_.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                                SLOT(onActionInvoked(uint, QString))) &&
                   bus_.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                                SLOT(onClosed(uint, uint)));
      if (!listening_) {
        const QString error = bus_.lastError().message();
        fail(error.isEmpty() ? QStringLiteral("cannot listen to the service") : error);
        return;
      }
    }
    // The two calls run one after the other. The server's details are not used, only whether it
    // answered; markup_ is set before ready_, so notify already knows how to send the body.
    call(serviceCall("GetServerInformation"), [this](QDBusPendingCallWatcher* watcher) {
      const QDBusPendingReply<QString, QString, QString, QString> info = *watcher;
      if (info.isError()) return fail(info.error().message());
      call(serviceCall("GetCapabilities"), [this](QDBusPendingCallWatcher* watcher) {
        const QDBusPendingReply<QStringList> capabilities = *watcher;
        if (capabilities.isError()) return fail(capabilities.error().message());
        markup_ = capabilities.value().contains(QStringLiteral("body-markup"));
        starting_ = false;
        ready_ = true;
      });
    });
  }

  void notify(const QString& title, const QString& body, const QString& payload, bool sound) {
    // Counts from 1 for each service object and goes up even if the notification is then refused.
    ++number_;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry());
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("x-zelvoran-number"), number_);
    if (sound)
      hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
      hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage message = serviceCall("Notify");
    // The argument types must match the service's signature, hence uint{0}. That 0 asks for a new
    // notification instead of replacing one, the second desktopEntry() serves as the icon name,
    // and -1 leaves the display time to the service.
    message << QString::fromLatin1(kAppName) << uint{0} << desktopEntry() << title
            << (markup_ ? escapeMarkup(body) : body)
            << QStringList{QString::fromLatin1(kDefaultAction), QStringLiteral("Open")} << hints << -1;
    // The payload is captured by value because the reply arrives after notify has returned. A
    // refused notification is only logged.
    call(std::move(message), [this, payload](QDBusPendingCallWatcher* watcher) {
      const QDBusPendingReply<uint> reply = *watcher;
      if (reply.isError()) {
        print(QStringLiteral("Desktop: notification not shown (") + reply.error().message() + ")");
        return;
      }
      if (reply.value() != 0) payloads_.insert(reply.value(), payload);
    });
  }

  // The payload of one of our notifications; nothing for ids that are not ours.
  std::optional<QString> payloadOf(uint id) const {
    // An empty payload differs from no payload: the first is our notification without a chat to
    // open, the second an id we do not know.
    const auto it = payloads_.constFind(id);
    if (it == payloads_.constEnd()) return std::nullopt;
    return *it;
  }

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);
  // Forgetting closed ids keeps the map from growing, and a later signal with the same id is no
  // longer taken for ours.
  void onClosed(uint id, uint /*reason*/) { payloads_.remove(id); }

 private:
  // Sends a message without blocking and runs onReply when the answer, an error or the timeout
  // comes. The watcher is a child of this object, so deleting the service also drops its pending
  // replies. It is released with deleteLater because it is still emitting its signal while onReply
  // reads it.
  template <class F>
  void call(QDBusMessage message, F onReply) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [onReply](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      onReply(w);
    });
  }

  // Clearing starting_ is what lets the next init try again.
  void fail(const QString& error) {
    starting_ = false;
    print(QStringLiteral("Desktop: notifications not available (") + error + ")");
  }

  QDBusConnection bus_;
  bool ready_ = false;
  bool starting_ = false;
  bool listening_ = false;
  bool markup_ = false;
  int number_ = 0;
  QHash<uint, QString> payloads_;
};

struct AlertState {
  DesktopAlerts::OpenChat open;
  QUrl sound;
  std::optional<QDBusConnection> testBus;
  // The application object owns the service, so this pointer turns null by itself when the
  // application is destroyed, while this static state lives on.
  QPointer<NotificationService> service;
};

AlertState& state() {
  static AlertState alerts;
  return alerts;
}

// Defined down here because it needs state(). The windows come forward for a click on any of our
// notifications, even when the payload is empty or no handler is set.
void NotificationService::onActionInvoked(uint id, const QString& actionKey) {
  if (actionKey != QLatin1String(kDefaultAction)) return;
  const auto payload = payloadOf(id);
  if (!payload) return;
  raiseWindows();
  if (payload->isEmpty() || !state().open) return;
  const DesktopAlerts::OpenChat open = state().open;  // the handler may call init again
  open(*payload);
}

}  // namespace

bool kDesktop() { return desktopFlag(); }
void setDesktopForTest(bool desktop) { desktopFlag() = desktop; }

bool windowInFront() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void DesktopAlerts::init(OpenChat openChat) {
  AlertState& alerts = state();
  // The handler is replaced on every call, even off the desktop or when the service already
  // exists.
  alerts.open = std::move(openChat);
  if (!kDesktop()) return;
  if (!alerts.service) {
    if (!QCoreApplication::instance()) {
      print(QStringLiteral("Desktop: notifications not available (no application)"));
      return;
    }
    alerts.service = new NotificationService(alerts.testBus.value_or(QDBusConnection::sessionBus()),
                                             QCoreApplication::instance());
  }
  alerts.service->start();
}

void DesktopAlerts::show(const QString& title, const QString& body, const QString& payload, bool sound) {
  if (!kDesktop()) return;
  NotificationService* service = state().service;
  // Before the handshake has finished the notification is not queued: it is dropped, and at most
  // the alert sound plays.
  if (service && service->ready()) {
    service->notify(title, body, payload, sound);  // the service rings with its own sound
    return;
  }
  if (!sound || state().sound.isEmpty()) return;
  if (const auto player = hostPlugin<AudioPlaybackPlugin>()) player->playAlert(state().sound);
}

void DesktopAlerts::setAlertSound(const QUrl& sound) { state().sound = sound; }

bool DesktopAlerts::ready() { return state().service && state().service->ready(); }

void DesktopAlerts::resetForTest() {
  AlertState& alerts = state();
  // Deleting the service also discards its numbering, payloads and unanswered calls, and the
  // QPointer becomes null, so the next init builds a new one.
  delete alerts.service.data();
  alerts.open = nullptr;
  alerts.sound.clear();
  alerts.testBus.reset();
}

// Takes effect only when init creates a service, and resetForTest clears it, so set the bus after
// a reset and before init.
void DesktopAlerts::useBusForTest(const QDBusConnection& bus) { state().testBus = bus; }

}  // namespace zv

#include "desktop_alerts.moc"
