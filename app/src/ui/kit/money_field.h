#pragma once
// The money parts of a form: the quote rows under the amount, the line that tells a payment whose end
// is not known yet, and the send of a money attempt with the form's busy main button and error line.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "money/attempt.h"
#include "net/api.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"

class QLabel;
class QVBoxLayout;

namespace zv {

class ChatCore;

// A rounded panel of one colour, named so that its style sheet reaches it alone.
QWidget* roundedPanel(const char* name, const QColor& fill, QWidget* parent);

// One line of a quote: label, value, and whether it is the line that matters most.
struct QuoteRow {
  QString label;
  QString value;
  bool emphasis = false;
};
QWidget* _quoteBox(const std::vector<QuoteRow>& rows, QWidget* parent = nullptr);

// The place of the quote rows in a form: empty until it is given rows, each call replaces them.
class QuoteSlot : public QWidget {
 public:
  explicit QuoteSlot(QWidget* parent = nullptr);
  // No rows leave the slot empty.
  void showRows(const std::vector<QuoteRow>& rows);
  // The box of the rows shown, or null.
  QWidget* box() const { return box_; }

 private:
  QWidget* box_ = nullptr;
};

// The server's fee quote for an amount: the `quote` object of the route's answer, else the failure's
// text (an answer without one is unreadable). `query` goes before the amount.
struct QuoteAnswer {
  std::optional<Json> quote;
  QString failure;
};
QCoro::Task<QuoteAnswer> askQuote(std::shared_ptr<ChatCore> core, QString route, qint64 amount, ApiQuery query = {});

// The line of a money form that tells a payment whose end is not known yet (checking, or "check
// again"), in gold; hidden while there is nothing to tell. `_showMoneyNotice` sets it from the attempt.
QLabel* _moneyNotice(QWidget* parent = nullptr);
void _showMoneyNotice(QLabel* notice, const MoneyAttempt& attempt);

// A page's money sends: the form's send with the notice of a payment whose end is not known yet.
class MoneySend : public FormSend {
 public:
  using FormSend::FormSend;

  // Puts the error line (`errorLine`, or the form's usual one), the notice and the main button at the
  // end of the column, and keeps them to draw on.
  BrandButton* addEnd(QVBoxLayout* column, QWidget* form, const QString& label, const QString& buttonName,
                      Action press, QLabel* errorLine = nullptr);
  // Draws the error, the notice of the attempt, and the button: "check again" while the attempt's end is
  // not known, else `label`; busy while a send is on its way.
  void show(const MoneyAttempt& attempt, const QString& label) const;

  // Makes the form busy with no error and posts the content as the attempt. The form stays busy after a
  // done end until end() is called, so what the page does with a done payment happens before the button
  // can send again; a throw ends busy.
  QCoro::Task<MoneyReply> post(MoneyAttempt attempt, std::shared_ptr<ChatCore> core, Json content);
  // The same through `send` for the account with the user id `account`: a request that does more than
  // post (keeps the record the reply carries, syncs), such as the engine's.
  QCoro::Task<MoneyReply> post(MoneyAttempt attempt, QString account, MoneyAttempt::Sender send, Json content);
  // The send is over: busy ends; a refusal shows its text, an unknown end leaves the telling to the
  // notice. Redraws and gives false unless the end is done (then the page draws what follows).
  bool end(const MoneyReply& sent);

 private:
  QLabel* notice_ = nullptr;
};

}  // namespace zv
