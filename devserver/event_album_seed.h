#pragma once
// Demo photos in an event's shared album.
#include <string>
#include <vector>

#include "world.h"

namespace zv::dev {

// A demo photo as JPEG bytes: a sky of its own colour with a sun, `width` x `height`.
std::string demoAlbumJpeg(int index, int width = 1200, int height = 900);
// Puts one demo photo per guest given into the event's album, in that order.
void seedDemoAlbum(World& world, const std::string& eventId, const std::vector<std::string>& guestIds);

}  // namespace zv::dev
