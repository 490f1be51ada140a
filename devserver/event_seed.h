#pragma once
// The demo world's wedding: an event in a group with a cover picture, an invite link and a Michango
// that collects for it, its card posted in the group by the organiser.
#include <string>

#include "world.h"

namespace zv::dev {

struct GroupEvent;

// A cover picture of the given size as PNG bytes: a warm gradient with rings.
std::string demoCoverPng(int width = 800, int height = 500);
GroupEvent& seedDemoWedding(World& world, const std::string& conversationId, const std::string& organiserId);

}  // namespace zv::dev
