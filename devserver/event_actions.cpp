#include "event_actions.h"

#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {
namespace {

constexpr long long kLargestParty = 50;

struct FoundEvent {
  GroupEvent* event = nullptr;
  std::optional<Reply> refusal;
};

// The event and whether the user may see it: a member of its group, or someone with its invite code.
FoundEvent eventFor(World& world, const std::string& id, const std::string& userId, const std::string& code) {
  auto& events = sidesOf(world).events;
  const auto it = events.find(id);
  if (id.empty() || it == events.end()) return {nullptr, Reply::fail("Event not found", 404)};
  GroupEvent& event = it->second;
  const bool invited = !code.empty() && code == event.inviteCode;
  if (!invited && memberAccess(world, event.conversationId, userId).refusal)
    return {nullptr, Reply::fail("You are not in this chat", 403)};
  return {&event, std::nullopt};
}

bool canScan(World& world, const GroupEvent& event, const std::string& userId) {
  if (event.organiserId == userId) return true;
  const MemberAccess access = memberAccess(world, event.conversationId, userId);
  return access.me && (access.me->role == "admin" || access.me->role == "owner");
}

Json nullOr(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Reply withEvent(World& world, const GroupEvent& event, const std::string& viewerId) {
  return Reply::ok(Json{{"event", eventRecord(world, event, viewerId)}});
}

Reply getEvent(World& world, const Request& request) {
  FoundEvent found = eventFor(world, queryValue(request, "id"), request.user, queryValue(request, "code"));
  if (found.refusal) return *found.refusal;
  return withEvent(world, *found.event, request.user);
}

Reply answerEvent(World& world, const Request& request) {
  const Json body = bodyOf(request);
  FoundEvent found = eventFor(world, idAt(body, "id"), request.user, textAt(body, "code"));
  if (found.refusal) return *found.refusal;
  GroupEvent& event = *found.event;
  if (event.status == "cancelled") return Reply::fail("This event was cancelled", 400);
  const std::string rsvp = textAt(body, "rsvp");
  if (rsvp != "yes" && rsvp != "maybe" && rsvp != "no") return Reply::fail("Choose an answer", 400);
  const std::optional<long long> people = wholeAt(body, "people");
  if (!people || *people < 1) return Reply::fail("Say how many people are coming", 400);
  if (*people > kLargestParty) return Reply::fail("Too many people for one answer", 400);
  EventGuest& guest = event.guests[request.user];
  guest.rsvp = rsvp;
  guest.people = *people;
  if (rsvp == "yes" && guest.ticket.empty())
    guest.ticket = "ZVT-" + event.id + "-" + std::to_string(++sidesOf(world).lastTicket);
  if (rsvp == "no") {
    guest.ticket.clear();
    guest.checkedIn = false;
  }
  return withEvent(world, event, request.user);
}

Reply eventCover(World& world, const Request& request) {
  FoundEvent found = eventFor(world, queryValue(request, "id"), request.user, queryValue(request, "code"));
  if (found.refusal) return *found.refusal;
  if (found.event->cover.empty()) return Reply::fail("This event has no picture", 404);
  Reply reply;
  reply.body = found.event->cover;
  reply.contentType = found.event->coverType;
  return reply;
}

Reply cancelEvent(World& world, const Request& request) {
  const Json body = bodyOf(request);
  FoundEvent found = eventFor(world, idAt(body, "id"), request.user, std::string());
  if (found.refusal) return *found.refusal;
  if (found.event->organiserId != request.user) return Reply::fail("Only the organiser can cancel the event", 403);
  found.event->status = "cancelled";
  return withEvent(world, *found.event, request.user);
}

}  // namespace

Json eventRecord(World& world, const GroupEvent& event, const std::string& viewerId) {
  long long coming = 0, maybe = 0, no = 0, inside = 0;
  for (const auto& [userId, guest] : event.guests) {
    if (guest.rsvp == "yes") coming += guest.people;
    if (guest.rsvp == "maybe") ++maybe;
    if (guest.rsvp == "no") ++no;
    if (guest.checkedIn) ++inside;
  }
  Json mine = Json::object();
  Json ticket = nullptr;
  if (const auto it = event.guests.find(viewerId); it != event.guests.end()) {
    mine = Json{{"rsvp", it->second.rsvp}, {"people", it->second.people}, {"checked_in", it->second.checkedIn}};
    if (!it->second.ticket.empty()) ticket = it->second.ticket;
  }
  Json record{{"id", event.id},
              {"kind", event.kind},
              {"kind_label", nullOr(event.kindLabel)},
              {"title", event.title},
              {"starts_at", event.startsAt},
              {"venue", nullOr(event.venue)},
              {"description", nullOr(event.description)},
              {"cover_url", event.cover.empty() ? Json(nullptr) : Json("api?action=event_cover&id=" + event.id)},
              {"status", event.status},
              {"organiser", {{"id", event.organiserId}, {"name", userName(world, event.organiserId)}}},
              {"is_organiser", event.organiserId == viewerId},
              {"can_scan", canScan(world, event, viewerId)},
              {"michango_id", nullOr(event.michangoId)},
              {"invite_code", nullOr(event.inviteCode)},
              {"counts", {{"people", coming}, {"maybe", maybe}, {"no", no}, {"inside", inside}}},
              {"mine", mine}};
  if (!ticket.is_null()) record["ticket"] = ticket;
  return record;
}

GroupEvent& addEvent(World& world, GroupEvent event) {
  SideWorld& sides = sidesOf(world);
  if (event.id.empty()) event.id = "ev" + std::to_string(++sides.lastEventId);
  ChatWorld& chats = chatsOf(world);
  const auto it = chats.conversations.find(event.conversationId);
  if (it != chats.conversations.end())
    chats.addMessage(it->second, event.organiserId, "event", Json{{"id", event.id}}.dump());
  const std::string id = event.id;
  return sides.events[id] = std::move(event);
}

void installEventActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"event", getEvent},
      {"event_rsvp", answerEvent},
      {"event_cover", eventCover},
      {"event_cancel", cancelEvent},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
