#include "secret_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMap>

#include <qcoro/qcorosignal.h>

#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

constexpr int kAskMs = 5000;

QDBusMessage secretsCall(const QString& path, const QString& interface, const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
}

QCoro::Task<QDBusMessage> ask(QDBusMessage message) {
  QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message, kAskMs));
  if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
  co_return watcher.reply();
}

// QtKeychain picks KWallet over the Secret Service in a KDE session.
bool kdeSession() {
  return qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"), Qt::CaseInsensitive) ||
         qEnvironmentVariableIsSet("KDE_FULL_SESSION");
}

}  // namespace

// ZELVORAN_PROFILE gives a second copy of the app on the same desktop its own sign-in.
QString keyringService() {
  const QString profile = qEnvironmentVariable("ZELVORAN_PROFILE").trimmed();
  const QString base = QString::fromLatin1(kKeyringService);
  return profile.isEmpty() ? base : base + QLatin1Char('-') + profile;
}

QCoro::Task<bool> secretCollectionLocked() {
  QDBusMessage message = secretsCall(QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  message << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  const QDBusMessage reply = co_await ask(message);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return false;
  const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
  co_return value.typeId() == QMetaType::Bool && value.toBool();
}

QCoro::Task<std::optional<bool>> secretEntryExists(QString service, QString key) {
  if (kdeSession() || !QDBusConnection::sessionBus().isConnected()) co_return std::nullopt;
  using Attributes = QMap<QString, QString>;
  static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
  Q_UNUSED(registered);
  QDBusMessage message = secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                                     QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  message << QVariant::fromValue(Attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), key}});
  const QDBusMessage reply = co_await ask(message);
  // The answer: the unlocked entries found, then the locked ones.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("aoao")) co_return std::nullopt;
  for (const QVariant& found : reply.arguments())
    if (!qdbus_cast<QList<QDBusObjectPath>>(found).isEmpty()) co_return true;
  // A locked keyring is not an empty one.
  if (co_await secretCollectionLocked()) co_return std::nullopt;
  co_return false;
}

}  // namespace zv
