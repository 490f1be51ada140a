/*
 * Carries out one action on a debt and draws the screen of a single debt. A button on the screen
 * reaches _act, which starts _run; that marks the screen busy, waits for debtAct and redraws from
 * the core's cached debts, so the screen keeps no record of its own. debtAct asks first where the
 * action needs it, sends the request and then polls once. The ledger loader at the end remembers
 * which cores have a request in flight and signals when one ends. debtAct and _run hold QPointers,
 * because a widget can be destroyed while they are suspended.
 */
#include "ui/shop/daftari_screens.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "community/events.h"
#include "base/dates.h"
#include "base/guard.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "shop/debts.h"
#include "ui/kit/form_column.h"
#include "ui/kit/screen_parts.h"
#include "ui/shop/debt_forms.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kCircleXmark{0xf057};
constexpr ZvIcon kNoEntry{0xf05e};
constexpr ZvIcon kBookIcon{0xf02d};
constexpr ZvIcon kBellIcon{0xf0f3};

// Asked after a wait: the QPointer turns null when the widget is destroyed, and a view that is
// alive but hidden counts as gone too.
bool stillShown(const QPointer<QWidget>& view) { return view && view->isVisible(); }

// A line: the label takes the free width, the value sits at the end; bold or plain.
QWidget* debtLine(const QString& label, const QString& value, bool bold, QWidget* parent, const char* name) {
  auto* line = new QWidget(parent);
  line->setObjectName(name);
  // The two texts are also set as properties of the row, so they can be read without finding the
  // labels inside.
  line->setProperty("label", label);
  line->setProperty("value", value);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 5, 0, 5);
  row->setSpacing(10);
  row->addWidget(zvNamedLabel(label, zvFont(14, bold ? QFont::Bold : QFont::Normal), bold ? Zv::text() : Zv::muted(), line), 1);
  auto* shown = zvNamedLabel(value, zvFont(14, bold ? QFont::ExtraBold : QFont::Medium), Zv::text(), line);
  // Unwrapped, the value keeps its full width and the stretching label gives way in a narrow row.
  shown->setWordWrap(false);
  shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(shown);
  return line;
}

// An outlined button with an icon and a label, full width.
class DebtOutlineButton : public ZvPressable {
 public:
  DebtOutlineButton(ZvIcon icon, QString label, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), icon_(icon) {
    setText(std::move(label));
    setFixedHeight(46);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {240, 46}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so without the half-pixel inset its outer half would be cut
    // off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Zv::gold(), 1.2));
    p.setBrush(underMouse() || isDown() ? stateWash(false) : QColor(Qt::transparent));
    p.drawRoundedRect(box, 12, 12);
    const QFont font = zvFont(14, QFont::DemiBold);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    // Icon and text are centred as one group; 24 is the 16-pixel icon box plus a gap of 8. At a
    // width of 240 with a text 100 wide, left is (240 - 100 - 24) / 2 = 58 and the text starts at
    // 82.
    const qreal left = (width() - textWidth - 24) / 2;
    paintIcon(p, QRectF(left, 0, 16, height()), icon_, 14, Zv::gold());
    p.setFont(font);
    p.setPen(Zv::gold());
    p.drawText(QRectF(left + 24, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  ZvIcon icon_;
};

}  // namespace

// ---- debtAct ----

QCoro::Task<> debtAct(QWidget* context, std::shared_ptr<ChatCore> core, Json debt, QString action) {
  // Taken before the first wait, since the raw context may dangle after one.
  QPointer<QWidget> view(context);
  if (!core || !context) co_return;
  if (action == u"pay" || action == u"cash") {
    // The form's result is not used, and neither the request nor the poll below runs for these two
    // actions.
    co_await openDebtPayScreen(context, core, debt, action == u"cash");
    co_return;
  }
  // Other names, such as "remind", match neither branch and are sent without a question.
  if (action == u"reject") {
    const bool sure = co_await zvConfirm(
        context, kCircleXmark, trTitle(QStringLiteral("Is this debt not yours?"), QStringLiteral("Deni hili si lako?")),
        zv::tr("The shop is told you did not accept it. Talk to them in the chat if something is wrong.",
               "Duka linaambiwa hukulikubali. Ongea nao kwenye chat kama kuna kosa."),
        zv::tr("It is not mine", "Si langu"), true);
    // The view can go away while the question is open; a yes given after that sends nothing.
    if (!sure || !stillShown(view)) co_return;
  } else if (action == u"cancel") {
    const bool sure = co_await zvConfirm(
        context, kNoEntry, trTitle(QStringLiteral("Cancel this debt?"), QStringLiteral("Futa deni hili?")),
        zv::tr("The customer no longer owes what is left. What was already paid stays paid.",
               "Mteja hadaiwi tena kilichobaki. Kilicholipwa kinabaki kimelipwa."),
        zv::tr("Cancel the debt", "Futa deni"), true);
    if (!sure || !stillShown(view)) co_return;
  }
  const QString id = debtId(debt);
  try {
    // Only ApiException is handled here. Anything else passes to the _run that called, which
    // clears its acting_ flag and throws it on.
    co_await sendDebtAction(core, id, action);
  } catch (const ApiException& failure) {
    if (stillShown(view)) _say(view.data(), failure);
    co_return;
  }
  // The action went through and its record is kept: a failed poll now only delays the chat's
  // messages, and showing it as the action's failure would invite doing the action again.
  try {
    co_await core->check();
  } catch (const ApiException& failure) {
    logError(("the poll after a debt action failed: " + failure.message()).toStdString());
  }
  // Reached even when the poll failed, because the reminder itself went out.
  if (action == u"remind" && stillShown(view)) _say(view.data(), zv::tr("Reminder sent", "Ukumbusho umetumwa"));
}

// ---- DebtScreen ----

DebtScreen::DebtScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), id_(std::move(id)) {
  setObjectName("zvDebtScreen");
  setAutoFillBackground(true);
  auto* outer = flushColumn(this);
  QPointer<DebtScreen> self(this);
  auto* bar = new PageBar(QString(), this);
  title_ = bar->title();
  outer->addWidget(bar);
  outer->addWidget(readableColumn(column_, this, {16, 8, 16, 20}, 6), 1);
  // Comes last, because redraw() uses title_ and column_, which are set just above.
  redraw();
}

QString DebtScreen::title() const { return title_->text(); }

// Replaces the whole body with one built from the cache. When the id has no record, only the
// general title is left and body_ stays null.
void DebtScreen::redraw() {
  if (body_) {
    // Hiding and unparenting take the old body away at once, but its deletion must wait: redraw()
    // can run inside a click on one of the body's own buttons, since _run redraws before its first
    // wait.
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
    body_ = nullptr;
  }
  const auto found = core_->debts().constFind(id_);
  if (found == core_->debts().cend()) {
    title_->setText(zv::tr("Debt", "Deni"));
    return;
  }
  const Json debt = *found;  // a copy: an action may replace the cached record while we draw
  const QString number = valueText(debt, "number").value_or(QString());
  title_->setText(zv::tr("Debt #", "Deni #") + number);
  body_ = new QWidget(column_->parentWidget());
  body_->setObjectName("zvDebtBody");
  fill(debt);
  column_->addWidget(body_);
}

// Builds the body from top to bottom for the viewer's role. It expects body_ to be new and empty,
// as redraw() makes it.
void DebtScreen::fill(const Json& debt) {
  auto* column = flushColumn(body_, 6);
  const bool seller = text(debt, "role") == QStringLiteral("seller");
  const QString status = text(debt, "status").value_or(QString());

  // Who, when, and the status.
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  // The name shown is the other side's: the seller sees the customer, the customer sees the shop.
  // Only an empty customer name is replaced by the deleted account text.
  QString name = text(_m(debt, seller ? "customer" : "shop"), "name").value_or(QString());
  if (seller && name.isEmpty()) name = zv::tr("Deleted account", "Akaunti iliyofutwa");
  who->addWidget(zvNamedLabel(name, zvFont(16, QFont::Bold), Zv::screenText(), body_, "zvDebtWho"));
  // A missing or unreadable time leaves the line out.
  if (const std::optional<QString> created = text(debt, "created_at")) {
    if (const std::optional<QDateTime> at = parseIso(*created)) {
      const QDateTime local = at->toLocalTime();
      who->addWidget(zvNamedLabel(listTime(local, appTime().wallNow()) + QStringLiteral(", ") + clock(local), zvFont(12.5),
                               Zv::muted(), body_, "zvDebtWritten"));
    }
  }
  head->addLayout(who, 1);
  auto* state = zvNamedLabel(debtStatusText(debt), zvFont(13, QFont::DemiBold), Zv::screenText(), body_, "zvDebtStatus");
  state->setWordWrap(false);
  head->addWidget(state, 0, Qt::AlignTop);
  column->addLayout(head);

  const QString note = text(debt, "note").value_or(QString());
  if (!note.isEmpty()) {
    auto* panel = new QWidget(body_);
    panel->setObjectName("zvDebtNotePanel");
    panel->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background on the panel; a bare rule would also reach the labels
    // inside. HexArgb keeps the colour's alpha, which the default name format drops.
    panel->setStyleSheet(QStringLiteral("#zvDebtNotePanel { background: %1; border-radius: 12px; }")
                             .arg(Zv::surface2().name(QColor::HexArgb)));
    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(12, 10, 12, 10);
    inside->setSpacing(3);
    inside->addWidget(zvNamedLabel(zv::tr("What it is for", "Ni ya nini"), zvFont(12), Zv::muted(), panel));
    inside->addWidget(zvNamedLabel(note, zvFont(14), Zv::text(), panel, "zvDebtNote"));
    column->addWidget(panel);
  }

  // Each amount is read from the record as it stands; what is left is not worked out from the
  // other two.
  column->addWidget(debtLine(zv::tr("The debt", "Deni"), tsh(_i(debt, "amount")), true, body_, "zvDebtAmountLine"));
  column->addWidget(debtLine(zv::tr("Paid", "Imelipwa"), tsh(_i(debt, "paid")), false, body_, "zvDebtPaidLine"));
  column->addWidget(debtLine(zv::tr("Left", "Kilichobaki"), tsh(_i(debt, "left")), true, body_, "zvDebtLeftLine"));
  if (const std::optional<DueLine> due = _due(debt))
    column->addWidget(zvNamedLabel(due->text, zvFont(13), Zv::muted(), body_, "zvDebtDue"));

  const Json* payments = member(debt, "payments");
  // A payments value that is missing, empty or not an array leaves out the heading as well as the
  // rows.
  if (payments && payments->is_array() && !payments->empty()) {
    column->addWidget(zvNamedLabel(zv::tr("Payments", "Malipo"), zvFont(13, QFont::Bold), Zv::muted(), body_, "zvDebtPayments"));
    for (const Json& payment : *payments) {
      // Any method other than "wallet", a missing one included, reads as cash. A payment without a
      // readable time keeps its row, just without the date.
      QString label = text(payment, "method") == QStringLiteral("wallet") ? zv::tr("From the wallet", "Kutoka wallet")
                                                                          : zv::tr("In cash", "Taslimu");
      label += QStringLiteral("  ");
      if (const std::optional<QString> at = text(payment, "at"))
        if (const std::optional<QDateTime> when = parseIso(*at)) label += listTime(when->toLocalTime(), appTime().wallNow());
      column->addWidget(debtLine(label, tsh(_i(payment, "amount")), false, body_, "zvDebtPayment"));
    }
  }

  if (seller && status == u"waiting")
    column->addWidget(zvNamedLabel(zv::tr("Until they confirm, this is only your word. It does not count in your totals.",
                                       "Hadi akubali, hili ni neno lako tu. Halihesabiwi kwenye jumla yako."),
                                zvFont(12.5), Zv::muted(), body_, "zvDebtOnlyWord"));
  column->addWidget(zvNamedLabel(zv::tr("Zelvoran only keeps this record. It holds no money for debts, and does not collect "
                                     "them.",
                                     "Zelvoran inahifadhi kumbukumbu hii tu. Haishiki pesa za madeni, wala haizikusanyi."),
                              zvFont(12.5), Zv::dim(), body_, "zvDebtKeepsOnly"));

  QPointer<DebtScreen> self(this);
  for (const DebtAction& action : debtActions(*core_, debt)) {
    // Copied for the handler, which runs long after this loop's action is gone.
    const QString name = action.name;
    auto* button = new BrandButton(action.label(), [self, name] {
      if (self) self->_act(name);
    }, body_);
    button->setObjectName(QStringLiteral("zvDebtAction_") + name);
    // _run redraws with acting_ set, so the buttons come out disabled and stay so until a redraw
    // after the action.
    button->setEnabled(!acting_);
    column->addWidget(button);
  }
  if (seller && isTrue(debt, "can_remind")) {
    auto* remind = new DebtOutlineButton(kBellIcon, zv::tr("Send a reminder", "Tuma ukumbusho"), [self] {
      if (self) self->_act(QStringLiteral("remind"));
    }, body_);
    remind->setObjectName("zvDebtRemind");
    remind->setEnabled(!acting_);
    column->addWidget(remind);
  }
  // This button stays enabled while an action runs, because it only opens the ledger.
  auto* daftari = new CardTextButton(kBookIcon, QStringLiteral("Daftari la madeni"), Zv::gold(), 32, [self] {
    if (self) launch(self->_openDaftari());
  }, body_);
  daftari->setObjectName("zvDebtDaftari");
  column->addWidget(daftari, 0, Qt::AlignHCenter);
  // Cancelling is offered to the seller alone, and only while the debt is waiting or open.
  if (seller && (status == u"waiting" || status == u"open")) {
    auto* cancel = new CardTextButton(kNoEntry, zv::tr("Cancel the debt", "Futa deni"), Zv::bad(), 32, [self] {
      if (self) self->_act(QStringLiteral("cancel"));
    }, body_);
    cancel->setObjectName("zvDebtCancel");
    cancel->setEnabled(!acting_);
    column->addWidget(cancel, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
}

// Also refuses when the cache no longer holds the id, because _run would then hand debtAct a
// default-made record.
void DebtScreen::_act(const QString& action) {
  // One action at a time: a second tap would send the same request twice.
  if (acting_ || !core_->debts().contains(id_)) return;
  launch(_run(action));
}

QCoro::Task<> DebtScreen::_run(QString action) {
  QPointer<DebtScreen> self(this);
  // A share of its own keeps the core alive for the whole action, even if the screen and its core_
  // are destroyed.
  std::shared_ptr<ChatCore> core = core_;
  const Json debt = core->debts().value(id_);
  // Set before the redraw so that the new buttons are disabled, and before the first wait so that
  // a second _act is turned away.
  acting_ = true;
  redraw();
  try {
    co_await debtAct(this, core, debt, action);
  } catch (...) {
    if (self) {
      // A failure must clear the flag too, or the screen would refuse all later actions.
      self->acting_ = false;
      if (self->isVisible()) self->redraw();
    }
    throw;
  }
  // The screen may have been destroyed during the wait, so no member may be touched before this
  // check.
  if (!self) co_return;
  self->acting_ = false;
  if (self->isVisible()) self->redraw();
}

QCoro::Task<> DebtScreen::_openDaftari() { co_await openDaftariScreen(this, core_); }

QCoro::Task<> openDebtScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString id) {
  if (!context) co_return;
  auto* screen = new DebtScreen(std::move(core), std::move(id));
  // The screen goes on the navigator found for the context; without one it opens as a sub screen.
  // Both ways are awaited, so the caller resumes after the screen is done.
  if (Navigator* navigator = Navigator::of(context)) {
    co_await navigator->push(screen);
  } else {
    co_await openSubScreen(context, screen);
  }
}

// ---- DebtLedgerLoads ----

DebtLedgerLoads& DebtLedgerLoads::instance() {
  static auto* loads = new DebtLedgerLoads;  // lives as long as the app
  return *loads;
}

// A call for a core whose request is still running is dropped, and its caller hears the same
// settled signal. If three cards ask together, the first starts the load and the other two return,
// so started_ grows by one.
void DebtLedgerLoads::ask(const std::shared_ptr<ChatCore>& core) {
  if (!core || inFlight_.contains(core.get())) return;
  // Marked before _load starts, because a load that ends without suspending removes the mark
  // itself; marking afterwards would leave it there for good.
  inFlight_.insert(core.get(), true);
  ++started_;
  launch(_load(core));
}

// The task holds its own share of the core, so the address used as the key cannot pass to another
// core while the request runs.
QCoro::Task<> DebtLedgerLoads::_load(std::shared_ptr<ChatCore> core) {
  try {
    co_await loadDebts(core);
  } catch (...) {
    // A card that misses its debt keeps waiting for a poll to bring it.
  }
  // Removed before the signal, so that a listener asking again from its slot starts a new request
  // instead of being dropped.
  inFlight_.remove(core.get());
  emit settled(core.get());
}

}  // namespace zv
