#pragma once
// Scheduled messages on the fake server: each user's sealed texts waiting in a chat, posted as ordinary
// messages of their sender once their time has come on the server's own clock, whether or not the
// sender's app runs. `send_at` arrives as East Africa wall-clock time ("yyyy-MM-dd HH:mm") and goes out
// as ISO 8601 with an explicit +03:00 offset.
#include <string>
#include <vector>

namespace zv::dev {

class DevServer;
struct World;

struct ScheduledItem {
  long long id = 0;
  std::string conversationId, senderId, body, clientId;
  long long sendAt = 0;  // microseconds since 1970, UTC
};

struct ScheduleWorld {
  std::vector<ScheduledItem> waiting;  // in the order they were made
  long long lastId = 0;
  long long shift = 0;  // microseconds the server's clock runs ahead of the system clock (tests move it)
  // The server's clock, in microseconds since 1970.
  long long now() const;
};

ScheduleWorld& scheduleOf(World& world);
// Posts every waiting item whose time has come, in order of time; items whose chat is gone or whose
// sender left are dropped. Runs before every action.
void postDueScheduled(World& world);
// "yyyy-MM-dd HH:mm" read as East Africa time; 0 when it cannot be read.
long long eatMicros(const std::string& text);
// ISO 8601 in East Africa time with its offset: "2026-03-14T20:05:00+03:00".
std::string eatIso(long long micros);

// scheduled (GET conv), schedule_send {conv, body, client_id, send_at}, schedule_cancel {id}.
void installScheduleActions(DevServer& server);

}  // namespace zv::dev
