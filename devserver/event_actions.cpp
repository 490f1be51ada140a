#include "event_actions.h"

#include <algorithm>
#include <cctype>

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
  const bool member = !memberAccess(world, event.conversationId, request.user).refusal;
  EventGuest& guest = event.guests[request.user];
  if (!member) guest.via = "link";
  guest.rsvp = rsvp;
  guest.people = *people;
  if (rsvp == "yes" && guest.ticket.empty())
    guest.ticket = "ZVT-" + event.id + "-" + std::to_string(++sidesOf(world).lastTicket);
  if (rsvp == "no") {
    guest.ticket.clear();
    guest.checkedIn = false;
    guest.checkedInAt.clear();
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

// The events the user sees: those of the user's groups and those answered through a link, soonest first.
Reply listEvents(World& world, const Request& request) {
  std::vector<const GroupEvent*> seen;
  for (const auto& [id, event] : sidesOf(world).events) {
    const bool member = !memberAccess(world, event.conversationId, request.user).refusal;
    if (member || event.guests.count(request.user)) seen.push_back(&event);
  }
  std::stable_sort(seen.begin(), seen.end(),
                   [](const GroupEvent* a, const GroupEvent* b) { return a->startsAt < b->startsAt; });
  Json list = Json::array();
  for (const GroupEvent* event : seen) list.push_back(eventRecord(world, *event, request.user));
  return Reply::ok(Json{{"events", list}});
}

// Characters of a UTF-8 text (the bytes that do not continue a character).
long long textLength(const std::string& text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// "YYYY-MM-DD HH:MM" with a month, day, hour and minute in range.
bool localStart(const std::string& text) {
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return false;
  for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15})
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  const int month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  const int hour = std::stoi(text.substr(11, 2)), minute = std::stoi(text.substr(14, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59;
}

// Standard Base64; none when a character is not of the alphabet.
std::optional<std::string> fromBase64(const std::string& text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    int six;
    if (c >= 'A' && c <= 'Z') six = c - 'A';
    else if (c >= 'a' && c <= 'z') six = c - 'a' + 26;
    else if (c >= '0' && c <= '9') six = c - '0' + 52;
    else if (c == '+') six = 62;
    else if (c == '/') six = 63;
    else return std::nullopt;
    value = (value << 6) | unsigned(six);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

bool knownKind(const std::string& kind) {
  static const char* const kinds[] = {"harusi", "sendoff", "kitchen_party", "posa",   "birthday",
                                      "mahafali", "baby_shower", "harambee", "ibada",  "kikao",
                                      "sherehe", "msiba",   "arobaini",      "other"};
  return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* known) { return kind == known; });
}

// A data URI of a PNG or JPEG picture: its bytes and type; none for anything else.
std::optional<std::pair<std::string, std::string>> coverOf(const std::string& uri) {
  for (const char* type : {"image/png", "image/jpeg"}) {
    const std::string head = std::string("data:") + type + ";base64,";
    if (uri.rfind(head, 0) != 0) continue;
    const std::optional<std::string> bytes = fromBase64(uri.substr(head.size()));
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::make_pair(*bytes, std::string(type));
  }
  return std::nullopt;
}

Reply createEvent(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const MemberAccess access = memberAccess(world, idAt(body, "conv"), request.user);
  if (access.refusal) return *access.refusal;
  if (access.conversation->type != "group" || !access.conversation->e2e)
    return Reply::fail("Event cards are made in groups", 400);
  GroupEvent event;
  event.conversationId = access.conversation->id;
  event.organiserId = request.user;
  event.kind = textAt(body, "kind");
  if (!knownKind(event.kind)) return Reply::fail("Choose the kind of event", 400);
  if (event.kind == "other") event.kindLabel = trimmed(textAt(body, "kind_label"));
  event.title = trimmed(textAt(body, "title"));
  event.venue = trimmed(textAt(body, "venue"));
  event.description = trimmed(textAt(body, "description"));
  if (event.title.empty() || textLength(event.title) > 80) return Reply::fail("Give the event a name", 400);
  if (textLength(event.kindLabel) > 40 || textLength(event.venue) > 160 || textLength(event.description) > 600)
    return Reply::fail("A field is too long", 400);
  event.startsAt = textAt(body, "starts_at");
  if (!localStart(event.startsAt))
    return Reply::fail("Choose the date and time", 400);
  const std::string cover = textAt(body, "cover");
  if (!cover.empty()) {
    const auto picture = coverOf(cover);
    if (!picture) return Reply::fail("This picture could not be used", 400);
    event.cover = picture->first;
    event.coverType = picture->second;
  }
  SideWorld& sides = sidesOf(world);
  if (const auto money = body.find("michango"); money != body.end() && money->is_object()) {
    const std::optional<long long> target = wholeAt(*money, "target");
    if (!target || *target < 1) return Reply::fail("Enter the contributions target", 400);
    Michango michango;
    michango.id = "mg" + std::to_string(++sides.lastMichangoId);
    michango.conversationId = event.conversationId;
    michango.organiserId = request.user;
    michango.title = event.title;
    michango.target = *target;
    michango.suggested = wholeAt(*money, "suggested").value_or(0);
    michango.pay = Json{{"network", textAt(*money, "network")},
                        {"number", textAt(*money, "number")},
                        {"name", userName(world, request.user)}};
    michango.createdAt = isoOf(chatsOf(world).tick());
    event.michangoId = michango.id;
    sides.michango[michango.id] = std::move(michango);
  }
  const GroupEvent& made = addEvent(world, std::move(event));
  return withEvent(world, made, request.user);
}

Reply eventLink(World& world, const Request& request) {
  const Json body = bodyOf(request);
  FoundEvent found = eventFor(world, idAt(body, "id"), request.user, std::string());
  if (found.refusal) return *found.refusal;
  GroupEvent& event = *found.event;
  if (event.organiserId != request.user) return Reply::fail("Only the organiser can share the event", 403);
  if (event.status == "cancelled") return Reply::fail("This event was cancelled", 400);
  const std::string what = textAt(body, "do");
  if (what == "make") {
    event.inviteCode = "k" + event.id + "-" + std::to_string(++sidesOf(world).lastInvite);
  } else if (what == "off") {
    event.inviteCode.clear();
  } else {
    return Reply::fail("Say what to do with the link", 400);
  }
  return withEvent(world, event, request.user);
}

Reply eventGuests(World& world, const Request& request) {
  FoundEvent found = eventFor(world, queryValue(request, "id"), request.user, std::string());
  if (found.refusal) return *found.refusal;
  const GroupEvent& event = *found.event;
  if (!eventScanner(world, event, request.user)) return Reply::fail("Only the organiser and admins see the guests", 403);
  Json guests = Json::array();
  for (const auto& [userId, guest] : event.guests) {
    const User* user = world.userById(userId);
    Json row{{"id", userId}, {"name", user ? user->name : std::string()}};
    if (user && !user->phone.empty()) row["phone"] = user->phone;
    if (!guest.via.empty()) row["via"] = guest.via;
    row["rsvp"] = guest.rsvp;
    row["people"] = guest.people;
    if (guest.checkedIn) row["checked_in_at"] = guest.checkedInAt;
    guests.push_back(row);
  }
  return Reply::ok(Json{{"event", eventRecord(world, event, request.user)}, {"guests", guests}});
}

}  // namespace

bool eventScanner(World& world, const GroupEvent& event, const std::string& userId) {
  if (event.organiserId == userId) return true;
  const MemberAccess access = memberAccess(world, event.conversationId, userId);
  return access.me && runsChat(*access.me);
}

std::optional<Reply> groupEventCheckin(World& world, const Request& request, const std::string& eventId,
                                       const std::string& ticket) {
  auto& events = sidesOf(world).events;
  const auto found = events.find(eventId);
  if (found == events.end()) return std::nullopt;
  GroupEvent& event = found->second;
  const bool sw = request.language == "sw";
  if (!eventScanner(world, event, request.user))
    return Reply::fail(sw ? "Mwandaaji pekee ndiye anayeweza kuscan tiketi" : "Only the organiser can scan tickets", 403);
  if (event.status == "cancelled") return Reply::fail(sw ? "Tukio hili limeghairiwa" : "This event was cancelled", 400);
  Json check = Json::object();
  const auto holder = std::find_if(event.guests.begin(), event.guests.end(),
                                   [&](const auto& entry) { return !ticket.empty() && entry.second.ticket == ticket; });
  if (holder != event.guests.end()) {
    EventGuest& guest = holder->second;
    if (guest.rsvp != "yes") {
      check["result"] = "not_coming";
    } else if (guest.checkedIn) {
      check["result"] = "already";
    } else {
      guest.checkedIn = true;
      guest.checkedInAt = isoOf(chatsOf(world).tick());
      check["result"] = "ok";
    }
    check["name"] = userName(world, holder->first);
    check["people"] = guest.people;
    if (guest.checkedIn) check["at"] = guest.checkedInAt;
  } else {
    bool elsewhere = false;
    for (const auto& [id, other] : events)
      for (const auto& [userId, guest] : other.guests)
        elsewhere = elsewhere || (id != eventId && !ticket.empty() && guest.ticket == ticket);
    check["result"] = elsewhere ? "wrong_event" : "invalid";
  }
  const Json record = eventRecord(world, event, request.user);
  return Reply::ok(Json{{"check", check}, {"event", {{"id", event.id}, {"title", event.title}, {"counts", record["counts"]}}}});
}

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
              {"can_scan", eventScanner(world, event, viewerId)},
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
      {"events", listEvents},
      {"event_create", createEvent},
      {"event_link", eventLink},
      {"event_guests", eventGuests},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
