/*
 * Shows staff the payout requests of the Michango collections and lets them settle the waiting
 * ones by hand. An answer from the server passes through take() into payouts_ and tovirex_, and
 * fill() draws the gateway box and then a card per payout from those two members. A button on a
 * waiting card starts _paid() or _reject(); both ask for a text, ask for confirmation and end in
 * _handle(), which posts the decision and reloads. The id in busy_ links the steps: cards read it
 * while they are built, so it is set before a rebuild and cleared after the reload.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "ui/settings/staff/admin_screens.h"
#include "ui/settings/settings_parts.h"
#include "ui/kit/windows.h"
#include "ui/kit/round_box.h"
#include "ui/kit/screen_parts.h"

namespace zv {

namespace payouts_local {

constexpr ZvIcon kPayMoney{0xf4c0};
constexpr ZvIcon kPayPlug{0xf1e6};
constexpr ZvIcon kPayWarning{0xf071};
constexpr ZvIcon kPayCheck{0xf00c};
constexpr ZvIcon kPayBan{0xf05e};

// Null counts as 0 through _i(), and a value that _i() refuses with an exception, such as a text,
// is shown as 0 too. One odd amount therefore can't stop the whole page from being drawn.
QString sayTsh(const Json& value) {
  try {
    return tshWhole(staff::_i(value));
  } catch (...) {
    return tshWhole(0);
  }
}

// A payout's card surface: highlighted while it waits.
class PayoutCard : public QWidget {
 public:
  PayoutCard(bool waiting, QWidget* parent) : QWidget(parent), waiting_(waiting) { setObjectName("zvPayoutCard"); }
  bool waiting() const { return waiting_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintRoundBox(p, QRectF(rect()), 14, waiting_ ? Zv::active() : Zv::surface(), Zv::border());
  }

 private:
  bool waiting_;
};

// "Paid" (filled in gold) or "Reject" (outlined).
class PayoutButton : public ZvPressable {
 public:
  PayoutButton(const QString& label, bool filled, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), filled_(filled) {
    setText(label);
    setAccessibleName(label);
    setFixedHeight(40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so fill, outline and label all fade together while another
    // payout is being handled.
    if (!isEnabled()) p.setOpacity(0.45);
    QPainterPath shape;
    // The inset of 0.75 is half of the 1.5 wide outline, which is centred on the path; without it
    // the outer half of the line would be clipped at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    if (filled_) p.fillPath(shape, Zv::gold());
    else p.strokePath(shape, QPen(Zv::borderStrong(), 1.5));
    // Painted after the fill and before the label, so the state tint covers the gold but leaves
    // the words at full colour.
    p.fillPath(shape, stateWash(filled_));
    p.setFont(zvFont(14, QFont::DemiBold));
    p.setPen(filled_ ? Zv::onBrand() : Zv::text());
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  bool filled_;
};

}  // namespace payouts_local
using namespace payouts_local;

PayoutsScreen::PayoutsScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : _StaffPage(std::move(core), QStringLiteral("michango_payouts"), kPayMoney, parent) {
  setObjectName("zvPayoutsScreen");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Started in this constructor, after the layout exists, so that the virtual take() and fill()
  // already resolve to this class even when the load begins at once.
  launch(_load());
}

QString PayoutsScreen::title() const { return zv::tr("Payouts", "Malipo"); }

// The card title and both confirmation questions use this same text, so staff confirm exactly the
// amount and receiver they saw on the card.
QString PayoutsScreen::_to(const Json& payout) {
  return sayTsh(payout.value("amount", Json())) + zv::tr(" to ", " kwa ") + staff::_str(payout.value("to", Json()));
}

// Reads everything into locals before touching the members: if _list() throws on a malformed list,
// payouts_ and tovirex_ still hold the previous answer together.
void PayoutsScreen::take(const Json& reply) {
  std::vector<Json> payouts = staff::_list(reply.value("payouts", Json()));
  const Json gateway = reply.value("tovirex", Json());
  payouts_ = std::move(payouts);
  // A missing or non-object gateway becomes an empty object, because gatewayBox() calls value()
  // and find() on it; it then shows as not connected.
  tovirex_ = gateway.is_object() ? gateway : Json::object();
}

QWidget* PayoutsScreen::gatewayBox(const Json& tovirex) {
  auto* box = new QWidget(content_);
  box->setObjectName("zvGatewayBox");
  fillWith(box, Zv::surface());
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(4);
  auto* head = new QHBoxLayout;
  // This flag splits the box: when true it shows business name, mode and balance, otherwise a
  // fixed title and the gateway's own message, if there is one.
  const bool ok = isTrue(tovirex, "ok");
  auto* icon = settingsLabel(kPayPlug.text(), iconFont(kPayPlug, 16), ok ? Zv::ok() : Zv::muted(), box);
  head->addWidget(icon);
  const QString title = ok ? QStringLiteral("Tovirex: ") + staff::_str(tovirex.value("business", Json()))
                           : zv::tr("Tovirex is not connected", "Tovirex haijaunganishwa");
  auto* heading = settingsLabel(title, zvFont(14.5, QFont::Bold), Zv::text(), box);
  heading->setObjectName("zvGatewayTitle");
  head->addWidget(heading, 1);
  if (ok) {
    // Just the exact text "test" gives the test chip; a missing or different mode is shown as
    // Live.
    const bool test = text(tovirex, "mode") == QStringLiteral("test");
    auto* mode = staff::_chip(test ? QStringLiteral("Test mode") : QStringLiteral("Live"), test ? Zv::gold() : Zv::ok(), {}, box);
    mode->setObjectName("zvGatewayMode");
    head->addWidget(mode);
  }
  column->addLayout(head);
  if (ok) {
    const auto balance = tovirex.find("balance");
    // The type is checked before get<double>(), which would throw on a text. Without a numeric
    // balance the line is left out instead of showing 0.
    if (balance != tovirex.end() && balance->is_number()) {
      // Rounded down so the line doesn't promise more than there is: 1999.9 shows as 1,999. The
      // finite check matters because casting infinity or NaN to qint64 is undefined.
      const double floor = std::floor(balance->get<double>());
      auto* line = settingsLabel(zv::tr("Available to pay out:", "Kiasi kinachoweza kutolewa:") + QLatin1Char(' ') +
                                     tshWhole(std::isfinite(floor) ? qint64(floor) : 0),
                                 zvFont(13), Zv::text(), box);
      line->setObjectName("zvGatewayBalance");
      column->addWidget(line);
    }
    if (isTrue(tovirex, "can_payout")) {
      auto* web = settingsLabel(zv::tr("Send with Tovirex is on the website for now.",
                                       "Tuma kwa Tovirex inapatikana kwenye tovuti kwa sasa."),
                                zvFont(12.5), Zv::muted(), box);
      web->setObjectName("zvGatewayWeb");
      column->addWidget(web);
    }
  } else if (const QString message = staff::_str(tovirex.value("message", Json())); !message.isEmpty()) {
    auto* why = settingsLabel(message, zvFont(12.5), Zv::muted(), box);
    why->setObjectName("zvGatewayMessage");
    column->addWidget(why);
  }
  return box;
}

// Builds one card from the payout's status. "requested" gives a warning note and the two buttons,
// or a spinner, and returns early; other statuses give a single state chip and, for a rejected
// one, the reason.
QWidget* PayoutsScreen::card(const Json& payout) {
  const QString status = staff::_str(payout.value("status", Json()));
  const QString id = staff::_str(payout.value("id", Json()));
  const bool waiting = status == QLatin1String("requested");
  auto* card = new PayoutCard(waiting, content_);
  card->setProperty("payoutId", id);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(5);
  auto* title = settingsLabel(_to(payout), zvFont(15, QFont::Bold), Zv::text(), card);
  title->setObjectName("zvPayoutTitle");
  column->addWidget(title);
  QStringList parts;
  for (const char* key : {"account_name", "michango", "organiser"}) {
    const QString part = staff::_str(payout.value(key, Json()));
    // Empty parts are dropped before joining, so a payout without an organiser shows no stray
    // separator.
    if (!part.isEmpty()) parts << part;
  }
  if (const QString when = staff::_when(payout.value("at", Json())); !when.isEmpty()) parts << when;
  auto* who = settingsLabel(parts.join(QStringLiteral(" · ")), zvFont(12.5), Zv::muted(), card);
  who->setObjectName("zvPayoutWho");
  column->addWidget(who);
  const QString note = staff::_str(payout.value("note", Json()));
  // The same field serves two purposes: on a waiting payout the note is a warning in red, on a
  // rejected one it is the reason shown under the chip further down.
  if (waiting && !note.isEmpty()) {
    auto* line = new QHBoxLayout;
    line->addWidget(settingsLabel(kPayWarning.text(), iconFont(kPayWarning, 13), Zv::bad(), card), 0, Qt::AlignTop);
    auto* warning = settingsLabel(note, zvFont(12.5), Zv::bad(), card);
    warning->setObjectName("zvPayoutWarning");
    line->addWidget(warning, 1);
    column->addLayout(line);
  }
  if (waiting) {
    // The empty check is needed because _str() turns a missing id into an empty text, which would
    // equal the cleared busy_ and show a spinner with nothing running.
    if (!busy_.isEmpty() && busy_ == id) {
      auto* spinner = new ZvSpinner(28, 20, 2.5, card);
      spinner->setObjectName("zvPayoutSpinner");
      column->addWidget(spinner, 0, Qt::AlignLeft);
    } else {
      QPointer<PayoutsScreen> self(this);
      // The buttons keep their own copy, since payouts_, where this reference points, is replaced
      // by take() on the next load.
      const Json record = payout;
      auto* row = new QHBoxLayout;
      auto* paid = new PayoutButton(zv::tr("Paid", "Imelipwa"), true, [self, record] {
        if (self) launch(self->_paid(record));
      }, card);
      paid->setObjectName("zvPayoutPaid");
      auto* reject = new PayoutButton(zv::tr("Reject", "Kataa"), false, [self, record] {
        if (self) launch(self->_reject(record));
      }, card);
      reject->setObjectName("zvPayoutReject");
      // While any payout is being handled, the buttons on the other cards are disabled, because
      // busy_ has room for one id and a second request would overwrite it.
      paid->setEnabled(busy_.isEmpty());
      reject->setEnabled(busy_.isEmpty());
      row->addWidget(paid, 1);
      row->addWidget(reject, 1);
      column->addLayout(row);
    }
    return card;
  }
  QWidget* chip = nullptr;
  if (status == QLatin1String("sending")) {
    // Both start at 0 and are read in this order: an unreadable amount leaves both at 0, while an
    // unreadable fee keeps the amount and counts as no fee.
    qint64 amount = 0, fee = 0;
    try {
      amount = staff::_i(payout.value("amount", Json()));
      fee = staff::_i(payout.value("fee", Json()));
    } catch (...) {
    }
    // Shows what the receiver gets, with the fee taken off: amount 10000 and fee 250 give TSh
    // 9,750 followed by the fee of TSh 250. Without a fee the bracket is left out.
    QString words = zv::tr("Tovirex is sending ", "Tovirex inatuma ") + tshWhole(amount - fee);
    if (fee > 0) words += zv::tr(" (fee ", " (ada ") + tshWhole(fee) + QLatin1Char(')');
    chip = staff::_chip(words, Zv::gold(), {}, card);
  } else if (status == QLatin1String("paid")) {
    const QString by = isTrue(payout, "via_tovirex") ? zv::tr("Paid by Tovirex", "Imelipwa na Tovirex") : zv::tr("Paid", "Imelipwa");
    chip = staff::_chip(by + QStringLiteral(" · ") + staff::_str(payout.value("reference", Json())), Zv::ok(), kPayCheck, card);
  } else {
    chip = staff::_chip(zv::tr("Rejected", "Imekataliwa"), Zv::bad(), kPayBan, card);
  }
  chip->setObjectName("zvPayoutState");
  column->addWidget(chip, 0, Qt::AlignLeft);
  // Same condition as the last branch of the chip choice above, so the reason stands only under
  // the Rejected chip. Change the two together when a status is added.
  if (status != QLatin1String("sending") && status != QLatin1String("paid") && !note.isEmpty()) {
    auto* reason = settingsLabel(note, zvFont(12.5), Zv::muted(), card);
    reason->setObjectName("zvPayoutReason");
    column->addWidget(reason);
  }
  return card;
}

// The gateway box comes first and is drawn even when there are no requests, so its state stays
// visible on an empty page.
void PayoutsScreen::fill(QVBoxLayout* column) {
  column->addWidget(gatewayBox(tovirex_));
  if (payouts_.empty()) {
    column->addSpacing(24);
    auto* icon = settingsLabel(kPayMoney.text(), iconFont(kPayMoney, 30), Zv::muted(), content_);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* empty = settingsLabel(zv::tr("No payout requests.", "Hakuna maombi ya malipo."), zvFont(14), Zv::muted(), content_);
    empty->setObjectName("zvStaffEmpty");
    empty->setAlignment(Qt::AlignCenter);
    column->addWidget(empty);
    return;
  }
  auto* how = settingsLabel(zv::tr("Send each payout from Zelvoran's mobile money account, then enter its transaction code.",
                                   "Tuma kila malipo kutoka akaunti ya pesa za simu ya Zelvoran, kisha andika transaction ID."),
                            zvFont(12.5), Zv::muted(), content_);
  how->setObjectName("zvPayoutHow");
  column->addWidget(how);
  // Cards follow the order of the server's answer; nothing is sorted here.
  for (const Json& payout : payouts_) column->addWidget(card(payout));
}

// Takes the payout by value: the coroutine lives on across two windows, while the card and the
// list entry it came from may be replaced meanwhile.
QCoro::Task<> PayoutsScreen::_paid(Json payout) {
  QPointer<PayoutsScreen> self(this);
  const std::optional<QString> code =
      co_await _ask(this, kPayCheck, zv::tr("Transaction code", "Transaction ID"), 30, zv::tr("Continue", "Endelea"),
                    zv::tr("Mark as paid", "Weka kuwa imelipwa"));
  // Repeated after every wait, since the page may have been destroyed or closed behind the window.
  // The pointer is tested before isFinished(), which needs a live page.
  if (!code || !self || self->isFinished()) co_return;
  // No value means Cancel and ends silently; an empty text means Continue was pressed without a
  // code, which gets an explanation and sends nothing.
  if (code->isEmpty()) {
    _say(self, zv::tr("Enter the transaction code of the payout.", "Weka transaction ID ya malipo haya."));
    co_return;
  }
  // Repeats the typed code in the question, giving staff a chance to spot a typing error before it
  // is sent.
  const QString question = _to(payout) + zv::tr(". Transaction code ", ". Transaction ID ") + *code +
                           zv::tr(". The organiser is told in the chat.", ". Mwandaaji ataambiwa kwenye chat.");
  const bool yes = co_await zvConfirm(self, kPayCheck,
                                      ZvWindowTitle::both(QStringLiteral("Mark this payout as paid?"),
                                                          QStringLiteral("Weka malipo haya kuwa yamelipwa?")),
                                      question, zv::tr("Mark as paid", "Weka kuwa imelipwa"), false);
  if (!yes || !self || self->isFinished()) co_return;
  Json fields = Json::object();
  fields["paid"] = true;
  fields["reference"] = code->toStdString();
  co_await self->_handle(std::move(payout), std::move(fields), zv::tr("Marked as paid", "Imewekwa kuwa imelipwa"));
}

// Works like _paid(), but asks for a reason of up to 200 characters on three lines. The
// confirmation quotes it because the organiser gets to read it.
QCoro::Task<> PayoutsScreen::_reject(Json payout) {
  QPointer<PayoutsScreen> self(this);
  const std::optional<QString> reason =
      co_await _ask(this, kPayBan, zv::tr("Why it cannot be paid", "Kwa nini haiwezi kulipwa"), 200, zv::tr("Continue", "Endelea"),
                    zv::tr("Reject", "Kataa"), 3);
  if (!reason || !self || self->isFinished()) co_return;
  if (reason->isEmpty()) {
    _say(self, zv::tr("Write why it cannot be paid. The organiser sees this.",
                      "Andika kwa nini haiwezi kulipwa. Mwandaaji ataona hili."));
    co_return;
  }
  const QString question = _to(payout) + zv::tr(". The organiser sees: ", ". Mwandaaji ataona: ") + *reason;
  const bool yes = co_await zvConfirm(self, kPayBan,
                                      ZvWindowTitle::both(QStringLiteral("Reject this payout?"), QStringLiteral("Kataa malipo haya?")),
                                      question, zv::tr("Confirm reject", "Thibitisha kukataa"), true);
  if (!yes || !self || self->isFinished()) co_return;
  Json fields = Json::object();
  // The same server action serves both outcomes: false goes with a note, true with a reference.
  fields["paid"] = false;
  fields["note"] = reason->toStdString();
  co_await self->_handle(std::move(payout), std::move(fields), zv::tr("Payout rejected", "Malipo yamekataliwa"));
}

QCoro::Task<> PayoutsScreen::_handle(Json payout, Json fields, QString done) {
  QPointer<PayoutsScreen> self(this);
  // Keeps the core alive for the whole request, even if the page and its own pointer go away while
  // the reply is pending.
  std::shared_ptr<ChatCore> core = core_;
  // Must be set before rebuild(), because card() reads busy_ to choose between the spinner and the
  // buttons.
  busy_ = staff::_str(payout.value("id", Json()));
  rebuild();
  Json body = Json::object();
  // Sent back as the JSON value that was received, so a numeric id stays a number; the text form
  // in busy_ is just for comparing cards.
  body["id"] = payout.value("id", Json());
  for (const auto& [key, value] : fields.items()) body[key] = value;
  std::exception_ptr failure;
  try {
    co_await core->api().post(QStringLiteral("michango_payout_handle"), std::move(body));
  } catch (...) {
    // Held until after the page check below, so that an error message is shown only when there is
    // still a page to show it on.
    failure = std::current_exception();
  }
  if (!self || self->isFinished()) co_return;
  if (failure) {
    _say(self, _errorText(failure));
  } else {
    _say(self, done);
    // Reloads with busy_ still set, so the payout doesn't offer its buttons again between the
    // accepted decision and the fresh list.
    co_await self->_load();
  }
  // Checked a second time because the reload was another wait in which the page could close.
  if (!self || self->isFinished()) co_return;
  self->busy_.clear();
  // Needed after success and failure alike: it brings back the buttons of the other cards and,
  // after a failure, those of this payout for another try.
  self->rebuild();
}

}  // namespace zv
