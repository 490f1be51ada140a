/*
 * Runs live location sharing in chats: a member starts a share for some minutes, replaces its body
 * while it runs and may stop it early, and the chat's members read the shares. Starting and
 * reading check membership of the chat; updating and stopping check ownership through
 * liveOwnShare. The body is stored and handed on unread, with only its size checked. Times are
 * microseconds from LiveWorld::now, so they can be compared with each other.
 */
#include "live_actions.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

constexpr long long kLiveMinute = 60LL * 1000000;
constexpr long long kLiveDay = 24 * 60 * kLiveMinute;
constexpr int kLiveMinutesMax = 480;
constexpr std::size_t kLiveBodyMax = 4096;

// Gives null exactly when it has set `refusal`, which lets callers dereference the refusal without
// another check. A share that has ended is still found, so callers test that themselves.
LiveShare* liveOwnShare(World& world, const Request& request, std::optional<Reply>& refusal) {
  const std::string id = idAt(bodyOf(request), "id");
  auto& shares = liveOf(world).shares;
  const auto it = shares.find(numberOf(id));
  if (id.empty() || it == shares.end()) {
    refusal = Reply::fail("Live location not found", 404);
    return nullptr;
  }
  if (it->second.user != request.user) {
    refusal = Reply::fail("This is not your live location", 403);
    return nullptr;
  }
  return &it->second;
}

Reply liveStart(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::string conv = idAt(body, "conv");
  const MemberAccess access = memberAccess(world, conv, request.user);
  if (access.refusal) return *access.refusal;
  const std::optional<long long> minutes = wholeAt(body, "minutes");
  if (!minutes || *minutes < 1 || *minutes > kLiveMinutesMax) return Reply::fail("minutes must be 1 to 480");
  const std::string sealed = textAt(body, "body");
  // The limit is in bytes, not characters.
  if (sealed.empty() || sealed.size() > kLiveBodyMax) return Reply::fail("body is needed");
  LiveWorld& live = liveOf(world);
  LiveShare share;
  share.id = ++live.lastId;
  share.conversation = conv;
  share.user = request.user;
  share.body = sealed;
  share.updatedAt = live.now();
  // Counted from the same clock reading as `updatedAt`, so 15 minutes is exactly 900,000,000
  // microseconds later.
  share.until = share.updatedAt + *minutes * kLiveMinute;
  live.shares[share.id] = share;
  return Reply::ok({{"id", share.id}, {"until", liveTime(share.until)}});
}

Reply liveUpdate(World& world, const Request& request) {
  std::optional<Reply> refusal;
  LiveShare* share = liveOwnShare(world, request, refusal);
  if (!share) return *refusal;
  LiveWorld& live = liveOf(world);
  // Comes before the body check and is a success, so the sender learns that the share is over
  // whatever it sent. The stored body stays untouched.
  if (!live.running(*share)) return Reply::ok({{"ended", true}});
  const std::string sealed = textAt(bodyOf(request), "body");
  if (sealed.empty() || sealed.size() > kLiveBodyMax) return Reply::fail("body is needed");
  share->body = sealed;
  share->updatedAt = live.now();
  return Reply::ok({{"ended", false}});
}

Reply liveGet(World& world, const Request& request) {
  const std::string conv = idAt(bodyOf(request), "conv");
  const MemberAccess access = memberAccess(world, conv, request.user);
  if (access.refusal) return *access.refusal;
  LiveWorld& live = liveOf(world);
  Json shares = Json::array();
  for (const auto& [id, share] : live.shares) {
    // A share is listed until a day after `until`, then only skipped, not erased.
    if (share.conversation != conv || share.until < live.now() - kLiveDay) continue;
    const bool active = live.running(share);
    Json entry = {{"id", id}, {"active", active}, {"user_id", share.user}};
    // The body goes out only while the share runs; an ended one shows just who shared and when it
    // was last updated.
    if (active) entry["body"] = share.body;
    entry["updated_at"] = liveTime(share.updatedAt);
    shares.push_back(std::move(entry));
  }
  return Reply::ok({{"shares", std::move(shares)}});
}

Reply liveStop(World& world, const Request& request) {
  std::optional<Reply> refusal;
  LiveShare* share = liveOwnShare(world, request, refusal);
  if (!share) return *refusal;
  // `until` stays as planned, so a share stopped early is listed as long as one that ran out.
  // Stopping twice gives the same reply.
  share->stopped = true;
  return Reply::ok();
}

}  // namespace

long long LiveWorld::now() const {
  using namespace std::chrono;
  // `shift` is in microseconds and moves this clock away from the system's, and with it the end of
  // every share.
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() + shift;
}

LiveWorld& liveOf(World& world) {
  if (!world.live) world.live = std::make_shared<LiveWorld>();
  return *world.live;
}

std::string liveTime(long long micros) {
  constexpr long long kOffset = 3LL * 3600;  // East Africa Time keeps no summer time
  // The offset is added before gmtime_r, so its UTC fields read as East African time whatever the
  // machine's zone. 1,500,000 gives "1970-01-01T03:00:01.500+03:00"; the "+03:00" in the format
  // must agree with kOffset.
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000 + kOffset);
  std::tm local{};
  gmtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+03:00", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(micros / 1000 % 1000));
  return text;
}

void installLiveActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"tool_live_start", liveStart},
      {"tool_live_update", liveUpdate},
      {"tool_live_get", liveGet},
      {"tool_live_stop", liveStop},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
