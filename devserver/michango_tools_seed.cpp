/*
 * Builds a running Mchezo directly in the server's stored state, with no request behind it.
 * addMchezo lays out the rounds with their dates, posts the chat card and stores the record under
 * a new id; seedMichangoToolsDemo calls it for the first group that fits and then changes the
 * stored record in place. The money it seeds is also booked as incoming, which keeps the books
 * balanced.
 */
#include "michango_tools_seed.h"

#include <QDate>

#include "chat_world.h"
#include "michango_actions.h"
#include "money_once.h"
#include "request_fields.h"
#include "side_world.h"

namespace zv::dev {

std::string addMchezo(World& world, const std::string& conversationId, const std::string& organiserId,
                      const std::string& title, long long amount, const std::string& every,
                      const std::vector<std::string>& members, const std::string& firstDate, long long round) {
  SideWorld& sides = sidesOf(world);
  ChatWorld& chats = chatsOf(world);
  auto conversation = chats.conversations.find(conversationId);
  // An unknown conversation gives an empty id, before the id counter moves or anything is stored.
  if (conversation == chats.conversations.end()) return {};
  Michango michango;
  michango.id = "mg" + std::to_string(++sides.lastMichangoId);
  michango.kind = "upatu";
  michango.conversationId = conversationId;
  michango.organiserId = organiserId;
  michango.title = title;
  michango.suggested = amount;
  michango.pay = Json{{"network", "mpesa"}, {"label", "M-Pesa"}, {"number", "0712 000 001"}, {"phone", true}};
  Json order = Json::array();
  const QDate first = QDate::fromString(QString::fromStdString(firstDate), Qt::ISODate);
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Rounds count from 1: with `round` 2, round 1 is done, round 2 has started and round 3 is
    // neither.
    const long long n = static_cast<long long>(i) + 1;
    // Counted from the first date, so the third weekly round falls 14 days after it. Anything but
    // "weekly" steps by months.
    const QDate day = every == "weekly" ? first.addDays(7 * static_cast<qint64>(i)) : first.addMonths(static_cast<int>(i));
    order.push_back(Json{{"user_id", members[i]},
                         {"name", userName(world, members[i])},
                         {"round", n},
                         {"date", day.toString(Qt::ISODate).toStdString()},
                         {"done", n < round},
                         {"started", n == round}});
  }
  michango.upatu = Json{{"title", title}, {"amount", amount}, {"every", every}, {"round", round},
                        {"status", "running"},  {"order", std::move(order)}};
  const StoredMessage& card =
      chats.addMessage(conversation->second, organiserId, "michango", Json{{"id", michango.id}}.dump());
  michango.createdAt = card.createdAt;
  michango.stamp = chats.tick();
  // Copied now because the next line moves the record, its id included, into the map.
  const std::string id = michango.id;
  sides.michango[id] = std::move(michango);
  return id;
}

void seedMichangoToolsDemo(World& world, const std::vector<SeedPerson>& people) {
  if (people.size() < 3) return;
  const std::string& neema = people[0].userId;
  const std::string& baraka = people[1].userId;
  const std::string& zawadi = people[2].userId;
  ChatWorld& chats = chatsOf(world);
  for (auto& [id, conversation] : chats.conversations) {
    if (conversation.type != "group" || conversation.title != "Familia" || !conversation.member(baraka)) continue;
    // A start one week back puts round 2, the running one, on today.
    const std::string first = QDate::currentDate().addDays(-7).toString(Qt::ISODate).toStdString();
    const std::string mchezo =
        addMchezo(world, id, neema, "Mchezo wa Familia", 10000, "weekly", {zawadi, neema, baraka}, first, 2);
    Michango& kept = sidesOf(world).michango[mchezo];
    kept.tovirex = true;
    kept.held = 25000;
    kept.available = 25000;
    // booksOf counts `available` as kept money, so the same 25,000 must come in or the books would
    // be 25,000 apart.
    moneyCameIn(world, kept.available);
    addContribution(world, kept, zawadi, 10000, "tovirex", "confirmed");
    kept.pledges[baraka] = 10000;
    kept.autopay[zawadi] = true;
    return;
  }
}

}  // namespace zv::dev
