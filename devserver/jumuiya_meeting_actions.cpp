/*
 * Keeps a community's attendance lists inside the world and answers the four requests that list,
 * read, save and delete them. Each handler first goes through meetingAccess, which finds the
 * community, turns away anyone who does not lead it and numbers meetings that still have id 0.
 * Reading one, editing and deleting then look the meeting up by that id with meetingOf. The
 * pointers both helpers give point into the world's own data, so changes through them last.
 */
#include "jumuiya_meeting_actions.h"

#include <algorithm>
#include <optional>

#include "dev_server.h"
#include "jumuiya_actions.h"
#include "request_fields.h"

namespace zv::dev {

// Gives 1 or 0 as a set's count would, even if the id stood in the list twice, so callers can add
// the results up.
std::size_t CommunityMeeting::count(const std::string& userId) const {
  return std::find(present.begin(), present.end(), userId) != present.end() ? 1 : 0;
}

namespace {

// Counts UTF-8 characters, not bytes, by skipping continuation bytes (binary 10xxxxxx): "é" is two
// bytes but counts as 1.
std::size_t meetingChars(const std::string& text) {
  std::size_t count = 0;
  for (const unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// The community of the request's `id` when the asker leads it, or the refusal.
struct MeetingAccess {
  // Null exactly when `refusal` is set, so handlers must return the refusal before they use it.
  Community* community = nullptr;
  std::optional<Reply> refusal;
};

MeetingAccess meetingAccess(World& world, const Request& request) {
  auto& all = communitiesOf(world).communities;
  const auto it = all.find(numberOf(idAt(bodyOf(request), "id")));
  if (it == all.end()) return {nullptr, Reply::fail("This community is not there any more.", 404)};
  const std::string role = it->second.roleOf(request.user);
  if (role.empty()) return {nullptr, Reply::fail("You are not in this community.", 403)};
  // Any role other than none and "member" passes as a leader.
  if (role == "member") return {nullptr, Reply::fail("Only the community's leaders can do this.", 403)};
  Community& community = it->second;
  // Seeded meetings get their ids on the first read.
  for (CommunityMeeting& meeting : community.meetings)
    if (meeting.id == 0) meeting.id = ++community.lastMeeting;
  return {&community, std::nullopt};
}

// The pointer goes into the `meetings` vector and holds only until a meeting is added or erased.
// Id 0 matches nothing, as it marks a meeting without a number.
CommunityMeeting* meetingOf(Community& community, const Json& body) {
  const long long id = numberOf(idAt(body, "meeting"));
  for (CommunityMeeting& meeting : community.meetings)
    if (meeting.id == id && id != 0) return &meeting;
  return nullptr;
}

// YYYY-MM-DD with a month and a day that can be.
bool meetingDayValid(const std::string& day) {
  // The length comes first so that the indexes below exist, and the digit check comes before
  // std::stoi, which would throw on other text.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (day[i] < '0' || day[i] > '9') return false;
  const int month = std::stoi(day.substr(5, 2)), date = std::stoi(day.substr(8, 2));
  return month >= 1 && month <= 12 && date >= 1 && date <= 31;
}

Json presentIds(const CommunityMeeting& meeting) {
  Json ids = Json::array();
  for (const std::string& id : meeting.present) ids.push_back(id);
  return ids;
}

Reply jumuiyaMeetings(World& world, const Request& request) {
  MeetingAccess access = meetingAccess(world, request);
  if (access.refusal) return *access.refusal;
  // Sorting pointers leaves the stored order as it is.
  std::vector<const CommunityMeeting*> order;
  for (const CommunityMeeting& meeting : access.community->meetings) order.push_back(&meeting);
  // Days are fixed-width YYYY-MM-DD, so comparing them as text compares dates: "2025-10-02" sorts
  // ahead of "2025-09-30". On the same day the higher id, the list made later, comes first.
  std::stable_sort(order.begin(), order.end(), [](const CommunityMeeting* a, const CommunityMeeting* b) {
    return a->heldOn != b->heldOn ? a->heldOn > b->heldOn : a->id > b->id;
  });
  Json meetings = Json::array();
  for (const CommunityMeeting* meeting : order)
    meetings.push_back({{"id", meeting->id},
                        {"title", meeting->title},
                        {"held_on", meeting->heldOn},
                        {"present", static_cast<long long>(meeting->present.size())}});
  return Reply::ok({{"meetings", std::move(meetings)}});
}

Reply jumuiyaMeetingGet(World& world, const Request& request) {
  MeetingAccess access = meetingAccess(world, request);
  if (access.refusal) return *access.refusal;
  const CommunityMeeting* meeting = meetingOf(*access.community, bodyOf(request));
  if (!meeting) return Reply::fail("This list is not there any more.", 404);
  return Reply::ok({{"id", meeting->id},
                    {"title", meeting->title},
                    {"held_on", meeting->heldOn},
                    {"present", presentIds(*meeting)}});
}

Reply jumuiyaMeetingSave(World& world, const Request& request) {
  MeetingAccess access = meetingAccess(world, request);
  if (access.refusal) return *access.refusal;
  Community& community = *access.community;
  const Json body = bodyOf(request);
  const std::string title = trimmed(textAt(body, "title"));
  if (title.empty()) return Reply::fail("Give it a name.");
  if (meetingChars(title) > 60) return Reply::fail("A name has at most 60 characters.");
  const std::string day = textAt(body, "held_on");
  if (!meetingDayValid(day)) return Reply::fail("Choose the day of the meeting.");
  const auto list = body.find("present");
  if (list == body.end() || !list->is_array()) return Reply::fail("Say who was present.");
  std::vector<std::string> present;
  for (const Json& entry : *list) {
    // A number is turned into its text, so 17 and "17" are the same person. Repeats are dropped
    // below because the size of `present` is reported as the number of people.
    const std::string id = entry.is_string() ? entry.get<std::string>() : entry.dump();
    if (!id.empty() && std::find(present.begin(), present.end(), id) == present.end()) present.push_back(id);
  }
  CommunityMeeting* meeting = nullptr;
  // The fields are all checked by now, so a refused request leaves no half-filled list behind. The
  // counter only goes up here, so a deleted list's id is not given out again.
  if (idAt(body, "meeting").empty()) {
    community.meetings.emplace_back();
    meeting = &community.meetings.back();
    meeting->id = ++community.lastMeeting;
  } else {
    meeting = meetingOf(community, body);
    if (!meeting) return Reply::fail("This list is not there any more.", 404);
  }
  meeting->title = title;
  meeting->heldOn = day;
  // An edit replaces the whole list of people; it does not merge with the earlier one.
  meeting->present = std::move(present);
  return Reply::ok({{"id", meeting->id}});
}

Reply jumuiyaMeetingDelete(World& world, const Request& request) {
  MeetingAccess access = meetingAccess(world, request);
  if (access.refusal) return *access.refusal;
  const CommunityMeeting* meeting = meetingOf(*access.community, bodyOf(request));
  if (!meeting) return Reply::fail("This list is not there any more.", 404);
  // Copied first: `meeting` points into the vector that erase_if is about to shift, so its id must
  // not be read through it meanwhile.
  const long long id = meeting->id;
  std::erase_if(access.community->meetings, [id](const CommunityMeeting& entry) { return entry.id == id; });
  return Reply::ok();
}

}  // namespace

void installJumuiyaMeetingActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"jumuiya_meetings", jumuiyaMeetings},
      {"jumuiya_meeting_get", jumuiyaMeetingGet},
      {"jumuiya_meeting_save", jumuiyaMeetingSave},
      {"jumuiya_meeting_delete", jumuiyaMeetingDelete},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
