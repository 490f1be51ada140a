/*
 * Resets a forgotten password in three steps: a phone number asks for a code by SMS, the code is
 * traded for a reset token, and the token goes out with the new password. When the server also
 * returns a wrapped private key with its salt, the recovery code opens that key and it is locked
 * again under the new password, which keeps old messages; otherwise the user has to confirm losing
 * them. step_ decides through render() which fields show. _run() puts each request under
 * whileBusy(), while _reset() does its checks and its dialog before that.
 */
#include "ui/account/recovery.h"

#include <QPointer>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "base/lang.h"
#include "account/native_kdf.h"
#include "ui/kit/windows.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

// The length rule of a new password, in UTF-16 code units.
bool tooShort(const QString& password) { return password.size() < 8; }

QString shortPasswordText() {
  return zv::tr("Password must be at least 8 characters.", "Nenosiri iwe na angalau herufi 8.");
}

}  // namespace

ForgotScreen::ForgotScreen(ApiFactory newApi, SignedIn onSignedIn, QWidget* parent)
    : AccountScreen(std::move(newApi), std::move(onSignedIn), parent) {
  setObjectName("zvForgotScreen");
  QWidget* panel = button_->parentWidget();
  phone_ = new PhoneField(panel);
  code_ = new CodeField(panel);
  resend_ = new TextLink(panel);
  resend_->setObjectName("zvResendLink");
  recovery_ = new AccountField(panel);
  recovery_->setObjectName("zvRecoveryField");
  recovery_->setLabel(QStringLiteral("Recovery code"));
  recovery_->edit()->setPlaceholderText(QStringLiteral("7KQ2-M8XD-P4TR-9HWN-3CJF"));
  recovery_->edit()->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
  noCode_ = new TextLink(panel);
  noCode_->setObjectName("zvNoRecoveryLink");
  password_ = new PasswordField(panel);
  QVBoxLayout* body = frame_->body();
  body->addWidget(phone_);
  body->addWidget(code_);
  body->addWidget(resend_, 0, Qt::AlignHCenter);
  body->addWidget(recovery_);
  body->addWidget(noCode_, 0, Qt::AlignRight);
  body->addWidget(password_);
  connect(code_->edit(), &QLineEdit::returnPressed, this, [this] { launch(_run(Work::Verify)); });
  rebuild();
}

// Needs both the wrapped key and its salt, as unlocking takes the two together. With either
// missing, or after the user gave up the code, the reset goes on without the old key.
bool ForgotScreen::withRecovery() const { return recoveryWrapped_ && recoverySalt_ && !skipRecovery_; }

void ForgotScreen::render() {
  const bool recovery = withRecovery();
  switch (step_) {
    case Step::Phone:
      frame_->setTitle(zv::tr("Forgot your password?", "Umesahau nenosiri?"));
      frame_->setSubtitle(zv::tr("Enter your number and we will send you a code by SMS.",
                                 "Weka namba yako na tutakutumia code kwa SMS."));
      button_->setText(zv::tr("Send code", "Tuma code"));
      button_->setAction([this] { launch(_run(Work::Send)); });
      frame_->setBack([this] { finish(); });
      break;
    case Step::Code:
      frame_->setTitle(zv::tr("Enter the code", "Weka code"));
      frame_->setSubtitle(zv::tr("We sent a 6-digit code by SMS to ", "Tumetuma code ya tarakimu 6 kwa SMS kwenda ") +
                          echoedPhone_);
      button_->setText(zv::tr("Continue", "Endelea"));
      button_->setAction([this] { launch(_run(Work::Verify)); });
      frame_->setBack([this] { toStep(Step::Phone); });
      break;
    case Step::Password:
      frame_->setTitle(zv::tr("Choose a new password", "Chagua nenosiri mpya"));
      frame_->setSubtitle(recovery ? zv::tr("Your recovery code keeps your old messages.",
                                            "Recovery code yako inabakisha jumbe zako za zamani.")
                                   : zv::tr("You will be signed out on your other devices.",
                                            "Utatolewa kwenye vifaa vyako vingine."));
      button_->setText(zv::tr("Change password", "Badilisha nenosiri"));
      button_->setAction([this] { launch(_reset()); });
      // Back leads to the phone step, not to the code, so a new code and token are fetched before
      // another reset.
      frame_->setBack([this] { toStep(Step::Phone); });
      break;
  }
  resend_->setLink(zv::tr("Send the code again", "Tuma code tena"),
                   busy() ? Action{} : Action([this] { launch(_run(Work::Send)); }));
  // Sets the flag and redraws: withRecovery() then turns false, which hides the field and this
  // link and makes _reset() ask for confirmation.
  noCode_->setLink(zv::tr("I do not have it", "Sina code hii"), [this] {
    skipRecovery_ = true;
    render();
  });
  password_->setLabel(zv::tr("New password (at least 8 characters)", "Nenosiri mpya (angalau herufi 8)"));

  phone_->setVisible(step_ == Step::Phone);
  code_->setVisible(step_ == Step::Code);
  resend_->setVisible(step_ == Step::Code);
  recovery_->setVisible(step_ == Step::Password && recovery);
  noCode_->setVisible(step_ == Step::Password && recovery);
  password_->setVisible(step_ == Step::Password);
}

void ForgotScreen::toStep(Step step) {
  step_ = step;
  render();
}

QCoro::Task<> ForgotScreen::_run(Work work) {
  // A plain lambda, not a coroutine: it returns the task of a member function, so no running
  // coroutine depends on the lambda's captures.
  std::function<QCoro::Task<>()> step = [this, work]() -> QCoro::Task<> {
    switch (work) {
      case Work::Send:
        return _send();
      case Work::Verify:
        return _verify();
      case Work::Reset:
        break;
    }
    return _resetNow();
  };
  return whileBusy(std::move(step));
}

QCoro::Task<> ForgotScreen::_send() {
  QPointer<ForgotScreen> self(this);
  // A keyring problem stops the reset here, before an SMS is asked for.
  const std::optional<QString> problem = co_await _keyringProblem();
  if (!self) co_return;
  if (problem) {
    setMessage(*problem);
    co_return;
  }
  const Json body{{"phone", phone_->text().trimmed()}};
  const Json answer = co_await signInApi()->auth(QStringLiteral("forgot_send"), body);
  if (!self) co_return;
  echoedPhone_ = text(answer, "phone").value_or(QString());
  // This also runs for a resend, so a code typed earlier is dropped.
  code_->edit()->clear();
  toStep(Step::Code);
  code_->edit()->setFocus();
}

QCoro::Task<> ForgotScreen::_verify() {
  QPointer<ForgotScreen> self(this);
  // The hidden phone field still holds the number, and _resetNow() reads it once more.
  const Json body{{"phone", phone_->text().trimmed()}, {"code", code_->text().trimmed()}};
  const Json answer = co_await signInApi()->auth(QStringLiteral("forgot_verify"), body);
  if (!self) co_return;
  resetToken_ = text(answer, "reset_token").value_or(QString());
  // Stays without a value when the server sends none, which is how withRecovery() learns that
  // there is no key to recover.
  recoveryWrapped_ = text(answer, "recovery_wrapped");
  recoverySalt_ = text(answer, "recovery_salt");
  toStep(Step::Password);
}

QCoro::Task<> ForgotScreen::_reset() {
  // whileBusy() is entered only at the end, through _run(), so a press during a running request is
  // turned away here, before it can open a dialog.
  if (busy()) co_return;
  // The local checks come before the dialog and the slow key work; 7 units are refused and 8 pass.
  if (tooShort(password_->text())) {
    setMessage(shortPasswordText());
    co_return;
  }
  if (withRecovery() && recovery_->text().trimmed().isEmpty()) {
    setMessage(zv::tr("Enter your recovery code.", "Weka recovery code yako."));
    co_return;
  }
  if (!withRecovery()) {
    QPointer<ForgotScreen> self(this);
    const QString title = zv::tr("Lose your old messages?", "Upoteze jumbe za zamani?");
    const QString text = zv::tr(
        "Without a recovery code, your old messages cannot be opened on any device. Your chats and contacts stay, "
        "and your contacts will see that your security code changed.",
        "Bila recovery code, jumbe zako za zamani haziwezi kufunguliwa kwenye kifaa chochote. Chat na watu wako "
        "wanabaki, na watu wako wataona kuwa security code yako imebadilika.");
    const QString action = zv::tr("Change my password", "Badilisha nenosiri");
    const bool confirmed = co_await zvConfirm(this, icons::warning, title, text, action);
    // The page may be deleted, or finished but not yet deleted, while the dialog is open; a reset
    // must not go on from either.
    if (!self || self->isFinished() || !confirmed) co_return;
  }
  co_await _run(Work::Reset);
}

QCoro::Task<> ForgotScreen::_resetNow() {
  QPointer<ForgotScreen> self(this);
  // Fixed here for the whole run: the link that sets skipRecovery_ keeps its action during the
  // waits below, and the request must match what was begun.
  const bool recovery = withRecovery();
  const QString password = password_->text();
  Json body{{"phone", phone_->text().trimmed()},
            {"reset_token", resetToken_},
            {"password", password},
            {"device", kDeviceKind}};
  QByteArray privateKey;
  if (recovery) {
    setMessage(zv::tr("Opening your messages. This can take a moment...",
                      "Inafungua jumbe zako. Hii inaweza kuchukua muda kidogo..."));
    try {
      // Done before the request: a code that does not open the key throws here, with the reset not
      // yet sent.
      privateKey = co_await unlockPrivateKey(ZvCrypto::cleanCode(recovery_->text()), *recoverySalt_, *recoveryWrapped_);
    } catch (...) {
      throw ZvCryptoException(zv::tr("This recovery code is not right. Check it and try again.",
                                     "Recovery code hii si sahihi. Ikague ujaribu tena."));
    }
    if (!self) co_return;
    // The same private key under a new lock. Wrapped key and salt go out in one request with the
    // new password, so that the three change together.
    const LockedPrivateKey locked = co_await lockPrivateKey(password, privateKey);
    if (!self) co_return;
    body["private_key_wrapped"] = locked.wrapped;
    body["key_salt"] = locked.salt;
  }
  const Json answer = co_await signInApi()->auth(QStringLiteral("forgot_reset"), body);
  if (!self) co_return;
  if (!recovery) {
    // The old keys were locked under the lost password: returned ones that the new password cannot
    // open are replaced, so that the account works again.
    co_await _finish(answer, password, /*replaceLockedKeys=*/true);
    co_return;
  }
  const Session session = sessionOf(answer);
  // Copied, because signing in may delete this page, and the callback must live until its task is
  // done. From here on only locals are used, so self is not checked again.
  const SignedIn signedIn = onSignedIn_;
  co_await signedIn(session.token, session.userId, privateKey);
  // After the wait, since the callback is given this key and may work with it until then.
  ZvCrypto::wipe(privateKey);
}

}  // namespace zv
