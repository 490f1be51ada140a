/*
 * Turns two group requests, a shared bill and a Mchezo with dated rounds, into Michango records
 * with a card in the chat. Both handlers first check membership and input, then take an id, fill
 * the record, post the card, store the record and answer with it as the requester sees it. A
 * refusal therefore leaves neither a card nor a used id. Both run through runCreateOnce, so a
 * repeated reference makes no second card.
 */
#include "pesa_group_actions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>

#include "chat_world.h"
#include "dev_server.h"
#include "michango_actions.h"
#include "money_once.h"
#include "request_fields.h"
#include "side_world.h"

namespace zv::dev {
namespace {

// Upper limit for a bill and for a Mchezo share; it leaves ample room in 64 bits for a share times
// the number of members.
constexpr long long kPesaAmountMax = 999999999;

const std::map<std::string, std::string>& phoneNetworks() {
  static const std::map<std::string, std::string> networks = {
      {"mpesa", "M-Pesa"}, {"mixx", "Mixx by Yas"}, {"airtel", "Airtel Money"}, {"halopesa", "HaloPesa"}};
  return networks;
}

std::optional<std::chrono::year_month_day> dayOf(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  // `tail` catches text after the day: a fourth match means extra characters, so exactly three are
  // wanted.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  // Refuses days the calendar does not have, such as 2026-02-30.
  if (!day.ok()) return std::nullopt;
  return day;
}

// A list of distinct ids, each a member of the conversation; none for anything else.
std::optional<std::vector<std::string>> memberIds(const Json& body, const char* key, Conversation& conversation) {
  // A missing key or a value that is not a list gives none, while an empty list comes back as an
  // empty list, so callers test the size themselves.
  const auto it = body.find(key);
  if (it == body.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const Json& entry : *it) {
    // An entry that is not a string becomes empty and is refused by the same test as an empty id.
    // One bad or repeated id refuses the whole list.
    const std::string id = entry.is_string() ? entry.get<std::string>() : std::string();
    if (id.empty() || !seen.insert(id).second || !conversation.member(id)) return std::nullopt;
    ids.push_back(id);
  }
  return ids;
}

// Divides a bill equally between the requester and the chosen members and asks those members for
// their shares. The requester becomes organiser and may not be in the list, since they are counted
// separately.
Reply split(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = memberAccess(world, textAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  if (access.conversation->type == "direct") return Reply::fail("Bills are split in groups", 400);
  const std::string title = trimmed(textAt(body, "title"));
  if (title.empty()) return Reply::fail("Write what the bill was for.", 400);
  const std::optional<long long> total = wholeAt(body, "total");
  if (!total || *total < 1 || *total > kPesaAmountMax) return Reply::fail("Enter the total.", 400);
  const std::optional<std::vector<std::string>> members = memberIds(body, "members", *access.conversation);
  if (!members) return Reply::fail("Only members of this group can share the bill", 400);
  if (members->empty() || std::find(members->begin(), members->end(), request.user) != members->end())
    return Reply::fail("Choose who shares the bill with you.", 400);
  const auto network = phoneNetworks().find(textAt(body, "network"));
  if (network == phoneNetworks().end()) return Reply::fail("Choose a mobile money network", 400);
  const std::string number = trimmed(textAt(body, "number"));
  if (number.empty() || number.size() > 16)
    return Reply::fail("Enter the number you receive on, for example 0755 123 456.", 400);
  // The one added is the requester.
  const long long people = static_cast<long long>(members->size()) + 1;
  // Rounded up to a whole unit: 10,000 among 3 people is 3,333 with 1 left over, so the share is
  // 3,334.
  const long long share = *total / people + (*total % people ? 1 : 0);
  SideWorld& sides = sidesOf(world);
  Michango michango;
  michango.id = "mg" + std::to_string(++sides.lastMichangoId);
  michango.conversationId = access.conversation->id;
  michango.organiserId = request.user;
  michango.title = title;
  // Only the others are asked to pay: with two members at 3,334 the target is 6,668, and the
  // remaining 3,332 of the 10,000 falls to the organiser.
  michango.target = share * static_cast<long long>(members->size());
  michango.suggested = share;
  michango.pay = Json{{"network", network->first}, {"label", network->second}, {"number", number},
                      {"name", userName(world, request.user)}, {"phone", true}};
  // Each member starts with their share as a pledge.
  for (const std::string& id : *members) michango.pledges[id] = share;
  Json shared = Json::array();
  for (const std::string& id : *members) shared.push_back(id);
  michango.split = Json{{"total", *total}, {"share", share}, {"members", std::move(shared)}};
  // The card carries only the id, and its time becomes the record's creation time.
  const StoredMessage& card =
      chatsOf(world).addMessage(*access.conversation, request.user, "michango", Json{{"id", michango.id}}.dump());
  michango.createdAt = card.createdAt;
  // `michango` is moved from here, so the reply is built from the stored record.
  Michango& kept = sides.michango[michango.id] = std::move(michango);
  return michangoReply(world, kept, request.user);
}

// Starts a Mchezo in which the members listed in `order` collect in turn, one round each. The
// organiser need not be in the list.
Reply upatuCreate(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = memberAccess(world, textAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  if (access.conversation->type == "direct") return Reply::fail("A Mchezo is started in a group", 400);
  const std::string title = trimmed(textAt(body, "title"));
  if (title.empty()) return Reply::fail("Give the Mchezo a name.", 400);
  const std::optional<long long> amount = wholeAt(body, "amount");
  if (!amount || *amount < 1 || *amount > kPesaAmountMax) return Reply::fail("Enter how much each person pays.", 400);
  const std::string every = textAt(body, "every");
  if (every != "monthly" && every != "weekly") return Reply::fail("every must be monthly or weekly", 400);
  const std::string start = textAt(body, "start");
  // Checked here because roundDate gives an empty text for a date it cannot read.
  if (!dayOf(start)) return Reply::fail("start must be a date such as 2026-03-05", 400);
  std::optional<std::vector<std::string>> order = memberIds(body, "order", *access.conversation);
  if (!order) return Reply::fail("Only members of this group can take part", 400);
  if (order->size() < 2) return Reply::fail("A Mchezo needs at least 2 members.", 400);
  const std::optional<bool> draw = flagAt(body, "draw");
  // The draw shuffles the list before rounds and dates are given out, so both follow the drawn
  // order. Without it the order sent is kept.
  if (draw.value_or(false)) {
    std::mt19937 shuffler{std::random_device{}()};
    std::shuffle(order->begin(), order->end(), shuffler);
  }
  SideWorld& sides = sidesOf(world);
  Michango michango;
  michango.id = "mg" + std::to_string(++sides.lastMichangoId);
  michango.kind = "upatu";
  michango.conversationId = access.conversation->id;
  michango.organiserId = request.user;
  michango.title = title;
  michango.suggested = *amount;
  // May be null, in which case the number to pay to is left empty.
  const User* organiser = world.userById(request.user);
  michango.pay = Json{{"network", "mpesa"}, {"label", "M-Pesa"}, {"number", organiser ? organiser->phone : std::string()},
                      {"name", userName(world, request.user)}, {"phone", true}};
  Json rounds = Json::array();
  // The first member gets round 1 on the start date itself, the next one a week or a month later.
  for (std::size_t i = 0; i < order->size(); ++i) {
    const std::string& id = (*order)[i];
    rounds.push_back(Json{{"user_id", id}, {"name", userName(world, id)}, {"round", static_cast<long long>(i) + 1},
                          {"date", roundDate(start, every == "weekly", static_cast<long long>(i))},
                          {"done", false}, {"started", false}});
    // Automatic payment starts off for everyone in the order.
    michango.autopay[id] = false;
  }
  michango.upatu = Json{{"title", title}, {"amount", *amount}, {"every", every}, {"round", 1},
                        {"status", "running"}, {"order", std::move(rounds)}};
  const StoredMessage& card =
      chatsOf(world).addMessage(*access.conversation, request.user, "michango", Json{{"id", michango.id}}.dump());
  michango.createdAt = card.createdAt;
  Michango& kept = sides.michango[michango.id] = std::move(michango);
  return michangoReply(world, kept, request.user);
}

// Each with a `client_ref`: one card per reference, as a group or a channel (a Mchezo drawn again
// keeps its first order).
Reply splitOnce(World& world, const Request& request) { return runCreateOnce(world, request, split); }
Reply upatuCreateOnce(World& world, const Request& request) { return runCreateOnce(world, request, upatuCreate); }

}  // namespace

// Gives the date `steps` weeks or months after `start`. Callers pass the original start and not
// the previous round's date, so a shortened month does not shift later rounds: from 2026-01-31,
// step 1 gives 2026-02-28 and step 2 gives 2026-03-31.
std::string roundDate(const std::string& start, bool weekly, long long steps) {
  using namespace std::chrono;
  const std::optional<year_month_day> first = dayOf(start);
  if (!first) return {};
  year_month_day day = *first;
  if (weekly) {
    // Goes through a plain count of days, so weeks cross month ends: 2026-02-26 plus one week is
    // 2026-03-05.
    day = year_month_day{sys_days{*first} + days{7 * steps}};
  } else {
    // Adding months keeps the day number, which may not exist in the new month; the next line then
    // takes that month's last day.
    day = *first + months{steps};
    if (!day.ok()) day = year_month_day{year_month_day_last{day.year(), month_day_last{day.month()}}};
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

// Registered through plain handleAll because these cards move no money, so the books need no
// check; the once-only rule comes from the two wrappers.
void installPesaGroupActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"michango_split", splitOnce},
      {"michango_upatu_create", upatuCreateOnce},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
