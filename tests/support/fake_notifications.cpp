/*
 * Runs a private dbus-daemon and answers on it as the desktop notification service. The bus
 * constructor writes a configuration into a temporary folder, starts the daemon and reads its
 * address, and a bus without an address counts as not running. The service then opens two
 * connections to that bus, one to serve on and one for the code under test, so calls and signals
 * really cross D-Bus. Incoming calls are recorded in lists, which tests read after letting the
 * event loop run.
 */
#include "fake_notifications.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <atomic>

namespace zv::test {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr int kStartMs = 5000;

// A session-type bus that anyone in the process may use, with no services to start on demand.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// QtDBus keeps connections by name for the whole process, and a name used twice would give back
// the first connection; the counter gives "zv-test-bus-1", then "zv-test-bus-2", across all buses.
QString nextConnectionName() {
  static std::atomic<int> count{0};
  return QStringLiteral("zv-test-bus-%1").arg(++count);
}

}  // namespace

PrivateBus::PrivateBus() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (program.isEmpty()) {
    problem_ = QStringLiteral("dbus-daemon is not installed");
    return;
  }
  if (!dir_.isValid()) {
    problem_ = QStringLiteral("no temporary folder");
    return;
  }
  QFile config(dir_.filePath(QStringLiteral("bus.conf")));
  if (!config.open(QIODevice::WriteOnly) || config.write(QString::fromLatin1(kConfig).arg(dir_.path()).toUtf8()) < 0) {
    problem_ = QStringLiteral("cannot write the bus configuration");
    return;
  }
  // Closing flushes the buffered text to disk before the daemon reads it.
  config.close();
  daemon_.setProgram(program);
  daemon_.setArguments({QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--print-address"),
                        QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
  daemon_.setProcessChannelMode(QProcess::SeparateChannels);
  daemon_.start();
  if (!daemon_.waitForStarted(kStartMs)) {
    problem_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
    return;
  }
  // The address may come in pieces, so reading goes on until a newline; a wait that times out or a
  // daemon that exits ends the loop too.
  QByteArray out;
  while (!out.contains('\n') && daemon_.waitForReadyRead(kStartMs)) out += daemon_.readAllStandardOutput();
  const QString address = QString::fromUtf8(out).trimmed();
  if (address.isEmpty()) {
    problem_ = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(daemon_.readAllStandardError());
    return;
  }
  // Set last, since running() goes by this alone: every earlier return leaves it empty and
  // problem_ filled.
  address_ = address;
}

PrivateBus::~PrivateBus() {
  for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() != QProcess::NotRunning) {
    // A daemon that ignores the polite request for kStartMs is killed.
    daemon_.terminate();
    if (!daemon_.waitForFinished(kStartMs)) {
      daemon_.kill();
      daemon_.waitForFinished(kStartMs);
    }
  }
}

QDBusConnection PrivateBus::connect() {
  const QString name = nextConnectionName();
  if (!running()) return QDBusConnection(name);  // not connected
  connections_ << name;
  return QDBusConnection::connectToBus(address_, name);
}

// Both connections need bus_ started first, which its place as the first member ensures.
FakeNotifications::FakeNotifications(bool serve)
    : service_(bus_.connect()), client_(bus_.connect()) {
  if (running() && serve) this->serve();
}

FakeNotifications::~FakeNotifications() {
  if (service_.isConnected()) service_.unregisterObject(kPath);
}

bool FakeNotifications::serve() {
  if (!service_.isConnected()) return false;
  // The object goes up before the name, so a client that sees the name appear finds the object
  // there.
  return service_.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
         service_.registerService(kService);
}

void FakeNotifications::click(uint id, const QString& actionKey) { emit ActionInvoked(id, actionKey); }

void FakeNotifications::close(uint id, uint reason) { emit NotificationClosed(id, reason); }

bool FakeNotifications::waitForShown(qsizetype count) {
  // Replacements count too, as each Notify call appends an entry.
  return QTest::qWaitFor([&] { return shown.size() >= count; }, kStartMs);
}

uint FakeNotifications::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                               const QString& summary, const QString& body, const QStringList& actions,
                               const QVariantMap& hints, int expire_timeout) {
  // With replaces_id 0 the first call gets 100 and the next 101; replacing 100 gives 100 back and
  // leaves the counter alone.
  const uint id = replaces_id != 0 ? replaces_id : nextId_++;
  shown.append({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, id});
  return id;
}

void FakeNotifications::CloseNotification(uint id) {
  closedByApp.append(id);
  // Reason 3 means closed by a CloseNotification call, against 2 for the user.
  emit NotificationClosed(id, 3);
}

QStringList FakeNotifications::GetCapabilities() { return capabilities; }

QString FakeNotifications::GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
  vendor = QStringLiteral("Zelvoran tests");
  version = QStringLiteral("1.0");
  spec_version = QStringLiteral("1.2");
  return QStringLiteral("fake-notifications");
}

}  // namespace zv::test
