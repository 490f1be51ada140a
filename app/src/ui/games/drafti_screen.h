#pragma once
// How a game comes into a chat and how draughts is shown and played: the game chooser, the status line
// both games use, the draughts board, its chat card and its screen. Every view replays the game from
// the kept moves each time it redraws.
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/games/game_parts.h"

class QAbstractButton;
class QLabel;

namespace zv {

struct CardArgs;

// Lets the user pick a game and sends it into the conversation. A failure shows in the short bar.
QCoro::Task<> startGame(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread);

// The draughts board at any width: 8 x 8 squares, rotated by 180 degrees for the light player.
class DraftiBoard : public QWidget {
  Q_OBJECT
 public:
  using Tap = std::function<void(int)>;
  explicit DraftiBoard(QWidget* parent = nullptr);
  // A tap action makes every dark square a button; none leaves the board still.
  void setGame(const DraftiState& state, bool rotated, QSet<int> targets, std::vector<int> picked, Tap tap = {});

  // The square shown in a cell counted from the top left.
  int squareAt(int row, int column) const;
  // Where a square is drawn.
  QRectF cellOf(int square) const;
  const QSet<int>& targets() const { return targets_; }
  bool rotated() const { return rotated_; }
  // The role colour of a dark square (picked, last move, plain), and of any square.
  QColor squareColor(int square) const;

  QSize sizeHint() const override { return {320, 320}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  qreal side() const;
  void placeSpots();

  DraftiState state_;
  bool rotated_ = false;
  QSet<int> targets_;
  std::vector<int> picked_;
  Tap tap_;
  std::vector<QAbstractButton*> spots_;
};

// The card of a draughts game message in the message list.
class DraftiCard : public GameCard {
  Q_OBJECT
 public:
  DraftiCard(const CardArgs& args, QWidget* parent = nullptr);
  DraftiBoard* board() const { return board_; }

 protected:
  GameSeats replay() override;
  bool opens(const QString& id) const override;
  ZvPage* makeScreen() override;

 private:
  DraftiBoard* board_;
};

// The draughts screen: the players, the board, the status, and giving up.
class DraftiScreen : public GameScreen {
  Q_OBJECT
 public:
  DraftiScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage game, QObject* changes,
               QWidget* parent = nullptr);

  // A tap on a square: builds the move landing by landing and sends it when it is complete.
  void _tap(int square, const DraftiState& state, const std::vector<DraftiMove>& legal);
  QCoro::Task<> _giveUp(DraftiState state);
  // Whether a move's path begins with the picked path.
  static bool _starts(const DraftiMove& move, const std::vector<int>& picked);

  const std::vector<int>& picked() const { return picked_; }
  DraftiBoard* board() const { return board_; }
  QLabel* status() const { return status_; }
  QLabel* mustCapture() const { return mustCapture_; }
  QWidget* spinner() const { return spinner_; }
  QAbstractButton* giveUpButton() const { return giveUp_; }
  QLabel* darkName() const { return darkName_; }
  QLabel* lightName() const { return lightName_; }
  // The seat marked as the one to move: "d", "l" or "" for none.
  const QString& markedSeat() const { return marked_; }

 protected:
  void _redraw() override;

 private:
  QCoro::Task<> _send(DraftiState state, std::vector<int> path);

  std::vector<int> picked_;
  DraftiState shown_;
  std::vector<DraftiMove> legal_;
  QString marked_;
  QWidget* seats_;
  QLabel* darkName_;
  QLabel* lightName_;
  QWidget* darkDisc_;
  QWidget* lightDisc_;
  DraftiBoard* board_;
  QLabel* status_;
  QLabel* mustCapture_;
  QWidget* spinner_;
  QLabel* rules_;
  QAbstractButton* giveUp_;
};

}  // namespace zv
