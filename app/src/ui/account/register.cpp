/*
 * Signs a new user up on one page with two steps, told apart by codeSent_: first the form with
 * phone, password and consent, then the SMS code. render() sets wording, visibility and actions
 * from that flag. The button, Enter in the code field and the resend link go through _submit(),
 * which checks the form and runs _send() inside whileBusy(). _send() either asks the server for a
 * code or trades the typed code for an answer that it hands to _finish().
 */
#include "ui/account/register.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

// The label is escaped for rich text but href goes in as it is, so pass only fixed words. With
// "terms" a click makes the label emit linkActivated("terms"), which openPage() accepts.
QString anchor(const QString& href, const QString& label) {
  return QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none; font-weight:600\">%3</a>")
      .arg(href, Zv::gold().name(), label.toHtmlEscaped());
}

}  // namespace

RegisterScreen::RegisterScreen(ApiFactory newApi, SignedIn onSignedIn, QWidget* parent)
    : AccountScreen(std::move(newApi), std::move(onSignedIn), parent) {
  setObjectName("zvRegisterScreen");
  QWidget* panel = button_->parentWidget();
  phone_ = new PhoneField(panel);
  password_ = new PasswordField(panel);

  consent_ = new QWidget(panel);
  auto* row = flushRow(consent_, 8);
  agreed_ = new QCheckBox(consent_);
  agreed_->setObjectName("zvConsentBox");
  consentText_ = accountLabel(consent_, zvFont(13));
  consentText_->setObjectName("zvConsentText");
  // Our own fixed texts, escaped: the two links are the only markup.
  consentText_->setTextFormat(Qt::RichText);
  consentText_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(consentText_, &QLabel::linkActivated, this, [this](const QString& href) { openPage(href); });
  row->addWidget(agreed_, 0, Qt::AlignTop);
  row->addWidget(consentText_, 1);

  code_ = new CodeField(panel);
  resend_ = new TextLink(panel);
  resend_->setObjectName("zvResendLink");
  QVBoxLayout* body = frame_->body();
  body->addWidget(phone_);
  body->addWidget(password_);
  body->addWidget(consent_);
  body->addWidget(code_);
  body->addWidget(resend_, 0, Qt::AlignHCenter);
  connect(code_->edit(), &QLineEdit::returnPressed, this, [this] { launch(_submit()); });
  button_->setAction([this] { launch(_submit()); });

  haveLine_ = new LinkLine;
  haveLine_->link()->setObjectName("zvSignInLink");
  frame_->extras()->addWidget(haveLine_);
  // Last in the constructor, because render() uses every widget made above, haveLine_ included.
  rebuild();
}

void RegisterScreen::render() {
  if (!codeSent_) {
    frame_->setTitle(zv::tr("Create your account", "Fungua akaunti yako"));
    frame_->setSubtitle(zv::tr("It is free. All you need is your phone number.",
                               "Ni bure. Unahitaji namba yako ya simu tu."));
  } else {
    frame_->setTitle(zv::tr("Enter the code", "Weka code"));
    frame_->setSubtitle(zv::tr("We sent a 6-digit code by SMS to ", "Tumetuma code ya tarakimu 6 kwa SMS kwenda ") +
                        echoedPhone_);
  }
  password_->setLabel(zv::tr("Password (at least 8 characters)", "Nenosiri (angalau herufi 8)"));
  consentText_->setText(zv::tr("I agree to the ", "Nakubali ").toHtmlEscaped() +
                        anchor(QStringLiteral("terms"), zv::tr("Terms of Service", "Vigezo na Masharti")) +
                        zv::tr(" and ", " na ").toHtmlEscaped() +
                        anchor(QStringLiteral("privacy"), zv::tr("Privacy Policy", "Sera ya Faragha")));
  setTextColor(consentText_, Zv::muted());
  agreed_->setAccessibleName(zv::tr("I agree to the Terms of Service and Privacy Policy",
                                    "Nakubali Vigezo na Masharti na Sera ya Faragha"));
  // While a request runs the link gets an empty action, so a second code cannot be asked for from
  // here.
  resend_->setLink(zv::tr("Send the code again", "Tuma code tena"),
                   busy() ? Action{} : Action([this] { launch(_submit(true)); }));
  button_->setText(codeSent_ ? zv::tr("Continue", "Endelea") : zv::tr("Create account", "Fungua akaunti"));
  haveLine_->set(zv::tr("Already have an account?", "Tayari una akaunti?"), zv::tr("Sign in", "Ingia"),
                 [this] { finish(); });

  // Hidden, not cleared: in the code step _send() still reads the phone and password from these
  // fields, and going back shows them as they were.
  for (QWidget* w : std::initializer_list<QWidget*>{phone_, password_, consent_, haveLine_}) w->setVisible(!codeSent_);
  code_->setVisible(codeSent_);
  resend_->setVisible(codeSent_);
  frame_->setBack(codeSent_ ? Action([this] { backToForm(); }) : Action([this] { finish(); }));
}

// The form is checked only before a code has been sent; later calls go straight on to _send(). The
// password is counted untrimmed, so spaces count: 7 characters are refused, 8 pass.
QCoro::Task<> RegisterScreen::_submit(bool resend) {
  if (busy()) co_return;
  if (!codeSent_) {
    if (password_->text().size() < 8) {
      setMessage(zv::tr("Password must be at least 8 characters.", "Nenosiri iwe na angalau herufi 8."));
      co_return;
    }
    if (!agreed_->isChecked()) {
      setMessage(zv::tr("Please agree to the Terms of Service and Privacy Policy.",
                        "Tafadhali kubali Vigezo na Masharti pamoja na Sera ya Faragha."));
      co_return;
    }
  }
  std::function<QCoro::Task<>()> send = [this, resend] { return _send(resend); };
  co_await whileBusy(std::move(send));
}

// codeSent_ and resend choose the request: false/false and true/true call register, true/false
// calls register_verify. The page can go away during an await, so self is tested before members
// are used again.
QCoro::Task<> RegisterScreen::_send(bool resend) {
  QPointer<RegisterScreen> self(this);
  if (!codeSent_) {
    // Asked before the first request, so a keyring problem stops the sign-up before the server is
    // told to send a code.
    const std::optional<QString> problem = co_await _keyringProblem();
    if (!self) co_return;
    if (problem) {
      setMessage(*problem);
      co_return;
    }
  }
  const QString phone = phone_->text().trimmed();
  const QString password = password_->text();
  if (!codeSent_ || resend) {
    // "terms" can be a constant: _submit() lets nobody reach the first send without the box
    // ticked.
    const Json body{{"phone", phone}, {"password", password}, {"terms", true}};
    const Json answer = co_await signInApi()->auth(QStringLiteral("register"), body);
    if (!self) co_return;
    // Set only once the reply is here; if the request throws, the page stays on the form.
    codeSent_ = true;
    echoedPhone_ = text(answer, "phone").value_or(QString());
    if (resend)
      setMessage(zv::tr("A new code was sent to ", "Code mpya imetumwa kwenda ") + echoedPhone_ + QLatin1Char('.'));
    render();
    code_->edit()->setFocus();
    co_return;
  }
  const Json body{{"phone", phone}, {"password", password}, {"code", code_->text().trimmed()}, {"device", kDeviceKind}};
  const Json answer = co_await signInApi()->auth(QStringLiteral("register_verify"), body);
  if (!self) co_return;
  co_await _finish(answer, password);
}

// The typed fields and the tick remain, but the next submit checks them again and asks for a new
// code.
void RegisterScreen::backToForm() {
  codeSent_ = false;
  render();
}

// Names other than these two are dropped, so a link cannot lead to another path. Without an opener
// or an api nothing happens.
void RegisterScreen::openPage(const QString& name) {
  if (name != QLatin1String("terms") && name != QLatin1String("privacy")) return;
  const auto opener = hostPlugin<UrlOpenerPlugin>();
  const auto api = newApi_ ? newApi_(std::nullopt) : nullptr;
  if (opener && api) opener->open(QUrl(api->base() + QLatin1Char('/') + name));
}

}  // namespace zv
