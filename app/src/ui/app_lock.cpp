/*
 * Keeps the lock off: isOn() returns false, load() and turnOff() finish at once, and the gate just
 * lays out its child without margins.
 */
#include "ui/app_lock.h"

#include <QVBoxLayout>

namespace zv {

std::function<QCoro::Task<>()> AppLock::onTooManyWrong;

QCoro::Task<> AppLock::load() { co_return; }
QCoro::Task<> AppLock::turnOff() { co_return; }
bool AppLock::isOn() { return false; }

AppLockGate::AppLockGate(QWidget* child, QWidget* parent) : QWidget(parent) {
  setObjectName("zvAppLockGate");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
}

}  // namespace zv
