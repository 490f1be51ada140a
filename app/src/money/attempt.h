#pragma once
// Requests that move or record money, sent so that the money moves exactly once. Each carries a
// `client_ref` that names one attempt of one content (payer, payee or target, amount, note, source):
// the same content sent again before its end is known carries the same reference, which the server
// answers from its record without acting again; other content is a new attempt, and so is the next
// send once an end is known (done, or refused). Content is compared in one written form: the order its
// members were filled in, and the order of a list that is a set (order lines, ticked members), count
// for nothing; a list whose order means something (a Mchezo's payout order) counts as it stands.
//
// After a lost answer (no connection once the body may have gone, a 5xx, an answer that cannot be
// read, any failure that is not the server's) the end is unknown: the same body is sent once more at
// once to find out. While it stays unknown, every send of the attempt sends that same body again,
// whatever the form holds now, so checking can never move money twice. A check that meets "sign in
// again" leaves the end unknown: the server did not look.
//
// The reference of an attempt whose end is unknown is kept with the account (open_refs.h), written
// before its request leaves: after signing out and in again, or a restart, the same content sends the
// same reference for a day, and a done answer to it is that earlier attempt, not a new one.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

class ApiException;
class ChatCore;

enum class MoneyEnd {
  Done,     // the server said yes: the money moved or the record was made
  Refused,  // the server said no: nothing moved
  Unknown,  // the answer was lost after the request may have reached the server
};

// A failure that leaves open whether the server acted.
bool endUnknown(const ApiException& error);

struct MoneyReply {
  MoneyEnd end = MoneyEnd::Unknown;
  QString action;   // the server action the attempt went to
  Json reply;       // the server's reply, when done
  Json content;     // what was sent (without the reference): what a done reply is about
  QString message;  // the refusal's text, or the failure of the lost answer
  bool earlier = false;  // the reference was kept from an earlier attempt: a done end is that payment
};

// The line a form shows while its attempt's end is unknown: checking, or not known yet; "" otherwise.
QString moneyNotice(bool checking, bool unknown);
// The label of the button that sends the unknown attempt again.
QString moneyCheckAgain();
// `usual`, or, for a done answer to a reference kept from an earlier attempt, that that attempt went
// through (in the words of its action: a payment, an order, a record, a request), with its amount.
QString doneText(const QString& usual, const MoneyReply& done);
// The text that tells a done payment (the earlier payment's, for an earlier attempt): `usual`, followed
// by the amount that went through when the form now holds another one (a check sends what was sent
// before the form changed).
QString withAmountSent(const QString& usual, const MoneyReply& done, const std::optional<qint64>& typed);

class MoneyAttempt {
 public:
  using Sender = std::function<QCoro::Task<Json>(Json body)>;

  // `action`: the server action the attempts go to.
  explicit MoneyAttempt(QString action);

  // Posts each body to `action` through the core's server client.
  static Sender through(std::shared_ptr<ChatCore> core, QString action);

  // Runs when a lost answer is being checked, so the form can say so. Set apart from post(): a
  // callback made inside a co_await expression is destroyed twice by GCC 12.
  void onChecking(std::function<void()> checking);
  // Posts the content with its reference through the core's server client (or through `send` for the
  // account with the user id `account`), and tells how it ended. Never fails: whatever goes wrong ends
  // the send.
  QCoro::Task<MoneyReply> post(std::shared_ptr<ChatCore> core, Json content);
  QCoro::Task<MoneyReply> post(QString account, Sender send, Json content);

  const QString& action() const;
  // A send is on its way.
  bool sending() const;
  // The last send's end is not known: the next send checks it.
  bool unknown() const;
  // A lost answer is being checked right now.
  bool checking() const;
  // The content of the open attempt (none when no attempt is open).
  const Json& content() const;
  // The reference of the open attempt; "" when none is open.
  const QString& ref() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zv
