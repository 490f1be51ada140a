/*
 * Answers the four photo actions of an event's album: list, add, delete and serve the bytes of one
 * photo. Each handler starts at albumFor, which finds the event and checks the asker, and hands
 * back its refusal as it stands. Photos are kept in the world's side data under the event's id,
 * oldest first, and photosFor builds the list a guest gets back after a look or a change. The
 * limits on size, count and type are checked in addPhoto; addAlbumPhoto stores what it is given,
 * so other callers must pass fitting bytes themselves.
 */
#include "event_album_actions.h"

#include <algorithm>

#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {
namespace {

// One of the two is set: handlers test `refusal` first and only then follow `event`, which points
// at the kept event, not at a copy.
struct AlbumAccess {
  GroupEvent* event = nullptr;
  std::optional<Reply> refusal;
};

// The event, when the user is one of its guests: the organiser or a member of its group.
AlbumAccess albumFor(World& world, const std::string& id, const std::string& userId) {
  auto& events = sidesOf(world).events;
  const auto it = events.find(id);
  if (id.empty() || it == events.end()) return {nullptr, Reply::fail("Event not found", 404)};
  GroupEvent& event = it->second;
  // The organiser passes before the group is asked, so they reach the album even when they are not
  // a member of the group.
  if (event.organiserId != userId && memberAccess(world, event.conversationId, userId).refusal)
    return {nullptr, Reply::fail("Only the event's guests see its photos", 403)};
  return {&event, std::nullopt};
}

// A cancelled event takes no new photos, yet its album can still be listed and pruned. With 1999
// photos one more fits, with 2000 none.
bool mayAdd(World& world, const GroupEvent& event) {
  return event.status != "cancelled" && sidesOf(world).albums[event.id].size() < kAlbumPhotosMax;
}

// The album as one guest sees it, newest first.
Json photosFor(World& world, const GroupEvent& event, const std::string& viewerId) {
  Json list = Json::array();
  const std::vector<AlbumPhoto>& photos = sidesOf(world).albums[event.id];
  // New photos are appended, so walking backwards gives the newest first.
  for (auto it = photos.rbegin(); it != photos.rend(); ++it) {
    const std::string byName = userName(world, it->byId);
    // The url carries the ids that photoBytes reads back as `id` and `p`. `can_delete` repeats the
    // rule deletePhoto enforces, so the two must change together.
    list.push_back(Json{{"id", it->id},
                        {"url", "api?action=event_photo&id=" + event.id + "&p=" + std::to_string(it->id)},
                        {"by", byName.empty() ? "Mgeni" : byName},
                        {"at", it->at},
                        {"can_delete", it->byId == viewerId || event.organiserId == viewerId}});
  }
  return list;
}

Reply listPhotos(World& world, const Request& request) {
  AlbumAccess found = albumFor(world, queryValue(request, "id"), request.user);
  if (found.refusal) return *found.refusal;
  return Reply::ok(Json{{"photos", photosFor(world, *found.event, request.user)}, {"can_add", mayAdd(world, *found.event)}});
}

Reply addPhoto(World& world, const Request& request) {
  // The body is the photo itself, so the event's id has to come from the query.
  if (request.method != "POST") return Reply::fail("Send the photo in the body", 405);
  AlbumAccess found = albumFor(world, queryValue(request, "id"), request.user);
  if (found.refusal) return *found.refusal;
  if (!mayAdd(world, *found.event)) return Reply::fail("Photos can no longer be added to this album", 403);
  if (request.body.empty()) return Reply::fail("Choose a photo", 400);
  if (request.body.size() > kAlbumPhotoBytesMax) return Reply::fail("This photo is too big", 413);
  // The type is judged by the bytes, not by what the client says they are.
  if (albumPhotoType(request.body).empty()) return Reply::fail("Send a JPG, PNG or WebP photo", 415);
  addAlbumPhoto(world, found.event->id, request.user, request.body);
  return Reply::ok(Json{{"photos", photosFor(world, *found.event, request.user)}});
}

Reply deletePhoto(World& world, const Request& request) {
  const Json body = bodyOf(request);
  AlbumAccess found = albumFor(world, idAt(body, "id"), request.user);
  if (found.refusal) return *found.refusal;
  const std::string photoId = idAt(body, "photo");
  std::vector<AlbumPhoto>& photos = sidesOf(world).albums[found.event->id];
  // Ids are compared as text, so an id that is no number simply matches nothing and ends in the
  // 404.
  const auto it = std::find_if(photos.begin(), photos.end(),
                               [&](const AlbumPhoto& photo) { return std::to_string(photo.id) == photoId; });
  if (photoId.empty() || it == photos.end()) return Reply::fail("This photo is no longer in the album", 404);
  if (it->byId != request.user && found.event->organiserId != request.user)
    return Reply::fail("You can delete only your own photos", 403);
  photos.erase(it);
  return Reply::ok(Json{{"photos", photosFor(world, *found.event, request.user)}});
}

Reply photoBytes(World& world, const Request& request) {
  AlbumAccess found = albumFor(world, queryValue(request, "id"), request.user);
  if (found.refusal) return *found.refusal;
  const std::string photoId = queryValue(request, "p");
  for (const AlbumPhoto& photo : sidesOf(world).albums[found.event->id]) {
    if (std::to_string(photo.id) != photoId) continue;
    // The reply is filled by hand because the body is raw picture bytes, not JSON.
    Reply reply;
    reply.body = photo.bytes;
    reply.contentType = photo.type;
    return reply;
  }
  return Reply::fail("This photo is no longer in the album", 404);
}

}  // namespace

std::string albumPhotoType(const std::string& bytes) {
  // A plain char may be signed, and then 0xFF would read as -1 and match none of these values.
  const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() > 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return "image/jpeg";
  if (bytes.size() > 8 && at(0) == 0x89 && bytes.compare(1, 3, "PNG") == 0) return "image/png";
  // RIFF also wraps other formats, so the tag at offset 8 decides; the four bytes between hold a
  // length and are skipped.
  if (bytes.size() > 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0) return "image/webp";
  return {};
}

// The reference given back points into the album's vector, so it holds only until that album next
// changes.
AlbumPhoto& addAlbumPhoto(World& world, const std::string& eventId, const std::string& byId, std::string bytes) {
  SideWorld& sides = sidesOf(world);
  AlbumPhoto photo;
  photo.id = ++sides.lastAlbumPhotoId;
  photo.byId = byId;
  photo.at = isoOf(chatsOf(world).tick());
  // The type must be read before the next line moves the bytes away.
  photo.type = albumPhotoType(bytes);
  photo.bytes = std::move(bytes);
  std::vector<AlbumPhoto>& album = sides.albums[eventId];
  album.push_back(std::move(photo));
  return album.back();
}

void installEventAlbumActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> actions[] = {
      {"event_photos", listPhotos},
      {"event_photo_add", addPhoto},
      {"event_photo_delete", deletePhoto},
      {"event_photo", photoBytes},
  };
  handleAll(server, actions);
}

}  // namespace zv::dev
