#pragma once
// Plugs the poll, contact, location, file and video cards into the message list.
namespace zv {
void useMessageCards();
}
