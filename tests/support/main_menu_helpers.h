#pragma once
// Reaching the home shell's main menu and the Me pane's sign-out from widget tests.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QStringList>

#include "base/async.h"
#include "ui/kit/frame.h"
#include "ui/home/home_shell.h"
#include "ui/home/main_menu.h"

namespace zv::test {

// The values of the main menu as it opens now.
inline QStringList menuValues(HomeShell* shell) {
  ZvLayer::closeAll(shell->window());
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  launch(shell->_openMenu());
  QCoreApplication::processEvents();
  auto* menu = shell->window()->findChild<MainMenu*>();
  const QStringList values = menu ? menu->values() : QStringList();
  ZvLayer::closeAll(shell->window());
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return values;
}

// Opens the main menu and gives the row of a value; the menu stays open. Null (and the menu closed)
// when there is no such row.
inline QAbstractButton* menuRow(HomeShell* shell, const QString& value) {
  ZvLayer::closeAll(shell->window());
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  launch(shell->_openMenu());
  QCoreApplication::processEvents();
  auto* menu = shell->window()->findChild<MainMenu*>();
  auto* row = menu ? menu->findChild<QAbstractButton*>(QStringLiteral("zvMenu_") + value) : nullptr;
  if (!row) ZvLayer::closeAll(shell->window());
  return row;
}

// The Me pane's "Log out", shown in its window.
inline QAbstractButton* signOutButton(HomeShell* shell) {
  shell->_showMe();
  QCoreApplication::processEvents();
  return shell->window()->findChild<QAbstractButton*>("zvSignOut");
}

}  // namespace zv::test
