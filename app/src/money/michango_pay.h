#pragma once
// Paying towards a Michango: from the wallet (`wallet_pay`), by a prompt to a phone (`michango_pay`),
// by an automatic transfer (`transfer_start`), or by telling the organiser of a payment made
// (`michango_claim`). Each goes through a money attempt, so it is done once.
#include <memory>

#include <qcoro/qcorotask.h>

#include "money/attempt.h"

namespace zv {

class ChatCore;

// Posts the content through the attempt (a copy shares its state); a done reply's numeric `balance`
// becomes me's wallet and its `michango` record is kept. A reply lacking either still tells that the
// payment went through.
QCoro::Task<MoneyReply> payMichango(std::shared_ptr<ChatCore> core, MoneyAttempt attempt, Json content);

}  // namespace zv
