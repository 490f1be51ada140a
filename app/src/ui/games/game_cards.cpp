/*
 * Hooks the games into two registries: one lets other screens open the game chooser without
 * including it, the other tells the message list how to build a game card and how to hand it a
 * newer message.
 */
#include "ui/games/game_cards.h"

#include "net/json.h"
#include "ui/games/bao_screen.h"
#include "ui/games/drafti_screen.h"
#include "ui/kit/bubble_cards.h"
#include "ui/kit/neighbours.h"

namespace zv {

void useGameCards() {
  setNeighbour(neighbour::startGame, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    co_await startGame(context, std::move(args.core), std::move(args.thread));
    co_return QVariant();
  });
  registerMessageCard(
      QStringLiteral("game"),
      [](const CardArgs& args, QWidget* parent) -> QWidget* {
        // Only "bao" picks the Bao card; a message with another name gets the draughts card.
        if (text(args.message.data, "g") == QStringLiteral("bao")) return new BaoCard(args, parent);
        return new DraftiCard(args, parent);
      },
      [](QWidget* card, const CardArgs& args) {
        if (auto* game = qobject_cast<GameCard*>(card)) game->setMessage(args.message);
      });
}

}  // namespace zv
