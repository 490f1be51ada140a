#pragma once
// What the draughts and Bao views share: the card around a board, the small spinner, the page frame of a
// game screen, and the readings of a replayed game that cards and screens make alike.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zv {

struct CardArgs;
class ZvPressable;

// Board colours and the two status colours of the games.
namespace game_colors {
inline const QColor kGold{0xFF, 0xD3, 0x4E};
inline const QColor kOrange{0xE8, 0x76, 0x1C};
inline const QColor kBrown{0x7A, 0x4A, 0x22};
}  // namespace game_colors

// The kept moves of a game as one number: it changes when a move comes, goes or is confirmed.
std::size_t gameMovesStamp(const ChatThread& thread, const QString& gameId);
// "Hatua n" in Swahili; "1 move" or "n moves" in English.
QString gameMoveCount(int n);
// The card button's label for a replayed game and the viewer.
QString gameButtonLabel(const GameSeats& state, const std::string& me);
// Whether the viewer may move now: the game runs, nothing is on its way, and the seat to move is theirs
// (or the free dark seat, which the first move takes).
bool gameCanMove(const GameSeats& state, const std::string& me, bool sending);
// The card's my-turn flag: the game runs, has an opponent, and the next move is the viewer's.
bool gameMyTurn(const GameSeats& state, const std::string& me);

// A square or pit as a keyboard-reachable button for screen readers. The board paints the spot; the
// button draws only its focus ring.
class BoardSpot : public QAbstractButton {
  Q_OBJECT
 public:
  BoardSpot(int index, std::function<void(int)> tap, QWidget* parent);
  int index() const { return index_; }
  // A round focus ring for pits, a square one for squares.
  void setRound(bool round) { round_ = round; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int index_;
  bool round_ = false;
};

// A small turning ring, shown while a move is on its way.
class GameSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit GameSpinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {26, 26}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int timer_ = 0;
  int angle_ = 0;
  void timerEvent(QTimerEvent*) override;
};

// The card of a game message: the name and move count, the board, the status line and the button.
// It redraws on the shell's change notifier, and only when the game's kept moves changed.
class GameCard : public QWidget {
  Q_OBJECT
 public:
  GameCard(const CardArgs& args, QString name, int widest, QWidget* parent);
  // A newer copy of the message (a poll, a change of language): read again.
  void setMessage(const ChatMessage& message);

  QString statusText() const;
  QString countText() const;
  ZvPressable* button() const { return button_; }
  // How often the card replayed its game; benchmarks and tests read it.
  int replays() const { return replays_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  // Replays the game, hands the board its state and gives the seats for the texts.
  virtual GameSeats replay() = 0;
  // Whether a message id may open the screen.
  virtual bool opens(const QString& id) const = 0;
  virtual ZvPage* makeScreen() = 0;
  void setBoard(QWidget* board);
  void redraw();
  void showEvent(QShowEvent* event) override;

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMessage message_;
  bool mine_;
  QPointer<QObject> changes_;

 private slots:
  void _changed();

 private:
  void open();
  int widest_;
  std::size_t stamp_ = 0;
  bool stale_ = false;
  int replays_ = 0;
  QVBoxLayout* column_;
  QLabel* name_;
  QLabel* count_;
  QLabel* status_;
  ZvPressable* button_;
};

// The page frame of a game screen: a top bar with the back button and the title, then a centred column
// at most `widest` wide that scrolls. It listens to the change notifier while it is open.
class GameScreen : public ZvPage {
  Q_OBJECT
 public:
  GameScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage game, QObject* changes, int widest,
             QWidget* parent = nullptr);
  bool sending() const { return sending_; }
  void rebuild() override { _redraw(); }

 protected:
  virtual void _redraw() = 0;
  QVBoxLayout* column() const { return column_; }
  void setTitle(const QString& title);
  // A plain-text label in the column's look.
  QLabel* addLabel(qreal size, QFont::Weight weight = QFont::Normal);
  // Posts a move (an empty path with `resign` gives up) and redraws while it is on its way; says
  // the server's text, else `failed`, when it did not go.
  QCoro::Task<> postMove(DraftiState state, std::vector<int> path, bool resign, QString failed);
  // Asks whether to give up (or to stop a game nobody has joined). No while a move is on its way or
  // the question is open already, and when a move started while it was open.
  QCoro::Task<bool> sureToGiveUp(bool opponent);
  void showEvent(QShowEvent* event) override;

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMessage game_;
  bool sending_ = false;  // a move or a give-up is on its way
  bool asking_ = false;   // the give-up question is open

 private slots:
  void _changed();

 private:
  QPointer<QObject> changes_;
  QLabel* title_;
  QVBoxLayout* column_;
  bool stale_ = false;
};

// A text button in a colour (give-up and the like).
QAbstractButton* gameTextButton(QWidget* parent, std::function<void()> action);

// A player's name: "Waiting..." for none, "You" for me, else the name the conversation knows.
QString _person(const ChatCore& core, const ChatThread& thread, const std::optional<std::string>& userId);
// The one-line status of a game of either kind.
QString draftiLine(const ChatCore& core, const ChatThread& thread, const GameSeats& state);

}  // namespace zv
