/*
 * Holds sealed messages until their time comes and then posts them into their chats. Sending turns
 * the East Africa wall-clock text into UTC microseconds and appends an item to one `waiting` list
 * shared by all users; listing and cancelling pick out the caller's own items there.
 * postDueScheduled takes due items off that list and adds them to ChatWorld, after checking again
 * that the chat exists and the sender is still in it. The two calendar helpers carry the
 * conversions between date text and microseconds.
 */
#include "schedule_actions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

constexpr long long kMicrosPerMinute = 60LL * 1000 * 1000;
constexpr long long kEatOffset = 3 * 60 * kMicrosPerMinute;
constexpr long long kMicrosPerDay = 24 * 60 * kMicrosPerMinute;
// The app allows 60 days ahead; a day more covers clocks that differ.
constexpr long long kFurthest = 61 * kMicrosPerDay;
constexpr std::size_t kBodyMax = 64 * 1024;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end of a year.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0; 153 is the length of the five months March to July. 14
  // March gives (0 + 2) / 5 + 14 - 1 = 13.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 1 March of year 0: that date gives era 4,
  // doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based years; eatMicros relies on the two
// agreeing to detect dates that do not exist.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out first, so that the division by 365 gives a year from 0 to 399 within
  // the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

Json itemJson(const ScheduledItem& item) {
  return Json{{"id", item.id}, {"body", item.body}, {"send_at", eatIso(item.sendAt)}};
}

// A chat where the user may schedule: a member of an end-to-end direct chat or group.
std::optional<Reply> refusedChat(const MemberAccess& access) {
  if (access.refusal) return access.refusal;
  const Conversation& chat = *access.conversation;
  if (!chat.e2e || (chat.type != "direct" && chat.type != "group"))
    return Reply::fail("Messages can be scheduled in personal chats and groups");
  return std::nullopt;
}

Reply listScheduled(World& world, const Request& request) {
  const std::string conversationId = queryValue(request, "conv");
  const MemberAccess access = memberAccess(world, conversationId, request.user);
  if (access.refusal) return *access.refusal;
  std::vector<const ScheduledItem*> mine;
  for (const ScheduledItem& item : scheduleOf(world).waiting)
    if (item.conversationId == conversationId && item.senderId == request.user) mine.push_back(&item);
  // Items with the same time stay in the order they were made. The pointers lead into `waiting`,
  // which must not change until the list is built.
  std::stable_sort(mine.begin(), mine.end(),
                   [](const ScheduledItem* a, const ScheduledItem* b) { return a->sendAt < b->sendAt; });
  Json list = Json::array();
  for (const ScheduledItem* item : mine) list.push_back(itemJson(*item));
  return Reply::ok({{"scheduled", std::move(list)}});
}

Reply sendScheduled(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::string conversationId = idAt(body, "conv");
  const MemberAccess access = memberAccess(world, conversationId, request.user);
  if (auto refusal = refusedChat(access)) return *refusal;
  const std::string sealed = textAt(body, "body");
  if (sealed.empty()) return Reply::fail("body is needed");
  if (sealed.size() > kBodyMax) return Reply::fail("The message is too long.");
  const std::string clientId = textAt(body, "client_id");
  if (clientId.empty()) return Reply::fail("client_id is needed");
  ScheduleWorld& schedule = scheduleOf(world);
  // The same request again (a lost reply) makes nothing new.
  for (const ScheduledItem& item : schedule.waiting)
    if (item.senderId == request.user && item.clientId == clientId) return Reply::ok({{"id", item.id}});
  // Read after the search for a repeat, so a retry gets its first id back even if its send_at
  // would now be refused.
  const long long at = eatMicros(textAt(body, "send_at"));
  if (at == 0) return Reply::fail("send_at is not a time");
  // Only the far end is limited here: an item whose time has already passed is stored and goes out
  // with the next postDueScheduled.
  if (at > schedule.now() + kFurthest) return Reply::fail("Choose a time from now up to 60 days ahead.");
  ScheduledItem item;
  // Ids start at 1, which leaves 0 free for "no id" in cancelScheduled.
  item.id = ++schedule.lastId;
  item.conversationId = conversationId;
  item.senderId = request.user;
  item.body = sealed;
  item.clientId = clientId;
  item.sendAt = at;
  schedule.waiting.push_back(item);
  return Reply::ok({{"id", item.id}});
}

Reply cancelScheduled(World& world, const Request& request) {
  // A missing or unreadable id becomes 0 and matches nothing. Another user's item gets the same
  // 404 as one that is gone.
  const long long id = numberOf(idAt(bodyOf(request), "id"));
  auto& waiting = scheduleOf(world).waiting;
  const auto found = std::find_if(waiting.begin(), waiting.end(), [&](const ScheduledItem& item) {
    return id > 0 && item.id == id && item.senderId == request.user;
  });
  if (found == waiting.end()) return Reply::fail("This message has already been sent or cancelled.", 404);
  waiting.erase(found);
  return Reply::ok();
}

}  // namespace

long long ScheduleWorld::now() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
             .count() +
         shift;
}

ScheduleWorld& scheduleOf(World& world) {
  if (!world.scheduled) world.scheduled = std::make_shared<ScheduleWorld>();
  return *world.scheduled;
}

long long eatMicros(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, used = 0;
  // %n is not one of the 5 counted fields; it tells where reading stopped, so trailing text is
  // refused. The length test turns away unpadded dates such as "2026-3-14 20:05", which has 15
  // characters.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%n", &y, &mo, &d, &h, &mi, &used) != 5 ||
      used != static_cast<int>(text.size()) || text.size() != 16)
    return 0;
  if (y < 2000 || mo < 1 || mo > 12 || d < 1 || h > 23 || h < 0 || mi < 0 || mi > 59) return 0;
  // The range test sets no upper limit on the day, so the date goes to a day number and back:
  // 2026-02-31 returns as 3 March and is refused.
  const long long days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  long long cy = 0;
  unsigned cm = 0, cd = 0;
  civilFromDays(days, cy, cm, cd);
  if (cy != y || static_cast<int>(cm) != mo || static_cast<int>(cd) != d) return 0;  // 31 February and such
  // 20:05 in East Africa becomes 17:05 UTC. With years from 2000 on, a valid time is never 0, so 0
  // can mean failure.
  return days * kMicrosPerDay + (h * 60LL + mi) * kMicrosPerMinute - kEatOffset;
}

std::string eatIso(long long micros) {
  const long long local = micros + kEatOffset;
  long long days = local / kMicrosPerDay, rest = local % kMicrosPerDay;
  // Division rounds towards zero, so a local time before 1970 leaves a negative rest: -1
  // microsecond becomes day -1 with the last microsecond of that day.
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  long long y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(days, y, m, d);
  const long long seconds = rest / 1000000;
  char out[40];
  std::snprintf(out, sizeof out, "%04lld-%02u-%02uT%02lld:%02lld:%02lld+03:00", y, m, d, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return out;
}

void postDueScheduled(World& world) {
  // Looks at the pointer itself instead of calling scheduleOf, so a world without scheduled
  // messages does not get an empty schedule on every action.
  if (!world.scheduled || world.scheduled->waiting.empty()) return;
  ScheduleWorld& schedule = *world.scheduled;
  const long long now = schedule.now();
  std::vector<ScheduledItem> due;
  // Due items are copied out and removed before anything is posted, so an item skipped below is
  // gone for good and none is posted twice.
  std::erase_if(schedule.waiting, [&](const ScheduledItem& item) {
    if (item.sendAt > now) return false;
    due.push_back(item);
    return true;
  });
  std::stable_sort(due.begin(), due.end(),
                   [](const ScheduledItem& a, const ScheduledItem& b) { return a.sendAt < b.sendAt; });
  ChatWorld& chats = chatsOf(world);
  for (const ScheduledItem& item : due) {
    const auto chat = chats.conversations.find(item.conversationId);
    if (chat == chats.conversations.end() || !chat->second.member(item.senderId)) continue;
    // sendScheduled looks for repeats among waiting items only. A retry that arrives after its
    // message was posted makes a new item, and this check drops it.
    if (chats.byClient(item.senderId, item.clientId)) continue;
    chats.addMessage(chat->second, item.senderId, "encrypted", item.body, item.clientId);
  }
}

void installScheduleActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"scheduled", listScheduled}, {"schedule_send", sendScheduled}, {"schedule_cancel", cancelScheduled}};
  handleAll(server, actions);
}

}  // namespace zv::dev
