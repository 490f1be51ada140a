#include "money/michango_pay.h"

#include "chat_core/chat_core.h"
#include "money/amounts.h"

namespace zv {

QCoro::Task<MoneyReply> payMichango(std::shared_ptr<ChatCore> core, MoneyAttempt attempt, Json content) {
  MoneyReply sent = co_await attempt.post(core, std::move(content));
  // What the reply carries is kept whether or not the form is still open.
  if (sent.end == MoneyEnd::Done) {
    keepBalance(*core, sent.reply);
    core->keepMichangoOf(sent.reply);
  }
  co_return sent;
}

}  // namespace zv
