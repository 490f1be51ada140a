// Status items: posting, the lists, likes, viewers, deleting and sharing a copy to one's own status.
#include <algorithm>

#include "chat_world.h"
#include "dev_server.h"
#include "home_actions.h"
#include "request_fields.h"

namespace zv::dev {
namespace {

// The text and caption limits are compared with statusCharsOf, while the photo limit is in bytes
// after base64 decoding.
constexpr std::size_t kStatusTextMax = 700;
constexpr std::size_t kStatusCaptionMax = 200;
constexpr std::size_t kStatusPhotoMax = 2'200'000;

// Characters of a text counted as the client counts them (UTF-16 units are close enough for a limit).
std::size_t statusCharsOf(const std::string& text) {
  // Counts the bytes that start a UTF-8 character, so a four-byte emoji counts as one here.
  return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The decoded size of standard base64 with padding; none when it is not base64.
std::optional<std::size_t> statusBase64Size(const std::string& text, std::size_t from) {
  // `from` must not be past the end of the text, or the unsigned subtraction wraps. The caller
  // passes the position after a comma it found, which is at most the end.
  const std::size_t length = text.size() - from;
  if (length == 0 || length % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // "=" is accepted only in the last two places. Once one has been seen, any other character is
    // refused, so "ab=c" is not base64.
    if (c == '=' && i + 2 >= text.size()) {
      ++padding;
      continue;
    }
    if (!plain || padding) return std::nullopt;
  }
  // Four characters carry three bytes, less one for each "=": "QUJD" gives 3 and "QQ==" gives 3 -
  // 2 = 1.
  return length / 4 * 3 - padding;
}

// Finds a status that has not expired, and gives null both for an unknown id and for one whose age
// has reached kStatusLifetime. The pointer leads into home.statuses, so finish with it before
// adding to or erasing from that list.
StatusItem* liveStatus(World& world, const std::string& id) {
  HomeWorld& home = homeOf(world);
  const long long now = chatsOf(world).tick();
  for (StatusItem& item : home.statuses)
    if (item.id == id && now - item.postedAt < kStatusLifetime) return &item;
  return nullptr;
}

// Posting, deleting and resharing all answer with this list, so the client has the new state
// without asking again.
Reply statusList(World& world, const std::string& userId, bool full = false) {
  return Reply::ok({{"statuses", statusesFor(world, userId, full)}});
}

Reply statusPost(World& world, const Request& request) {
  const Json body = bodyOf(request);
  const std::string type = textAt(body, "type");
  StatusItem item;
  // The caption is checked before the type is known, so one that is too long is refused even for a
  // text status, which drops its caption later.
  item.caption = trimmed(textAt(body, "caption"));
  if (statusCharsOf(item.caption) > kStatusCaptionMax) return Reply::fail("The caption is too long");
  if (type == "image") {
    item.image = textAt(body, "image");
    const std::size_t comma = item.image.find(',');
    // The prefix test has to come first: once it holds, the first comma lies at position 11 or
    // later, so `comma - 7` cannot wrap. In "data:image/png;base64,QUJD" the comma is at 21 and
    // ";base64" is compared from 14.
    if (item.image.rfind("data:image/", 0) != 0 || comma == std::string::npos ||
        item.image.compare(comma - 7, 7, ";base64") != 0)
      return Reply::fail("The photo could not be read");
    const auto size = statusBase64Size(item.image, comma + 1);
    if (!size) return Reply::fail("The photo could not be read");
    if (*size > kStatusPhotoMax) return Reply::fail("This photo is too big", 413);
  } else if (type == "text") {
    item.text = trimmed(textAt(body, "text"));
    if (item.text.empty()) return Reply::fail("Write something first");
    if (statusCharsOf(item.text) > kStatusTextMax) return Reply::fail("The status is too long");
    item.background = textAt(body, "background");
    item.caption.clear();
  } else {
    return Reply::fail("Unknown status type");
  }
  HomeWorld& home = homeOf(world);
  // An id is taken only after all checks have passed. The counter does not go down on deletion, so
  // a deleted status's id is not handed out again.
  item.id = "st" + std::to_string(++home.lastStatusId);
  item.userId = request.user;
  item.postedAt = chatsOf(world).tick();
  home.statuses.push_back(std::move(item));
  // Posting, deleting, resharing and a real change of a like each raise this counter.
  ++home.changes;
  return statusList(world, request.user);
}

Reply statusesAction(World& world, const Request& request) {
  return statusList(world, request.user, queryValue(request, "full") == "1");
}

Reply statusLike(World& world, const Request& request) {
  const Json body = bodyOf(request);
  StatusItem* item = liveStatus(world, idAt(body, "id"));
  if (!item) return Reply::fail("This status is no longer there", 404);
  const std::optional<bool> liked = flagAt(body, "liked");
  if (!liked) return Reply::fail("liked must be true or false");
  if (item->userId == request.user) return Reply::fail("You cannot like your own status");
  // insert and erase tell whether the set really changed. Liking twice, or taking back a like that
  // was not there, gets the same reply but does not raise the change counter.
  const bool changed = *liked ? item->likes.insert(request.user).second : item->likes.erase(request.user) > 0;
  if (changed) ++homeOf(world).changes;
  return Reply::ok({{"liked", *liked}});
}

Reply statusViewers(World& world, const Request& request) {
  StatusItem* item = liveStatus(world, queryValue(request, "id"));
  if (!item) return Reply::fail("This status is no longer there", 404);
  if (item->userId != request.user) return Reply::fail("Only the poster sees who viewed it", 403);
  // The time comes first in the pair so that sorting orders by it. Viewers with equal times are
  // ordered by id, also downwards.
  std::vector<std::pair<long long, std::string>> order;
  for (const auto& [viewer, at] : item->viewers) order.emplace_back(at, viewer);
  std::sort(order.begin(), order.end(), std::greater<>());  // the latest first
  Json viewers = Json::array();
  for (const auto& [at, id] : order) {
    // A viewer whose account is gone stays in the list, with an empty name and picture.
    const User* person = world.userById(id);
    viewers.push_back({{"id", id}, {"name", person ? person->name : std::string()},
                       {"avatar_url", person ? person->extra.value("avatar_url", std::string()) : std::string()},
                       {"viewed_at", isoOf(at)}, {"liked", item->likes.count(id) > 0}});
  }
  return Reply::ok({{"viewers", std::move(viewers)}});
}

Reply statusDelete(World& world, const Request& request) {
  const std::string id = idAt(bodyOf(request), "id");
  HomeWorld& home = homeOf(world);
  // Searches the list directly and not through liveStatus, so the poster can also delete a status
  // that has expired but is still stored.
  const auto found = std::find_if(home.statuses.begin(), home.statuses.end(),
                                  [&](const StatusItem& item) { return item.id == id; });
  if (found == home.statuses.end()) return Reply::fail("This status is no longer there", 404);
  if (found->userId != request.user) return Reply::fail("You can delete only your own status", 403);
  home.statuses.erase(found);
  // Takes the id out of each user's set of viewed statuses. `id` is a separate string, so it is
  // still valid after the item has been erased.
  for (auto& [user, seen] : home.viewed) seen.erase(id);
  ++home.changes;
  return statusList(world, request.user);
}

Reply statusReshare(World& world, const Request& request) {
  const StatusItem* source = liveStatus(world, idAt(bodyOf(request), "id"));
  if (!source) return Reply::fail("This status is no longer there", 404);
  if (source->userId == request.user) return Reply::fail("This is already your status");
  // The content is copied out before push_back, because `source` points into the list that is
  // about to grow. Likes and viewers are not copied, so the new status starts without them.
  StatusItem copy;
  copy.text = source->text;
  copy.background = source->background;
  copy.image = source->image;
  copy.caption = source->caption;
  // A copy of a copy still names the first poster.
  copy.from = !source->from.empty() ? source->from : userName(world, source->userId);
  HomeWorld& home = homeOf(world);
  copy.id = "st" + std::to_string(++home.lastStatusId);
  copy.userId = request.user;
  copy.postedAt = chatsOf(world).tick();
  home.statuses.push_back(std::move(copy));
  ++home.changes;
  return statusList(world, request.user);
}

}  // namespace

void installStatusActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"status_post", statusPost},       {"statuses", statusesAction},     {"status_like", statusLike},
      {"status_viewers", statusViewers}, {"status_delete", statusDelete}, {"status_reshare", statusReshare},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
