#pragma once
// How Bao la kujifunza is shown and played: the board of four rows of pits, its chat card and its screen.
// Like draughts, every view replays the game from the kept moves each time it redraws.
#include <QSet>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/games/game_parts.h"

class QAbstractButton;
class QLabel;

namespace zv {

struct CardArgs;
class ZvWindowButton;

// The side index drawn at the bottom: 1 (light) for the starter, else 0, so players see their own pits
// at the bottom and watchers see dark there.
int _viewSide(const BaoState& state, const std::string& me);
// The four rows of the board as board entries, top to bottom and left to right.
std::array<std::array<int, 8>, 4> _layout(int bottom);
// A Bao state in the shape the move sender and the status line take: no board, no last move.
DraftiState _asDrafti(const BaoState& state);

class BaoBoard : public QWidget {
  Q_OBJECT
 public:
  using Tap = std::function<void(int)>;
  explicit BaoBoard(QWidget* parent = nullptr);
  // A tap action makes every pit a button; none leaves the board still.
  void setGame(const BaoState& state, const std::string& viewer, QSet<int> playable, std::optional<int> selected,
               Tap tap = {});

  int bottom() const { return bottom_; }
  // Where a board entry's pit is drawn.
  QRectF pitOf(int entry) const;
  qreal diameter() const { return (width() - 28) / 8.0; }

  QSize sizeHint() const override { return {320, heightForWidth(320)}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeSpots();

  BaoState state_;
  int bottom_ = 0;
  QSet<int> playable_;
  std::optional<int> selected_;
  Tap tap_;
  std::vector<QAbstractButton*> spots_;
};

class BaoCard : public GameCard {
  Q_OBJECT
 public:
  BaoCard(const CardArgs& args, QWidget* parent = nullptr);
  BaoBoard* board() const { return board_; }

 protected:
  GameSeats replay() override;
  bool opens(const QString& id) const override;
  ZvPage* makeScreen() override;

 private:
  BaoBoard* board_;
};

class BaoScreen : public GameScreen {
  Q_OBJECT
 public:
  BaoScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage game, QObject* changes,
            QWidget* parent = nullptr);

  // A tap on a pit (a board entry): selects a playable pit, clears the selection otherwise.
  void _tapPit(int entry);
  // Sends a sowing of a pit (0-15 on the mover's side) in a direction, or a resignation.
  QCoro::Task<> _send(BaoState state, int pit, int direction, bool resign);
  QCoro::Task<> _giveUp(BaoState state);
  // A seat's name; `colour` is the viewer's.
  QString _name(const std::optional<std::string>& userId, const std::string& colour) const;

  const std::optional<int>& selected() const { return selected_; }
  BaoBoard* board() const { return board_; }
  QLabel* status() const { return status_; }
  QLabel* hint() const { return hint_; }
  QLabel* topName() const { return topName_; }
  QLabel* bottomName() const { return bottomName_; }
  QWidget* spinner() const { return spinner_; }
  ZvWindowButton* sowLeft() const { return left_; }
  ZvWindowButton* sowRight() const { return right_; }
  QAbstractButton* howToPlay() const { return howTo_; }
  QLabel* rules() const { return rules_; }
  QAbstractButton* giveUpButton() const { return giveUp_; }

 protected:
  void _redraw() override;

 private:
  std::optional<int> selected_;
  BaoState shown_;
  QSet<int> playable_;
  int leftDirection_ = -1;
  bool rulesOpen_ = false;
  QLabel* topName_;
  QLabel* bottomName_;
  BaoBoard* board_;
  ZvWindowButton* left_;
  ZvWindowButton* right_;
  QLabel* status_;
  QLabel* hint_;
  QWidget* spinner_;
  QAbstractButton* howTo_;
  QLabel* rules_;
  QAbstractButton* giveUp_;
};

}  // namespace zv
