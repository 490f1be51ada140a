// Game cards and screens on long games: a chat of 200 game cards of 300 moves each, where a poll changes
// one game (only its card may replay and repaint), and the Bao screen redrawing a 300-move game.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "net/api.h"
#include "long_games.h"
#include "ui/games/bao_screen.h"
#include "ui/games/drafti_screen.h"
#include "ui/games/game_cards.h"
#include "ui/home/home_state.h"
#include "ui/thread/message_list.h"

namespace {

using zv::ChatMessage;
using zv::Json;

constexpr int kCards = 200;
const QSize kViewSize(820, 900);

std::shared_ptr<zv::ChatCore> core() {
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "bob", QByteArray());
  core->_chats(Json::array({Json{{"id", "g"}, {"type", "group"}, {"title", "Michezo"}, {"e2e", true},
                                 {"members", {{{"id", "ann"}, {"name", "Ann"}}, {{"id", "bob"}, {"name", "Bob"}}}}}}));
  return core;
}

ChatMessage gameNo(int i) {
  ChatMessage m;
  m.id = QString::number(i + 1);
  m.senderId = QStringLiteral("ann");
  m.senderName = QStringLiteral("Ann");
  m.kind = QStringLiteral("game");
  m.data = Json{{"t", "game"}, {"g", i % 2 ? "bao" : "drafti"}};
  m.time = QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(i * 60LL);
  return m;
}

// The chat: 200 game messages, each game with its 300 kept moves.
zv::ThreadPtr gamesChat(const std::shared_ptr<zv::ChatCore>& core) {
  const std::vector<zv::DraftiCandidate> draughts = zv::bench::longDraughtsGame();
  const std::vector<zv::DraftiCandidate> bao = zv::bench::longBaoGame();
  zv::ThreadPtr thread = core->thread("g");
  int stored = 100000;
  for (int i = 0; i < kCards; ++i) {
    thread->messages.push_back(gameNo(i));
    for (const zv::DraftiCandidate& move : i % 2 ? bao : draughts)
      thread->keepMove(thread->messages.back().id, move, QString::number(++stored));
  }
  return thread;
}

int replaysOf(zv::MessageListView& view) {
  int replays = 0;
  for (const zv::GameCard* card : view.findChildren<zv::GameCard*>()) replays += card->replays();
  return replays;
}

void BM_PollChangingOneOf200GameCards(benchmark::State& state) {
  zv::useGameCards();
  const auto engine = core();
  const zv::ThreadPtr thread = gamesChat(engine);
  zv::_Changes changes;
  zv::MessageListView view(engine, thread);
  view.setChanges(&changes);
  view.resize(kViewSize);
  view.show();
  QApplication::processEvents();
  // The newest game, in sight at the bottom, gets a move of mine and loses it again, poll by poll.
  const QString changing = thread->messages.back().id;
  bool kept = false;
  const int before = replaysOf(view);
  long polls = 0;
  QImage frame(kViewSize, QImage::Format_RGB32);
  zv::GameCard* card = nullptr;
  for (zv::GameCard* shown : view.findChildren<zv::GameCard*>())
    if (shown->isVisible() && shown->property("gameId").toString() == changing) card = shown;
  if (!card) return state.SkipWithError("the changing game's card is not in sight");
  for (auto _ : state) {
    if (kept)
      thread->moves[changing].dropUnstored("bob", 300);
    else
      thread->keepMove(changing, zv::DraftiCandidate{"bob", 300, {3, 1}, false, true});
    kept = !kept;
    // The poll as the open conversation takes it, then the changed card painted again.
    emit changes.changed();
    view.refresh();
    QPainter painter(&frame);
    card->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    ++polls;
    state.PauseTiming();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  const int replays = replaysOf(view) - before;
  state.counters["replays_per_poll"] = polls ? double(replays) / double(polls) : 0;
  if (replays != polls) state.SkipWithError("a poll replayed other cards than the changed one");
}
BENCHMARK(BM_PollChangingOneOf200GameCards)->Unit(benchmark::kMillisecond);

void BM_BaoScreenRedraw300(benchmark::State& state) {
  const auto engine = core();
  zv::ThreadPtr thread = engine->thread("g");
  ChatMessage game = gameNo(1);
  thread->messages.push_back(game);
  int stored = 100000;
  for (const zv::DraftiCandidate& move : zv::bench::longBaoGame())
    thread->keepMove(game.id, move, QString::number(++stored));
  zv::_Changes changes;
  zv::BaoScreen screen(engine, thread, game, &changes);
  screen.resize(560, 1000);
  screen.show();
  QApplication::processEvents();
  if (thread->baoState(game).n != zv::bench::kGameMoves) state.SkipWithError("the game is not 300 moves long");
  QImage frame(screen.size(), QImage::Format_RGB32);
  // Each notification replays the game, rebuilds the screen's state, and the screen is painted whole.
  for (auto _ : state) {
    emit changes.changed();
    QPainter painter(&frame);
    screen.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  }
}
BENCHMARK(BM_BaoScreenRedraw300)->Unit(benchmark::kMillisecond);

}  // namespace
