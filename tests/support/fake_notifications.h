#pragma once
// A freedesktop notification service for tests, on a private bus of the test's own (ctest runs test
// processes side by side, so the session bus is no place for it). It records every call and can
// send the signals a real service sends when the user clicks or closes a notification.
//
//   FakeNotifications fake;
//   if (!fake.running()) GTEST_SKIP() << fake.problem();
//   DesktopAlerts::useBusForTest(fake.clientBus());
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

namespace zv::test {

// A dbus-daemon of its own, ended with this object.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() const { return !address_.isEmpty(); }
  // Why the bus did not start.
  const QString& problem() const { return problem_; }
  // A new connection to the bus; it is closed with the bus.
  QDBusConnection connect();

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QString problem_;
  QStringList connections_;
};

struct ShownNotification {
  QString appName;
  uint replacesId = 0;
  QString appIcon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int timeout = 0;
  uint id = 0;  // the id given back
};

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // With `serve` false the bus runs without the service until `serve()` is called.
  explicit FakeNotifications(bool serve = true);
  ~FakeNotifications() override;

  bool running() const { return bus_.running(); }
  const QString& problem() const { return bus_.problem(); }
  // The connection that the code under test uses.
  QDBusConnection clientBus() const { return client_; }
  // Takes the service name on the bus.
  bool serve();
  // For other parties on the same bus.
  PrivateBus& bus() { return bus_; }

  // What GetCapabilities answers.
  QStringList capabilities{"actions", "body", "body-markup", "sound"};
  QList<ShownNotification> shown;
  QList<uint> closedByApp;

  // The user clicked the notification (action "default"), or closed it (reason 2).
  void click(uint id, const QString& actionKey = QStringLiteral("default"));
  void close(uint id, uint reason = 2);
  // Runs the event loop until `count` notifications were shown; false after a bound.
  bool waitForShown(qsizetype count);

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout);
  void CloseNotification(uint id);
  QStringList GetCapabilities();
  QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);

 signals:
  void ActionInvoked(uint id, const QString& action_key);
  void NotificationClosed(uint id, uint reason);

 private:
  PrivateBus bus_;
  QDBusConnection service_;
  QDBusConnection client_;
  uint nextId_ = 100;
};

}  // namespace zv::test
