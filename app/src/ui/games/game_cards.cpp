#include "ui/games/game_cards.h"

#include "net/json.h"
#include "ui/games/bao_screen.h"
#include "ui/games/drafti_screen.h"
#include "ui/kit/bubble_cards.h"

namespace zv {

void useGameCards() {
  registerMessageCard(
      QStringLiteral("game"),
      [](const CardArgs& args, QWidget* parent) -> QWidget* {
        if (text(args.message.data, "g") == QStringLiteral("bao")) return new BaoCard(args, parent);
        return new DraftiCard(args, parent);
      },
      [](QWidget* card, const CardArgs& args) {
        if (auto* game = qobject_cast<GameCard*>(card)) game->setMessage(args.message);
      });
}

}  // namespace zv
