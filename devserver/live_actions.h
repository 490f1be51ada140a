#pragma once
// Live-location shares on the fake server: a sealed position per share, relayed to the members of its
// conversation until the share's end time or a stop.
#include <map>
#include <string>

namespace zv::dev {

class DevServer;
struct World;

struct LiveShare {
  long long id = 0;
  std::string conversation;
  std::string user;        // the sharer
  std::string body;        // the sealed position, opaque here
  long long until = 0;     // microseconds since 1970
  long long updatedAt = 0; // microseconds since 1970
  bool stopped = false;
};

struct LiveWorld {
  long long lastId = 0;
  std::map<long long, LiveShare> shares;  // by id
  long long shift = 0;  // microseconds added to the clock (tests move time on)
  long long now() const;
  bool running(const LiveShare& share) const { return !share.stopped && now() < share.until; }
};

LiveWorld& liveOf(World& world);

// A time as "2026-12-15T09:30:00.000+03:00": East Africa Time with its offset written out.
std::string liveTime(long long micros);

// tool_live_start {conv, minutes 1..480, body}: {id, until}; tool_live_update {id, body}: {ended};
// tool_live_get {conv}: {shares: [{id, active, user_id, body, updated_at}]}, the shares of the last day;
// tool_live_stop {id}. Only members of the conversation read or start; only the sharer updates or stops.
void installLiveActions(DevServer& server);

}  // namespace zv::dev
