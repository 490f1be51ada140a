#pragma once
// Keeps a window's title bar dark or light as the desktop's appearance preference says: the
// freedesktop setting "color-scheme", read at start and again whenever the portal reports a change.
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace zv::host {

void ApplyWindowTheme(QWidget* window, std::optional<bool> dark);

class WindowTheme : public QObject {
  Q_OBJECT
 public:
  explicit WindowTheme(QWidget* window);

 private slots:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void readNow();
  QPointer<QWidget> window_;
};

}  // namespace zv::host
