#pragma once
// Plugs the photo and voice bodies into the message list as the cards of "image" and "voice".
namespace zv {
void useMediaBodies();
}
