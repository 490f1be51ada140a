#pragma once
// The game message cards: draughts and Bao, by the game a message names.
namespace zv {

// Puts the game cards in the message list's card registry.
void useGameCards();

}  // namespace zv
