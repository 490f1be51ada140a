/*
 * Keeps the broadcast lists in one process-wide store and mirrors them as JSON in the tool data. A
 * load replaces the store with what the server's tool data holds, in the order received. Saving
 * and removing post to the server first and edit the store after the reply, so a post that throws
 * leaves the store as it was; both then go through the same step that sorts and rewrites the tool
 * data. Two free functions read a broadcast's start reply and word its outcome.
 */
#include "tools/broadcast_lists.h"

#include <algorithm>
#include <cmath>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "tools/tools.h"

namespace zv {
namespace {

struct BroadcastStore {
  std::vector<BroadcastList> lists;
  bool ready = false;
};

BroadcastStore& broadcastStore() {
  static BroadcastStore store;
  return store;
}

QString broadcastIdText(const Json& value) { return valueText(value).value_or(QString()); }

Json broadcastJson(const BroadcastList& list) {
  Json users = Json::array();
  for (const QString& user : list.users) users.push_back(user.toStdString());
  return Json{{"id", list.id.toStdString()}, {"name", list.name.toStdString()}, {"users", std::move(users)}};
}

}  // namespace

BroadcastList BroadcastLists::_copy(const Json& map) {
  BroadcastList list;
  if (!map.is_object()) return list;
  if (const auto id = map.find("id"); id != map.end()) list.id = broadcastIdText(*id);
  if (const auto name = map.find("name"); name != map.end() && !name->is_null()) list.name = broadcastIdText(*name);
  if (const auto users = map.find("users"); users != map.end() && users->is_array())
    for (const Json& user : *users) list.users << broadcastIdText(user);
  return list;
}

QCoro::Task<std::vector<BroadcastList>> BroadcastLists::load(std::shared_ptr<ChatCore> core) {
  const Json boot = co_await Tools::boot(core, true);
  std::vector<BroadcastList> lists;
  // A reply that is no object takes the same end() that the next check compares with, so it ends
  // as an empty list instead of an error.
  const auto listed = boot.is_object() ? boot.find("lists") : boot.end();
  if (listed != boot.end() && listed->is_array())
    for (const Json& entry : *listed)
      if (entry.is_object()) lists.push_back(_copy(entry));
  broadcastStore().lists = std::move(lists);
  // The flag comes from the same reply as the lists, so an empty store with ready set means the
  // user has none, while ready unset means the data is not there yet.
  broadcastStore().ready = Tools::isReady(boot);
  std::vector<BroadcastList> taken = broadcastStore().lists;  // a copy: GCC 12 may move what co_return names
  co_return taken;
}

QCoro::Task<> BroadcastLists::save(std::shared_ptr<ChatCore> core, std::optional<QString> id, QString name,
                                   QStringList users) {
  Json body = Json::object();
  body["id"] = id.value_or(QString()).toStdString();
  body["name"] = name.toStdString();
  Json members = Json::array();
  for (const QString& user : users) members.push_back(user.toStdString());
  body["users"] = std::move(members);
  const Json reply = co_await core->api().post(QStringLiteral("tool_list_save"), std::move(body));
  // The store is looked up after the wait, because a load or another change may have replaced the
  // vector while the request was under way; an iterator found earlier could dangle.
  auto& lists = broadcastStore().lists;
  const auto held = id ? std::find_if(lists.begin(), lists.end(), [&](const BroadcastList& l) { return l.id == *id; })
                       : lists.end();
  // Without an id, or with one the store does not hold, the list is added as a new record under
  // the id the server gave. A reply without an id leaves that record's id empty.
  if (held != lists.end()) {
    held->name = name;
    held->users = users;
  } else {
    BroadcastList made;
    made.id = reply.is_object() && reply.contains("id") ? broadcastIdText(reply["id"]) : QString();
    made.name = name;
    made.users = users;
    std::vector<BroadcastList> grown = lists;
    grown.push_back(std::move(made));
    lists = std::move(grown);
  }
  _changed();
}

QCoro::Task<> BroadcastLists::remove(std::shared_ptr<ChatCore> core, QString id) {
  Json body = Json::object();
  body["id"] = id.toStdString();
  co_await core->api().post(QStringLiteral("tool_list_delete"), std::move(body));
  std::erase_if(broadcastStore().lists, [&](const BroadcastList& list) { return list.id == id; });
  _changed();
}

void BroadcastLists::_changed() {
  auto& lists = broadcastStore().lists;
  // Names equal apart from case count as ties, and the stable sort keeps ties in their present
  // order, so "Family" and "family" do not swap places from one change to the next.
  std::stable_sort(lists.begin(), lists.end(), [](const BroadcastList& a, const BroadcastList& b) {
    return a.name.toLower() < b.name.toLower();
  });
  Json out = Json::array();
  for (const BroadcastList& list : lists) out.push_back(broadcastJson(list));
  Tools::data()["lists"] = std::move(out);
}

const std::vector<BroadcastList>& BroadcastLists::list() { return broadcastStore().lists; }

bool BroadcastLists::ready() { return broadcastStore().ready; }

void BroadcastLists::clear() { broadcastStore() = BroadcastStore{}; }

BroadcastStart readBroadcastStart(const Json& reply) {
  BroadcastStart start;
  if (!reply.is_object()) return start;
  if (const auto convs = reply.find("convs"); convs != reply.end() && convs->is_array())
    for (const Json& conv : *convs) {
      // An entry that gives no text is dropped, so convs never holds an empty id.
      const QString id = broadcastIdText(conv);
      if (!id.isEmpty()) start.convs << id;
    }
  if (const auto skipped = reply.find("skipped"); skipped != reply.end() && skipped->is_number()) {
    // 2.7 becomes 2, and 0.4 or -3 becomes 0. The upper bound also keeps the value inside the
    // range of int, where the conversion is defined.
    const double value = skipped->get<double>();
    // Cut to a whole number; nonsense (negative, not finite, huge) counts as none.
    if (std::isfinite(value) && value > 0 && value < 1e9) start.skipped = int(std::trunc(value));
  }
  return start;
}

QString _broadcastPeople(int n) {
  if (n == 1) return zv::tr("1 person", "Mtu 1");
  return zv::tr(QString::number(n) + " people", "Watu " + QString::number(n));
}

QString broadcastSummary(int sent, int failed, int skipped) {
  const QString s = QString::number(sent);
  // The total counts everyone the broadcast was meant for: 3 sent, 1 failed and 2 skipped reads
  // "Sent to 3 of 6". With neither failed nor skipped people the shorter wording below is used,
  // also for 0.
  if (failed > 0 || skipped > 0) {
    const QString total = QString::number(sent + failed + skipped);
    return zv::tr("Sent to " + s + " of " + total +
                      ". The others have not written to you yet, or it could not reach them.",
                  "Imetumwa kwa " + s + " kati ya " + total + ". Wengine bado hawajakuandikia, au haikuwafikia.");
  }
  if (sent == 1) return zv::tr("Sent to 1 person", "Imetumwa kwa mtu 1");
  return zv::tr("Sent to " + s + " people", "Imetumwa kwa watu " + s);
}

}  // namespace zv
