#pragma once
// The registration page: phone number, password and consent, then the SMS code; the new account's
// keys are made and uploaded before the session starts.
#include "ui/account/account_parts.h"

class QCheckBox;

namespace zv {

class RegisterScreen : public AccountScreen {
  Q_OBJECT
 public:
  RegisterScreen(ApiFactory newApi, SignedIn onSignedIn, QWidget* parent = nullptr);
  bool codeSent() const { return codeSent_; }
  QCoro::Task<> _submit(bool resend = false);
  // Opens the server's "terms" or "privacy" page.
  void openPage(const QString& name);

 protected:
  void render() override;

 private:
  QCoro::Task<> _send(bool resend);
  void backToForm();

  bool codeSent_ = false;
  QString echoedPhone_;
  PhoneField* phone_;
  PasswordField* password_;
  QWidget* consent_;
  QCheckBox* agreed_;
  QLabel* consentText_;
  CodeField* code_;
  TextLink* resend_;
  LinkLine* haveLine_;
};

}  // namespace zv
