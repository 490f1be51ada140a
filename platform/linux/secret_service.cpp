#include "secret_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMap>

#include <qcoro/qcorosignal.h>

#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

constexpr int kAskMs = 5000;
// How long the answer of askSecretsAhead stands in for questions per key: the reads of one start.
constexpr qint64 kAheadFreshMs = 2000;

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

// Whether a SearchItems answer lists an entry (its two lists: the unlocked entries, then the locked
// ones); nothing when it is no such answer.
std::optional<bool> anyFound(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("aoao")) return std::nullopt;
  for (const QVariant& found : reply.arguments())
    if (!qdbus_cast<QList<QDBusObjectPath>>(found).isEmpty()) return true;
  return false;
}

using Attributes = QMap<QString, QString>;

QDBusMessage search(const Attributes& attributes) {
  static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
  Q_UNUSED(registered);
  QDBusMessage message = secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                                     QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  message << QVariant::fromValue(attributes);
  return message;
}

// The question askSecretsAhead put, with the collection's lock asked beside it.
struct Ahead {
  QString service;
  QDBusPendingCall search, locked;
  QElapsedTimer asked;
};

std::optional<Ahead>& ahead() {
  static std::optional<Ahead> asked;
  return asked;
}

// Whether the Secret Service is where QtKeychain keeps secrets and can be asked: there is a session
// bus, and it is no KDE session, where QtKeychain picks KWallet.
bool askable() {
  const bool kde = qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"), Qt::CaseInsensitive) ||
                   qEnvironmentVariableIsSet("KDE_FULL_SESSION");
  return !kde && QDBusConnection::sessionBus().isConnected();
}

}  // namespace

// ZELVORAN_PROFILE gives a second copy of the app on the same desktop its own sign-in.
QString keyringService() {
  const QString profile = qEnvironmentVariable("ZELVORAN_PROFILE").trimmed();
  const QString base = QString::fromLatin1(kKeyringService);
  return profile.isEmpty() ? base : base + QLatin1Char('-') + profile;
}

QCoro::Task<bool> secretCollectionLocked() { co_return saysLocked(co_await answer(send(askLocked()))); }

void askSecretsAhead(const QString& service) {
  ahead().reset();
  if (!askable()) return;
  ahead().emplace(Ahead{service, send(search({{QStringLiteral("server"), service}})), send(askLocked()), {}});
  ahead()->asked.start();
}

void forgetSecretsAhead() { ahead().reset(); }

QCoro::Task<std::optional<bool>> secretEntryExists(QString service, QString key) {
  if (!askable()) co_return std::nullopt;
  if (const std::optional<Ahead>& asked = ahead();
      asked && asked->service == service && asked->asked.elapsed() < kAheadFreshMs) {
    // Copies: the answer may be asked again or dropped while this one waits.
    const QDBusPendingCall all = asked->search, lock = asked->locked;
    if (anyFound(co_await answer(all)) == false && !saysLocked(co_await answer(lock))) co_return false;
  }
  // Both questions at once.
  const QDBusPendingCall found = send(search({{QStringLiteral("server"), service}, {QStringLiteral("user"), key}}));
  const QDBusPendingCall locked = send(askLocked());
  const std::optional<bool> there = anyFound(co_await answer(found));
  const bool isLocked = saysLocked(co_await answer(locked));
  // A locked keyring is not an empty one.
  if (there == false && isLocked) co_return std::nullopt;
  co_return there;
}

}  // namespace zv
