/*
 * Signs the user in by phone number and password, and asks for a six-digit code when the server's
 * answer calls for one. The page is one form whose step_ decides in render() which widgets show.
 * Button, return key and resend link go through _submit() to _send(), whose answer either moves
 * step_ to a code step or is passed to _finish(). The phone and password fields keep their text
 * while hidden, since the code steps send it again.
 */
#include "ui/account/login.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

#include "net/api.h"
#include "base/async.h"
#include "base/guard.h"
#include "base/lang.h"
#include "account/native_kdf.h"
#include "ui/account/recovery.h"
#include "ui/account/register.h"
#include "account/vault.h"
#include "zv_crypto/zv_crypto.h"
#include "ui/kit/layouts.h"

namespace zv {

// ---- the sign-in page ----

LoginScreen::LoginScreen(ApiFactory newApi, SignedIn onSignedIn, SetLanguage setLanguage, QWidget* parent)
    : AccountScreen(std::move(newApi), std::move(onSignedIn), parent), setLanguage_(std::move(setLanguage)) {
  setObjectName("zvLoginScreen");
  QWidget* panel = button_->parentWidget();
  phone_ = new PhoneField(panel);
  password_ = new PasswordField(panel);
  forgot_ = new TextLink(panel);
  forgot_->setObjectName("zvForgotLink");
  code_ = new CodeField(panel);
  resend_ = new TextLink(panel);
  resend_->setObjectName("zvResendLink");
  QVBoxLayout* body = frame_->body();
  body->addWidget(phone_);
  body->addWidget(password_);
  body->addWidget(forgot_, 0, Qt::AlignRight);
  body->addWidget(code_);
  body->addWidget(resend_, 0, Qt::AlignHCenter);
  connect(password_->edit(), &QLineEdit::returnPressed, this, [this] { launch(_submit()); });
  connect(code_->edit(), &QLineEdit::returnPressed, this, [this] { launch(_submit()); });
  button_->setAction([this] { launch(_submit()); });

  languages_ = new QWidget;
  auto* chips = flushRow(languages_, 10);
  auto choose = [this](const char* code) {
    // The inner closure keeps the bare pointer, so `code` must be a string literal or otherwise
    // outlive the chips.
    return [this, code] {
      if (setLanguage_) setLanguage_(QString::fromLatin1(code));
    };
  };
  swahili_ = new FilterChipZv(QStringLiteral("Kiswahili"), false, choose("sw"), languages_);
  english_ = new FilterChipZv(QStringLiteral("English"), false, choose("en"), languages_);
  swahili_->setObjectName("zvLanguageSw");
  english_->setObjectName("zvLanguageEn");
  chips->addStretch(1);
  chips->addWidget(swahili_);
  chips->addWidget(english_);
  chips->addStretch(1);

  newLine_ = new LinkLine;
  newLine_->link()->setObjectName("zvCreateLink");
  frame_->extras()->addWidget(languages_);
  frame_->extras()->addWidget(newLine_);
  // render() touches each widget made above, so this has to come last.
  rebuild();
}

void LoginScreen::render() {
  // Code and Verify look alike but for the subtitle; what tells them apart is the action that
  // _send() picks.
  const bool password = step_ == Step::Password;
  frame_->setTitle(password ? zv::tr("Welcome back", "Karibu tena") : zv::tr("Enter the code", "Weka code"));
  if (password)
    frame_->setSubtitle(zv::tr("Sign in to continue to your chats.", "Ingia ili uendelee na chat zako."));
  else if (step_ == Step::Code)
    frame_->setSubtitle(zv::tr("This is a new device for your account. Enter the 6-digit code sent to ",
                               "Hiki ni kifaa kipya kwa akaunti yako. Weka code ya tarakimu 6 iliyotumwa kwa ") +
                        echoedPhone_);
  else
    frame_->setSubtitle(zv::tr("Your number is not confirmed yet. Enter the 6-digit code sent to ",
                               "Namba yako bado haijathibitishwa. Weka code ya tarakimu 6 iliyotumwa kwa ") +
                        echoedPhone_);
  password_->setLabel(zv::tr("Password", "Nenosiri"));
  forgot_->setLink(zv::tr("Forgot password?", "Umesahau nenosiri?"), [this] { openForgot(); });
  // While a request runs the link gets an empty action, so render() has to run again afterwards to
  // bring it back.
  resend_->setLink(zv::tr("Send the code again", "Tuma code tena"),
                   busy() ? Action{} : Action([this] { launch(_submit(true)); }));
  button_->setText(password ? zv::tr("Sign in", "Ingia") : zv::tr("Continue", "Endelea"));
  swahili_->setSelected(isSwahili());
  english_->setSelected(!isSwahili());
  newLine_->set(zv::tr("New to Zelvoran?", "Mgeni kwenye Zelvoran?"), zv::tr("Create account", "Fungua akaunti"),
                [this] { openRegister(); });

  for (QWidget* w : std::initializer_list<QWidget*>{phone_, password_, forgot_, languages_, newLine_})
    w->setVisible(password);
  code_->setVisible(!password);
  resend_->setVisible(!password);
  frame_->setBack(password ? Action{} : Action([this] { backToPassword(); }));
}

QCoro::Task<> LoginScreen::_submit(bool resend) {
  std::function<QCoro::Task<>()> send = [this, resend] { return _send(resend); };
  return whileBusy(std::move(send));
}

QCoro::Task<> LoginScreen::_send(bool resend) {
  QPointer<LoginScreen> self(this);
  // Checked only in the first step, so a keyring problem is shown before the login is sent.
  if (step_ == Step::Password) {
    const std::optional<QString> problem = co_await _keyringProblem();
    // The page can be deleted during a wait; after each one, members may be touched only while
    // self still holds.
    if (!self) co_return;
    if (problem) {
      setMessage(*problem);
      co_return;
    }
  }
  // A copy, as the field can change or go away during the request, and _finish() needs the
  // password that was sent.
  const QString password = password_->text();
  Json body{{"phone", phone_->text().trimmed()}, {"password", password}, {"device", kDeviceKind}};
  QString action = QStringLiteral("login");
  // A resend carries no code and stays a login action, also from the Verify step. A typed code
  // goes to login for Code and to register_verify for Verify.
  if (resend) {
    body["resend"] = true;
  } else if (step_ != Step::Password) {
    body["code"] = code_->text().trimmed();
    if (step_ == Step::Verify) action = QStringLiteral("register_verify");
  }
  const Json answer = co_await signInApi()->auth(action, body);
  if (!self) co_return;
  const std::optional<QString> next = text(answer, "step");
  // An answer without a step equals neither and falls through to _finish().
  if (next == QLatin1String("code") || next == QLatin1String("verify")) {
    step_ = next == QLatin1String("code") ? Step::Code : Step::Verify;
    echoedPhone_ = text(answer, "phone").value_or(QString());
    // Also reached by a resend, so a code typed earlier is dropped.
    code_->edit()->clear();
    render();
    code_->edit()->setFocus();
    co_return;
  }
  co_await _finish(answer, password);
}

void LoginScreen::backToPassword() {
  step_ = Step::Password;
  render();
}

void LoginScreen::openRegister() {
  // The new page gets the same factory and callback, so it can complete a sign-in by itself.
  if (auto* nav = Navigator::of(this)) nav->open(new RegisterScreen(newApi_, onSignedIn_));
}

void LoginScreen::openForgot() {
  if (auto* nav = Navigator::of(this)) nav->open(new ForgotScreen(newApi_, onSignedIn_));
}

}  // namespace zv
