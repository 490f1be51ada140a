/*
 * Loads the device's own settings into app-wide notifiers one after another, so listeners hear of
 * each changed value as soon as it is read. loadLocalSettings catches and logs whatever a step
 * throws, so its caller sees no failure.
 */
#include "base/local_settings.h"

#include "chat/chat_look.h"
#include "net/data_saver.h"
#include "base/guard.h"
#include "account/vault.h"

namespace zv {
namespace {

QCoro::Task<std::optional<QString>> stored(const char* name) { return Vault::setting(QString::fromLatin1(name)); }

QCoro::Task<> _loadSteps() {
  messageTextSize().setValue((co_await stored("text_size")).value_or(QStringLiteral("medium")));
  // Anything but the exact text "dark", a missing entry included, gives the light theme.
  appTheme().setValue(co_await stored("theme") == QStringLiteral("dark") ? QStringLiteral("dark")
                                                                          : QStringLiteral("light"));
  // Only the exact text "off" turns previews off; a missing entry leaves them on.
  linkPreviewsOn().setValue(co_await stored("link_previews") != QStringLiteral("off"));
  co_await loadDataSaver();
  co_await loadChatLook();
}

}  // namespace

TextNotifier& messageTextSize() {
  static auto* notifier = new TextNotifier(QStringLiteral("medium"));
  return *notifier;
}

double messageTextScale() {
  const QString& size = messageTextSize().value();
  if (size == QLatin1String("small")) return 0.9;
  if (size == QLatin1String("large")) return 1.15;
  return 1.0;
}

BoolNotifier& linkPreviewsOn() {
  static auto* notifier = new BoolNotifier(true);
  return *notifier;
}

QCoro::Task<> loadLocalSettings() {
  try {
    co_await _loadSteps();
  } catch (...) {
    logException(std::current_exception());
  }
}

}  // namespace zv
