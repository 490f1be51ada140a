/*
 * Turns a replayed game into what cards and screens show: its labels, whose turn it is, a status
 * line and the frame around the board. A card or screen listens to the change notifier, replays
 * through its subclass and writes its texts from the resulting seats. While hidden it only marks
 * itself stale and catches up when shown. Cards also compare a stamp of the kept moves, so a
 * change elsewhere costs a hash and not a replay. Moves go out through the screen frame, which
 * guards against the screen closing during the wait.
 */
#include "ui/games/game_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/pane_hook.h"
#include "ui/kit/icons.h"
#include "ui/kit/bubble_cards.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/round_box.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/tokens.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {

// Returns 0 when the thread keeps no list for the game. Multiplying before each value is mixed in
// makes the order count, so the same moves in another order give another stamp.
std::size_t gameMovesStamp(const ChatThread& thread, const QString& gameId) {
  const auto at = thread.moves.constFind(gameId);
  if (at == thread.moves.cend()) return 0;
  // Every candidate counts, in order: a move confirmed, dropped or put in its place changes the replay.
  std::size_t h = at->list().size();
  const std::hash<std::string> ofText;
  for (const DraftiCandidate& move : at->list()) {
    h = h * 1000003u ^ ofText(move.senderId);
    // The two flags take the low bits below the move number: move 3 gives 13 while pending and 12
    // once confirmed, so a confirmation alone changes the stamp.
    h = h * 1000003u ^ static_cast<std::size_t>(move.n * 4 + move.resign * 2 + move.pending);
    for (int square : move.path) h = h * 31u + static_cast<std::size_t>(square);
  }
  return h;
}

QString gameMoveCount(int n) {
  if (appLanguage().value() == QLatin1String("sw")) return QStringLiteral("Hatua %1").arg(n);
  return n == 1 ? QStringLiteral("1 move") : QStringLiteral("%1 moves").arg(n);
}

// The end is tested first, so players and onlookers get the same label on a finished game. A
// starter still waiting for an opponent reads "Open", because gameMyTurn needs both seats taken.
QString gameButtonLabel(const GameSeats& state, const std::string& me) {
  if (state.end) return zv::tr("See the board", "Ona ubao");
  const std::string colour = state.colourOf(me);
  if (colour == "join") return zv::tr("Play", "Cheza");
  if (colour == "l" || colour == "d")
    return gameMyTurn(state, me) ? zv::tr("Play your move", "Cheza zamu yako") : zv::tr("Open", "Fungua");
  return zv::tr("Watch", "Tazama");
}

// A viewer who could still join has the colour "join", which never equals a turn, so that case is
// tested apart: with "d" to move they may play, with "l" to move they may not.
bool gameCanMove(const GameSeats& state, const std::string& me, bool sending) {
  if (state.end || sending) return false;
  const std::string colour = state.colourOf(me);
  return (colour == "join" && state.turn == "d") || colour == state.turn;
}

// Stricter than gameCanMove: with the opponent's seat free this is false for everyone, even for a
// viewer whose first move would take the seat.
bool gameMyTurn(const GameSeats& state, const std::string& me) {
  const auto next = state.next();
  return !state.end && state.opponent && next && *next == me;
}

// ---- spots and spinner ----

BoardSpot::BoardSpot(int index, std::function<void(int)> tap, QWidget* parent)
    : QAbstractButton(parent), index_(index) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // The tap may be empty; a click then does nothing. The button is the context of its own
  // connection, so the handler goes with it.
  connect(this, &QAbstractButton::clicked, this, [this, tap = std::move(tap)] {
    if (tap) tap(index_);
  });
}

void BoardSpot::paintEvent(QPaintEvent*) {
  // Without focus nothing is painted, which leaves the board's own drawing visible under the
  // button.
  if (!hasFocus()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x3B, 0x82, 0xF6), 2));
  // A pen 2 wide reaches 1 to each side of its path, so an inset of 1.5 keeps the ring inside the
  // button and unclipped.
  const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  if (round_)
    p.drawEllipse(box);
  else
    p.drawRect(box);
}

GameSpinner::GameSpinner(QWidget* parent) : QWidget(parent) { setFixedSize(26, 26); }

void GameSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Zv::gold(), 3, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arc angles in sixteenths of a degree, anticlockwise. The minus makes the ring turn
  // clockwise, and a span of 270 degrees leaves a quarter open so that the turning can be seen.
  p.drawArc(QRectF(3, 3, 20, 20), -angle_ * 16, 270 * 16);
}

// The timer runs only while the spinner is visible. The test keeps a repeated show from starting a
// second timer whose id would overwrite the first.
void GameSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!timer_) timer_ = startTimer(40);
}

void GameSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (timer_) killTimer(timer_);
  // Zero means no timer; without this reset the next show would not start one.
  timer_ = 0;
}

void GameSpinner::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_) return;
  // 24 degrees every 40 ms make a full turn in 15 steps, about 0.6 seconds.
  angle_ = (angle_ + 24) % 360;
  update();
}

// Sets only the look and the action; the caller gives the caption. An empty action is allowed.
QAbstractButton* gameTextButton(QWidget* parent, std::function<void()> action) {
  auto* button = new QPushButton(parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(zvFont(14, QFont::DemiBold));
  QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
    if (action) action();
  });
  return button;
}

// ---- the card ----

namespace {

QLabel* cardLabel(QWidget* parent, qreal size, QFont::Weight weight) {
  auto* label = new QLabel(parent);
  // Plain text, because a name or title may hold characters that QLabel would otherwise read as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(zvFont(size, weight));
  return label;
}

// In the palette and in a style sheet: under the app's style sheet a palette alone gives way to the
// look's text colour when the label is polished.
void paintLabel(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  // HexArgb writes the alpha too, so a translucent colour stays translucent in the style sheet.
  label->setStyleSheet(QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)));
}

// The card's filled button: the brand gradient without the main button's shadow, which would cost a
// blur on every paint of every card.
class CardButton : public ZvPressable {
 public:
  CardButton(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setObjectName("zvGameCardButton");
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {160, 40}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (isEnabled()) {
      paintRoundBox(p, box, 12, Zv::brand().over(box));
      // The wash for the button's state goes over the gradient and under the caption, so it tints
      // the fill and not the text.
      paintRoundBox(p, box, 12, stateWash(false));
    } else {
      paintRoundBox(p, box, 12, Zv::surface2());
    }
    p.setFont(zvFont(14, QFont::Bold));
    p.setPen(isEnabled() ? Zv::onBrand() : Zv::dim());
    p.drawText(QRectF(rect()).adjusted(12, 0, -12, 0), Qt::AlignCenter, text());
    if (keyFocus()) {
      p.setPen(QPen(QColor(0x3B, 0x82, 0xF6), 2));
      // No brush, or the focus ring could be filled and cover the caption. Its radius of 11 is the
      // box's 12 less the inset of 1, so both corners run parallel.
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
  }
};

}  // namespace

// Builds the frame only. The replay is virtual and belongs to the subclass, so the subclass must
// call setBoard once its own members are ready; until then the texts are blank. The width is the
// smaller of `widest` and the list's limit, but at least 120: with `widest` 320, a limit of 280
// gives 280, a limit of 0 counts as none and gives 320, and a limit of 90 gives 120.
GameCard::GameCard(const CardArgs& args, QString name, int widest, QWidget* parent)
    : QWidget(parent),
      core_(args.core),
      thread_(args.thread),
      message_(args.message),
      mine_(args.mine),
      changes_(args.changes),
      widest_(std::max(120, std::min(widest, args.maxWidth > 0 ? args.maxWidth : widest))) {
  setObjectName("zvGameCard");
  setProperty("gameId", message_.id);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(10, 10, 10, 10);
  column_->setSpacing(8);
  auto* header = new QHBoxLayout;
  name_ = cardLabel(this, 15, QFont::Bold);
  name_->setText(name);
  count_ = cardLabel(this, 12.5, QFont::Medium);
  header->addWidget(name_, 1);
  header->addWidget(count_, 0, Qt::AlignRight | Qt::AlignVCenter);
  column_->addLayout(header);
  status_ = cardLabel(this, 13.5, QFont::DemiBold);
  status_->setWordWrap(true);
  button_ = new CardButton([this] { open(); }, this);
  column_->addWidget(status_);
  column_->addWidget(button_);
  // The notifier is known only as a QObject, so the connection goes by signal and slot names and
  // is checked at run time. Renaming changed() or _changed() still compiles, but the card would
  // stop updating.
  if (changes_) connect(changes_, SIGNAL(changed()), this, SLOT(_changed()));
}

// Place 1 lies between the header and the status line. Meant for one call per card, since a second
// would add another board beside the first.
void GameCard::setBoard(QWidget* board) {
  column_->insertWidget(1, board);
  redraw();
}

void GameCard::setMessage(const ChatMessage& message) {
  message_ = message;
  // Redraws without asking the stamp, which covers the moves but neither the message nor the
  // language.
  redraw();
}

QString GameCard::statusText() const { return status_->text(); }
QString GameCard::countText() const { return count_->text(); }

QSize GameCard::sizeHint() const { return {widest_, heightForWidth(widest_)}; }

// The width is capped as in sizeHint: a card with a widest of 280 in a row of 600 answers with its
// height at 280, so the row gets no spare height.
int GameCard::heightForWidth(int width) const { return column_->totalHeightForWidth(std::min(width, widest_)); }

// Each redraw replays the whole game. The stamp is taken and the stale mark cleared here, so
// whatever path led to the redraw, the next change is measured against what is now shown.
void GameCard::redraw() {
  ++replays_;
  stamp_ = gameMovesStamp(*thread_, message_.id);
  stale_ = false;
  const GameSeats seats = replay();
  const std::string me = core_->userId().toStdString();
  const QColor ink = mine_ ? QColor(Qt::white) : Zv::text();
  count_->setText(gameMoveCount(seats.n));
  status_->setText(draftiLine(*core_, *thread_, seats));
  const bool myTurn = gameMyTurn(seats, me);
  paintLabel(name_, ink);
  paintLabel(count_, ink);
  // My own cards are written in white, so my turn stands out in gold there and in orange on the
  // others.
  paintLabel(status_, myTurn ? (mine_ ? game_colors::kGold : game_colors::kOrange) : ink);
  button_->setText(gameButtonLabel(seats, me));
  button_->setAccessibleName(button_->text());
  button_->setEnabled(opens(message_.id));
  update();
}

void GameCard::_changed() {
  // A card out of sight (the list keeps some) catches up when it shows again.
  if (!isVisible()) {
    stale_ = true;
    return;
  }
  // The notifier does not say which game changed, so the stamp decides whether this card has
  // anything new to replay.
  if (gameMovesStamp(*thread_, message_.id) != stamp_) redraw();
}

void GameCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The stamp is compared here as well, which catches moves that came without a signal while the
  // card was hidden.
  if (stale_ || gameMovesStamp(*thread_, message_.id) != stamp_) redraw();
}

// Asks opens() again, since its answer may have changed after the last redraw set the button. The
// screen is made only once a navigator is found, so none is left without an owner.
void GameCard::open() {
  if (!opens(message_.id)) return;
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  navigator->open(makeScreen());
}

// ---- the screen frame ----

GameScreen::GameScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage game, QObject* changes,
                       int widest, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), thread_(std::move(thread)), game_(std::move(game)), changes_(changes) {
  setObjectName("zvGameScreen");
  setAutoFillBackground(true);
  auto* outer = flushColumn(this);
  auto* bar = new PageBar(QString(), [this] { finish(); }, this,
                          PageBarLook().withMargins({8, 8, 16, 8}).withBack(std::nullopt).withTitle(std::nullopt));
  title_ = bar->title();
  outer->addWidget(bar);

  auto* content = new QWidget;
  auto* centre = new QHBoxLayout(content);
  centre->setContentsMargins(16, 8, 16, 24);
  auto* inner = new QWidget(content);
  // The column takes all the width up to `widest`. Beyond that the two empty stretches share the
  // rest and keep it in the middle.
  inner->setMaximumWidth(widest);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  inner->setSizePolicy(policy);
  column_ = flushColumn(inner, 12);
  centre->addStretch(0);
  centre->addWidget(inner, 1);
  centre->addStretch(0);
  QScrollArea* scroll = zvScrollArea(content, this);
  outer->addWidget(scroll, 1);
  if (changes_) connect(changes_, SIGNAL(changed()), this, SLOT(_changed()));
}

void GameScreen::setTitle(const QString& title) { title_->setText(title); }

QLabel* GameScreen::addLabel(qreal size, QFont::Weight weight) {
  auto* label = cardLabel(this, size, weight);
  label->setWordWrap(true);
  // Labels and boards stand in the order they are added. The layout moves the label from the
  // screen into the scrolled column.
  column_->addWidget(label);
  return label;
}

// Sets sending_ but does not test it, so the caller must make sure that no move is on its way. The
// arguments are taken by value because they have to outlive the wait.
QCoro::Task<> GameScreen::postMove(DraftiState state, std::vector<int> path, bool resign, QString failed) {
  QPointer<GameScreen> self(this);
  sending_ = true;
  LayerSend sending(this);
  // The engine keeps my move before it posts it, so the board shows it at once.
  QCoro::Task<> sent = core_->sendMove(thread_, game_, state, path, resign);
  // The order matters: sending_ is already true and the send has started, so this redraw shows
  // both the new move and the waiting state. The result is awaited only afterwards.
  _redraw();
  std::exception_ptr failure;
  try {
    co_await std::move(sent);
  } catch (...) {
    failure = std::current_exception();
  }
  // The screen may have been closed during the wait; from here on its members are touched only if
  // it still lives. The failure was kept aside so that this test comes before anything is said.
  if (!self) co_return;
  if (failure)
    _say(self, _errorText(failure, failed));
  else
    sending.went();
  self->sending_ = false;
  // Redraws after a failure too, so that the board follows the moves the thread now keeps.
  self->_redraw();
}

QCoro::Task<bool> GameScreen::sureToGiveUp(bool opponent) {
  // asking_ keeps a second tap from opening a second question; it is cleared as soon as the answer
  // is in.
  if (sending_ || asking_) co_return false;
  asking_ = true;
  QPointer<GameScreen> self(this);
  bool sure = false;
  if (opponent)
    sure = co_await zvConfirm(this, icons::flag,
                              trTitle(QStringLiteral("Give up this game?"), QStringLiteral("Ukubali kushindwa?")),
                              zv::tr("The other player wins.", "Mwenzako anashinda."), zv::tr("Give up", "Kubali kushindwa"));
  else
    sure = co_await zvConfirm(this, icons::flag,
                              trTitle(QStringLiteral("Stop this game?"), QStringLiteral("Simamisha mchezo huu?")),
                              zv::tr("Nobody has played yet.", "Bado hakuna aliyecheza."), zv::tr("Stop", "Simamisha"));
  if (!self) co_return false;
  self->asking_ = false;
  // A move may have started while the question was open: the game then goes on as it is.
  co_return sure && !self->sending_;
}

void GameScreen::_changed() {
  // A covered screen redraws when it shows again.
  if (!isVisible()) {
    stale_ = true;
    return;
  }
  // Unlike a card, an open screen redraws on every change without comparing stamps.
  _redraw();
}

void GameScreen::showEvent(QShowEvent* event) {
  ZvPage::showEvent(event);
  if (stale_) {
    // Cleared before the redraw, so a change that arrives during it can mark the screen stale
    // again.
    stale_ = false;
    _redraw();
  }
}

QString _person(const ChatCore& core, const ChatThread& thread, const std::optional<std::string>& userId) {
  if (!userId) return zv::tr("Waiting...", "Inasubiri...");
  const QString id = QString::fromStdString(*userId);
  if (id == core.userId()) return zv::tr("You", "Wewe");
  const QString name = thread.nameOf(id);
  return name.isEmpty() ? zv::tr("A member", "Mwanachama") : name;
}

// Tests go from the general to the personal: a running game first, then endings without a winner,
// then the winner, onlookers and the loser. Each later line relies on the earlier cases having
// returned.
QString draftiLine(const ChatCore& core, const ChatThread& thread, const GameSeats& state) {
  const std::string me = core.userId().toStdString();
  const std::string colour = state.colourOf(me);
  if (!state.end) {
    if (!state.opponent) {
      if (colour == "l") return zv::tr("Waiting for someone to play you", "Inasubiri mtu wa kucheza nawe");
      const QString starter = _person(core, thread, state.starter);
      return zv::tr("Tap Play to play ", "Bonyeza Cheza ucheze na ") + starter;
    }
    const auto next = state.next();
    if (next && *next == me) return zv::tr("Your turn", "Zamu yako");
    const QString person = _person(core, thread, next);
    return appLanguage().value() == QLatin1String("sw") ? QStringLiteral("Zamu ya ") + person
                                                        : person + QStringLiteral("'s turn");
  }
  const DraftiEnd& end = *state.end;
  if (end.reason == "cancel") return zv::tr("The game was stopped", "Mchezo umesimamishwa");
  if (end.reason == "draw") return zv::tr("A draw", "Sare");
  // "l" is the starter's seat and any other winner means the opponent. If the starter wins by
  // "resign", the starter reads "You won. They gave up.", the opponent "You gave up", and an
  // onlooker the starter's name with " won".
  const std::optional<std::string> winner = end.winner == "l" ? std::optional(state.starter) : state.opponent;
  if (winner && *winner == me) {
    if (end.reason == "resign") return zv::tr("You won. They gave up.", "Umeshinda. Mwenzako amekubali kushindwa.");
    return zv::tr("You won!", "Umeshinda!");
  }
  if (colour != "l" && colour != "d")
    return _person(core, thread, winner) + zv::tr(" won", " ameshinda");
  // Only a player who did not win gets here, so a resignation must have been the viewer's own.
  if (end.reason == "resign") return zv::tr("You gave up", "Umekubali kushindwa");
  return zv::tr("You lost this one", "Umeshindwa mchezo huu");
}

}  // namespace zv
