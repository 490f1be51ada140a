#pragma once
// The app language and theme choices, and the text choice by language.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace zv {

// A change notifier holding one text.
class TextNotifier : public QObject {
  Q_OBJECT
 public:
  explicit TextNotifier(QString initial) : value_(std::move(initial)) {}
  const QString& value() const { return value_; }
  void setValue(const QString& value);

 signals:
  void changed();

 private:
  QString value_;
};

// "sw" or "en"; starts as "sw".
TextNotifier& appLanguage();
// "light" means the light theme, any other text the dark one; starts as "light".
TextNotifier& appTheme();

bool isSwahili();
bool isLight();

// The Swahili text when the app language is Swahili, else the English one. Always write it
// qualified (zv::tr): inside a QObject class a bare tr is QObject::tr.
QString tr(const QString& english, const QString& swahili);
// For tests: the watch sees each pair tr is given, in either language; an empty watch stops it. Set it
// while no worker is running.
void watchTextPairs(std::function<void(const QString& english, const QString& swahili)> watch);

// The language to start with: an exact saved "sw"/"en", then "sw" for East-African time zones,
// then the device language when it is Swahili, else "en".
QString startingLanguage(const std::optional<QString>& savedCode, const std::optional<QString>& timeZone,
                         const QString& deviceLanguage);
// The device locale's language code ("sw", "en", ...).
QString deviceLanguage();

}  // namespace zv
