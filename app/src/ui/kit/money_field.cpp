/*
 * Builds the money parts of a form and carries a payment through them. A page lays out the end of
 * its form with addEnd, which sets the notice that show later draws on. post makes the form busy
 * and hands the content to the attempt, which can ask for a redraw during the wait; the page then
 * gives the reply to end, which clears busy. The fee quote is a separate path: askQuote fetches
 * it, and QuoteSlot shows the rows it is given.
 */
#include "ui/kit/money_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"
#include "ui/kit/tokens.h"

namespace zv {

QWidget* roundedPanel(const char* name, const QColor& fill, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setAttribute(Qt::WA_StyledBackground);
  // HexArgb keeps the alpha of the fill, so a translucent colour stays translucent; the plain
  // name() would drop it.
  panel->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                           .arg(QString::fromLatin1(name), fill.name(QColor::HexArgb)));
  return panel;
}

QWidget* _quoteBox(const std::vector<QuoteRow>& rows, QWidget* parent) {
  QWidget* panel = roundedPanel("zvQuoteBox", Zv::surface2(), parent);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(8);
  for (const QuoteRow& line : rows) {
    auto* row = new QHBoxLayout;
    QLabel* label = formText(zvFont(13, line.emphasis ? QFont::Bold : QFont::Normal),
                             line.emphasis ? Zv::screenText() : Zv::muted(), panel, QStringLiteral("zvQuoteLabel"));
    label->setText(line.label);
    QLabel* value = formText(zvFont(13, line.emphasis ? QFont::ExtraBold : QFont::Medium),
                             line.emphasis ? Zv::screenText() : Zv::text(), panel, QStringLiteral("zvQuoteValue"));
    // The value keeps to one line while the label takes the stretch, so a long label gives way
    // before the amount does.
    value->setWordWrap(false);
    value->setText(line.value);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label, 1);
    row->addWidget(value);
    column->addLayout(row);
  }
  return panel;
}

QuoteSlot::QuoteSlot(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
}

void QuoteSlot::showRows(const std::vector<QuoteRow>& rows) {
  // deleteLater() waits for the event loop, so the old box is hidden first; otherwise it would
  // still show beside the new one.
  if (box_) {
    box_->hide();
    box_->deleteLater();
    box_ = nullptr;
  }
  if (rows.empty()) return;
  box_ = _quoteBox(rows, this);
  layout()->addWidget(box_);
}

// The arguments come by value because the coroutine outlives the call. Only ApiException becomes a
// failure text; other exceptions reach the awaiting caller.
QCoro::Task<QuoteAnswer> askQuote(std::shared_ptr<ChatCore> core, QString route, qint64 amount, ApiQuery query) {
  query.emplace_back(QStringLiteral("amount"), QString::number(amount));
  QuoteAnswer answer;
  try {
    const Json reply = co_await core->api().get(route, std::move(query));
    const Json* found = member(reply, "quote");
    // Thrown inside the try, so an answer without a quote object ends in `failure` just like a
    // failed request.
    if (!found || !found->is_object()) throw ApiException::unreadable(200);
    answer.quote = *found;
  } catch (const ApiException& error) {
    answer.failure = error.message();
  }
  co_return answer;
}

QLabel* _moneyNotice(QWidget* parent) {
  QLabel* notice = formText(zvFont(13), Zv::gold(), parent, QStringLiteral("zvMoneyNotice"));
  notice->hide();
  return notice;
}

// A null notice is accepted because notice_ stays null until addEnd() has run.
void _showMoneyNotice(QLabel* notice, const MoneyAttempt& attempt) {
  if (!notice) return;
  const QString text = moneyNotice(attempt.checking(), attempt.unknown());
  notice->setText(text);
  notice->setVisible(!text.isEmpty());
}

BrandButton* MoneySend::addEnd(QVBoxLayout* column, QWidget* form, const QString& label, const QString& buttonName,
                               Action press, QLabel* errorLine) {
  if (!errorLine) errorLine = formErrorLine(form);
  column->addWidget(errorLine);
  notice_ = _moneyNotice(form);
  column->addWidget(notice_);
  auto* button = new BrandButton(label, std::move(press), form);
  button->setObjectName(buttonName);
  column->addWidget(button);
  setEnd(errorLine, button);
  return button;
}

void MoneySend::show(const MoneyAttempt& attempt, const QString& label) const {
  _showMoneyNotice(notice_, attempt);
  FormSend::show(attempt.unknown() ? moneyCheckAgain() : label);
}

QCoro::Task<MoneyReply> MoneySend::post(MoneyAttempt attempt, std::shared_ptr<ChatCore> core, Json content) {
  // Read before `core` is moved into the sender, as the pointer is empty afterwards.
  const QString account = core->userId();
  MoneyAttempt::Sender send = MoneyAttempt::through(std::move(core), attempt.action());
  return post(std::move(attempt), account, std::move(send), std::move(content));
}

QCoro::Task<MoneyReply> MoneySend::post(MoneyAttempt attempt, QString account, MoneyAttempt::Sender send,
                                        Json content) {
  // This lives as long as the page: after the wait it is touched only while the page is there.
  const QPointer<ZvPage> page = page_;
  begin();
  // A copy, so the callback never reaches through `this`, which may be gone with the page when the
  // attempt calls it.
  const std::function<void()> redraw = redraw_;
  attempt.onChecking([page, redraw] {
    if (page) redraw();
  });
  MoneyReply sent;
  try {
    sent = co_await attempt.post(std::move(account), std::move(send), std::move(content));
  } catch (...) {
    // stop() works on this object, so it needs the page; the exception goes on to the caller
    // either way.
    if (page) stop();
    throw;
  }
  co_return sent;
}

// Done and an unknown end both call went(), a refusal does not. For example, a refusal with a
// message stops with that message and gives false, while an unknown end stops with an empty text,
// calls went() and also gives false.
bool MoneySend::end(const MoneyReply& sent) {
  if (sent.end == MoneyEnd::Done) {
    busy_ = false;
    went();
    return true;
  }
  const bool refused = sent.end == MoneyEnd::Refused;
  stop(refused ? sent.message : QString());
  // A payment whose end is not known went all the same: it is checked, never sent as a new one.
  if (!refused) went();
  return false;
}

}  // namespace zv
