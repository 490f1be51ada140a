#pragma once
// The password recovery page: the phone number, the SMS code, then a new password. With the recovery
// code the old private key is locked again under the new password; without it the account gets new keys.
#include "ui/account/account_parts.h"

namespace zv {

class ForgotScreen : public AccountScreen {
  Q_OBJECT
 public:
  enum class Step { Phone, Code, Password };
  ForgotScreen(ApiFactory newApi, SignedIn onSignedIn, QWidget* parent = nullptr);
  Step step() const { return step_; }
  // The server gave a recovery wrap and the user has not chosen to go without it.
  bool withRecovery() const;
  QCoro::Task<> _reset();

 protected:
  void render() override;

 private:
  enum class Work { Send, Verify, Reset };
  // One server step: one at a time, with the busy flag and the status line around it.
  QCoro::Task<> _run(Work work);
  QCoro::Task<> _send();
  QCoro::Task<> _verify();
  QCoro::Task<> _resetNow();
  void toStep(Step step);

  Step step_ = Step::Phone;
  bool skipRecovery_ = false;
  QString echoedPhone_;
  QString resetToken_;
  std::optional<QString> recoveryWrapped_;
  std::optional<QString> recoverySalt_;
  PhoneField* phone_;
  CodeField* code_;
  TextLink* resend_;
  AccountField* recovery_;
  TextLink* noCode_;
  PasswordField* password_;
};

}  // namespace zv
