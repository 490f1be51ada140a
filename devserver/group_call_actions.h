#pragma once
// The fake server's group calls: one running call per group chat, its members in the order they came,
// and the sealed offers and answers queued for each recipient behind their cursor. A call ends when its
// last member leaves.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world.h"

namespace zv::dev {

class DevServer;

struct GroupSignal {
  long long id = 0;
  std::string from, to, kind, payload;
};

struct GroupCallRecord {
  std::string id, conversationId, kind, startedBy;
  long long startedAt = 0;  // chat clock, microseconds
  bool ended = false;
  std::vector<std::string> members;  // in the order they came
  std::map<std::string, long long> heardAt;  // member -> chat clock of their last request for the call
  std::vector<GroupSignal> queued;  // in order

  bool has(const std::string& userId) const;
};

struct GroupCallWorld {
  std::map<std::string, GroupCallRecord> calls;  // by id
  long long lastCallId = 0;
  long long lastSignalId = 0;
  std::optional<int> videoMax = 4;  // what start and join replies hand out; none: left out
  // A member not heard from for this long (an app that died, a lost network) has left.
  long long silenceLimitMicros = 20'000'000;

  GroupCallRecord* find(const std::string& id);
};

GroupCallWorld& groupCallsOf(World& world);

// The `group_calls` of a sync: the running calls of the user's group chats.
nlohmann::ordered_json groupCallsFor(World& world, const std::string& userId);

void installGroupCallActions(DevServer& server);

}  // namespace zv::dev
