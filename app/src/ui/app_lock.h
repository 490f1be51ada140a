#pragma once
// The app lock: the gate over every page and the store of its record. The PIN keypad and the
// settings page come with the account screens; until then the lock is always off.
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

namespace zv {

struct AppLock {
  // Run after the tenth wrong PIN; start-up points it at the signed-in account's sign-out.
  static std::function<QCoro::Task<>()> onTooManyWrong;
  static QCoro::Task<> load();
  static QCoro::Task<> turnOff();
  static bool isOn();
};

// Wraps the whole navigation stack; lays the lock screen over it while the app is locked.
class AppLockGate : public QWidget {
  Q_OBJECT
 public:
  explicit AppLockGate(QWidget* child, QWidget* parent = nullptr);
};

}  // namespace zv
