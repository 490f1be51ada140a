/*
 * Declares the sign-in form, which moves from a password step to a code step when the server asks
 * for one.
 */
#pragma once
// The sign-in page.
#include <qcoro/qcorotask.h>

#include "ui/account/account_parts.h"

namespace zv {

class LoginScreen : public AccountScreen {
  Q_OBJECT
 public:
  // Code is for a new device, Verify for a number not yet confirmed.
  enum class Step { Password, Code, Verify };
  LoginScreen(ApiFactory newApi, SignedIn onSignedIn, SetLanguage setLanguage, QWidget* parent = nullptr);
  Step step() const { return step_; }
  QCoro::Task<> _submit(bool resend = false);

 protected:
  void render() override;

 private:
  QCoro::Task<> _send(bool resend);
  void backToPassword();
  void openRegister();
  void openForgot();

  SetLanguage setLanguage_;
  Step step_ = Step::Password;
  // As the server returned it; empty if it sent none.
  QString echoedPhone_;
  PhoneField* phone_;
  PasswordField* password_;
  CodeField* code_;
  TextLink* forgot_;
  TextLink* resend_;
  FilterChipZv* swahili_;
  FilterChipZv* english_;
  QWidget* languages_;
  LinkLine* newLine_;
};

}  // namespace zv
