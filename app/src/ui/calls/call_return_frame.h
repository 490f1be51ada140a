#pragma once
// The frame around the app's page stack: while a call is minimised, a green bar above every page and
// window leads back to it.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "calls/call_manager.h"
#include "ui/kit/icons.h"

namespace zv {

// The green "Tap to return" strip: icon, name · status, the hint. Its text changes repaint it only.
class CallReturnBar : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CallReturnBar(QWidget* parent = nullptr);
  void setContent(bool video, const QString& name, const QString& status);
  // "name · status", or the name alone when there is no status.
  const QString& line() const { return line_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool video_ = false;
  QString line_;
};

class CallReturnFrame : public QWidget {
  Q_OBJECT
 public:
  explicit CallReturnFrame(QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  CallReturnBar* bar() const { return bar_; }

 private:
  void _follow();
  void _refresh();
  void _tap();

  QWidget* child_;
  CallReturnBar* bar_;
  CallPtr followed_;
  QMetaObject::Connection link_;
};

// What the "Tap to return" bar runs with the minimised call; the home shell installs it.
std::function<void(CallPtr)>& returnToCall();

}  // namespace zv
