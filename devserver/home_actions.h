#pragma once
// What the fake server keeps for the home screen: status items per author, the service's
// announcement, and the team accounts' ready-made replies (team_replies_save). Tests set the status
// items and the announcement through these helpers; call history is in call_actions.h.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world.h"

namespace zv::dev {

class DevServer;

struct StatusItem {
  std::string id, userId;
  bool official = false;
  std::string text;
  long long postedAt = 0;  // chat clock, microseconds
  std::string background, image, caption;  // image: the photo's data link
  std::string from;                        // a shared copy: the first poster's name
  std::map<std::string, long long> viewers;  // user id -> when they first saw it (chat clock)
  std::set<std::string> likes;
};

struct HomeWorld {
  std::vector<StatusItem> statuses;                 // in the order they were posted
  std::map<std::string, std::set<std::string>> viewed;  // user id -> status ids seen
  std::optional<nlohmann::ordered_json> announcement;   // handed out by bootstrap when set
  std::optional<nlohmann::ordered_json> announcementSw; // the same in Swahili, for requests in Swahili
  long long lastStatusId = 0;
  long long changes = 0;  // grows with every change of the statuses
};

HomeWorld& homeOf(World& world);

// A status item by a user; gives its id.
std::string addStatusItem(World& world, const std::string& userId, const std::string& text, bool official = false);
// The status items a user sees: every item of the last 24 hours, with `mine`, `viewed`, `liked` and
// (own items) `views` for that user. Only `full` lists carry the photos' data links.
nlohmann::ordered_json statusesFor(World& world, const std::string& userId, bool full = false);
// Changes whenever the status lists change, an item expiring included.
std::string statusStamp(World& world);
// How long an item stays, in microseconds of the chat clock.
inline constexpr long long kStatusLifetime = 24LL * 3'600'000'000LL;
// A call record between the two people of a conversation (tests and demo data): `status` as the call
// relay keeps it ("ended", "missed", ...), `startedAt` in microseconds since the epoch.
void addCallRecord(World& world, const std::string& conversationId, const std::string& callerId,
                   const std::string& calleeId, const std::string& kind, const std::string& status, long long startedAt);

// Demo data of the home screen for `./zv devserver`: a call history for the first account (in its
// direct chat with the second and in its first group), status items of the others (the team account's
// as the official one) and one of the first account's own, an announcement, and ready-made replies
// for the team account.
void seedHomeDemo(World& world, const std::vector<std::string>& userIds, const std::string& teamId);

void installHomeActions(DevServer& server);
// status_post, statuses, status_like, status_viewers, status_delete and status_reshare (status_actions.cpp).
void installStatusActions(DevServer& server);

}  // namespace zv::dev
