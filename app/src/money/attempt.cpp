#include "money/attempt.h"

#include <QCryptographicHash>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "base/guard.h"
#include "net/api.h"
#include "chat_core/chat_core.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/open_refs.h"

namespace zv {

struct MoneyAttempt::State {
  QString action;
  Json content;  // of the open attempt
  QString ref;   // "" while no attempt is open
  QByteArray key;  // the open attempt's key among the account's kept references
  bool earlier = false;  // the reference was kept from an earlier attempt
  bool sending = false;
  bool unknown = false;
  std::function<void()> checking;
};

namespace {

// The lists whose order means something in their action; every other list of a content is a set.
bool listKeepsItsOrder(const QString& action, std::string_view member) {
  return action == QLatin1String("michango_upatu_create") && member == "order";  // the payout order
}

// A value in one written form: object members by name, and the items of a set by their own form.
Json oneForm(const QString& action, const Json& value, std::string_view member = {}) {
  if (value.is_object()) {
    std::vector<std::string_view> names;
    names.reserve(value.size());
    for (const auto& [name, item] : value.items()) names.push_back(name);
    std::sort(names.begin(), names.end());
    Json out = Json::object();
    for (const std::string_view name : names) out[std::string(name)] = oneForm(action, value.at(std::string(name)), name);
    return out;
  }
  if (!value.is_array()) return value;
  std::vector<std::pair<QByteArray, Json>> items;
  items.reserve(value.size());
  for (const Json& item : value) {
    Json formed = oneForm(action, item);
    items.emplace_back(dumpJson(formed), std::move(formed));
  }
  if (!listKeepsItsOrder(action, member))
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::array();
  for (auto& item : items) out.push_back(std::move(item.second));
  return out;
}

QByteArray hashKey(const QString& account, const QString& action, const QByteArray& content) {
  return QCryptographicHash::hash(account.toUtf8() + '\n' + action.toUtf8() + '\n' + content, QCryptographicHash::Sha256);
}

// The key of one attempt: the same payment names the same key, whatever order its form was filled in.
QByteArray contentKey(const QString& account, const QString& action, const Json& content) {
  return hashKey(account, action, dumpJson(oneForm(action, content)));
}

// The key an attempt had while contents were hashed as the form built them; a reference kept under it
// is still found for the day it lives.
QByteArray builtKey(const QString& account, const QString& action, const Json& content) {
  return hashKey(account, action, dumpJson(content));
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

// The amount of a done attempt: the one sent, else the one the server's reply names (a payout request
// sends none); none when neither has one.
std::optional<qint64> amountDone(const MoneyReply& done) {
  for (const char* key : {"amount", "total"})
    if (const std::optional<qint64> sent = amountIn(done.content, key); sent && *sent > 0) return sent;
  const Json* payout = member(done.reply, "payout");
  const std::optional<qint64> paid = payout ? amountIn(*payout, "amount") : std::nullopt;
  if (paid && *paid > 0) return paid;
  return std::nullopt;
}

// A done answer to a reference kept from an earlier attempt: that attempt, told as what its action does,
// with its amount when one is known.
QString earlierDone(const MoneyReply& done) {
  const std::optional<qint64> amount = amountDone(done);
  const QString sum = amount ? tsh(*amount) : QString();
  // The amount after a word, in English and in the Swahili of the word's class ("ya", "la", "wa").
  const auto of = [&](const char* english) { return amount ? QLatin1String(english) + sum : QString(); };
  const QString& action = done.action;
  if (action == QLatin1String("shop_order_place"))
    return zv::tr("Your earlier order" + of(" of ") + " reached the shop. Nothing more was ordered.",
                  "Oda yako ya awali" + of(" ya ") + " imefika dukani. Hakuna kilichoagizwa zaidi.");
  if (action == QLatin1String("wallet_withdraw"))
    return zv::tr("Your earlier withdrawal" + of(" of ") + " went through. Nothing more was taken out.",
                  "Utoaji wako wa awali" + of(" wa ") + " umepita. Hakuna kilichotolewa zaidi.");
  if (action == QLatin1String("michango_payout"))
    return zv::tr("Your earlier payout request" + of(" of ") + " was received. Nothing more was asked for.",
                  "Ombi lako la awali la malipo" + of(" ya ") + " limepokelewa. Hakuna kilichoombwa zaidi.");
  if (action == QLatin1String("shop_debt_new"))
    return zv::tr("Your earlier debt record" + of(" of ") + " was sent. Nothing more was recorded.",
                  "Deni lako la awali" + of(" la ") + " limetumwa. Hakuna kilichoandikwa zaidi.");
  // A payment made outside the app, written down: by the organiser, by a member to confirm, or by a shop.
  if (action == QLatin1String("michango_add") || action == QLatin1String("michango_claim") ||
      action == QLatin1String("shop_debt_cash"))
    return zv::tr("Your earlier record of a payment" + of(" of ") + " was saved. Nothing more was recorded.",
                  "Kumbukumbu yako ya awali ya malipo" + of(" ya ") + " imehifadhiwa. Hakuna kilichoandikwa zaidi.");
  return zv::tr("Your earlier payment" + of(" of ") + " went through. Nothing more was paid.",
                "Malipo yako ya awali" + of(" ya ") + " yamepita. Hakuna kilicholipwa zaidi.");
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

QString doneText(const QString& usual, const MoneyReply& done) { return done.earlier ? earlierDone(done) : usual; }

QString withAmountSent(const QString& usual, const MoneyReply& done, const std::optional<qint64>& typed) {
  if (done.earlier) return earlierDone(done);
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

MoneyAttempt::Sender MoneyAttempt::through(std::shared_ptr<ChatCore> core, QString action) {
  return [core = std::move(core), action = std::move(action)](Json body) { return core->api().post(action, std::move(body)); };
}

QCoro::Task<MoneyReply> MoneyAttempt::post(std::shared_ptr<ChatCore> core, Json content) {
  const QString account = core->userId();
  return post(account, through(std::move(core), state_->action), std::move(content));
}

QCoro::Task<MoneyReply> MoneyAttempt::post(QString account, Sender send, Json content) {
  // The state is held here: the owner may be gone when an answer comes.
  const std::shared_ptr<State> state = state_;
  state->sending = true;
  if (!state->unknown) {
    // The same content of an attempt still open (from another form, or a run before this one) takes
    // its reference; a new one is kept with the account before the request leaves.
    state->content = std::move(content);
    state->key = contentKey(account, state->action, state->content);
    co_await readOpenRefs(account);
    const OpenRef open = openRefFor(account, state->key, builtKey(account, state->action, state->content));
    state->ref = open.ref;
    state->earlier = open.earlier;
    if (!open.earlier) co_await saveOpenRefs(account);
  }
  Json body = state->content;
  body["client_ref"] = state->ref;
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
  result.action = state->action;
  result.content = state->content;
  result.earlier = state->earlier;
  state->unknown = result.end == MoneyEnd::Unknown;
  if (!state->unknown) {
    dropOpenRef(account, state->key);
    state->ref.clear();
    state->earlier = false;
  }
  co_return result;
}

}  // namespace zv
