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

QDBusPendingCall send(const QDBusMessage& message) { return QDBusConnection::sessionBus().asyncCall(message, kAskMs); }

QCoro::Task<QDBusMessage> answer(QDBusPendingCall call) {
  QDBusPendingCallWatcher watcher(call);
  if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
  co_return watcher.reply();
}

QDBusMessage askLocked() {
  QDBusMessage message = secretsCall(QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  message << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  return message;
}

bool saysLocked(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
  return value.typeId() == QMetaType::Bool && value.toBool();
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

QCoro::Task<bool> secretCollectionLocked() { co_return saysLocked(co_await answer(send(askLocked()))); }

QCoro::Task<std::optional<bool>> secretEntryExists(QString service, QString key) {
  if (kdeSession() || !QDBusConnection::sessionBus().isConnected()) co_return std::nullopt;
  using Attributes = QMap<QString, QString>;
  static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
  Q_UNUSED(registered);
  QDBusMessage message = secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                                     QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  message << QVariant::fromValue(Attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), key}});
  // Both questions at once: the start reads a dozen entries this way.
  const QDBusPendingCall search = send(message), locked = send(askLocked());
  const QDBusMessage reply = co_await answer(search);
  const bool isLocked = saysLocked(co_await answer(locked));
  // The answer: the unlocked entries found, then the locked ones.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("aoao")) co_return std::nullopt;
  for (const QVariant& found : reply.arguments())
    if (!qdbus_cast<QList<QDBusObjectPath>>(found).isEmpty()) co_return true;
  // A locked keyring is not an empty one.
  if (isLocked) co_return std::nullopt;
  co_return false;
}

}  // namespace zv
