/*
 * Keeps group calls in memory and passes offers and answers between their members by polling.
 * Start and join put the user into a call and hand out a cursor, `gcallSignal` queues a signal for
 * one recipient, and `gcallPoll` returns what lies behind the cursor. No timer runs: silent
 * members are dropped when a later request or sync calls `expire`. Handlers that need the true
 * state of a call therefore run `heard` before they test `ended` or membership.
 */
#include "group_call_actions.h"

#include <algorithm>

#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

// In bytes and inclusive: a payload of 65,536 is taken, one of 65,537 refused.
constexpr std::size_t kGroupPayloadMax = 64 * 1024;

Json personOf(World& world, const std::string& userId) {
  return Json{{"id", userId}, {"name", userName(world, userId)}, {"avatar_url", ""}};
}

Json peopleBut(World& world, const GroupCallRecord& call, const std::string& userId) {
  Json out = Json::array();
  for (const std::string& member : call.members)
    if (member != userId) out.push_back(personOf(world, member));
  return out;
}

Json joinReply(World& world, const GroupCallRecord& call, const std::string& userId) {
  // `after` is the newest signal id of the whole world, so the newcomer's polls start behind older
  // signals. With lastSignalId at 7 the reply says "7", and the first signal that can reach them
  // is 8 or later.
  Json reply{{"call_id", call.id},
             {"kind", call.kind},
             {"after", std::to_string(groupCallsOf(world).lastSignalId)},
             {"people", peopleBut(world, call, userId)}};
  if (const std::optional<int> max = groupCallsOf(world).videoMax) reply["video_max"] = *max;
  return reply;
}

void leave(GroupCallRecord& call, const std::string& userId) {
  // Leaving twice, or without being in the call, does no harm. Signals go in both directions, so
  // nobody who stays gets an offer from someone who has left. An ended call is not revived; the
  // next start makes a new one.
  std::erase(call.members, userId);
  call.heardAt.erase(userId);
  std::erase_if(call.queued, [&](const GroupSignal& s) { return s.to == userId || s.from == userId; });
  if (call.members.empty()) {
    call.ended = true;
    call.queued.clear();
  }
}

// Members not heard from within the limit have left.
void expire(World& world, GroupCallRecord& call) {
  if (call.ended) return;
  const long long now = chatsOf(world).tick();
  const long long limit = groupCallsOf(world).silenceLimitMicros;
  // The loop runs over a copy, because `leave` erases from `call.members` while it is going on.
  for (const std::string& member : std::vector<std::string>(call.members)) {
    // A member the call was made with, not heard from yet, counts from now.
    const auto [heard, first] = call.heardAt.try_emplace(member, now);
    // Silence of exactly the limit is still allowed: at 20,000,000 microseconds a member stays,
    // one more and they are out.
    if (!first && now - heard->second > limit) leave(call, member);
  }
}

// A request of a member for the call: they are heard now.
void heard(World& world, GroupCallRecord& call, const std::string& userId) {
  // The requester is marked before the expiry runs, so a member who returns after a long silence
  // is kept, unless another request has dropped them in the meantime. Someone outside the call is
  // not marked.
  if (!call.ended && call.has(userId)) call.heardAt[userId] = chatsOf(world).tick();
  expire(world, call);
}

// A newcomer starts clean: nothing queued for them from an earlier stay, nothing of theirs pending.
void enter(World& world, GroupCallRecord& call, const std::string& userId) {
  std::erase_if(call.queued, [&](const GroupSignal& s) { return s.to == userId || s.from == userId; });
  // A member who joins again keeps their place and is not added twice. The list is filled before
  // `heard`, which marks members only.
  if (!call.has(userId)) call.members.push_back(userId);
  heard(world, call, userId);
}

struct GroupAccess {
  GroupCallRecord* call = nullptr;
  std::optional<Reply> refusal;
};

// The call when the user belongs to its group chat.
GroupAccess groupAccess(World& world, const std::string& callId, const std::string& userId) {
  GroupCallRecord* call = groupCallsOf(world).find(callId);
  if (!call) return {nullptr, Reply::fail("Call not found", 404)};
  // Belonging to the chat is enough here. Whether the user is in the call, and whether it still
  // runs, is left to the handlers.
  MemberAccess access = memberAccess(world, call->conversationId, userId);
  if (access.refusal) return {nullptr, Reply::fail("This is not your call", 403)};
  return {call, std::nullopt};
}

Reply gcallStart(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = memberAccess(world, idAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  Conversation& conversation = *access.conversation;
  if (conversation.type != "group") return Reply::fail("Group calls are for groups");
  GroupCallWorld& calls = groupCallsOf(world);
  // A call already running in the group is joined instead of a second one.
  for (auto& [id, call] : calls.calls) {
    // Expiry comes first, so a call whose members have all gone silent ends here and the group
    // gets a new one. When a running call is joined, the `kind` in the request has no effect.
    if (call.conversationId == conversation.id) heard(world, call, request.user);
    if (!call.ended && call.conversationId == conversation.id) {
      enter(world, call, request.user);
      return Reply::ok(joinReply(world, call, request.user));
    }
  }
  GroupCallRecord call;
  call.id = "gcall" + std::to_string(++calls.lastCallId);
  call.conversationId = conversation.id;
  call.kind = textAt(body, "kind") == "video" ? "video" : "voice";
  call.startedBy = request.user;
  call.startedAt = chatsOf(world).tick();
  call.members.push_back(request.user);
  call.heardAt[request.user] = call.startedAt;
  // The key is copied before the record is moved into the map. Entries of a std::map keep their
  // address, so `stored` and pointers from `find` outlast later inserts.
  const std::string id = call.id;
  auto& stored = calls.calls.emplace(id, std::move(call)).first->second;
  return Reply::ok(joinReply(world, stored, request.user));
}

Reply gcallJoin(World& world, const Request& request) {
  GroupAccess access = groupAccess(world, idAt(bodyOf(request), "call"), request.user);
  if (access.refusal) return *access.refusal;
  heard(world, *access.call, request.user);
  if (access.call->ended) return Reply::fail("This call has ended", 409);
  enter(world, *access.call, request.user);
  return Reply::ok(joinReply(world, *access.call, request.user));
}

Reply gcallPoll(World& world, const Request& request) {
  GroupAccess access = groupAccess(world, queryValue(request, "call"), request.user);
  if (access.refusal) return *access.refusal;
  GroupCallRecord& call = *access.call;
  heard(world, call, request.user);
  // A member dropped for silence gets the same "ended" as for a finished call, even while others
  // talk on, and has to join again.
  if (call.ended || !call.has(request.user)) return Reply::ok({{"status", "ended"}, {"people", Json::array()}, {"signals", Json::array()}});
  const long long after = numberOf(queryValue(request, "after"));
  Json signals = Json::array();
  // Polling removes nothing, so a signal is sent again until the client raises `after`. With ids
  // 5, 6 and 9 queued for the user and `after` at 6, only 9 is returned.
  for (const GroupSignal& signal : call.queued)
    if (signal.to == request.user && signal.id > after)
      signals.push_back({{"id", std::to_string(signal.id)}, {"from", signal.from}, {"kind", signal.kind}, {"payload", signal.payload}});
  return Reply::ok({{"status", "active"}, {"people", peopleBut(world, call, request.user)}, {"signals", std::move(signals)}});
}

Reply gcallSignal(World& world, const Request& request) {
  const Json body = bodyOf(request);
  GroupAccess access = groupAccess(world, idAt(body, "call"), request.user);
  if (access.refusal) return *access.refusal;
  GroupCallRecord& call = *access.call;
  // This counts as a sign of life even if the signal itself is then refused.
  heard(world, call, request.user);
  const std::string to = idAt(body, "to");
  const std::string kind = textAt(body, "kind");
  const std::string payload = textAt(body, "payload");
  if (kind != "offer" && kind != "answer") return Reply::fail("Unknown signal");
  if (payload.empty() || payload.size() > kGroupPayloadMax) return Reply::fail("The signal is empty");
  if (call.ended) return Reply::fail("This call has ended", 409);
  if (!call.has(request.user)) return Reply::fail("You are not in this call", 403);
  if (to == request.user || !call.has(to)) return Reply::fail("This person is not in the call", 404);
  // One counter serves the calls of the whole world, so ids rise within a queue but may have gaps.
  call.queued.push_back({++groupCallsOf(world).lastSignalId, request.user, to, kind, payload});
  return Reply::ok();
}

Reply gcallLeave(World& world, const Request& request) {
  GroupAccess access = groupAccess(world, idAt(bodyOf(request), "call"), request.user);
  if (access.refusal) return *access.refusal;
  // No expiry runs here; silent members stay until the next start, join, poll, signal or sync.
  leave(*access.call, request.user);
  return Reply::ok();
}

}  // namespace

bool GroupCallRecord::has(const std::string& userId) const {
  return std::find(members.begin(), members.end(), userId) != members.end();
}

GroupCallRecord* GroupCallWorld::find(const std::string& id) {
  const auto it = calls.find(id);
  return it == calls.end() ? nullptr : &it->second;
}

GroupCallWorld& groupCallsOf(World& world) {
  if (!world.groupCalls) world.groupCalls = std::make_shared<GroupCallWorld>();
  return *world.groupCalls;
}

Json groupCallsFor(World& world, const std::string& userId) {
  Json out = Json::array();
  for (auto& [id, call] : groupCallsOf(world).calls) {
    // Expiry runs before the `ended` test, so a call just emptied by silence is not listed.
    // `people` is a count here, but a list in the replies to start, join and poll.
    expire(world, call);
    if (call.ended || memberAccess(world, call.conversationId, userId).refusal) continue;
    out.push_back({{"id", call.id},
                   {"conversation_id", call.conversationId},
                   {"kind", call.kind},
                   {"people", call.members.size()},
                   {"started_at", isoOf(call.startedAt)},
                   {"started_by", call.startedBy},
                   {"in_call", call.has(userId)}});
  }
  return out;
}

void installGroupCallActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"gcall_start", gcallStart}, {"gcall_join", gcallJoin},   {"gcall_poll", gcallPoll},
      {"gcall_signal", gcallSignal}, {"gcall_leave", gcallLeave},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
