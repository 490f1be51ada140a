#pragma once
// Start-up and the signed-in state: the first screen, the saved session, the home shell and sign-out.
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/account/account_parts.h"
#include "ui/home/home_shell.h"

namespace zv {

class ChatCore;
class Navigator;
class ZeloApi;

class AppStartup : public QObject {
  Q_OBJECT
 public:
  // Pages go to this navigator; clients talk to base.
  AppStartup(Navigator* navigator, QString base, QObject* parent = nullptr);

  // Language, local settings and app lock, then the first screen; then `ready`.
  QCoro::Task<> start();
  // The first screen's routine: version check, then the saved session or the sign-in page.
  QCoro::Task<> _begin();

  void setLanguage(const QString& code);
  std::shared_ptr<ZeloApi> _newApi(std::optional<QString> token = std::nullopt) const;
  // The built page becomes the whole stack; a page that fails to build shows the replacement view.
  void _go(const std::function<ZvPage*()>& build);
  ZvPage* _loginScreen();
  QCoro::Task<> onSignedIn(QString token, QString userId, QByteArray privateKey);
  QCoro::Task<> _home(QString token, QString userId, QByteArray privateKey);
  // Whether this device is signed out at the end: false while the keyring keeps the session, and while
  // another sign-out of the session still runs.
  QCoro::Task<bool> _signOut(std::shared_ptr<ChatCore> core);

  HomeShell* shell() const { return shell_.data(); }

 signals:
  // The first screen after the logo (sign-in, update or the home shell) is in place in the stored
  // language and theme, laid out and its pictures drawn: the window's first frame shows it as it
  // settles. Once per start.
  void ready();

 private:
  // After the first screen past the logo is placed: lays out the hidden window, draws its pictures
  // ahead (a bounded wait), then `ready`.
  QCoro::Task<> _settle();

  QPointer<Navigator> navigator_;
  QString base_;
  QPointer<HomeShell> shell_;
  bool signingOut_ = false;
  bool settled_ = false;
};

// The shell of the signed-in user, or null: notification clicks reach it here.
HomeShell* homeShell();

}  // namespace zv
