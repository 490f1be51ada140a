#include "money/attempt.h"

#include <QCryptographicHash>
#include <QHash>

#include "base/guard.h"
#include "net/api.h"
#include "chat_core/chat_core.h"
#include "base/lang.h"
#include "money/amounts.h"

namespace zv {

struct MoneyAttempt::State {
  QString action;
  Json content;  // of the open attempt
  QString ref;   // "" while no attempt is open
  bool sending = false;
  bool unknown = false;
  std::function<void()> checking;
};

namespace {

// The references of the attempts still open, by account, action and content: a form opened again for
// the same payment after a lost answer sends the same reference, in this session or after signing in
// again. Sign-out keeps them: an end not known then is still not known.
QHash<QByteArray, QString>& openRefs() {
  static QHash<QByteArray, QString> refs;
  return refs;
}

QByteArray contentKey(const QString& account, const QString& action, const Json& content) {
  return QCryptographicHash::hash(account.toUtf8() + '\n' + action.toUtf8() + '\n' + dumpJson(content),
                                  QCryptographicHash::Sha256);
}

// `checking`: the send asks after an attempt whose end is not known.
QCoro::Task<MoneyReply> sendOnce(MoneyAttempt::Sender send, Json body, bool checking) {
  MoneyReply result;
  try {
    result.reply = co_await send(std::move(body));
    result.end = MoneyEnd::Done;
  } catch (const ApiException& error) {
    const bool unknown = endUnknown(error) || (checking && error.signIn());
    result.end = unknown ? MoneyEnd::Unknown : MoneyEnd::Refused;
    result.message = error.message();
  } catch (...) {
    // Not the server's answer: the body may have gone.
    logException(std::current_exception());
    result.end = MoneyEnd::Unknown;
    result.message = ApiException::failed(std::nullopt, 0).message();
  }
  co_return result;
}

}  // namespace

bool endUnknown(const ApiException& error) {
  return !error.signIn() && (error.status() == 0 || error.status() >= 500 || error.unreadAnswer());
}

QString moneyNotice(bool checking, bool unknown) {
  if (checking)
    return zv::tr("The answer was lost on the way. Checking whether it went through…",
                  "Jibu limepotea njiani. Tunaangalia kama limepita…");
  if (unknown)
    return zv::tr("We do not know yet whether it went through: the answer was lost. Check again before you try anew.",
                  "Bado hatujui kama limepita: jibu limepotea. Angalia tena kabla ya kujaribu upya.");
  return {};
}

QString moneyCheckAgain() { return zv::tr("Check again", "Angalia tena"); }

QString withAmountSent(const QString& usual, const MoneyReply& done, const std::optional<qint64>& typed) {
  const qint64 sent = moneyAt(done.content, "amount");
  if (typed == sent) return usual;
  return usual + QLatin1Char(' ') + zv::tr(tsh(sent) + " went through.", tsh(sent) + " imepita.");
}

MoneyAttempt::MoneyAttempt(QString action) : state_(std::make_shared<State>()) { state_->action = std::move(action); }

const QString& MoneyAttempt::action() const { return state_->action; }
bool MoneyAttempt::sending() const { return state_->sending; }
bool MoneyAttempt::unknown() const { return state_->unknown; }
bool MoneyAttempt::checking() const { return state_->sending && state_->unknown; }
const Json& MoneyAttempt::content() const { return state_->content; }
const QString& MoneyAttempt::ref() const { return state_->ref; }

void MoneyAttempt::onChecking(std::function<void()> checking) { state_->checking = std::move(checking); }

QCoro::Task<MoneyReply> MoneyAttempt::post(std::shared_ptr<ChatCore> core, Json content) {
  const QString action = state_->action;
  const QString account = core->userId();
  Sender send = [core = std::move(core), action](Json body) { return core->api().post(action, std::move(body)); };
  return post(account, std::move(send), std::move(content));
}

QCoro::Task<MoneyReply> MoneyAttempt::post(QString account, Sender send, Json content) {
  // The state is held here: the owner may be gone when an answer comes.
  const std::shared_ptr<State> state = state_;
  if (!state->unknown) {
    state->content = std::move(content);
    QString& ref = openRefs()[contentKey(account, state->action, state->content)];
    if (ref.isEmpty()) ref = clientRef();
    state->ref = ref;
  }
  Json body = state->content;
  body["client_ref"] = state->ref;
  state->sending = true;
  MoneyReply result = co_await sendOnce(send, body, state->unknown);
  if (result.end == MoneyEnd::Unknown && !state->unknown) {
    state->unknown = true;
    if (state->checking) {
      try {
        state->checking();
      } catch (...) {
        logException(std::current_exception());
      }
    }
    result = co_await sendOnce(send, body, true);
  }
  state->sending = false;
  result.content = state->content;
  state->unknown = result.end == MoneyEnd::Unknown;
  if (!state->unknown) {
    openRefs().remove(contentKey(account, state->action, state->content));
    state->ref.clear();
  }
  co_return result;
}

}  // namespace zv
