/*
 * Builds the pages around scanned codes: the scanner itself, the approval of a sign-in on a
 * computer, the payment to a user and the ticket check at an event. Codes enter at
 * QrScanScreen::_found(), which lets one at a time through to _take() and the page's handler; the
 * handler opens another page in its place, shows a message or asks the server. The requests are
 * coroutines that hold the core by shared_ptr and watch their page through a QPointer, because the
 * page may close while they wait. The view here paints a frame and a notice and starts no camera.
 */
#include "ui/account/scan_screens.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/kit/link_screens.h"
#include "net/api.h"
#include "account/app_codes.h"
#include "base/async.h"
#include "base/dates.h"
#include "chat/desktop_alerts.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "account/scam_shield.h"
#include "ui/account/account_parts.h"
#include "ui/account/shield.h"
#include "ui/kit/controls.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/frame.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kScanLaptop{0xf109};
constexpr ZvIcon kScanCircleCheck{0xf058};
constexpr ZvIcon kScanTriangle{0xf071};
constexpr ZvIcon kScanCircleQuestion{0xf059};
constexpr ZvIcon kScanNoEntry{0xf05e};

QLabel* scanLabel(const QFont& font, QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(parent);
  // Names and phone numbers from the server end up in these labels; as plain text, a name like
  // "<b>Asha</b>" is shown literally instead of being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

void scanInk(QWidget* widget, const QColor& color) {
  // Works on a copy of the widget's palette, so the other colour roles stay as they were.
  QPalette pal = widget->palette();
  pal.setColor(QPalette::WindowText, color);
  widget->setPalette(pal);
}

// The bar at the top of a page: back, then the title; black with white text on the scanner.
QWidget* scanPageBar(ZvPage* page, const QString& title, bool dark) {
  const QColor ink = dark ? QColor(Qt::white) : Zv::text();
  auto* bar = new PageBar(title, page, PageBarLook::tool().withBack(ink).withTitle(ink, QStringLiteral("zvPageTitle")));
  bar->setObjectName("zvPageBar");
  fillWith(bar, dark ? QColor(Qt::black) : Zv::panel());
  return bar;
}

// On a wide window the column keeps a readable width, centred.
QWidget* readableColumn(QWidget* body) {
  auto* outer = new QWidget;
  auto* row = new QHBoxLayout(outer);
  row->setContentsMargins(0, 0, 0, 0);
  body->setParent(outer);
  body->setMaximumWidth(560);
  row->addWidget(body);
  return outer;
}

// Puts a fresh page in the place of the one that holds `context`.
void replacePage(QWidget* context, ZvPage* fresh) {
  // The old page is looked up before the new one opens and finished after it, so the new page is
  // already on the navigator when the old one leaves. This function owns `fresh` until open()
  // takes it, which is why it is deleted when there is no navigator.
  ZvPage* old = ZvPage::of(context);
  Navigator* nav = Navigator::of(context);
  if (!nav) {
    delete fresh;
    return;
  }
  nav->open(fresh);
  if (old) old->finish();
}

// Falls back to the app's navigator when the context is null or sits outside one; the result can
// still be null, so callers test it.
Navigator* navigatorFor(QWidget* context) {
  Navigator* nav = context ? Navigator::of(context) : nullptr;
  return nav ? nav : appNavigator();
}

QString scanNotice() {
  return kDesktop() ? zv::tr("Scanning needs a phone camera. Open this in Zelvoran on your phone.",
                             "Kuscan kunahitaji kamera ya simu. Fungua hii kwenye Zelvoran ya simu yako.")
                    : zv::tr("The camera could not start. Allow the camera for Zelvoran and open this again.",
                             "Kamera haikuwaka. Ruhusu kamera kwa Zelvoran kisha fungua tena.");
}

// A small turning arc in the accent colour.
class LoadSpinner : public QWidget {
 public:
  explicit LoadSpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(34, 34);
    // 12 degrees every 40 ms is 30 steps for a full turn, or 1.2 seconds.
    timer_.setInterval(40);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 12) % 360;
      update();
    });
  }

 protected:
  // The timer runs only while the widget is visible, so a hidden spinner causes no repaints.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Zv::gold(), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // negative start turns the arc clockwise, and 270 * 16 draws three quarters of the circle.
    p.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -angle_ * 16, 270 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

// How one check-in result looks. Both wordings are kept as UTF-8 literals and the language is
// picked when the text is shown, so the table can be static.
struct Verdict {
  QRgb color;
  ZvIcon icon;
  const char* english;
  const char* swahili;
};

// Maps the "result" word of a check-in reply to its look. An unknown, missing or empty word falls
// through to `invalid`, so a result this code does not know is never shown as a welcome. The
// returned reference points to a static and stays valid.
const Verdict& verdictOf(const QString& result) {
  static const Verdict ok{0xFF059669, kScanCircleCheck, "Karibu!", "Karibu!"};
  static const Verdict already{0xFFD97706, kScanTriangle, "Already inside", "Tayari yuko ndani"};
  static const Verdict notComing{0xFFD97706, kScanCircleQuestion, "Said they are not coming", "Alisema hatakuja"};
  static const Verdict wrongEvent{0xFFBE123C, kScanNoEntry, "A ticket for another event", "Tiketi ya tukio lingine"};
  static const Verdict invalid{0xFFBE123C, kScanNoEntry, "Not a Zelvoran ticket", "Si tiketi ya Zelvoran"};
  if (result == QLatin1String("ok")) return ok;
  if (result == QLatin1String("already")) return already;
  if (result == QLatin1String("not_coming")) return notComing;
  if (result == QLatin1String("wrong_event")) return wrongEvent;
  return invalid;
}

// A whole number of a reply shown in a count: 0 when missing.
QString countText(const Json& counts, std::string_view key) {
  return QString::number(cutWhole(counts, key).value_or(0));
}

}  // namespace

// Returned by reference so that other code can assign the hook. It starts empty, and haptic() then
// does nothing.
std::function<void(Haptic)>& hapticHook() {
  static std::function<void(Haptic)> hook;
  return hook;
}

void haptic(Haptic kind) {
  if (hapticHook()) hapticHook()(kind);
}

// ---- ScanView ----

ScanView::ScanView(QString hint, QString notice, QWidget* parent)
    : QWidget(parent), hint_(std::move(hint)), notice_(std::move(notice)) {
  setObjectName("zvScanView");
  setMinimumHeight(300);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ScanView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), Qt::black);
  // A 240 by 240 square in the middle of the view: at 400 by 600 its corner is at 80, 180. It is
  // not scaled, so a view narrower than 240 cuts its sides off.
  const QRectF frame(width() / 2.0 - 120, height() / 2.0 - 120, 240, 240);
  p.setPen(QPen(Qt::white, 3));
  p.drawRoundedRect(frame, 20, 20);
  p.setFont(zvFont(14));
  if (!notice_.isEmpty()) {
    p.setPen(Qt::white);
    p.drawText(frame.adjusted(18, 18, -18, -18), Qt::AlignCenter | Qt::TextWordWrap, notice_);
  }
  // The hint is drawn twice inside this box, first in translucent black one pixel down and right,
  // then in white, which gives it a shadow. The box ends 24 pixels above the bottom edge and the
  // text is aligned to that end.
  const QRectF hintBox(20, 0, width() - 40, height() - 24);
  const int flags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap;
  p.setPen(QColor(0, 0, 0, 200));
  p.drawText(hintBox.translated(1, 1), flags, hint_);
  p.setPen(Qt::white);
  p.drawText(hintBox, flags, hint_);
}

// ---- QrScanScreen ----

QrScanScreen::QrScanScreen(QString title, QString hint, OnCode onCode, QWidget* bottomPanel, QWidget* parent)
    : ZvPage(parent), onCode_(std::move(onCode)), bottom_(bottomPanel) {
  setObjectName("zvQrScanScreen");
  fillWith(this, Qt::black);
  auto* column = flushColumn(this);
  column->addWidget(scanPageBar(this, title, true));
  // No camera scanner on the desktop: the view shows the notice in its place.
  view_ = new ScanView(std::move(hint), scanNotice(), this);
  column->addWidget(view_, 1);
  // The panel may be null. setParent() takes ownership here, so a caller can pass a panel made
  // without a parent.
  if (bottom_) {
    bottom_->setParent(this);
    fillWith(bottom_, Zv::bg());
    column->addWidget(bottom_);
  }
}

// Takes the first non-empty code of a reading: from "", "A", "B" it takes "A". While busy_ is set
// or the text equals last_ the reading is dropped, so a code held in front of a reader does not
// start its handler again on each reading. Both are released together in _coolDown().
void QrScanScreen::_found(const QStringList& codes) {
  QString text;
  for (const QString& code : codes)
    if (!code.isEmpty()) {
      text = code;
      break;
    }
  if (text.isEmpty() || busy_ || text == last_) return;
  busy_ = true;
  last_ = text;
  haptic(Haptic::Tick);
  launch(_take(text));
}

// Runs the handler for one code. True from the handler closes the page; false leaves it open and
// starts the cool-down, after which the next code is accepted.
QCoro::Task<> QrScanScreen::_take(QString text) {
  QPointer<QrScanScreen> self(this);
  // A copy in the coroutine's frame: the handler and what it captured must outlive the await even
  // if the page, and onCode_ with it, is destroyed meanwhile.
  const OnCode handler = onCode_;
  bool close = false;
  std::exception_ptr failure;
  try {
    if (handler) close = co_await handler(this, text);
  } catch (...) {
    // Kept for later, because whether the page still exists has to be known before anything is
    // shown on it. A handler that throws leaves `close` false, so the page stays open for another
    // try.
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (close && !self->isFinished()) {
    self->finish();
    co_return;
  }
  // A handler may have replaced this page itself, as replacePage() does; a finished page shows no
  // error.
  if (failure && !self->isFinished()) _say(self, failure);
  self->_coolDown();
}

void QrScanScreen::_coolDown() {
  QPointer<QrScanScreen> self(this);
  // busy_ stays set for this pause after the handler has ended, so a message can be read before
  // the next scan. Clearing last_ allows the same code to be scanned again afterwards.
  QTimer::singleShot(coolDown, this, [self] {
    if (!self) return;
    self->busy_ = false;
    self->last_.clear();
  });
}

// ---- the two scan pages ----

QCoro::Task<bool> _payCodeFound(std::shared_ptr<ChatCore> core, QWidget* context, QString text) {
  // A pay code is tried first, then a sign-in code, and any other text is offered to the shop link
  // opener; the message appears only if that refuses it too. So a sign-in code read by the pay
  // scanner still opens its approval page.
  const ZeloCode code = readZeloCode(text);
  if (code.pay) {
    replacePage(context, new PayUserScreen(core, *code.pay, code.amount));
  } else if (code.t) {
    replacePage(context, new ApproveComputerScreen(core, *code.t));
  } else {
    // Opening the shop link may take a while and the scanner can close meanwhile, so the message
    // is shown only if the widget still exists.
    QPointer<QWidget> guard(context);
    NeighbourArgs args;
    args.core = core;
    args.extra.insert(QStringLiteral("link"), text);
    const QVariant shop = co_await openNeighbour(context, neighbour::scannedShopLink, std::move(args));
    if (!shop.toBool() && guard)
      _say(guard, zv::tr("This is not a Zelvoran pay code", "Hii si code ya malipo ya Zelvoran"));
  }
  // False in each case: where a new page was opened, replacePage() has already finished the
  // scanner, and otherwise scanning goes on.
  co_return false;
}

QCoro::Task<bool> _signInCodeFound(std::shared_ptr<ChatCore> core, QWidget* context, QString text) {
  const ZeloCode code = readZeloCode(text);
  // Only a sign-in code counts here; a pay code gets the message. Nothing is awaited before
  // `context` is used, so it needs no guard.
  if (code.t)
    replacePage(context, new ApproveComputerScreen(core, *code.t));
  else
    _say(context, zv::tr("This is not a Zelvoran sign-in code.", "Hii si code ya kuingia ya Zelvoran."));
  co_return false;
}

QCoro::Task<> openScanToPay(QWidget* context, std::shared_ptr<ChatCore> core) {
  Navigator* nav = navigatorFor(context);
  if (!nav) co_return;
  // Stays null when the wallet is off, and the scanner then has no bottom panel. The balance is
  // written once on opening and does not follow later changes.
  QWidget* panel = nullptr;
  if (walletOn(*core)) {
    panel = new QWidget;
    panel->setObjectName("zvScanBalance");
    auto* row = new QVBoxLayout(panel);
    row->setContentsMargins(14, 14, 14, 14);
    auto* line = scanLabel(zvFont(14), panel, "zvScanBalanceLine");
    line->setAlignment(Qt::AlignCenter);
    line->setText(zv::tr("Wallet balance: ", "Salio la wallet: ") + tsh(walletBalance(*core)));
    scanInk(line, Zv::muted());
    row->addWidget(line);
  }
  auto* page = new QrScanScreen(
      zv::tr("Scan to pay", "Scan kulipa"),
      zv::tr("Point the camera at a Zelvoran QR code", "Elekeza kamera kwenye QR code ya Zelvoran"),
      [core](QWidget* at, QString text) { return _payCodeFound(core, at, std::move(text)); }, panel);
  co_await nav->push(page);
}

QCoro::Task<> openUseOnComputer(QWidget* context, std::shared_ptr<ChatCore> core) {
  Navigator* nav = navigatorFor(context);
  if (!nav) co_return;
  // The host of the server this account talks to.
  const QString host = siteHost(core->api().base());
  auto* page = new QrScanScreen(
      zv::tr("Use on a computer", "Tumia kwenye kompyuta"),
      zv::tr("On the computer, open " + host +
                 " and choose Sign in with your phone (QR code). Point the camera at the code.",
             "Kwenye kompyuta, fungua " + host +
                 " na uchague Ingia kwa simu yako (QR code). Elekeza kamera kwenye code."),
      [core](QWidget* at, QString text) { return _signInCodeFound(core, at, std::move(text)); });
  co_await nav->push(page);
}

// ---- ApproveComputerScreen ----

ApproveComputerScreen::ApproveComputerScreen(std::shared_ptr<ChatCore> core, QString token, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), token_(std::move(token)) {
  setObjectName("zvApproveComputerScreen");
  setAutoFillBackground(true);
  auto* page = flushColumn(this);
  page->addWidget(scanPageBar(this, zv::tr("Sign in on a computer", "Ingia kwenye kompyuta"), false));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(22, 22, 22, 22);
  column->setSpacing(12);
  auto* icon = new QLabel(kScanLaptop.text(), body);
  icon->setFont(iconFont(kScanLaptop, 46));
  icon->setAlignment(Qt::AlignCenter);
  scanInk(icon, Zv::gold());
  column->addWidget(icon);
  auto* question = scanLabel(zvFont(19, QFont::Bold), body);
  question->setAlignment(Qt::AlignCenter);
  question->setText(zv::tr("Sign in to Zelvoran on this computer?", "Ingia Zelvoran kwenye kompyuta hii?"));
  scanInk(question, Zv::text());
  column->addWidget(question);
  auto* warning = scanLabel(zvFont(14), body);
  warning->setAlignment(Qt::AlignCenter);
  warning->setText(zv::tr("Only approve if you are at that computer right now. Nobody from Zelvoran will ever ask you "
                          "to scan a code.",
                          "Ruhusu tu kama uko kwenye kompyuta hiyo sasa hivi. Hakuna mtu wa Zelvoran atakayekuomba "
                          "u-scan code."));
  scanInk(warning, Zv::bad());
  column->addWidget(warning);
  QLabel* error = scanLabel(zvFont(14), body, "zvPageError");
  error->setAlignment(Qt::AlignCenter);
  scanInk(error, Zv::bad());
  column->addWidget(error);
  column->addSpacing(8);
  // The button actions hold a QPointer and do nothing once the page is gone.
  QPointer<ApproveComputerScreen> self(this);
  auto* approve = new BrandButton(zv::tr("Approve", "Ruhusu"), [self] {
    if (self) launch(self->_answer(true));
  }, body);
  approve->setObjectName("zvApprove");
  column->addWidget(approve);
  // Gives send_ the error line and the button it works with, so this must come before _redraw()
  // calls send_.show().
  send_.setEnd(error, approve);
  cancel_ = new TextLink(body);
  cancel_->setObjectName("zvNotMe");
  cancel_->setLink(zv::tr("Not me, cancel", "Si mimi, ghairi"), [self] {
    if (self) launch(self->_answer(false));
  });
  column->addWidget(cancel_, 0, Qt::AlignHCenter);
  column->addStretch();
  page->addWidget(zvScrollArea(readableColumn(body), this), 1);
  _redraw();
}

void ApproveComputerScreen::_redraw() {
  send_.show(zv::tr("Approve", "Ruhusu"));
  // The cancel link also sends an answer, so it is off while either answer is on its way.
  cancel_->setEnabled(!send_.busy());
}

// Sends yes or no for the token; a refusal is a request too, not just a closed page. The page
// finishes only when the request has succeeded, otherwise it stays so the user can try again.
QCoro::Task<> ApproveComputerScreen::_answer(bool approve) {
  if (send_.busy()) co_return;
  QPointer<ApproveComputerScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString token = token_;
  // The lambda captures copies of the core and the token, not the page, so the request does not
  // read members of a page that may close.
  std::function<QCoro::Task<>()> answer = [core, token, approve]() -> QCoro::Task<> {
    Json request = Json::object();
    request["t"] = token;
    request["approve"] = approve;
    co_await core->api().post(QStringLiteral("link_approve"), std::move(request));
  };
  const bool done = co_await send_.run(std::move(answer));
  if (!done) co_return;
  _say(self, approve ? zv::tr("Approved. Enter your password on the computer once.",
                              "Imeruhusiwa. Weka nenosiri lako kwenye kompyuta mara moja.")
                     : zv::tr("Not approved", "Haijaruhusiwa"));
  self->finish();
}

// ---- PayUserScreen ----

PayUserScreen::PayUserScreen(std::shared_ptr<ChatCore> core, QString user, qint64 amount, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), user_(std::move(user)) {
  setObjectName("zvPayUserScreen");
  setAutoFillBackground(true);
  auto* page = flushColumn(this);
  page->addWidget(scanPageBar(this, zv::tr("Pay", "Lipa"), false));
  stack_ = new QStackedWidget(this);
  auto* waiting = new QWidget(stack_);
  auto* centre = new QVBoxLayout(waiting);
  centre->addStretch();
  auto* spinner = new LoadSpinner(waiting);
  centre->addWidget(spinner, 0, Qt::AlignHCenter);
  loadLine_ = scanLabel(zvFont(14), waiting, "zvPayLoadError");
  loadLine_->setAlignment(Qt::AlignCenter);
  scanInk(loadLine_, Zv::bad());
  loadLine_->hide();
  centre->addWidget(loadLine_);
  centre->addStretch();
  stack_->addWidget(waiting);
  page->addWidget(stack_, 1);
  // The fields live as long as the page; the form around them is made once the payee has loaded.
  amount_ = new QLineEdit(this);
  amount_->setObjectName("zvPayAmount");
  amount_->setPlaceholderText(QStringLiteral("5,000"));
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  // An amount below 1 means the code carried none: the field stays empty and shows the
  // placeholder. The signal is connected after this, so the prefilled text does not call
  // _redraw().
  if (amount >= 1) amount_->setText(QString::number(amount));
  amount_->hide();
  note_ = new QLineEdit(this);
  note_->setObjectName("zvPayNote");
  note_->setPlaceholderText(QStringLiteral("Chakula"));
  limitField(note_, 120);
  note_->hide();
  connect(amount_, &QLineEdit::textChanged, this, [this] { _redraw(); });
  money_.watch({amount_});
  launch(_load());
}

// Text that is no amount counts as 0 here, which suits the labels. _pay() parses the field itself,
// because there a missing amount must be told apart and refused.
qint64 PayUserScreen::typedAmount() const { return parseAmount(amount_->text()).value_or(0); }

void PayUserScreen::rebuild() { _redraw(); }

// Fetches the payee, then either builds the form or leaves the waiting page up with the reason. A
// reply without a "payee" object counts as a failure like an exception does, so _build() can rely
// on payee_ being an object.
QCoro::Task<> PayUserScreen::_load() {
  QPointer<PayUserScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  std::optional<Json> payee;
  QString failure;
  try {
    ApiQuery query;
    query.emplace_back(QStringLiteral("user"), user_);
    const Json reply = co_await core->api().get(QStringLiteral("wallet_payee"), std::move(query));
    const Json* found = member(reply, "payee");
    if (found && found->is_object())
      payee = *found;
    else
      failure = zv::tr("Something went wrong.", "Kuna tatizo. Jaribu tena.");
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // From here on only `self` is used, since the page may have closed or finished during the
  // request.
  if (!self || self->isFinished()) co_return;
  if (!payee) {
    self->failed_ = true;
    self->loadLine_->setText(failure);
    self->loadLine_->show();
    if (auto* spinner = self->stack_->widget(0)->findChild<LoadSpinner*>()) spinner->hide();
    co_return;
  }
  self->payee_ = std::move(payee);
  self->_build();
}

// Makes the form once, after _load() has set payee_. Optional parts depend on the payee: a notice
// when the reply does not mark them as known, and a tick box when a direct chat exists that
// shieldNew() picks out.
void PayUserScreen::_build() {
  const Json& payee = *payee_;
  const QString name = text(payee, "name").value_or(QString());
  form_ = new QWidget;
  auto* column = new QVBoxLayout(form_);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(10);
  // Falls back to the scanned user when the reply has no id.
  auto* avatar = new ZvAvatar(AvatarInfo{valueText(payee, "id").value_or(user_), name, text(payee, "avatar_url"),
                                         core_->apiHandle(), 76},
                              form_);
  column->addWidget(avatar, 0, Qt::AlignHCenter);
  auto* nameLabel = scanLabel(zvFont(19, QFont::Bold), form_, "zvPayeeName");
  nameLabel->setAlignment(Qt::AlignCenter);
  nameLabel->setText(name);
  scanInk(nameLabel, Zv::text());
  column->addWidget(nameLabel);
  auto* phone = scanLabel(zvFont(13), form_, "zvPayeePhone");
  phone->setAlignment(Qt::AlignCenter);
  phone->setText(text(payee, "phone").value_or(QString()));
  scanInk(phone, Zv::muted());
  column->addWidget(phone);
  if (!isTrue(payee, "known")) {
    // The part before the first space: "Asha Juma" becomes "Asha", and a name without spaces is
    // used whole.
    const QString first = name.section(QLatin1Char(' '), 0, 0);
    auto* box = new QWidget(form_);
    box->setObjectName("zvPayNotice");
    box->setStyleSheet(QStringLiteral("#zvPayNotice { background: %1; border-radius: 12px; }").arg(Zv::surface2().name(QColor::HexArgb)));
    box->setAttribute(Qt::WA_StyledBackground);
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(12, 10, 12, 10);
    auto* words = scanLabel(zvFont(13), box);
    words->setText(zv::tr("You have never chatted with " + first + ". Check the name is the shop or person you are paying.",
                          "Hujawahi kuchati na " + first + ". Hakikisha jina ni la duka au mtu unayemlipa."));
    scanInk(words, Zv::text());
    inside->addWidget(words);
    notice_ = box;
    column->addWidget(box);
  }
  if (const ThreadPtr chat = directChatWith(*core_, user_); chat && shieldNew(*core_, *chat)) {
    QPointer<PayUserScreen> self(this);
    tick_ = new ShieldPayTick(*chat, ticked_, [self](bool on) {
      if (!self) return;
      self->ticked_ = on;
      // The address of ticked_ serves as a key: _pay() names the same address as the cause of its
      // error, so the form can tie that error to this box.
      self->money_.changed(&self->ticked_);
      self->_redraw();
    }, form_);
    column->addWidget(tick_);
  }
  auto* amountLabel = scanLabel(zvFont(13, QFont::DemiBold), form_);
  amountLabel->setText(zv::tr("Amount", "Kiasi"));
  column->addWidget(amountLabel);
  auto* amountRow = new QHBoxLayout;
  auto* prefix = new QLabel(QStringLiteral("TSh "), form_);
  prefix->setFont(zvFont(15, QFont::DemiBold));
  amountRow->addWidget(prefix);
  // setParent() hides a widget in Qt, so show() has to follow; the same goes for the note field
  // below.
  amount_->setParent(form_);
  amount_->show();
  amountRow->addWidget(amount_, 1);
  column->addLayout(amountRow);
  auto* noteLabel = scanLabel(zvFont(13, QFont::DemiBold), form_);
  noteLabel->setText(zv::tr("What it is for (optional)", "Ni kwa ajili ya nini (si lazima)"));
  column->addWidget(noteLabel);
  note_->setParent(form_);
  note_->show();
  column->addWidget(note_);
  balance_ = scanLabel(zvFont(13), form_, "zvPayBalance");
  scanInk(balance_, Zv::muted());
  column->addWidget(balance_);
  QPointer<PayUserScreen> self(this);
  topUp_ = new ZvWindowButton(zv::tr("Top up wallet", "Weka pesa kwenye wallet"), [self] {
    if (self) launch(self->_topUp());
  }, ZvWindowButton::Kind::Plain, icons::plus, form_);
  topUp_->setObjectName("zvPayTopUp");
  column->addWidget(topUp_);
  QLabel* errorLine = scanLabel(zvFont(13), form_, "zvPageError");
  scanInk(errorLine, Zv::bad());
  money_.addEnd(column, form_, QString(), QStringLiteral("zvPay"), [self] {
    if (self) launch(self->_pay());
  }, errorLine);
  column->addStretch();
  stack_->addWidget(zvScrollArea(readableColumn(form_), stack_));
  // Index 0 is the waiting page from the constructor and index 1 is the form just added, so the
  // order of the two addWidget() calls matters.
  stack_->setCurrentIndex(1);
  _redraw();
}

void PayUserScreen::_redraw() {
  // The amount field and rebuild() can call this before the payee has loaded, when the balance
  // line and top-up button have not been made yet.
  if (!money_.button()) return;
  const qint64 amount = typedAmount();
  const qint64 balance = walletBalance(*core_);
  balance_->setText(zv::tr("Wallet balance: ", "Salio la wallet: ") + tsh(balance));
  // With a balance of 3,000 and 5,000 typed the button shows; with 2,000 typed, or nothing, it is
  // hidden.
  topUp_->setVisible(balance < amount);
  money_.show(attempt_, amount < 1 ? zv::tr("Pay", "Lipa") : zv::tr("Pay ", "Lipa ") + tsh(amount));
}

QCoro::Task<> PayUserScreen::_topUp() {
  QPointer<PayUserScreen> self(this);
  if (!Navigator::of(this)) co_return;
  NeighbourArgs args;
  args.core = core_;
  // What is missing for the typed amount: 5,000 typed with a balance of 3,000 gives a need of
  // 2,000.
  args.extra.insert(QStringLiteral("need"), typedAmount() - walletBalance(*core_));
  co_await openNeighbour(this, neighbour::topUp, std::move(args));
  // The balance may have changed on the top-up page, so the balance line and the button's
  // visibility are worked out again.
  if (self) self->_redraw();
}

// Checks the form, sends the payment and closes the page with true once it has ended well. It does
// nothing while a payment is running or before the payee is known.
QCoro::Task<> PayUserScreen::_pay() {
  if (money_.busy() || !payee_) co_return;
  QPointer<PayUserScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const std::optional<qint64> amount = parseAmount(amount_->text());
  Json request = Json::object();
  // A payment whose end is not known is checked with what was sent then: the form is not read.
  if (!attempt_.unknown()) {
    const qint64 balance = walletBalance(*core);
    QString error;
    // The field or flag the error belongs to: the amount unless the tick box is what is missing.
    FormSend::Cause cause = amount_;
    if (!amount) {
      error = amountRefusedText(amount_->text(), zv::tr("Enter the amount to pay.", "Weka kiasi cha kulipa."));
    } else if (balance < *amount) {
      error = zv::tr("Your wallet has " + tsh(balance) + ". Top up " + tsh(*amount - balance) + " more.",
                     "Wallet yako ina " + tsh(balance) + ". Weka " + tsh(*amount - balance) + " zaidi.");
    } else if (tick_ && !ticked_) {
      error = zv::tr("Tick the box above first if you know this person.",
                     "Weka tiki kwenye kisanduku hapo juu kwanza kama unamjua mtu huyu.");
      cause = &ticked_;
    }
    // Called with an empty text as well when the checks pass, so an error from an earlier try does
    // not stay.
    money_.setError(error, cause);
    if (!error.isEmpty()) {
      _redraw();
      co_return;
    }
    request["user"] = user_;
    request["amount"] = *amount;
    request["note"] = note_->text().trimmed();
  }
  const MoneyReply sent = co_await money_.post(attempt_, core, std::move(request));
  // Done before the page is tested: the payment went through, so the new balance must be kept even
  // if the user has left.
  if (sent.end == MoneyEnd::Done) keepBalance(*core, sent.reply);
  if (!self || self->isFinished() || !self->money_.end(sent)) co_return;
  _say(self, withAmountSent(zv::tr("Paid. Asante!", "Imelipwa. Asante!"), sent, parseAmount(self->amount_->text())));
  self->finish(true);
}

// ---- EventScanScreen ----

EventScanScreen::EventScanScreen(std::shared_ptr<ChatCore> core, QString eventId, QWidget* parent)
    : QrScanScreen(zv::tr("Scan tickets", "Scan tiketi"),
                   zv::tr("Point the camera at the guest's ticket", "Elekeza kamera kwenye tiketi ya mgeni"), {},
                   new QWidget, parent),
      core_(std::move(core)),
      eventId_(std::move(eventId)) {
  setObjectName("zvEventScanScreen");
  QWidget* panel = bottomPanel();
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(8);
  verdict_ = new QWidget(panel);
  verdict_->setObjectName("zvVerdict");
  verdict_->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(verdict_);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  verdictIcon_ = new QLabel(verdict_);
  scanInk(verdictIcon_, Qt::white);
  row->addWidget(verdictIcon_, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  verdictText_ = scanLabel(zvFont(18, QFont::Bold), verdict_, "zvVerdictText");
  guest_ = scanLabel(zvFont(14), verdict_, "zvVerdictGuest");
  time_ = scanLabel(zvFont(12.5), verdict_, "zvVerdictTime");
  scanInk(verdictText_, Qt::white);
  scanInk(guest_, Qt::white);
  scanInk(time_, QColor(255, 255, 255, 0xCC));
  lines->addWidget(verdictText_);
  lines->addWidget(guest_);
  lines->addWidget(time_);
  row->addLayout(lines, 1);
  column->addWidget(verdict_);
  countsLabel_ = scanLabel(zvFont(13), panel, "zvCountsLine");
  countsLabel_->setAlignment(Qt::AlignCenter);
  scanInk(countsLabel_, Zv::muted());
  column->addWidget(countsLabel_);
  setHandler([this](QWidget* at, QString text) { return _ticket(at, std::move(text)); });
  _redraw();
}

QString EventScanScreen::verdictText() const {
  // No text before the first check, or when the last reply had no "check" object.
  if (!check_) return {};
  const Verdict& verdict = verdictOf(text(*check_, "result").value_or(QString()));
  return zv::tr(QString::fromUtf8(verdict.english), QString::fromUtf8(verdict.swahili));
}

QString EventScanScreen::guestLine() const {
  if (!check_) return {};
  const QString name = text(*check_, "name").value_or(QString());
  if (name.isEmpty()) return {};
  // A missing count is taken as 1. "Asha" with 3 people gives "Asha · 3 people"; with 1 it is the
  // name alone.
  const qint64 people = cutWhole(*check_, "people").value_or(1);
  if (people <= 1) return name;
  return name + QStringLiteral(" · ") + QString::number(people) + QLatin1Char(' ') + zv::tr("people", "watu");
}

QString EventScanScreen::timeLine() const {
  if (!check_) return {};
  // A missing or unreadable time gives an empty line, which _redraw() hides. Otherwise the time is
  // converted to the device's own time zone.
  const std::optional<QDateTime> at = parseIso(text(*check_, "at").value_or(QString()));
  if (!at || !at->isValid()) return {};
  const QString time = clock(at->toLocalTime());
  return zv::tr("Came in at " + time, "Aliingia saa " + time);
}

void EventScanScreen::_redraw() {
  verdict_->setVisible(check_.has_value());
  if (check_) {
    const Verdict& verdict = verdictOf(text(*check_, "result").value_or(QString()));
    verdict_->setStyleSheet(
        QStringLiteral("#zvVerdict { background: %1; border-radius: 14px; }").arg(QColor::fromRgba(verdict.color).name()));
    verdictIcon_->setFont(iconFont(verdict.icon, 26));
    verdictIcon_->setText(verdict.icon.text());
    verdictText_->setText(verdictText());
    guest_->setText(guestLine());
    guest_->setVisible(!guest_->text().isEmpty());
    time_->setText(timeLine());
    time_->setVisible(!time_->text().isEmpty());
  }
  countsLabel_->setText(counts_);
  countsLabel_->setVisible(!counts_.isEmpty());
}

// Sends one ticket to the server and shows its verdict and the head count. An exception leaves
// before check_ or counts_ change and is reported by _take().
QCoro::Task<bool> EventScanScreen::_ticket(QWidget*, QString code) {
  QPointer<EventScanScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  Json request = Json::object();
  request["id"] = eventId_;
  request["ticket"] = code;
  const Json reply = co_await core->api().post(QStringLiteral("event_checkin"), std::move(request));
  const Json* event = member(reply, "event");
  const Json* counts = event ? member(*event, "counts") : nullptr;
  // A named object because `kept` is a reference and needs something that lives on. Missing counts
  // are then read from it as 0; with 12 and 40 the line says "12 inside of 40 coming".
  const Json none = Json::object();
  const Json& kept = counts && counts->is_object() ? *counts : none;
  const Json* check = member(reply, "check");
  const bool ok = check && check->is_object() && text(*check, "result") == QStringLiteral("ok");
  if (self && !self->isFinished()) {
    self->check_ = check && check->is_object() ? std::optional<Json>(*check) : std::nullopt;
    self->counts_ = zv::tr(countText(kept, "inside") + " inside of " + countText(kept, "people") + " coming",
                           countText(kept, "inside") + " ndani kati ya " + countText(kept, "people") + " watakaokuja");
    self->_redraw();
  }
  // Outside the page test, so the person at the door feels the result even if the page has closed.
  // Any result but "ok", a missing one included, gives the heavy signal.
  haptic(ok ? Haptic::Medium : Haptic::Heavy);
  // The scanner stays open, ready for the next guest.
  co_return false;
}

// Fills two slots of linkScreenPages() with makers for these pages, so link handling can open them
// without including this header. Each call returns a new page without a parent, which the caller
// has to place.
void useScanScreens() {
  linkScreenPages().payUser = [](std::shared_ptr<ChatCore> core, QString userId, qint64 amount) -> ZvPage* {
    return new PayUserScreen(std::move(core), userId, amount);
  };
  linkScreenPages().approveComputer = [](std::shared_ptr<ChatCore> core, QString token) -> ZvPage* {
    return new ApproveComputerScreen(std::move(core), token);
  };
}

}  // namespace zv
