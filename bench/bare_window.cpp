// The bare Qt window that the start bench launches beside the app: a label, two fields and a button in
// a window of the app's size, with the app's start mark (host/start_mark.h). Not a benchmark itself.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "start_mark.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  auto* column = new QVBoxLayout(&window);
  column->addStretch(1);
  column->addWidget(new QLabel(QStringLiteral("Welcome back"), &window));
  auto* phone = new QLineEdit(&window);
  phone->setPlaceholderText(QStringLiteral("Phone number"));
  auto* password = new QLineEdit(&window);
  password->setEchoMode(QLineEdit::Password);
  column->addWidget(phone);
  column->addWidget(password);
  column->addWidget(new QPushButton(QStringLiteral("Sign in"), &window));
  column->addStretch(1);
  window.resize(1366, 860);
  if (zv::host::startMarkWanted()) {
    window.winId();  // makes its QWindow
    window.windowHandle()->installEventFilter(
        new zv::host::StartMarker(window.windowHandle(), [] { return QStringLiteral("bare"); }));
  }
  window.show();
  return app.exec();
}
