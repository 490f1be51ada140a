#pragma once
// "On this day" on the fake server: the user's stored messages from this day a month ago and from the
// same day of earlier years, by the server's clock in East Africa Time.
#include <string>

namespace zv::dev {

class DevServer;
struct World;

// The day of a stored time (ISO-8601 UTC) in East Africa Time, as "YYYY-MM-DD"; "" when unreadable.
std::string memoryDayOf(const std::string& createdAt);

// memories: {memories: [{kind "month"|"year", n, day, messages: [message records]}]}, the month first,
// then the years from the nearest; groups without messages are left out.
void installMemoriesActions(DevServer& server);

}  // namespace zv::dev
