/*
 * Picks out the caller's messages from the same calendar day one month ago and in earlier years.
 * The current time and the stored UTC times go through the same conversion to a day in East Africa
 * Time, so matching is by calendar day there and not by elapsed hours. The groups are built afresh
 * for each request.
 */
#include "memories_actions.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include "chat_actions.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

constexpr long long kMemoryEatOffset = 3LL * 3600;  // East Africa Time keeps no summer time

std::chrono::year_month_day memoryDate(long long secondsUtc) {
  using namespace std::chrono;
  // The offset is added before rounding down to a day: 22:30 UTC on the 14th becomes 01:30 on the
  // 15th, and so counts as the 15th.
  return year_month_day{floor<days>(sys_seconds{seconds{secondsUtc + kMemoryEatOffset}})};
}

std::string memoryDayText(const std::chrono::year_month_day& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
  return text;
}

Reply memories(World& world, const Request& request) {
  using namespace std::chrono;
  ChatWorld& chats = chatsOf(world);
  const long long nowSeconds = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const year_month_day today = memoryDate(nowSeconds);
  const year_month_day monthAgo = today - months{1};
  // Taking a month off keeps the day number, so 31 March gives 31 February, which is not a date.
  // monthDay is then empty and matches nothing, because empty days are skipped before the
  // comparison below.
  const std::string monthDay = monthAgo.ok() ? memoryDayText(monthAgo) : std::string();
  Json monthGroup = Json::array();
  std::map<int, Json> years;  // years back -> records
  for (Conversation* conversation : chats.conversationsOf(request.user)) {
    for (const long long id : chats.idsOf(conversation->id)) {
      const StoredMessage* message = chats.message(id);
      if (!message || message->type == "deleted" || !chats.visibleTo(*message, request.user)) continue;
      const std::string day = memoryDayOf(message->createdAt);
      if (day.empty()) continue;
      if (day == monthDay) {
        monthGroup.push_back(messageRecord(world, *message, request.user));
        continue;
      }
      int year = 0;
      unsigned month = 0, dayOfMonth = 0;
      if (std::sscanf(day.c_str(), "%d-%u-%u", &year, &month, &dayOfMonth) != 3) continue;
      // In 2026 a message of 2023 goes under key 3. The map's ascending keys later put the nearest
      // year first.
      if (month == unsigned(today.month()) && dayOfMonth == unsigned(today.day()) && year < int(today.year()))
        years[int(today.year()) - year].push_back(messageRecord(world, *message, request.user));
    }
  }
  Json groups = Json::array();
  if (!monthGroup.empty())
    groups.push_back({{"kind", "month"}, {"n", 0}, {"day", monthDay}, {"messages", std::move(monthGroup)}});
  for (auto& [back, records] : years) {
    // This is a real date even on 29 February, since a group exists only where a message bore that
    // day.
    const year_month_day then = today - std::chrono::years{back};
    groups.push_back({{"kind", "year"}, {"n", back}, {"day", memoryDayText(then)}, {"messages", std::move(records)}});
  }
  return Reply::ok({{"memories", std::move(groups)}});
}

}  // namespace

std::string memoryDayOf(const std::string& createdAt) {
  std::tm parts{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Six numbers must be read; a fraction or zone after the seconds is ignored.
  if (std::sscanf(createdAt.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
    return {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the parts as UTC whatever the machine's own time zone, where mktime would apply
  // that zone.
  const long long seconds = static_cast<long long>(timegm(&parts));
  return memoryDayText(memoryDate(seconds));
}

void installMemoriesActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {{"memories", memories}};
  handleAll(server, actions);
}

}  // namespace zv::dev
