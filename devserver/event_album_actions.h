#pragma once
// The shared photo albums of events on the fake server: `event_photos` (the list, and whether the asking
// guest may add), `event_photo_add` (one photo as the raw request body), `event_photo_delete` (a guest
// deletes their own photos, the organiser any) and `event_photo` (a photo's bytes). Guests are the
// members of the event's group.
#include <string>

#include "side_world.h"

namespace zv::dev {

class DevServer;

void installEventAlbumActions(DevServer& server);

// The largest photo taken, and the most photos one album holds.
inline constexpr std::size_t kAlbumPhotoBytesMax = 4'000'000;
inline constexpr std::size_t kAlbumPhotosMax = 2000;

// The kind of photo bytes by their first bytes: "image/jpeg", "image/png", "image/webp", else "".
std::string albumPhotoType(const std::string& bytes);
// Keeps a photo in an event's album as if `byId` had added it; gives the kept photo.
AlbumPhoto& addAlbumPhoto(World& world, const std::string& eventId, const std::string& byId, std::string bytes);

}  // namespace zv::dev
