/*
 * Builds the widgets the account pages are made of and runs the step that turns an accepted server
 * answer into a signed-in session. AccountScreen puts its main button and status line into the
 * foot of an AccountPage frame and runs work through whileBusy, so one piece of work runs at a
 * time and its failure ends up as text in the status line. _finish takes the token and user id,
 * unlocks or creates the account keys, and only then calls onSignedIn. A theme or language change
 * goes through rebuild, which restyles the frame and the fields before render writes the step's
 * own texts. Coroutines that touch the page after a wait hold a QPointer to it, since it can be
 * destroyed meanwhile.
 */
#include "ui/account/account_parts.h"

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
#include "ui/kit/round_box.h"
#include "ui/kit/assets.h"
#include "ui/kit/wallpaper.h"
#include "ui/kit/layouts.h"
#include "account/vault.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

constexpr int kColumnWidth = 420;
constexpr ZvIcon kEye{0xf06e};
constexpr ZvIcon kEyeSlash{0xf070};

// A user id is text; a server that sends a whole number gets it written out.
QString userIdOf(const Json& answer) {
  if (auto id = text(answer, "user_id")) return *id;
  if (auto id = wholeNumber(answer, "user_id")) return QString::number(*id);
  // With neither form present the id is empty, which sessionOf treats as a failed answer.
  return {};
}

// Turns a null client from the factory into an exception, so callers can use the result without a
// test. failureText shows it as the general sentence, because a runtime_error is not one of the
// two types whose text it passes on.
std::shared_ptr<ZeloApi> made(std::shared_ptr<ZeloApi> api) {
  if (!api) throw std::runtime_error("the server client is gone");
  return api;
}

}  // namespace

QLabel* accountLabel(QWidget* parent, const QFont& font) {
  auto* label = new QLabel(parent);
  // Without this QLabel guesses the format, and a text holding something like "<b>" would be drawn
  // as markup instead of as written.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  return label;
}

// A style sheet rather than the palette: under the app's style sheet a re-polish (when a page moves
// into the navigator) puts back the palette a widget had when first polished.
void setTextColor(QWidget* widget, const QColor& color) {
  // Opaque red gives "color: rgba(255, 0, 0, 255);". The sheet replaces the widget's whole own
  // sheet, so a widget coloured here cannot keep other rules set with setStyleSheet.
  const QString sheet = QStringLiteral("color: rgba(%1, %2, %3, %4);")
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue())
                            .arg(color.alpha());
  // The same sheet again would only polish the widget once more.
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

namespace {

QString keyringText() {
  return zv::tr(
      "This computer has no working password keyring, so Zelvoran cannot keep you signed in safely. Install GNOME "
      "Keyring (sudo apt install gnome-keyring) or turn on KWallet, sign out of the computer and back in, then try "
      "again.",
      "Kompyuta hii haina keyring ya nenosiri inayofanya kazi, kwa hiyo Zelvoran haiwezi kukuweka ndani kwa usalama. "
      "Weka GNOME Keyring (sudo apt install gnome-keyring) au washa KWallet, toka kwenye kompyuta na uingie tena, "
      "kisha jaribu tena.");
}

}  // namespace

// The vault is asked only in Linux builds; elsewhere the answer is none without any wait. An empty
// optional means the sign-in may go on.
QCoro::Task<std::optional<QString>> _keyringProblem() {
  std::optional<QString> problem;
#ifdef Q_OS_LINUX
  const bool works = co_await Vault::works();
  if (!works) problem = keyringText();
#endif
  co_return problem;
}

// Rethrows the stored exception to sort it by type, as an exception_ptr cannot be looked into
// directly. Other types are logged before the general sentence is returned. A null pointer skips
// the rethrow and gets the general sentence too, with nothing logged.
QString failureText(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ApiException& e) {
    return e.message();
  } catch (const ZvCryptoException& e) {
    return e.message();
  } catch (...) {
    logException(failure);
  }
  return zv::tr("Something went wrong.", "Kuna tatizo. Jaribu tena.");
}

// ---- the frame ----

AccountPage::AccountPage(QWidget* parent) : QWidget(parent) {
  setObjectName("zvAccountPage");
  auto* column = new QWidget;
  column->setMaximumWidth(kColumnWidth);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(20, 56, 20, 20);
  stack->setSpacing(0);
  // This stretch and the equal one below the extras share the spare height, so logo, panel and
  // extras float in the middle while the credit line stays at the bottom.
  stack->addStretch(1);

  logo_ = new QLabel(column);
  logo_->setObjectName("zvAccountLogo");
  logo_->setAlignment(Qt::AlignCenter);
  logo_->setFixedHeight(46);
  stack->addWidget(logo_);
  stack->addSpacing(20);

  // The panel: a rounded card in the panel colour with a hairline.
  panel_ = new RoundBox(Zv::panel, 22, column, Zv::border);
  auto* inside = new QVBoxLayout(panel_);
  inside->setContentsMargins(24, 26, 24, 22);
  inside->setSpacing(6);
  title_ = accountLabel(panel_, Zv::titleFont(22));
  title_->setObjectName("zvAccountTitle");
  subtitle_ = accountLabel(panel_, zvFont(14));
  subtitle_->setObjectName("zvAccountSubtitle");
  inside->addWidget(title_);
  inside->addWidget(subtitle_);
  inside->addSpacing(14);
  // body_ and foot_ are bare layouts that the pages fill. As they sit inside the panel's layout,
  // widgets added to them become children of panel_.
  body_ = new QVBoxLayout;
  body_->setSpacing(12);
  inside->addLayout(body_);
  inside->addSpacing(18);
  foot_ = new QVBoxLayout;
  foot_->setSpacing(12);
  inside->addLayout(foot_);
  stack->addWidget(panel_);

  extras_ = new QVBoxLayout;
  extras_->setContentsMargins(0, 16, 0, 0);
  extras_->setSpacing(12);
  stack->addLayout(extras_);
  stack->addStretch(1);
  stack->addSpacing(20);
  credit_ = accountLabel(column, zvFont(11.5));
  credit_->setAlignment(Qt::AlignCenter);
  credit_->setText(QStringLiteral("Powered by Fenwarik Marduvel"));
  stack->addWidget(credit_);

  auto* centred = new QWidget;
  auto* row = new QHBoxLayout(centred);
  row->setContentsMargins(0, 0, 0, 0);
  // The side stretches have factor 0 against the column's 1, so the column grows first, up to its
  // maximum, and the sides share the rest: 600 of width leaves 90 on each side.
  row->addStretch(0);
  row->addWidget(column, 1);
  row->addStretch(0);
  wallpaper_ = new ChatWallpaper(zvScrollArea(centred), std::nullopt, this);
  wallpaper_->setPaintedInPlace(true);  // no window-sized picture kept for the first pages
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(wallpaper_);

  // The button looks up backAction_ at the click, so setBack can swap the action without touching
  // the button.
  back_ = new ToolButton(icons::arrowLeft, {}, [this] {
    if (backAction_) backAction_();
  }, 17, std::nullopt, this);
  back_->setObjectName("zvAccountBack");
  // The button is in no layout and floats over the wallpaper, so it is placed by hand.
  back_->move(10, 10);
  back_->hide();
  restyle();
}

void AccountPage::setTitle(const QString& title) { title_->setText(title); }

void AccountPage::setSubtitle(const QString& subtitle) { subtitle_->setText(subtitle); }

void AccountPage::setBack(Action back) {
  backAction_ = std::move(back);
  // Visibility is read from the stored action, not from the parameter, which has been moved from
  // by now.
  back_->setVisible(bool(backAction_));
  back_->raise();
}

void AccountPage::restyle() {
  // The logo is read again only for another look or pixel ratio: a page rebuilt for its language keeps it.
  const QString logo = zvLogo();
  const qreal ratio = devicePixelRatioF();
  if (logo != logoName_ || ratio != logoRatio_) {
    logoName_ = logo;
    logoRatio_ = ratio;
    const QPixmap pixmap = QPixmap::fromImage(assetImage(logo));
    // A logo that cannot be loaded leaves the label empty, and its fixed height keeps the place.
    // Its name is remembered all the same, so it is not read again until the look or the ratio
    // changes.
    if (pixmap.isNull()) {
      logo_->clear();
    } else {
      // Scaled to device pixels, then marked with the ratio so that it still takes 46 units on the
      // page: at ratio 1.5 the picture is 69 pixels high.
      QPixmap scaled = pixmap.scaledToHeight(qRound(46 * ratio), Qt::SmoothTransformation);
      scaled.setDevicePixelRatio(ratio);
      logo_->setPixmap(scaled);
    }
  }
  setTextColor(title_, Zv::text());
  setTextColor(subtitle_, Zv::muted());
  setTextColor(credit_, Zv::dim());
  const QString back = zv::tr("Back", "Rudi");
  back_->setToolTip(back);
  back_->setAccessibleName(back);
  update();
}

// ---- fields ----

AccountField::AccountField(QWidget* parent)
    : QWidget(parent), label_(accountLabel(this, zvFont(13, QFont::DemiBold))), edit_(new QLineEdit(this)) {
  label_->setWordWrap(false);
  label_->setBuddy(edit_);
  edit_->setMinimumHeight(46);
  edit_->setFont(zvFont(15));
  auto* column = flushColumn(this, 6);
  column->addWidget(label_);
  column->addWidget(edit_);
  // A virtual call in a constructor runs this class's own version. Subclasses that override
  // restyle therefore call it again at the end of their constructors, once the members it uses
  // exist.
  restyle();
}

void AccountField::setLabel(const QString& label) { label_->setText(label); }

void AccountField::restyle() { setTextColor(label_, Zv::muted()); }

PhoneField::PhoneField(QWidget* parent) : AccountField(parent) {
  setObjectName("zvPhoneField");
  edit_->setPlaceholderText(QStringLiteral("07XX XXX XXX"));
  edit_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  restyle();
}

void PhoneField::restyle() {
  AccountField::restyle();
  setLabel(zv::tr("Phone number", "Namba ya simu"));
}

CodeField::CodeField(QWidget* parent) : AccountField(parent) {
  setObjectName("zvCodeField");
  // The label is not translated, so it is set once and the class needs no restyle of its own.
  setLabel(QStringLiteral("Code"));
  edit_->setMaxLength(6);
  edit_->setAlignment(Qt::AlignCenter);
  edit_->setInputMethodHints(Qt::ImhDigitsOnly);
  QFont digits = zvFont(24, QFont::Bold);
  digits.setLetterSpacing(QFont::AbsoluteSpacing, 6);
  edit_->setFont(digits);
  edit_->setMinimumHeight(56);
}

PasswordField::PasswordField(QWidget* parent) : AccountField(parent) {
  setObjectName("zvPasswordField");
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  // Keeps a long password from running under the eye button, which lies inside the edit.
  edit_->setTextMargins(0, 0, 34, 0);
  eye_ = new ToolButton(kEye, {}, [this] { setShown(!shown_); }, 16, std::nullopt, edit_);
  eye_->setObjectName("zvPasswordEye");
  auto* inside = new QHBoxLayout(edit_);
  inside->setContentsMargins(0, 0, 4, 0);
  inside->addStretch(1);
  inside->addWidget(eye_, 0, Qt::AlignVCenter);
  restyle();
}

// The flag goes first because restyle picks the icon and the tip from it. Only the display
// changes, not the text.
void PasswordField::setShown(bool shown) {
  shown_ = shown;
  edit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  restyle();
}

void PasswordField::restyle() {
  AccountField::restyle();
  // Icon and tip tell what a press will do, not the present state: while the text is visible they
  // offer to hide it.
  eye_->setIcon(shown_ ? kEyeSlash : kEye);
  const QString tip = shown_ ? zv::tr("Hide password", "Ficha nenosiri") : zv::tr("Show password", "Onyesha nenosiri");
  eye_->setToolTip(tip);
  eye_->setAccessibleName(tip);
}

TextLink::TextLink(QWidget* parent) : ZvPressable({}, parent) {
  setObjectName("zvTextLink");
  setEnabled(false);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextLink::setLink(const QString& label, Action action) {
  setText(label);
  setAccessibleName(label);
  // Read before the move below, which leaves the action in an unspecified state.
  setEnabled(bool(action));
  setAction(std::move(action));
  // The size policy is Fixed, so the layout has to be told that a new label means a new width.
  updateGeometry();
  update();
}

QSize TextLink::sizeHint() const {
  // Measured in the font paintEvent draws with, plus 6 on each side: a label 80 wide asks for 92 x
  // 30.
  const QFontMetrics metrics(zvFont(13, QFont::DemiBold));
  return {metrics.horizontalAdvance(text()) + 12, 30};
}

void TextLink::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(shape, stateWash(!isLight()));
  QFont font = zvFont(13, QFont::DemiBold);
  font.setUnderline(isEnabled() && underMouse());
  p.setFont(font);
  p.setPen(isEnabled() ? Zv::gold() : Zv::dim());
  p.drawText(rect(), Qt::AlignCenter, text());
  if (keyFocus()) {
    p.setPen(QPen(Zv::gold(), 1.5));
    p.drawPath(shape);
  }
}

LinkLine::LinkLine(QWidget* parent)
    : QWidget(parent), lead_(accountLabel(this, zvFont(13))), link_(new TextLink(this)) {
  lead_->setWordWrap(false);
  auto* line = flushRow(this, 2);
  line->addStretch(1);
  line->addWidget(lead_);
  line->addWidget(link_);
  line->addStretch(1);
}

void LinkLine::set(const QString& lead, const QString& link, Action action) {
  lead_->setText(lead);
  setTextColor(lead_, Zv::muted());
  link_->setLink(link, std::move(action));
}

// ---- the shared page ----

AccountScreen::AccountScreen(ApiFactory newApi, SignedIn onSignedIn, QWidget* parent)
    : ZvPage(parent),
      newApi_(std::move(newApi)),
      onSignedIn_(std::move(onSignedIn)),
      frame_(new AccountPage(this)),
      button_(new BrandButton({}, {}, frame_)),
      status_(accountLabel(frame_, zvFont(13))) {
  // frame_ is declared before button_ and status_, which need it as their parent while they are
  // initialised. render is still pure virtual here, so the first call is left to the subclass.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);
  status_->setObjectName("zvAccountStatus");
  status_->setAlignment(Qt::AlignCenter);
  status_->hide();
  frame_->foot()->addWidget(button_);
  frame_->foot()->addWidget(status_);
}

// The shared parts come first and render last, so a text the step sets wins over one a field's
// restyle has just put back, such as the phone label.
void AccountScreen::rebuild() {
  frame_->restyle();
  for (auto* field : findChildren<AccountField*>()) field->restyle();
  setTextColor(status_, Zv::muted());
  render();
  update();
}

// Nothing suspends between the test and the set, so a double click starts one run: the second call
// finds busy_ true and gets false.
bool AccountScreen::beginBusy() {
  if (busy_) return false;
  busy_ = true;
  button_->setBusy(true);
  setMessage({});
  render();
  return true;
}

// busy_ is off before render, so the controls are drawn for the idle state. Without a failure, a
// message the work itself set stays on show.
void AccountScreen::endBusy(std::exception_ptr failure) {
  busy_ = false;
  button_->setBusy(false);
  if (failure) setMessage(failureText(failure));
  render();
}

// `work` is held by value in this coroutine's frame, which a lambda coroutine needs: it reads its
// captures through the lambda object after each wait. The failure is carried out of the catch
// block so that endBusy runs once, for success and failure alike.
QCoro::Task<> AccountScreen::whileBusy(std::function<QCoro::Task<>()> work) {
  if (!beginBusy()) co_return;
  QPointer<AccountScreen> self(this);
  std::exception_ptr failure;
  try {
    co_await work();
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) self->endBusy(failure);
}

void AccountScreen::setMessage(const QString& message) {
  message_ = message;
  status_->setText(message);
  status_->setVisible(!message.isEmpty());
}

std::shared_ptr<ZeloApi> AccountScreen::signInApi() const { return made(newApi_(std::nullopt)); }

AccountScreen::Session AccountScreen::sessionOf(const Json& answer) {
  // An empty value counts the same as a missing one, so a half-filled answer does not become a
  // session.
  Session session{text(answer, "token").value_or(QString()), userIdOf(answer)};
  if (session.token.isEmpty() || session.userId.isEmpty()) throw ApiException::failed(std::nullopt, 200);
  return session;
}

QCoro::Task<> AccountScreen::_finish(Json answer, QString password, bool replaceLockedKeys) {
  QPointer<AccountScreen> self(this);
  const Session session = sessionOf(answer);
  const Json* keys = member(answer, "keys");
  // Missing or null keys mean an account that has none yet, so a pair is made; an object is
  // unlocked with the password.
  bool makeKeys = !keys || keys->is_null();
  // Keys that cannot be read are no reason to replace the account's keys.
  if (!makeKeys && !keys->is_object()) throw ApiException::unreadable(200);
  QByteArray privateKey;
  if (!makeKeys) {
    setMessage(zv::tr("Opening your messages. This can take a moment...",
                      "Inafungua jumbe zako. Hii inaweza kuchukua muda kidogo..."));
    const QString salt = text(*keys, "key_salt").value_or(QString());
    const QString wrapped = text(*keys, "private_key_wrapped").value_or(QString());
    try {
      privateKey = co_await unlockPrivateKey(password, salt, wrapped);
    } catch (const ZvCryptoException&) {
      // Only keys that are whole but locked with another password are replaced.
      if (!replaceLockedKeys) throw;
      if (!lockedKeyReadable(salt, wrapped)) throw ApiException::unreadable(200);
      // Goes on to the block below, as for an account without keys.
      makeKeys = true;
    }
    if (!self) co_return;
  }
  if (makeKeys) {
    setMessage(zv::tr("Securing your account. The first time takes a moment...",
                      "Tunalinda akaunti yako. Mara ya kwanza huchukua muda kidogo..."));
    AccountKeys created = co_await createAccountKeys(password);
    if (!self) co_return;
    // The upload uses the new token and must succeed first: if it throws, onSignedIn is not
    // called, and no session starts with a key the server does not have.
    co_await made(newApi_(session.token))->post(QStringLiteral("set_keys"), created.upload);
    if (!self) co_return;
    privateKey = std::move(created.privateKey);
  }
  // A local copy, because the callback may lead to this page and its onSignedIn_ being destroyed
  // while it still runs.
  const SignedIn signedIn = onSignedIn_;
  co_await signedIn(session.token, session.userId, privateKey);
  ZvCrypto::wipe(privateKey);
}

}  // namespace zv
