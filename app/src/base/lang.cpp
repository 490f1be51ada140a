/*
 * Holds the language and theme texts and chooses between English and Swahili strings. setValue
 * announces each change through changed(), while tr looks at the current language on every call.
 * startingLanguage only works out a code from its arguments and sets nothing.
 */
#include "base/lang.h"

#include <QLocale>

namespace zv {

void TextNotifier::setValue(const QString& value) {
  if (value == value_) return;
  // Stored before the signal, so that a slot calling value() already reads the new text.
  value_ = value;
  emit changed();
}

// Both live for the whole run.
TextNotifier& appLanguage() {
  static auto* notifier = new TextNotifier(QStringLiteral("sw"));
  return *notifier;
}

TextNotifier& appTheme() {
  static auto* notifier = new TextNotifier(QStringLiteral("light"));
  return *notifier;
}

bool isSwahili() { return appLanguage().value() == QLatin1String("sw"); }
bool isLight() { return appTheme().value() == QLatin1String("light"); }

namespace {
std::function<void(const QString&, const QString&)>& pairWatch() {
  static std::function<void(const QString&, const QString&)> watch;
  return watch;
}
}  // namespace

QString tr(const QString& english, const QString& swahili) {
  if (pairWatch()) pairWatch()(english, swahili);
  return isSwahili() ? swahili : english;
}

void watchTextPairs(std::function<void(const QString& english, const QString& swahili)> watch) {
  pairWatch() = std::move(watch);
}

QString startingLanguage(const std::optional<QString>& savedCode, const std::optional<QString>& timeZone,
                         const QString& deviceLanguage) {
  // Any other saved text, "SW" for instance, counts as no choice and falls through to the time
  // zone.
  if (savedCode && (*savedCode == QLatin1String("sw") || *savedCode == QLatin1String("en"))) return *savedCode;
  static const char* const kSwahiliZones[] = {"Africa/Dar_es_Salaam", "Africa/Nairobi",    "Africa/Kampala",
                                              "Africa/Kigali",        "Africa/Bujumbura", "Africa/Lubumbashi",
                                              "Indian/Comoro"};
  // The zone is tested before the device language, so with nothing saved an English device in
  // "Africa/Nairobi" starts in "sw".
  if (timeZone)
    for (const char* zone : kSwahiliZones)
      if (*timeZone == QLatin1String(zone)) return QStringLiteral("sw");
  if (deviceLanguage == QLatin1String("sw")) return QStringLiteral("sw");
  return QStringLiteral("en");
}

QString deviceLanguage() {
  // QLocale maps withdrawn codes to current ones.
  const QString name = QLocale::system().name();  // e.g. "sw_TZ"
  // "sw_TZ" gives "sw"; a name without an underscore, such as "C", comes back whole.
  return name.section(QLatin1Char('_'), 0, 0);
}

}  // namespace zv
