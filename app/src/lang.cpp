/*
 * Holds one language value for the whole process and picks between two given texts by it, afresh
 * on each call.
 */
#include "lang.h"

namespace zv {

void LanguageNotifier::setValue(const QString& value) {
  // Setting the value it already has emits nothing.
  if (value == value_) return;
  value_ = value;
  emit changed();
}

LanguageNotifier& appLanguage() {
  static LanguageNotifier* notifier = new LanguageNotifier();  // lives for the whole run
  return *notifier;
}

bool isSwahili() { return appLanguage().value() == QLatin1String("sw"); }

QString tr(const QString& english, const QString& swahili) { return isSwahili() ? swahili : english; }

}  // namespace zv
