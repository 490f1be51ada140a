/*
 * Handles two kinds of scanned code, a computer's sign-in token and an event's door ticket, both
 * kept in codesOf(world). A token can be answered only while it is "waiting"; a ticket is let in
 * by stamping its inAt, so a second scan finds the stamp. A bad request, an unknown event or a
 * wrong organiser gets a failed reply, while a ticket that cannot be admitted still gets an ok
 * reply, with the reason in `check`.
 */
#include "scan_actions.h"

#include "codes_world.h"
#include "event_actions.h"
#include "request_fields.h"

namespace zv::dev {
namespace {

Reply linkApprove(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const bool sw = request.language == "sw";
  const std::optional<bool> approve = flagAt(body, "approve");
  const std::string token = textAt(body, "t");
  if (token.empty() || !approve) return Reply::fail("t and approve are needed");
  auto& signIns = codesOf(world).signIns;
  const auto found = signIns.find(token);
  if (found == signIns.end())
    return Reply::fail(sw ? "Code hii imeisha muda. Fungua ukurasa upya kwenye kompyuta."
                          : "This code has expired. Refresh the page on the computer.", 404);
  if (found->second.status != "waiting")
    return Reply::fail(sw ? "Code hii imeshatumika." : "This code was already used.", 409);
  // Refusing uses the token up as well: both answers leave "waiting", so another attempt gets the
  // 409 above.
  found->second.status = *approve ? "approved" : "refused";
  found->second.userId = request.user;
  return Reply::ok();
}

Reply eventCheckin(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::string eventId = idAt(body, "id");
  const std::string ticket = textAt(body, "ticket");
  auto& events = codesOf(world).events;
  const auto found = events.find(eventId);
  if (found == events.end()) {
    // The tickets of events made in groups.
    if (std::optional<Reply> checked = groupEventCheckin(world, request, eventId, ticket)) return *checked;
  }
  if (found == events.end()) return Reply::fail(request.language == "sw" ? "Tukio halikupatikana" : "Event not found", 404);
  DoorEvent& event = found->second;
  if (event.ownerId != request.user)
    return Reply::fail(request.language == "sw" ? "Mwandaaji pekee ndiye anayeweza kuscan tiketi"
                                                : "Only the organiser can scan tickets", 403);
  Json check = Json::object();
  if (const auto held = event.tickets.find(ticket); held != event.tickets.end()) {
    DoorTicket& guest = held->second;
    // The stamp is written on the first entry alone, so an "already" answer carries the time of
    // that first scan in `at`.
    if (guest.rsvp == "not_coming") {
      check["result"] = "not_coming";
    } else if (!guest.inAt.empty()) {
      check["result"] = "already";
    } else {
      guest.inAt = isoOf(chatsOf(world).tick());
      check["result"] = "ok";
    }
    check["name"] = guest.name;
    check["people"] = guest.people;
    if (!guest.inAt.empty()) check["at"] = guest.inAt;
  } else {
    bool elsewhere = false;
    // The other door events are searched just to tell "wrong_event" from "invalid"; nothing is
    // stamped there.
    for (const auto& [id, other] : events) elsewhere = elsewhere || (id != eventId && other.tickets.count(ticket));
    check["result"] = elsewhere ? "wrong_event" : "invalid";
  }
  // Counted after the stamp, so the guest just admitted is included, and in people, not tickets: a
  // ticket for 2 inside, one for 3 still awaited and one for 4 marked not_coming give inside 2,
  // people 5.
  long long inside = 0, coming = 0;
  for (const auto& [code, guest] : event.tickets) {
    if (guest.rsvp != "not_coming") coming += guest.people;
    if (!guest.inAt.empty()) inside += guest.people;
  }
  return Reply::ok({{"check", check},
                    {"event", {{"id", event.id}, {"title", event.title}, {"counts", {{"inside", inside}, {"people", coming}}}}}});
}

}  // namespace

// A token that is already known gets a fresh record, which forgets its earlier answer.
void addSignInToken(World& world, const std::string& token) { codesOf(world).signIns[token] = SignInToken{}; }

void installScanActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> kActions[] = {{"link_approve", linkApprove},
                                                                 {"event_checkin", eventCheckin}};
  handleAll(server, kActions);
}

}  // namespace zv::dev
