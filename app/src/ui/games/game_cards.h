#pragma once
// The game message cards (draughts and Bao, by the game a message names) and the game chooser.
namespace zv {

// Puts the game cards in the message list's card registry and registers the game chooser.
void useGameCards();

}  // namespace zv
