/*
 * Builds three password-protected account pages: export to a JSON file, a two-step number change,
 * and account deletion. Each constructor creates the widgets and leaves most of their wording to
 * retext. A button launches the page's coroutine, which sets busy_, sends the request and then
 * shows the outcome. The page can be destroyed while a coroutine waits, which is why each one
 * holds its own core pointer and a QPointer to the page that turns null with it.
 */
#include "ui/account/account_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "base/guard.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/account/account_parts.h"
#include "ui/kit/frame.h"
#include "ui/kit/user_files.h"
#include "ui/kit/round_box.h"
#include "ui/kit/layouts.h"

namespace zv {
// Named, not anonymous: unity builds put several files into one unit.
namespace account_pages_local {

constexpr ZvIcon kUserXmarkIcon{0xf235};
constexpr ZvIcon kCrossIcon{0xf057};
constexpr QRgb kDangerRed = 0xFFE11D48;

QString couldNotSave() { return zv::tr("The file could not be saved.", "Faili halikuweza kuhifadhiwa."); }

// The red button of the deletion: white text behind a remove-person icon, a small white spinner in
// the icon's place while busy.
class DeleteButton : public ZvPressable {
 public:
  DeleteButton(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setObjectName("zvDeleteAccount");
    setMinimumHeight(50);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {240, 50}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    paintRoundBox(p, QRectF(rect()), 14, QColor::fromRgba(kDangerRed));
    paintRoundBox(p, QRectF(rect()), 14, stateWash(true));
    const QFont font = zvFont(15, QFont::Bold);
    const QFontMetricsF metrics(font);
    // Long wording is capped so it cannot push past the edges: at width 240 the label gets at most
    // 180.
    const qreal label = std::min(metrics.horizontalAdvance(text()), width() - 60.0);
    // Centres icon and label as one group; 24 is the 16 wide icon box plus a gap of 8. At width
    // 240 with a label of 150, left is (240 - 174) / 2 = 33 and the text starts at 57.
    const qreal left = (width() - (label + 24)) / 2;
    const QRectF iconBox(left, 0, 16, height());
    if (busy())
      paintSpinner(p, iconBox.center(), 16, 2, Qt::white);
    else
      paintIcon(p, iconBox, kUserXmarkIcon, 15, Qt::white);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(left + 24, 0, label + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
               metrics.elidedText(text(), Qt::ElideRight, label + 1));
  }
};

// A line behind a red cross mark.
QWidget* lossLine(QLabel*& label) {
  auto* row = new QWidget;
  auto* layout = flushRow(row, 10);
  auto* mark = new QLabel(row);
  mark->setFont(iconFont(kCrossIcon, 14));
  mark->setText(kCrossIcon.text());
  setTextColor(mark, QColor::fromRgba(kDangerRed));
  layout->addWidget(mark, 0, Qt::AlignTop);
  // Handed back through the reference, since the caller keeps the label and sets its wording
  // later, in retext.
  label = accountLabel(row, zvFont(14));
  layout->addWidget(label, 1);
  return row;
}

}  // namespace account_pages_local
using namespace account_pages_local;

// ---- my data ----

MyDataScreen::MyDataScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ToolPage(parent), core_(std::move(core)) {
  setObjectName("zvMyDataScreen");
  intro_ = addText(zvFont(14), "zvMyDataIntro");
  password_ = _password(nullptr, {});
  password_->setObjectName("zvMyDataPassword");
  column()->addWidget(password_);
  column()->addWidget(makeErrorLine());
  button_ = new BrandButton(QString(), [this] { launch(_download()); });
  button_->setObjectName("zvDownload");
  column()->addWidget(button_);
  column()->addStretch();
  rebuild();
}

// Uses the intro, the password field and the button, so it can run only after the constructor has
// made them; it sets them afresh each time and may be repeated.
void MyDataScreen::retext() {
  setTitle(zv::tr("Download my data", "Pakua data zangu"));
  intro_->setText(zv::tr(
      "One file with what Zelvoran keeps about your account: profile, chats you are in, blocked people, devices, "
      "Michango, Duka and payments. Messages are end-to-end encrypted, so they are not in it: Chat backup saves "
      "those.",
      "Faili moja lenye kile Zelvoran inahifadhi kuhusu akaunti yako: wasifu, chats ulizomo, watu uliowazuia, vifaa, "
      "Michango, Duka na malipo. Jumbe zina end-to-end encryption, kwa hiyo hazimo: Backup ya chat inazihifadhi."));
  setTextColor(intro_, Zv::text());
  password_->setLabel(zv::tr("Your password", "Nenosiri lako"));
  password_->restyle();
  button_->setText(zv::tr("Download", "Pakua"));
}

// isVisible is also false while a parent is hidden, so this returns a text only when the page
// itself is on show.
QString MyDataScreen::error() const { return errorLine()->isVisible() ? errorLine()->text() : QString(); }

QCoro::Task<> MyDataScreen::_download() {
  QPointer<MyDataScreen> self(this);
  // A second press while a request is running ends here, before anything is sent.
  if (busy_) co_return;
  busy_ = true;
  button_->setBusy(true);
  setError({});
  // A window holding the page stays while the password is on its way; once it went, it is no draft.
  LayerSend sending(this);
  std::shared_ptr<ChatCore> core = core_;
  Json request = Json::object();
  request["password"] = password_->text();
  // The outcome is kept in locals because the page may be gone by the time it is known; one check
  // of self below then covers all the uses.
  std::optional<QString> failure;
  bool saved = false;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("my_data"), std::move(request));
    sending.went();
    const Json* data = member(reply, "data");
    // Invalid UTF-8 would make dump throw; the replace handler writes U+FFFD in its place, so one
    // damaged string does not stop the export.
    const std::string text = (data ? *data : Json(nullptr)).dump(2, ' ', false, Json::error_handler_t::replace);
    const QString name = QStringLiteral("Zelvoran-my-data-") + _today() + QStringLiteral(".json");
    // A false result without an exception shows neither the saved message nor an error.
    saved = co_await _saveFile(name, QByteArray(text.data(), qsizetype(text.size())));
  } catch (const ApiException& e) {
    failure = e.message();
  } catch (...) {
    logException(std::current_exception());
    // Reached by failures other than an ApiException, so the detail goes to the log and the user
    // gets a general message.
    failure = couldNotSave();
  }
  if (!self) co_return;
  if (saved) _say(self, zv::tr("Your data was saved", "Data zako zimehifadhiwa"));
  if (failure) self->setError(*failure);
  self->busy_ = false;
  self->button_->setBusy(false);
}

// ---- number change ----

ChangeNumberScreen::ChangeNumberScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ToolPage(parent), core_(std::move(core)) {
  setObjectName("zvChangeNumberScreen");
  intro_ = addText(zvFont(14), "zvChangeIntro");
  phone_ = new AccountField;
  phone_->setObjectName("zvNewNumber");
  phone_->edit()->setPlaceholderText(QStringLiteral("0712 345 678"));
  phone_->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  column()->addWidget(phone_);
  password_ = _password(nullptr, {});
  password_->setObjectName("zvChangePassword");
  column()->addWidget(password_);
  code_ = new CodeField;
  code_->setObjectName("zvChangeCode");
  column()->addWidget(code_);
  column()->addWidget(makeErrorLine());
  button_ = new BrandButton(QString(), [this] { launch(_go()); });
  button_->setObjectName("zvChangeGo");
  column()->addWidget(button_);
  column()->addStretch();
  rebuild();
}

void ChangeNumberScreen::retext() {
  setTitle(zv::tr("Change number", "Badilisha namba"));
  phone_->setLabel(zv::tr("New number", "Namba mpya"));
  password_->setLabel(zv::tr("Your password", "Nenosiri lako"));
  code_->setLabel(QStringLiteral("Code"));
  phone_->restyle();
  password_->restyle();
  code_->restyle();
  setTextColor(intro_, Zv::text());
  // Wording depends on the step, so a retext in the middle of the change keeps showing the code
  // step.
  showStep();
}

// The step is read from ticket_ rather than kept separately, so this must be called whenever
// ticket_ changes. Fields of the other step are hidden, not cleared.
void ChangeNumberScreen::showStep() {
  const bool second = codeStep();
  phone_->setVisible(!second);
  password_->setVisible(!second);
  code_->setVisible(second);
  if (second) {
    intro_->setText(zv::tr(QStringLiteral("We sent a 6-digit code by SMS to ") + shownPhone_,
                           QStringLiteral("Tumetuma code ya tarakimu 6 kwa SMS kwenda ") + shownPhone_));
    button_->setText(zv::tr("Change number", "Badilisha namba"));
  } else {
    intro_->setText(zv::tr("Your chats, groups and contacts move to the new number. We send a code by SMS to the new "
                           "number, and tell the old number it was changed.",
                           "Chats, groups na watu wako wanahamia namba mpya. Tunatuma code kwa SMS kwenda namba "
                           "mpya, na kuiambia namba ya zamani kuwa imebadilishwa."));
    button_->setText(zv::tr("Send the code", "Tuma code"));
  }
}

QString ChangeNumberScreen::error() const { return errorLine()->isVisible() ? errorLine()->text() : QString(); }

QCoro::Task<> ChangeNumberScreen::_go() {
  QPointer<ChangeNumberScreen> self(this);
  if (busy_) co_return;
  busy_ = true;
  button_->setBusy(true);
  setError({});
  LayerSend sending(this);
  std::shared_ptr<ChatCore> core = core_;
  try {
    // ticket_ picks the request: without one the password and number are sent to start the change,
    // with one the code is sent to finish it. A refused request leaves ticket_ as it was, so the
    // user can try the same step again.
    if (!ticket_) {
      Json request = Json::object();
      request["password"] = password_->text();
      request["phone"] = phone_->text().trimmed();
      const Json reply = co_await core->api().post(QStringLiteral("phone_change_start"), std::move(request));
      if (self) {
        self->ticket_ = valueText(reply, "ticket").value_or(QString());
        self->shownPhone_ = valueText(reply, "phone").value_or(QString());
        self->code_->edit()->clear();
        self->showStep();
        // The number and password went: the code step starts with no draft.
        sending.went();
      }
    } else {
      Json request = Json::object();
      request["code"] = code_->text().trimmed();
      request["ticket"] = *ticket_;
      const Json reply = co_await core->api().post(QStringLiteral("phone_change_finish"), std::move(request));
      // Runs before self is tested: the server has already changed the account, so the core must
      // take over the new profile even if the page was closed meanwhile.
      if (const Json* me = member(reply, "me"); me && me->is_object()) core->setMe(*me);
      if (self && !self->isFinished()) {
        _say(self, zv::tr("Your number was changed", "Namba yako imebadilishwa"));
        // Cleared here because the co_return below skips the common reset at the end.
        self->busy_ = false;
        self->finish(true);
        co_return;
      }
    }
  } catch (const ApiException& e) {
    // Handled here, so control falls through to the reset at the end; other exceptions skip it,
    // which is why the next handler resets the page itself before passing them on.
    if (self) self->setError(e.message());
  } catch (...) {
    if (self) {
      self->busy_ = false;
      self->button_->setBusy(false);
    }
    throw;
  }
  if (!self) co_return;
  self->busy_ = false;
  self->button_->setBusy(false);
}

// ---- deletion ----

DeleteAccountScreen::DeleteAccountScreen(std::shared_ptr<ChatCore> core, std::function<QCoro::Task<>()> onDeleted,
                                         QWidget* parent)
    : ToolPage(parent), core_(std::move(core)), onDeleted_(std::move(onDeleted)) {
  setObjectName("zvDeleteAccountScreen");
  lead_ = addText(zvFont(14, QFont::Bold), "zvDeleteLead");
  // The number of rows must match the four texts in retext, which uses the row's index to pick its
  // text.
  for (int i = 0; i < 4; ++i) {
    QLabel* label = nullptr;
    column()->addWidget(lossLine(label));
    losses_.push_back(label);
  }
  note_ = addText(zvFont(13), "zvDeleteNote");
  password_ = _password(nullptr, {});
  password_->setObjectName("zvDeletePassword");
  column()->addWidget(password_);
  understand_ = new QCheckBox;
  understand_->setObjectName("zvUnderstand");
  understand_->setFont(zvFont(14));
  // retext is needed as well as refreshButton because the checkbox's colour depends on whether it
  // is ticked.
  connect(understand_, &QCheckBox::toggled, this, [this] {
    refreshButton();
    retext();
  });
  column()->addWidget(understand_);
  column()->addWidget(makeErrorLine());
  button_ = new DeleteButton([this] { launch(_delete()); }, nullptr);
  column()->addWidget(button_);
  column()->addStretch();
  // The box starts unticked, so this leaves the button disabled until the user ticks it.
  refreshButton();
  rebuild();
}

void DeleteAccountScreen::retext() {
  setTitle(zv::tr("Delete my account", "Futa akaunti yangu"));
  lead_->setText(zv::tr("This deletes your Zelvoran account for good:", "Hii inafuta akaunti yako ya Zelvoran kabisa:"));
  setTextColor(lead_, Zv::text());
  const QString lines[4] = {
      zv::tr("Your profile, photo and statuses", "Wasifu, picha na status zako"),
      zv::tr("Your messages and the groups you are in", "Jumbe zako na groups ulizomo"),
      zv::tr("Your business profile and items", "Profile yako ya biashara na bidhaa"),
      zv::tr("Signing in on every device", "Kuingia kwenye kila kifaa"),
  };
  for (std::size_t i = 0; i < losses_.size(); ++i) {
    losses_[i]->setText(lines[i]);
    setTextColor(losses_[i], Zv::text());
  }
  note_->setText(zv::tr(
      "Money in your wallet, or Michango money Zelvoran still holds for you, must be paid out first. Records the law "
      "asks us to keep, such as payments, are kept as the Privacy Policy says.",
      "Pesa iliyo kwenye wallet yako, au pesa za Michango ambazo Zelvoran bado inakushikia, lazima zitolewe kwanza. "
      "Kumbukumbu ambazo sheria inatutaka tuhifadhi, kama malipo, zinahifadhiwa kama Sera ya Faragha inavyosema."));
  setTextColor(note_, Zv::muted());
  password_->setLabel(zv::tr("Your password", "Nenosiri lako"));
  password_->restyle();
  understand_->setText(zv::tr("I understand this cannot be undone", "Naelewa hili haliwezi kurudishwa"));
  setTextColor(understand_, understand_->isChecked() ? QColor::fromRgba(kDangerRed) : Zv::text());
  button_->setText(zv::tr("Delete my account", "Futa akaunti yangu"));
}

// Derives the button's state from the checkbox and busy_, so it has to be called after either one
// changes.
void DeleteAccountScreen::refreshButton() {
  button_->setEnabled(understand_->isChecked() && !busy_);
  button_->setBusy(busy_);
}

QString DeleteAccountScreen::error() const { return errorLine()->isVisible() ? errorLine()->text() : QString(); }

QCoro::Task<> DeleteAccountScreen::_delete() {
  QPointer<DeleteAccountScreen> self(this);
  // Checked again although the button is disabled in these cases, since this method is public and
  // can be called directly.
  if (busy_ || !understand_->isChecked()) co_return;
  const QString password = password_->text();
  if (password.isEmpty()) {
    setError(zv::tr("Enter your password.", "Weka nenosiri lako."));
    co_return;
  }
  busy_ = true;
  refreshButton();
  setError({});
  LayerSend sending(this);
  std::shared_ptr<ChatCore> core = core_;
  // A copy, as onDeleted_ goes away with the page, which can be destroyed while the request or the
  // callback itself is still running.
  const std::function<QCoro::Task<>()> onDeleted = onDeleted_;
  try {
    Json request = Json::object();
    request["password"] = password;
    co_await core->api().post(QStringLiteral("delete_account"), std::move(request));
    // Reached only when the request did not throw, so a refused deletion never runs the callback;
    // an empty function is skipped, as calling it would throw.
    if (onDeleted) co_await onDeleted();
  } catch (const ApiException& e) {
    if (self) self->setError(e.message());
  } catch (...) {
    if (self) {
      self->busy_ = false;
      self->refreshButton();
    }
    throw;
  }
  // The callback may have closed the page, in which case there is no button left to restore.
  if (!self) co_return;
  self->busy_ = false;
  self->refreshButton();
}

}  // namespace zv
