#pragma once
// The app language and the text choice by language.
#include <QObject>
#include <QString>

namespace zv {

// A change notifier holding "sw" or "en"; it starts as "sw".
class LanguageNotifier : public QObject {
  Q_OBJECT
 public:
  const QString& value() const { return value_; }
  void setValue(const QString& value);

 signals:
  void changed();

 private:
  QString value_ = QStringLiteral("sw");
};

LanguageNotifier& appLanguage();
bool isSwahili();

// The Swahili text when the app language is Swahili, else the English one. Always write it
// qualified (zv::tr): inside a QObject class a bare tr is QObject::tr.
QString tr(const QString& english, const QString& swahili);

}  // namespace zv
