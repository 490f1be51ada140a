/*
 * Carries voice and video calls between the two people of a direct chat by keeping call records
 * and passing their connection messages on. callStart stores a ringing call with its offer,
 * incomingCallFor shows it to the person called, and callAnswer adds the answer to the signals
 * that the caller fetches with callPoll. A call goes from ringing to answered to ended, or
 * straight from ringing to missed, declined, cancelled or no_answer. No timer runs: expire marks
 * late calls when a request comes in. Times are in microseconds from the chat world's tick(), and
 * the changes counter rises with new calls and status changes.
 */
#include "call_actions.h"

#include <algorithm>

#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

constexpr std::size_t kPayloadMax = 64 * 1024;  // a sealed description with its candidates fits easily

// Ringing and answered are the two live states; any other status is final.
bool isOver(const CallRecord& call) { return call.status != "ringing" && call.status != "answered"; }

// Ends a call with its final status and time. Callers check that the call is still live first, so
// a final status is not overwritten.
void finish(World& world, CallRecord& call, const std::string& status) {
  call.status = status;
  call.endedAt = chatsOf(world).tick();
  ++callsOf(world).changes;
}

// Ringing calls that nobody ended in time are marked missed.
void expire(World& world, CallWorld& calls) {
  // The time is read once, so all calls are measured against the same moment. finish changes
  // records but adds and removes none, so the loop over the map stays valid.
  const long long now = chatsOf(world).tick();
  for (auto& [id, call] : calls.calls)
    if (call.status == "ringing" && now - call.startedAt > calls.ringLimitMicros) finish(world, call, "missed");
}

Json historyEntry(World& world, const CallRecord& call, const std::string& userId) {
  // The same record reads differently for each side: a cancelled call is "outgoing" for the caller
  // and "missed" for the person called. One that the person called declined stays "incoming" for
  // them, since they did react to it.
  const bool outgoing = call.callerId == userId;
  // A call to the user that nobody took is a missed one on the user's side.
  const bool unanswered = call.status == "missed" || call.status == "no_answer" || call.status == "cancelled";
  const std::string other = outgoing ? call.calleeId : call.callerId;
  // Whole seconds from answer to end, rounded down: 61,900,000 microseconds give 61. A call
  // without an answer time, or without a later end, gives 0.
  const long long seconds = call.answeredAt && call.endedAt > call.answeredAt ? (call.endedAt - call.answeredAt) / 1'000'000 : 0;
  return Json{{"id", call.id},
              {"conversation_id", call.conversationId},
              {"kind", call.kind},
              {"direction", outgoing ? "outgoing" : unanswered ? "missed" : "incoming"},
              {"other_id", other},
              {"other_name", userName(world, other)},
              {"result", call.status},
              {"started_at", isoOf(call.startedAt)},
              {"seconds", seconds}};
}

// The call of the request's `call` when the user is one of its two people, else the refusal.
struct CallAccess {
  // Set only when there is no refusal, so callers must look at the refusal before using it.
  CallRecord* call = nullptr;
  std::optional<Reply> refusal;
};

CallAccess callAccess(World& world, const std::string& callId, const std::string& userId) {
  CallRecord* call = callsOf(world).find(callId);
  if (!call) return {nullptr, Reply::fail("Call not found", 404)};
  if (call->callerId != userId && call->calleeId != userId) return {nullptr, Reply::fail("This is not your call", 403)};
  return {call, std::nullopt};
}

Reply ice(World& world, const Request& request) {
  const CallWorld& calls = callsOf(world);
  // This is a copy, so adding the TURN entry for this user does not change the stored list. A
  // setting that is not an array counts as no servers.
  Json servers = calls.iceServers.is_array() ? calls.iceServers : Json::array();
  // tick() counts microseconds, and the division turns it into the seconds handed to turnEntry.
  if (calls.turn) servers.push_back(turnEntry(*calls.turn, request.user, chatsOf(world).tick() / 1'000'000));
  return Reply::ok({{"ice_servers", std::move(servers)}});
}

Reply callStart(World& world, const Request& request) {
  const Json body = bodyOf(request);
  MemberAccess access = memberAccess(world, textAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  Conversation& conversation = *access.conversation;
  // A call record has exactly one caller and one person called, so group chats are refused.
  if (conversation.type != "direct") return Reply::fail("Calls are for direct chats");
  const std::string offer = textAt(body, "offer");
  if (offer.empty() || offer.size() > kPayloadMax) return Reply::fail("The call offer is missing");
  std::string other;
  for (const ChatMember& member : conversation.members)
    if (member.userId != request.user) other = member.userId;
  // Nobody is found when the user is the only member left in the chat.
  if (other.empty()) return Reply::fail("Nobody to call here");
  ChatWorld& chats = chatsOf(world);
  // A block in either direction stops the call.
  if (chats.blocked[request.user].count(other) || chats.blocked[other].count(request.user))
    return Reply::fail("You cannot call this person", 403);
  CallWorld& calls = callsOf(world);
  // Late calls must be marked missed first, or an old ringing call from the other person would be
  // taken for one going on now. If one is found below, its offer is returned and no second call is
  // made, so both sides end up in the same call.
  expire(world, calls);
  // Glare: the other person is already calling this user in this chat.
  for (CallRecord* theirs : calls.ringingFor(request.user))
    if (theirs->callerId == other && theirs->conversationId == conversation.id)
      return Reply::ok({{"theirs",
                         {{"id", theirs->id}, {"kind", theirs->kind}, {"offer", theirs->offer}, {"caller_id", theirs->callerId}}}});
  CallRecord call;
  call.id = "call" + std::to_string(++calls.lastCallId);
  call.conversationId = conversation.id;
  call.callerId = request.user;
  call.calleeId = other;
  // Anything other than "video" becomes a voice call.
  call.kind = textAt(body, "kind") == "video" ? "video" : "voice";
  call.offer = offer;
  call.startedAt = chats.tick();
  // The id is copied out because the record is moved into the map on the next line and must not be
  // read afterwards.
  const std::string id = call.id;
  calls.calls.emplace(id, std::move(call));
  ++calls.changes;
  return Reply::ok({{"call_id", id}});
}

Reply callPoll(World& world, const Request& request) {
  CallWorld& calls = callsOf(world);
  // Runs before the status is read, so a caller who keeps polling learns that the call was missed
  // even if nobody else sends a request.
  expire(world, calls);
  CallAccess access = callAccess(world, queryValue(request, "call"), request.user);
  if (access.refusal) return *access.refusal;
  const long long after = numberOf(queryValue(request, "after"));
  Json signals = Json::array();
  // Gives the other person's signals that are newer than the last id the client has seen: with ids
  // 4, 5 and 7 and after=4, it returns 5 and 7, less any the user sent. Nothing is removed, so a
  // poll whose reply was lost can be repeated with the same "after".
  for (const CallSignal& signal : access.call->relayed)
    if (signal.id > after && signal.from != request.user)
      signals.push_back({{"id", std::to_string(signal.id)}, {"kind", signal.kind}, {"payload", signal.payload}});
  return Reply::ok({{"signals", std::move(signals)}, {"status", access.call->status}});
}

void addSignal(World& world, CallRecord& call, const std::string& from, const std::string& kind,
               const std::string& payload) {
  // The counter is shared by all calls, so ids within one call rise but can have gaps. callPoll
  // relies on their rising.
  call.relayed.push_back({++callsOf(world).lastSignalId, from, kind, payload});
}

Reply callSignal(World& world, const Request& request) {
  const Json body = bodyOf(request);
  CallAccess access = callAccess(world, idAt(body, "call"), request.user);
  if (access.refusal) return *access.refusal;
  const std::string kind = textAt(body, "kind");
  const std::string payload = textAt(body, "payload");
  if (kind != "offer" && kind != "answer") return Reply::fail("Unknown signal");
  if (payload.empty() || payload.size() > kPayloadMax) return Reply::fail("The signal is empty");
  // Signals pass while the call is ringing or answered; after that there is nobody to receive
  // them.
  if (isOver(*access.call)) return Reply::fail("This call has ended", 409);
  addSignal(world, *access.call, request.user, kind, payload);
  return Reply::ok();
}

Reply callAnswer(World& world, const Request& request) {
  const Json body = bodyOf(request);
  CallAccess access = callAccess(world, idAt(body, "call"), request.user);
  if (access.refusal) return *access.refusal;
  CallRecord& call = *access.call;
  if (call.calleeId != request.user) return Reply::fail("Only the person called can answer", 403);
  const std::string answer = textAt(body, "answer");
  if (answer.empty() || answer.size() > kPayloadMax) return Reply::fail("The answer is missing");
  // An answer that comes after the ring limit must find the call already missed. The reference
  // stays good, because expire changes the status and leaves the record in place.
  expire(world, callsOf(world));
  // The same person may be signed in on several devices: the first answer wins, and the others get
  // a text of their own so they can stop ringing.
  if (call.status == "answered") return Reply::fail("This call was answered on another device", 409);
  if (call.status != "ringing") return Reply::fail("This call has ended", 409);
  call.status = "answered";
  ++callsOf(world).changes;
  call.answeredAt = chatsOf(world).tick();
  // The answer travels as an ordinary signal, so the caller receives it through callPoll together
  // with the new status.
  addSignal(world, call, request.user, "answer", answer);
  return Reply::ok();
}

Reply callDecline(World& world, const Request& request) {
  CallAccess access = callAccess(world, idAt(bodyOf(request), "call"), request.user);
  if (access.refusal) return *access.refusal;
  if (access.call->calleeId != request.user) return Reply::fail("Only the person called can decline", 403);
  // Declining a call that is no longer ringing changes nothing and still returns the history, so a
  // late or repeated request does no harm.
  if (access.call->status == "ringing") finish(world, *access.call, "declined");
  return Reply::ok({{"calls", callHistoryOf(world, request.user)}});
}

Reply callEnd(World& world, const Request& request) {
  const Json body = bodyOf(request);
  CallAccess access = callAccess(world, idAt(body, "call"), request.user);
  if (access.refusal) return *access.refusal;
  CallRecord& call = *access.call;
  const std::string result = textAt(body, "result");
  if (result != "cancelled" && result != "no_answer") return Reply::fail("Unknown result");
  // The result sent matters only when the caller gives up on a ringing call. An answered call
  // becomes "ended", and one the called person ends while it rings becomes "declined". A call that
  // is already over keeps its status, so both sides may send call_end.
  if (call.status == "answered")
    finish(world, call, "ended");
  else if (call.status == "ringing")
    finish(world, call, call.calleeId == request.user ? "declined" : result);
  return Reply::ok({{"calls", callHistoryOf(world, request.user)}});
}

}  // namespace

CallRecord* CallWorld::find(const std::string& id) {
  const auto it = calls.find(id);
  return it == calls.end() ? nullptr : &it->second;
}

std::vector<CallRecord*> CallWorld::ringingFor(const std::string& userId) {
  std::vector<CallRecord*> out;
  for (auto& [id, call] : calls)
    if (call.calleeId == userId && call.status == "ringing") out.push_back(&call);
  // Oldest first, so that incomingCallFor can take the front one.
  std::sort(out.begin(), out.end(), [](const CallRecord* a, const CallRecord* b) { return a->startedAt < b->startedAt; });
  return out;
}

CallWorld& callsOf(World& world) {
  // The call state is created on first use, so a world without calls needs no setup.
  if (!world.calls) world.calls = std::make_shared<CallWorld>();
  return *world.calls;
}

Json incomingCallFor(World& world, const std::string& userId) {
  CallWorld& calls = callsOf(world);
  expire(world, calls);
  const std::vector<CallRecord*> ringing = calls.ringingFor(userId);
  // No ringing call gives a JSON null. With several, the one that started first is shown, and the
  // next appears once that one no longer rings.
  if (ringing.empty()) return nullptr;
  const CallRecord& call = *ringing.front();
  return Json{{"id", call.id},
              {"conversation_id", call.conversationId},
              {"kind", call.kind},
              {"offer", call.offer},
              {"caller_id", call.callerId}};
}

Json callHistoryOf(World& world, const std::string& userId) {
  std::vector<const CallRecord*> mine;
  for (const auto& [id, call] : callsOf(world).calls)
    if (call.callerId == userId || call.calleeId == userId) mine.push_back(&call);
  // Newest first, the other way round from ringingFor. Calls still ringing or under way are in the
  // list too.
  std::sort(mine.begin(), mine.end(), [](const CallRecord* a, const CallRecord* b) { return a->startedAt > b->startedAt; });
  Json out = Json::array();
  for (const CallRecord* call : mine) out.push_back(historyEntry(world, *call, userId));
  return out;
}

void installCallActions(DevServer& server) {
  // Each name is the action the client asks for. incomingCallFor and callHistoryOf are not here,
  // as they are plain functions for other code to call.
  const std::pair<const char*, WorldAction> actions[] = {
      {"ice", ice},
      {"call_start", callStart},
      {"call_poll", callPoll},
      {"call_signal", callSignal},
      {"call_answer", callAnswer},
      {"call_decline", callDecline},
      {"call_end", callEnd},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
