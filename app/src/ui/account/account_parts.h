#pragma once
// The account pages' common ground: the page frame, the fields, the keyring check and the finishing
// step that turns an accepted sign-in into a session.
#include <QByteArray>
#include <QLineEdit>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"

class QLabel;
class QVBoxLayout;

namespace zv {

class ZeloApi;
class ChatWallpaper;

using SetLanguage = std::function<void(const QString& code)>;
using ApiFactory = std::function<std::shared_ptr<ZeloApi>(std::optional<QString> token)>;
using SignedIn = std::function<QCoro::Task<>(QString token, QString userId, QByteArray privateKey)>;

// The device kind the sign-in actions send.
inline constexpr const char* kDeviceKind = "windows";

// The text that stops a sign-in when secure storage does not work on this computer; none when it works.
QCoro::Task<std::optional<QString>> _keyringProblem();

// What a page shows for a failure: the server's or the crypto text, else a general one.
QString failureText(std::exception_ptr failure);

// A plain-text, word-wrapping label in a font.
QLabel* accountLabel(QWidget* parent, const QFont& font);
// Sets a widget's text colour.
void setTextColor(QWidget* widget, const QColor& color);

// The frame of the account pages: a centred column at most 420 wide over the chat wallpaper, with
// the logo, a panel (title, subtitle, body, then the foot), the extra controls and the credit line;
// a Back button at the top left while a back action is set.
class AccountPage : public QWidget {
  Q_OBJECT
 public:
  explicit AccountPage(QWidget* parent = nullptr);
  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  void setBack(Action back);  // none hides the button
  QVBoxLayout* body() const { return body_; }
  QVBoxLayout* foot() const { return foot_; }
  QVBoxLayout* extras() const { return extras_; }
  // Colours and logo of the current theme; the credit line.
  void restyle();

 private:
  ChatWallpaper* wallpaper_;
  ToolButton* back_;
  QLabel* logo_;
  QWidget* panel_;
  QLabel* title_;
  QLabel* subtitle_;
  QLabel* credit_;
  QVBoxLayout* body_;
  QVBoxLayout* foot_;
  QVBoxLayout* extras_;
  Action backAction_;
  QString logoName_;  // the logo shown, and at which pixel ratio
  qreal logoRatio_ = 0;
};

// A labelled one-line field.
class AccountField : public QWidget {
  Q_OBJECT
 public:
  explicit AccountField(QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QString text() const { return edit_->text(); }
  void setLabel(const QString& label);
  // Colours and language-dependent texts.
  virtual void restyle();

 protected:
  QLabel* label_;
  QLineEdit* edit_;
};

// The phone field: "07XX XXX XXX", a phone keyboard.
class PhoneField : public AccountField {
  Q_OBJECT
 public:
  explicit PhoneField(QWidget* parent = nullptr);
  void restyle() override;
};

// The code field: at most 6 digits, centred and large.
class CodeField : public AccountField {
  Q_OBJECT
 public:
  explicit CodeField(QWidget* parent = nullptr);
};

// A password field whose text starts hidden behind "•"; the eye button shows or hides it.
class PasswordField : public AccountField {
  Q_OBJECT
 public:
  explicit PasswordField(QWidget* parent = nullptr);
  bool shown() const { return shown_; }
  void setShown(bool shown);
  void restyle() override;

 private:
  ToolButton* eye_;
  bool shown_ = false;
};

// A small gold text button; disabled while it has no action.
class TextLink : public ZvPressable {
  Q_OBJECT
 public:
  explicit TextLink(QWidget* parent = nullptr);
  void setLink(const QString& label, Action action);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A centred line of text followed by a link: "New to Zelvoran? Create account".
class LinkLine : public QWidget {
  Q_OBJECT
 public:
  explicit LinkLine(QWidget* parent = nullptr);
  void set(const QString& lead, const QString& link, Action action);
  TextLink* link() const { return link_; }

 private:
  QLabel* lead_;
  TextLink* link_;
};

// What the three account pages share: the frame, the main button, the status line, the busy flag
// and the finishing step.
class AccountScreen : public ZvPage {
  Q_OBJECT
 public:
  bool busy() const { return busy_; }
  const QString& message() const { return message_; }
  AccountPage* frame() const { return frame_; }
  void rebuild() override;

 protected:
  AccountScreen(ApiFactory newApi, SignedIn onSignedIn, QWidget* parent);
  // The texts and controls of the current step.
  virtual void render() = 0;

  // Busy on and the message cleared; false while a request runs already.
  bool beginBusy();
  // Busy off; a failure becomes the message.
  void endBusy(std::exception_ptr failure);
  // Runs work between the two; nothing runs while other work does.
  QCoro::Task<> whileBusy(std::function<QCoro::Task<>()> work);
  void setMessage(const QString& message);
  // A client without a token, for the sign-in endpoint.
  std::shared_ptr<ZeloApi> signInApi() const;

  struct Session {
    QString token;
    QString userId;
  };
  // The token and user id of an accepted sign-in; a reply without them fails as "Something went wrong.".
  static Session sessionOf(const Json& answer);

  // Makes and uploads the account keys, or unlocks the returned ones, then hands the session to
  // onSignedIn. With `replaceLockedKeys`, returned keys that the password cannot open are replaced by
  // new ones (a reset without the recovery code: the old messages are lost anyway).
  QCoro::Task<> _finish(Json answer, QString password, bool replaceLockedKeys = false);

  ApiFactory newApi_;
  SignedIn onSignedIn_;
  AccountPage* frame_;
  BrandButton* button_;
  QLabel* status_;
 private:
  bool busy_ = false;
  QString message_;
};

}  // namespace zv
