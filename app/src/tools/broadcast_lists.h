#pragma once
// The user's broadcast lists: named sets of up to 100 people, kept on the server with the tool data.
// Every change goes to the server first, then the held lists follow, sorted by name, and the tool
// data shows them too. Also what a broadcast's start reply means and how its outcome is told.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

class ChatCore;

struct BroadcastList {
  QString id;
  QString name;
  QStringList users;  // user ids, in the order they were picked
};

class BroadcastLists {
 public:
  static constexpr int kMostPeople = 100;
  static constexpr int kNameMax = 40;

  // Always asks the server for the tool data again; the lists in the server's order.
  static QCoro::Task<std::vector<BroadcastList>> load(std::shared_ptr<ChatCore> core);
  // Saves a list (a new one when there is no id); throws the ApiException of a refusal.
  static QCoro::Task<> save(std::shared_ptr<ChatCore> core, std::optional<QString> id, QString name,
                            QStringList users);
  static QCoro::Task<> remove(std::shared_ptr<ChatCore> core, QString id);

  static const std::vector<BroadcastList>& list();
  // The last load's tool data said ready.
  static bool ready();
  // A record from a server map: ids and users as texts, a missing name "".
  static BroadcastList _copy(const Json& map);
  // Sorts the lists by name regardless of case and writes them into the tool data.
  static void _changed();
  // Forgets the lists (tests).
  static void clear();
};

// What a `tool_broadcast_start` reply names: the chats to send to and how many members it left out.
// A `convs` that is no list counts as none, a `skipped` that is no number as 0.
struct BroadcastStart {
  QStringList convs;
  int skipped = 0;
};
BroadcastStart readBroadcastStart(const Json& reply);

// "1 person" for one, else "<n> people".
QString _broadcastPeople(int n);
// The short-bar summary of a finished broadcast.
QString broadcastSummary(int sent, int failed, int skipped);

}  // namespace zv
