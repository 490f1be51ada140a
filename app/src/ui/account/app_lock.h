#pragma once
// The app lock on screen: the gate over the whole navigation stack, the PIN keypad shown while the
// app is locked, the settings page that turns the lock on and off, and the row that opens that page.
// The store itself is AppLock (app_lock_store.h).
#include <QPointer>
#include <QWidget>

#include "account/app_lock_store.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

class _LockScreen;

// Wraps the whole navigation stack. While the app is locked a keypad covers the whole window (pages,
// windows, menus, the short bar) and takes every key and click; the pages underneath keep their state.
// After the tenth wrong PIN the keypad stays, and the pages are hidden, until the sign-out has finished.
// It reports the main window being minimised, hidden or unmapped by the window system as the app going
// to the background, and its coming back as the return; losing focus alone is ignored.
class AppLockGate : public QWidget {
  Q_OBJECT
 public:
  explicit AppLockGate(QWidget* child, QWidget* parent = nullptr);
  ~AppLockGate() override;
  // The keypad while the app is locked, else null.
  _LockScreen* lockScreen() const { return lock_.data(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void follow();
  void watchWindow();
  void placeLock();
  void watchChild(QObject* child);
  QPointer<QWidget> child_;
  QPointer<QWidget> window_;
  // The window's surface: losing it (unmapped by the window system) counts as being hidden.
  QPointer<QObject> surface_;
  bool exposed_ = false;
  QPointer<_LockScreen> lock_;
  QPointer<QWidget> focusBefore_;
  bool filteringApp_ = false;
};

// The PIN keypad. Only its keys, and the keyboard's digits, Backspace and Enter, enter a PIN. While the
// account is being signed out after the tenth wrong PIN, it takes no keys and says so.
class _LockScreen : public QWidget {
  Q_OBJECT
 public:
  explicit _LockScreen(QWidget* parent = nullptr);
  // A key's text: a digit, "<" or "ok".
  void _press(const QString& key);
  const QString& digits() const { return digits_; }
  const QString& message() const { return message_; }
  bool busy() const { return busy_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  QCoro::Task<> _check(QString pin);
  QCoro::Task<> _tryBio();
  void restyle();
  void refresh();

  QString digits_;
  QString message_;
  bool busy_ = false;
  QLabel* logo_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* dots_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QWidget* bioButton_ = nullptr;
};

// The settings page of the lock: delay, biometric unlock, turning it on and off.
class AppLockScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit AppLockScreen(QWidget* parent = nullptr);
  void rebuild() override;
  int chosenDelay() const { return delay_; }
  bool bioOffered() const { return canBio_; }
  const QString& error() const { return error_; }
  bool busy() const { return busy_; }

  void chooseDelay(int seconds);
  void setBioSwitch(bool on);
  QCoro::Task<> _turnOn();
  QCoro::Task<> _turnOff();

  // The four delay choices: seconds, English, Swahili.
  struct DelayChoice {
    int seconds;
    const char* english;
    const char* swahili;
  };
  static const std::vector<DelayChoice>& _delays();

 private:
  QCoro::Task<> _askBio();
  QCoro::Task<> _store(bool delay, int seconds, bool on);
  void build();

  int delay_;
  bool bio_;
  bool canBio_ = false;
  bool busy_ = false;
  QString error_;
  QString pin_, again_;  // kept across a rebuild only
  QWidget* content_ = nullptr;
  QLineEdit* pinField_ = nullptr;
  QLineEdit* againField_ = nullptr;
  BrandButton* turnOnButton_ = nullptr;
};

// A settings row "App lock" with its on/off line; opens AppLockScreen and redraws when it closes.
class AppLockRow : public ZvPressable {
  Q_OBJECT
 public:
  explicit AppLockRow(QWidget* parent = nullptr);
  QString subtitle() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<> _open();
};

}  // namespace zv
