/*
 * Replaces the clipboard's text, after checking for a QGuiApplication, because a console-only
 * application has no clipboard to ask for.
 */
#include "base/share_text.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zv {

bool shareText(const QString& text) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(text);
  return true;
}

}  // namespace zv
