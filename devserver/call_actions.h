#pragma once
// The fake server's call relay: one-to-one calls between the two members of a direct chat. The caller's
// sealed offer rides the callee's syncs while the call rings; offers and answers travel between the two
// sides as signals in order behind each reader's cursor; each user keeps a call history.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "turn_relay.h"
#include "world.h"

namespace zv::dev {

class DevServer;

struct CallSignal {
  long long id = 0;
  std::string from;   // the user who sent it
  std::string kind;   // "offer" or "answer"
  std::string payload;
};

struct CallRecord {
  std::string id, conversationId, callerId, calleeId, kind, offer;
  // "ringing", "answered", "declined", "ended", "cancelled", "no_answer", "missed" or "failed"
  std::string status = "ringing";
  std::vector<CallSignal> relayed;  // in order
  long long startedAt = 0, answeredAt = 0, endedAt = 0;  // chat clock, microseconds
};

struct CallWorld {
  std::map<std::string, CallRecord> calls;  // by id
  long long lastCallId = 0;
  long long lastSignalId = 0;
  long long changes = 0;  // grows with every new call and every change of a status
  // What `ice` hands out; empty: loopback needs no server.
  nlohmann::ordered_json iceServers = nlohmann::ordered_json::array();
  // A TURN relay whose address `ice` hands out too, with credentials for the asking user.
  std::optional<TurnService> turn;
  // A call still ringing this long after it started is marked missed.
  long long ringLimitMicros = 60'000'000;

  CallRecord* find(const std::string& id);
  // The calls ringing for a user, oldest first.
  std::vector<CallRecord*> ringingFor(const std::string& userId);
};

// The call records of the world, made at first use.
CallWorld& callsOf(World& world);

// The `incoming_call` record of the oldest call ringing for the user; null when none.
nlohmann::ordered_json incomingCallFor(World& world, const std::string& userId);
// The user's call history, newest first.
nlohmann::ordered_json callHistoryOf(World& world, const std::string& userId);

void installCallActions(DevServer& server);

}  // namespace zv::dev
